/*
 * Fetches one HTTPS address into a string through libcurl, blocking the calling thread until the
 * transfer ends. https_get sets up a handle, collect gathers the body chunk by chunk into a
 * Download on the stack, and failures come back as text for the user.
 */
#include "host/http_fetch.hpp"

#include "runtime/time_limits.hpp"

#include <curl/curl.h>
#include <memory>

namespace lv::host {

namespace {

constexpr auto connect_limit = std::chrono::seconds(30);
constexpr auto stall_limit = std::chrono::seconds(60);
constexpr long most_redirects = 5;
constexpr const char* user_agent = "Lumavell/" LUMAVELL_VERSION;

struct Download {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
};

// libcurl calls this for each chunk that arrives. Returning fewer bytes than it was given makes
// libcurl abort the transfer, so an oversized body stops here before the chunk is stored.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* download = static_cast<Download*>(context);
    std::size_t bytes = size * count;
    if (download->body.size() + bytes > download->limit) {
        download->too_large = true;
        return 0;
    }
    download->body.append(data, bytes);
    return bytes;
}

// Rounds up, as libcurl takes whole seconds here: 1500 ms gives (1500 + 999) / 1000 = 2. The floor
// of 1 matters because libcurl reads 0 as its default or as no limit.
long whole_seconds(std::chrono::milliseconds limit)
{
    return std::max<long>(1, static_cast<long>((limit.count() + 999) / 1000));
}

} // namespace

std::expected<std::string, std::string> https_get(const std::string& url, std::size_t limit)
{
    // A function-local static is initialised once even when several threads arrive together, and a
    // failed start is remembered for later calls.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) return std::unexpected(std::string("The network library could not start."));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(std::string("The network library could not start."));
    Download download;
    download.limit = limit;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, most_redirects);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, whole_seconds(runtime::scaled(connect_limit)));
    // There is no limit on the total time: a transfer is dropped when it stays under one byte per
    // second for the stall limit.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, whole_seconds(runtime::scaled(stall_limit)));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    CURLcode code = curl_easy_perform(handle);
    // Tested before the code, because the abort from collect also surfaces as a libcurl write
    // error, whose text would hide the real reason.
    if (download.too_large) return std::unexpected(std::string("The download is larger than allowed."));
    if (code != CURLE_OK) return std::unexpected(std::string("The download failed: ") + curl_easy_strerror(code));
    return std::move(download.body);
}

} // namespace lv::host
