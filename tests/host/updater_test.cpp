// The updater with fixtures signed by minisign itself, using a key pair made for the test: only a
// prehashed signature by the trusted key over the very bytes, whose trusted comment names the
// offered version and this platform, gets the program file replaced.

#include "host/base64.hpp"
#include "host/minisign.hpp"
#include "host/updater.hpp"
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace lv::host {
namespace {

namespace fs = std::filesystem;

// Takes the updater from manifest to replaced program file, with real signatures and a table of
// addresses in place of the network. Fixture makes two key pairs, signs with the minisign tool,
// which must be installed, and builds manifests and updaters. Its update() chains check, download
// and install and returns the first error, so a refusal at any step counts; the refusal tests then
// check that the program and its folder are unchanged. The closing tests cover version order, key
// parsing and reading the settings.
constexpr std::string_view manifest_url = "https://updates.example/updates/linux-x86_64/latest.json";
constexpr std::string_view download_url = "https://updates.example/lumavell-0.3.1";
// Two short scripts that differ only in the version they print, so comparing bytes tells which one
// is installed.
constexpr std::string_view new_program = "#!/bin/sh\necho lumavell 0.3.1\n";
constexpr std::string_view old_program = "#!/bin/sh\necho lumavell 0.3.0\n";

int run(const std::string& command)
{
    // The result is 0 only if the shell ran and the command succeeded. The text goes through the
    // shell, so callers put paths in quotes.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

struct KeyPair {
    fs::path public_key, secret_key;
};

// Signs with Debian's minisign, an implementation independent of ours.
struct Fixture {
    // Must stay the first member: the initialisers of the keys and the program below write into
    // it.
    testing::TempFolder folder;
    KeyPair trusted = make_keys("trusted");
    KeyPair stranger = make_keys("stranger");
    fs::path program = installed(folder.write("bin/lumavell", old_program));

    static fs::path installed(fs::path file)
    {
        // Set explicitly, so that the install test can see this mode carried over to the new file.
        fs::permissions(file, fs::perms(0755));
        return file;
    }

    KeyPair make_keys(const std::string& name)
    {
        // The tool runs unattended: -W makes a key without a password and -f overwrites existing
        // files.
        KeyPair keys { folder / (name + ".pub"), folder / (name + ".key") };
        EXPECT_EQ(
            run("minisign -G -W -f -p '" + keys.public_key.string() + "' -s '" + keys.secret_key.string() + "'"), 0);
        return keys;
    }

    // The signature file of `bytes`, with the given trusted comment.
    std::string sign(std::string_view bytes, const KeyPair& keys, const std::string& comment, bool legacy = false)
    {
        fs::path file = folder.write("to-sign", bytes);
        fs::path signature = folder / "to-sign.minisig";
        // The same two file names serve every signature, so an old one is removed first; a failed
        // run then cannot pass off the previous signature as new.
        fs::remove(signature);
        // With -l the tool signs the file's bytes directly instead of their hash, the older form
        // that the updater must refuse. The comment given with -t is covered by a signature of its
        // own.
        EXPECT_EQ(run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + keys.secret_key.string() + "' -m '"
                      + file.string() + "' -x '" + signature.string() + "' -t '" + comment + "'"),
            0);
        return testing::read_file(signature);
    }

    std::string manifest(std::string_view version, const std::string& signature)
    {
        RecordJson entry = RecordJson::object();
        // The manifest carries the whole signature file in base64, comments included, because the
        // trusted comment is needed for the check.
        entry["signature"] = base64_encode(signature);
        entry["url"] = download_url;
        RecordJson manifest = RecordJson::object();
        manifest["version"] = version;
        manifest["notes"] = "Fixes.";
        manifest["pub_date"] = "2026-11-01T10:00:00Z";
        manifest["platforms"] = RecordJson::object();
        // The entry has to sit under the updater's own platform name, or check finds nothing for
        // this machine.
        manifest["platforms"][std::string(update_platform)] = entry;
        return dump_json(manifest);
    }

    UpdaterSettings settings(const KeyPair& keys)
    {
        // The key is configured as the base64 form of the entire public key file, the same form as
        // the compiled key.
        return { { std::string(manifest_url) }, base64_encode(testing::read_file(keys.public_key)) };
    }

    // An updater whose network is a table of addresses.
    Updater updater(const KeyPair& keys, std::map<std::string, std::string> served, int* fetches = nullptr)
    {
        // Every updater made here believes it is version 0.3.0 and owns its copy of the table. An
        // address that is not in the table fails like a missing page.
        return Updater(settings(keys), "0.3.0", program,
            [served = std::move(served), fetches](
                const std::string& url, std::size_t limit) -> std::expected<std::string, std::string> {
                if (fetches) ++*fetches;
                auto found = served.find(url);
                if (found == served.end()) return std::unexpected(std::string("404"));
                // Keeps to the size limit the updater passes in, as its fetch function is expected
                // to.
                if (found->second.size() > limit) return std::unexpected(std::string("too large"));
                return found->second;
            });
    }

    // The whole road: check, download, install. The error of the first step that fails.
    std::expected<void, std::string> update(const Updater& updater)
    {
        auto offer = updater.check();
        // Two levels to tell apart: a failed check carries an error, while a successful one may
        // still hold no offer. Both end the road here.
        if (!offer) return std::unexpected(offer.error());
        if (!*offer) return std::unexpected(std::string("no update"));
        auto bytes = updater.download(**offer);
        if (!bytes) return std::unexpected(bytes.error());
        return updater.install(**offer, *bytes);
    }

    // How many files the program's folder holds, the program included.
    std::size_t files_in_program_folder() const
    {
        // The program sits alone in its folder, so a temporary file left behind would make the
        // count 2.
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(program.parent_path()))
            ++files;
        return files;
    }

    bool program_untouched() { return testing::read_file(program) == old_program && files_in_program_folder() == 1; }
};

TEST(Updater, AGoodSignatureInstallsTheNewProgram)
{
    Fixture f;
    std::string signature = f.sign(new_program, f.trusted, "lumavell 0.3.1 linux-x86_64");
    auto updater = f.updater(f.trusted,
        { { std::string(manifest_url), f.manifest("0.3.1", signature) },
            { std::string(download_url), std::string(new_program) } });
    auto offer = updater.check();
    ASSERT_TRUE(offer && *offer) << (offer ? "no update" : offer.error());
    EXPECT_EQ((*offer)->version, "0.3.1");
    // The 4 is an arbitrary number that must come back as rid; the current version comes from the
    // updater, the rest from the manifest.
    RecordJson described = describe_offer(**offer, 4);
    EXPECT_EQ(described["rid"], 4);
    EXPECT_EQ(described["currentVersion"], "0.3.0");
    EXPECT_EQ(described["version"], "0.3.1");
    EXPECT_EQ(described["date"], "2026-11-01T10:00:00Z");
    EXPECT_EQ(described["body"], "Fixes.");
    EXPECT_EQ(described["rawJson"]["version"], "0.3.1");

    // Starts again with a new check; the offer above served only the description.
    auto result = f.update(updater);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(testing::read_file(f.program), new_program);
    struct stat info { };
    ASSERT_EQ(::stat(f.program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u); // the program's own mode is kept
    EXPECT_EQ(f.files_in_program_folder(), 1u); // no temporary file left
}

TEST(Updater, EveryBadSignatureIsRefusedAndNothingIsReplaced)
{
    Fixture f;
    std::string good = f.sign(new_program, f.trusted, "lumavell 0.3.1 linux-x86_64");
    // The defaults describe an ordinary offer, so each case spells out just what makes it bad.
    struct Case {
        std::string name;
        std::string signature;
        std::string served;
        std::string manifest_version = "0.3.1";
        bool trusted_key = true;
    };
    std::string tampered_comment = good;
    // Changes five characters of the trusted comment and leaves the signatures alone. Its case
    // also puts 0.3.9 in the manifest, so the versions agree and only the signature over the
    // comment can give the change away.
    tampered_comment.replace(tampered_comment.find("0.3.1"), 5, "0.3.9");
    // Several of these signatures are genuine. For the older file, the manifest offers 0.3.1 while
    // the signed comment says 0.2.0, so the signature holds but the versions disagree. The other
    // platform and the default comment fail in the same way, by what the comment says or lacks.
    std::vector<Case> cases {
        { "signed by another key", f.sign(new_program, f.stranger, "lumavell 0.3.1 linux-x86_64"),
            std::string(new_program) },
        { "tampered file", good, std::string(new_program) + "rm -rf ~\n" },
        { "legacy signature", f.sign(new_program, f.trusted, "lumavell 0.3.1 linux-x86_64", true),
            std::string(new_program) },
        { "older signed file offered as newer", f.sign(new_program, f.trusted, "lumavell 0.2.0 linux-x86_64"),
            std::string(new_program) },
        { "other platform", f.sign(new_program, f.trusted, "lumavell 0.3.1 windows-x86_64"), std::string(new_program) },
        { "default trusted comment", f.sign(new_program, f.trusted, "timestamp:1 file:lumavell"),
            std::string(new_program) },
        { "altered trusted comment", tampered_comment, std::string(new_program), "0.3.9" },
        { "garbage signature", "untrusted comment: x\nnot base64\ntrusted comment: y\nzz\n", std::string(new_program) },
        { "untrusted key configured", good, std::string(new_program), "0.3.1", false },
    };
    for (const Case& c : cases) {
        // In the last case the good signature meets the stranger's key, which shows that the
        // configured key decides.
        auto updater = f.updater(c.trusted_key ? f.trusted : f.stranger,
            { { std::string(manifest_url), f.manifest(c.manifest_version, c.signature) },
                { std::string(download_url), c.served } });
        auto result = f.update(updater);
        // Which step refuses is left open; what counts is that the road ends in an error and the
        // program stays.
        EXPECT_FALSE(result) << c.name;
        EXPECT_TRUE(f.program_untouched()) << c.name;
    }
}

TEST(Updater, InstallChecksTheBytesAgain)
{
    Fixture f;
    std::string signature = f.sign(new_program, f.trusted, "lumavell 0.3.1 linux-x86_64");
    // The table has no download address, since the test hands the bytes to install itself.
    auto updater = f.updater(f.trusted, { { std::string(manifest_url), f.manifest("0.3.1", signature) } });
    auto offer = updater.check();
    ASSERT_TRUE(offer && *offer);
    // The offer is genuine, but install must not rely on download having verified these bytes.
    EXPECT_FALSE(updater.install(**offer, "something else"));
    EXPECT_TRUE(f.program_untouched());
}

TEST(Updater, NoEndpointMeansNoUpdateAndNoTraffic)
{
    Fixture f;
    int fetches = 0;
    UpdaterSettings settings = f.settings(f.trusted);
    // The key stays valid, so the missing endpoint alone makes the difference.
    settings.endpoints.clear();
    Updater updater(
        settings, "0.3.0", f.program, [&](const std::string&, std::size_t) -> std::expected<std::string, std::string> {
            ++fetches;
            return std::string();
        });
    auto offer = updater.check();
    // No endpoint is a successful check without an offer, not an error.
    ASSERT_TRUE(offer);
    EXPECT_FALSE(*offer);
    EXPECT_EQ(fetches, 0);
}

TEST(Updater, NoUpdateWhenTheManifestIsNotNewer)
{
    Fixture f;
    std::string signature = f.sign(new_program, f.trusted, "lumavell 0.3.0 linux-x86_64");
    // A leading v is ignored, so v0.3.0 equals the running version, and a pre-release such as
    // 0.3.0-rc.1 comes before its release. All four must succeed with an empty offer.
    for (std::string_view version : { "0.3.0", "0.2.9", "v0.3.0", "0.3.0-rc.1" }) {
        auto updater = f.updater(f.trusted, { { std::string(manifest_url), f.manifest(version, signature) } });
        auto offer = updater.check();
        ASSERT_TRUE(offer) << version << ": " << offer.error();
        EXPECT_FALSE(*offer) << version;
    }
}

TEST(Updater, AnUnreachableOrBrokenManifestIsAFailedCheck)
{
    Fixture f;
    // The empty table makes the fetch itself fail; the cases after it are fetched but unusable.
    EXPECT_FALSE(f.updater(f.trusted, {}).check());
    EXPECT_FALSE(f.updater(f.trusted, { { std::string(manifest_url), "{" } }).check());
    EXPECT_FALSE(f.updater(f.trusted, { { std::string(manifest_url), R"({"version":"x"})" } }).check());
    // 0.4.0 is newer, so the check goes on to look for this platform and fails because there is no
    // entry.
    EXPECT_FALSE(f.updater(f.trusted, { { std::string(manifest_url), R"({"version":"0.4.0"})" } }).check());
    EXPECT_FALSE(
        f.updater(f.trusted,
             { { std::string(manifest_url),
                 R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"http://plain/x","signature":"s"}}})" } })
            .check());
}

TEST(Version, Ordering)
{
    struct Case {
        std::string_view candidate;
        bool newer;
    };
    // Numbers are compared as numbers: 0.10.0 is newer than 0.3.0 because 10 > 3, though as text
    // it would sort first. 0.3.1-beta is newer because its patch number already decides, while the
    // build part after the plus does not count.
    for (const Case& c : std::initializer_list<Case> { { "0.3.1", true }, { "0.4.0", true }, { "1.0.0", true },
             { "v0.4.0", true }, { "0.3.0", false }, { "0.2.9", false }, { "0.3.0-beta", false },
             { "0.3.1-beta", true }, { "0.3.0+build.7", false }, { "0.10.0", true } }) {
        auto newer = is_newer_version(c.candidate, "0.3.0");
        // The result has two levels: whether the text could be read as a version, and then whether
        // it is newer.
        ASSERT_TRUE(newer) << c.candidate;
        EXPECT_EQ(*newer, c.newer) << c.candidate;
    }
    // Here false means unreadable, not older: fewer than three numbers, a letter in place of a
    // number, or nothing after the hyphen.
    for (std::string_view bad : { "x", "1", "1.2", "1.2.x", "1.2.3-", "" })
        EXPECT_FALSE(is_newer_version(bad, "0.3.0")) << bad;
}

TEST(Minisign, TheCompiledKeyFormIsAPublicKeyFile)
{
    Fixture f;
    std::string file = testing::read_file(f.trusted.public_key);
    // Base64 turns each 3 bytes into 4 characters, so 152 characters are 38 groups, a file of 112
    // to 114 bytes.
    EXPECT_EQ(base64_encode(file).size(), 152u);
    auto key = parse_minisign_key(file);
    ASSERT_TRUE(key) << key.error();
    // Cuts off the comment line with its line break; the key line alone must give the same key as
    // the whole file.
    auto bare = parse_minisign_key(file.substr(file.find('\n') + 1));
    ASSERT_TRUE(bare);
    EXPECT_EQ(key->public_key, bare->public_key);
    EXPECT_FALSE(parse_minisign_key("untrusted comment: x\nnot a key\n"));
}

TEST(UpdaterSettings, ReadFromTheStartUpObject)
{
    RecordJson value = RecordJson::object();
    value["endpoints"] = RecordJson::array({ "https://u.example/updates/linux-x86_64/latest.json" });
    value["pubkey"] = "key";
    auto settings = read_updater_settings(value);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->endpoints.size(), 1u);
    EXPECT_EQ(settings->pubkey, "key");
    // An object without endpoints and key is an error, unlike an endpoint list that is present but
    // empty.
    EXPECT_FALSE(read_updater_settings(RecordJson::object()));
}

} // namespace
} // namespace lv::host
