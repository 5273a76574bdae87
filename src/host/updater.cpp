/*
 * Finds, checks and installs a newer build of the program. check fetches a manifest and
 * read_manifest turns it into an UpdateOffer; download fetches the offer's file and install writes
 * it over the program. Both of these pass the bytes through verify, which needs a valid minisign
 * signature and a signed comment naming the offered version and this platform. Errors travel as
 * text in std::expected, while a null offer means there is nothing to install.
 */
#include "host/updater.hpp"

#include "host/base64.hpp"
#include "platform/folder_handle.hpp"
#include "platform/unique_fd.hpp"
#include "util/uuid.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::host {

namespace {

// Size bounds handed to fetch_: 65,536 bytes for a manifest and, below, 536,870,912 for the
// program file.
constexpr std::size_t manifest_limit = 64 * 1024;
constexpr std::size_t download_limit = std::size_t(512) * 1024 * 1024;

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre; // empty for a release
};

// Accepts decimal digits only and all of the text: from_chars takes no sign or space for an
// unsigned value, the end check rejects "3a", and a number beyond 64 bits is an error rather than
// wrapping.
std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<Version> parse_version(std::string_view text)
{
    if (text.starts_with('v')) text.remove_prefix(1);
    // Build text goes first because it may hold a dash that would pass for the start of a
    // pre-release, and it plays no part in comparison. The pre-release goes next because it may
    // hold dots.
    if (auto build = text.find('+'); build != std::string_view::npos) text = text.substr(0, build);
    Version version;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre = std::string(text.substr(dash + 1));
        if (version.pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto first = text.find('.');
    // With no first dot the search is skipped, since npos + 1 would wrap to 0 and start again from
    // the beginning.
    auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto major = number(text.substr(0, first));
    auto minor = number(text.substr(first + 1, second - first - 1));
    auto patch = number(text.substr(second + 1));
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major, version.minor = *minor, version.patch = *patch;
    return version;
}

// Gives -1, 0 or 1. The parts compare as numbers, so 1.2.10 comes after 1.2.9, which a text
// comparison would reverse.
int compare(const Version& a, const Version& b)
{
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    if (a.pre == b.pre) return 0;
    if (a.pre.empty()) return 1; // a release follows its pre-releases
    if (b.pre.empty()) return -1;
    return a.pre < b.pre ? -1 : 1;
}

// A member of another type, null included, counts as missing, so the caller decides whether that
// is an error.
std::optional<std::string> text_member(const Json& object, std::string_view key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string io_error(std::string_view what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

// Endpoints may be missing, and check then reports no update; the key may not. The key's content
// is not examined until verify decodes it.
std::expected<UpdaterSettings, std::string> read_updater_settings(const RecordJson& value)
{
    if (!value.is_object()) return std::unexpected(std::string("The updater's settings are not an object."));
    UpdaterSettings settings;
    auto endpoints = value.find("endpoints");
    if (endpoints != value.end()) {
        if (!endpoints->is_array()) return std::unexpected(std::string("The updater's endpoints are not a list."));
        for (const auto& endpoint : *endpoints) {
            if (!endpoint.is_string()) return std::unexpected(std::string("An updater endpoint is not text."));
            settings.endpoints.push_back(endpoint.get<std::string>());
        }
    }
    auto pubkey = value.find("pubkey");
    if (pubkey == value.end() || !pubkey->is_string())
        return std::unexpected(std::string("The updater has no public key."));
    settings.pubkey = pubkey->get<std::string>();
    return settings;
}

// verify compares this whole text with the signed comment, so the signing side must write the same
// words and single spaces. The version goes in as the manifest spells it: "v1.2.0" and "1.2.0"
// parse alike but do not match here.
std::string expected_trusted_comment(std::string_view version)
{
    return "lumavell " + std::string(version) + " " + std::string(update_platform);
}

std::expected<bool, std::string> is_newer_version(std::string_view candidate, std::string_view current)
{
    auto next = parse_version(candidate);
    auto now = parse_version(current);
    if (!next) return std::unexpected("The update's version is not a version: " + std::string(candidate));
    if (!now) return std::unexpected("The program's version is not a version: " + std::string(current));
    // Strictly newer, so the same version or an older one is no update. A running 1.4.0-rc.2 does
    // move on to 1.4.0.
    return compare(*next, *now) > 0;
}

std::expected<std::shared_ptr<UpdateOffer>, std::string> read_manifest(
    std::string_view text, std::string_view current_version)
{
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object())
        return std::unexpected(std::string("The update manifest is not a JSON object."));
    const Json& manifest = *parsed;
    auto version = text_member(manifest, "version");
    if (!version) return std::unexpected(std::string("The update manifest names no version."));
    auto newer = is_newer_version(*version, current_version);
    if (!newer) return std::unexpected(newer.error());
    // Null without an error means up to date. This comes before the platform lookup, so a manifest
    // that is not newer raises no error for lacking this platform.
    if (!*newer) return std::shared_ptr<UpdateOffer>();
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(update_platform))
        return std::unexpected("The update manifest has no entry for " + std::string(update_platform) + ".");
    // The manifest is const, so this lookup cannot add a missing key; the contains test above has
    // to come first.
    const Json& entry = (*platforms)[std::string(update_platform)];
    if (!entry.is_object()) return std::unexpected(std::string("The update manifest's entry is not an object."));
    auto url = text_member(entry, "url");
    auto signature = text_member(entry, "signature");
    if (!url || !url->starts_with("https://"))
        return std::unexpected(std::string("The update manifest names no https download."));
    if (!signature) return std::unexpected(std::string("The update manifest has no signature."));
    auto offer = std::make_shared<UpdateOffer>();
    offer->current_version = std::string(current_version);
    offer->version = *version;
    // Date and notes are optional and are not checked; describe_offer passes them on as null when
    // absent.
    offer->date = text_member(manifest, "pub_date");
    offer->body = text_member(manifest, "notes");
    offer->raw_json = to_record_json(manifest);
    offer->url = *url;
    // The signature file, base64-encoded as update services publish it, or as it is.
    if (auto decoded = base64_decode(*signature))
        offer->signature = std::move(*decoded);
    else
        offer->signature = *signature;
    return offer;
}

// The offer as a JSON object under camel-case keys. rid is the caller's number for the offer, and
// date and body are present even when there is no value.
RecordJson describe_offer(const UpdateOffer& offer, std::uint32_t rid)
{
    RecordJson out = RecordJson::object();
    out["rid"] = rid;
    out["currentVersion"] = offer.current_version;
    out["version"] = offer.version;
    out["date"] = offer.date ? RecordJson(*offer.date) : RecordJson(nullptr);
    out["body"] = offer.body ? RecordJson(*offer.body) : RecordJson(nullptr);
    out["rawJson"] = offer.raw_json;
    return out;
}

std::expected<void, std::string> replace_program_file(const std::filesystem::path& program, std::string_view bytes)
{
    std::filesystem::path folder = program.parent_path();
    // In the program's own folder because rename cannot cross file systems. Within one it swaps
    // the name in a single step, so the path leads to the old file or the complete new one.
    std::filesystem::path temporary = folder / (".lumavell-update-" + new_uuid() + ".tmp");
    mode_t mode = 0755;
    // Keeps the old file's permissions but drops the set-user and set-group bits: 04755 becomes
    // 0755. If the old file cannot be examined, 0755 is used.
    if (struct stat info {}; ::stat(program.c_str(), &info) == 0) mode = info.st_mode & 07777 & ~mode_t(06000);
    // O_EXCL refuses a name that already exists, so the bytes go into a file created here and not
    // into someone else's.
    platform::UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!file) return std::unexpected(io_error("Could not write the update"));
    // The mode is set again because open applies the umask: 0775 under umask 022 would end as
    // 0755. The flush comes before the rename, or a power loss could leave the program's name on a
    // file whose data never reached the disk.
    bool written = platform::write_all(file.get(), bytes) && platform::set_mode(file.get(), mode)
        && platform::flush_to_disk(file.get());
    file.reset();
    // The rename is tried only after a complete write, so up to here a failure leaves the
    // installed program untouched.
    if (!written || ::rename(temporary.c_str(), program.c_str()) != 0) {
        std::string error = io_error("Could not install the update");
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    // Syncing the folder makes the rename itself last through a power loss. The new file is
    // already in place, so a failure here is not reported.
    platform::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) ::fsync(directory.get());
    return {};
}

Updater::Updater(UpdaterSettings settings, std::string current_version, std::filesystem::path program, Fetch fetch)
    : settings_(std::move(settings))
    , current_version_(std::move(current_version))
    , program_(std::move(program))
    , fetch_(std::move(fetch))
{
}

std::expected<std::shared_ptr<UpdateOffer>, std::string> Updater::check() const
{
    if (settings_.endpoints.empty()) return std::shared_ptr<UpdateOffer>();
    // Write access to the folder is what counts, not to the program file, because installing
    // creates and renames a file there. Without it the update could not be installed, so none is
    // offered.
    if (program_.empty() || ::access(program_.parent_path().c_str(), W_OK) != 0) return std::shared_ptr<UpdateOffer>();
    std::string failure = "No update endpoint answered.";
    for (const std::string& endpoint : settings_.endpoints) {
        if (!endpoint.starts_with("https://")) {
            failure = "The update endpoint is not an https address.";
            continue;
        }
        auto text = fetch_(endpoint, manifest_limit);
        if (!text) {
            failure = text.error();
            continue;
        }
        // The first endpoint that delivers text settles the result, even if its manifest is
        // malformed or not newer. Later endpoints are tried only after a failed fetch or a
        // non-https address, and the last such failure is the one reported.
        return read_manifest(*text, current_version_);
    }
    return std::unexpected(failure);
}

std::expected<void, std::string> Updater::verify(const UpdateOffer& offer, std::string_view bytes) const
{
    // The setting holds the whole key file in base64, so it is decoded to text before the minisign
    // parser sees it.
    auto key_file = base64_decode(settings_.pubkey);
    if (!key_file) return std::unexpected(std::string("The update key is not a minisign public key."));
    auto key = parse_minisign_key(*key_file);
    if (!key) return std::unexpected(key.error());
    auto trusted = verify_minisign(bytes, offer.signature, *key);
    if (!trusted) return std::unexpected(trusted.error());
    // A valid signature shows who signed the bytes, not which release they are. If the manifest
    // says 2.0.0 but the file was signed as 1.0.0, the signature passes and this comparison fails.
    if (*trusted != expected_trusted_comment(offer.version))
        return std::unexpected(std::string("The update's signed version or platform does not match the manifest."));
    return {};
}

std::expected<std::string, std::string> Updater::download(const UpdateOffer& offer) const
{
    auto bytes = fetch_(offer.url, download_limit);
    if (!bytes) return std::unexpected(bytes.error());
    // Checked before returning, so the caller receives no bytes that failed verification.
    if (auto verified = verify(offer, *bytes); !verified) return std::unexpected(verified.error());
    // Moved because the string can be hundreds of megabytes, and returning the dereferenced value
    // plainly would copy it.
    return std::move(*bytes);
}

std::expected<void, std::string> Updater::install(const UpdateOffer& offer, std::string_view bytes) const
{
    // Verified again because the bytes come from the caller, and nothing here ties them to an
    // earlier download. The program is not restarted; on Linux a running process keeps using the
    // old file.
    if (auto verified = verify(offer, bytes); !verified) return std::unexpected(verified.error());
    return replace_program_file(program_, bytes);
}

} // namespace lv::host
