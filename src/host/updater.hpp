#pragma once
// The program's self-update: a manifest at the update endpoint names the newest version and its
// download with a minisign signature. The signature is checked with the compiled-in key before
// anything is installed, and its trusted comment must name that version and this platform, so an
// older signed file cannot be served as a newer one. Installing replaces the program file.

#include "host/minisign.hpp"
#include "host/page_session.hpp"
#include "util/json.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::host {

inline constexpr std::string_view update_platform = "linux-x86_64";
inline constexpr std::string_view update_path = "/updates/linux-x86_64/latest.json";

// {"endpoints": [url], "pubkey": base64 of the public-key file}
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
};

std::expected<UpdaterSettings, std::string> read_updater_settings(const RecordJson& value);

// The signed trusted comment an update must carry: "lumavell <version> linux-x86_64".
std::string expected_trusted_comment(std::string_view version);

// True when `candidate` is a later semantic version than `current` (a leading "v" is allowed).
std::expected<bool, std::string> is_newer_version(std::string_view candidate, std::string_view current);

// An update the manifest offers.
struct UpdateOffer : Resource {
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    RecordJson raw_json;
    std::string url;
    std::string signature; // the minisign signature file's text
};

// The verified bytes of an offer.
struct DownloadedUpdate : Resource {
    std::shared_ptr<const UpdateOffer> offer;
    std::string bytes;
};

// The manifest's offer for this platform; nullptr when it is not newer than `current_version`.
std::expected<std::shared_ptr<UpdateOffer>, std::string> read_manifest(
    std::string_view text, std::string_view current_version);

// The offer as the page sees it: rid, currentVersion, version, date, body, rawJson.
RecordJson describe_offer(const UpdateOffer& offer, std::uint32_t rid);

// Writes `bytes` beside `program` in a new file and renames it over the program, so the program
// file is either the old one or the new one, never a part.
std::expected<void, std::string> replace_program_file(const std::filesystem::path& program, std::string_view bytes);

using Fetch = std::function<std::expected<std::string, std::string>(const std::string& url, std::size_t limit)>;

class Updater {
public:
    Updater(UpdaterSettings settings, std::string current_version, std::filesystem::path program, Fetch fetch);

    // nullptr when there is no update: no endpoint (no network traffic at all), no newer version,
    // or a program file this process cannot replace.
    std::expected<std::shared_ptr<UpdateOffer>, std::string> check() const;
    // The offer's file, returned only when its signature and trusted comment are valid.
    std::expected<std::string, std::string> download(const UpdateOffer& offer) const;
    // Checks the bytes once more and replaces the program file.
    std::expected<void, std::string> install(const UpdateOffer& offer, std::string_view bytes) const;

    const std::filesystem::path& program() const { return program_; }

private:
    std::expected<void, std::string> verify(const UpdateOffer& offer, std::string_view bytes) const;

    UpdaterSettings settings_;
    std::string current_version_;
    std::filesystem::path program_;
    Fetch fetch_;
};

} // namespace lv::host
