/*
 * Runs HTTP transfers on one engine thread that drives a libcurl multi handle, while callers block
 * on their own threads. Starting, abandoning and resuming are commands in a locked queue, and
 * waking libcurl makes the thread pick them up. Its callbacks put the head and body pieces into a
 * state shared with the HttpTransfer, whose waits read them under that state's lock. A full buffer
 * pauses a transfer until its reader catches up. Transfers keep the engine alive, so it stops
 * after the last of them has let go.
 */
#include "provider/gateway/http_engine.hpp"

#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>

namespace lv::provider {

namespace {

// Body bytes held for a slow reader before the transfer is paused.
constexpr std::size_t buffered_limit = 256 * 1024;
// The engine thread wakes at least this often even when nothing happens.
constexpr int idle_poll_ms = 1000;

// Folds ASCII letters only, whatever the locale: 'A' (65) + 32 is 'a' (97).
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Line ends are cut from the back too, since libcurl hands over header lines with theirs: "
// text/html\r\n" becomes "text/html", and a bare "\r\n" becomes empty.
std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

} // namespace

// One exchange, shared by the engine thread and the reader. The fields after the mutex are guarded
// by it; those before it need no lock because the engine thread alone uses them once the transfer
// is posted.
struct HttpTransferState {
    // Must stay unchanged while the transfer runs: libcurl reads the POST body from here without
    // copying it.
    HttpRequest request;

    // Touched only on the engine thread.
    CURL* easy = nullptr;
    // libcurl does not copy this list either, so it is freed after the easy handle.
    curl_slist* header_list = nullptr;
    std::optional<std::string> draft_content_type; // of the response whose headers are arriving
    bool head_published = false;

    std::mutex mutex;
    // The _any variant, because its waits accept a stop token.
    std::condition_variable_any changed;
    std::optional<HttpHead> head;
    std::deque<std::string> pieces;
    // The sum of the sizes in `pieces`.
    std::size_t buffered = 0;
    // Set by on_body and cleared by next_piece, so each pause is answered by one Resume.
    bool paused = false;
    // Empty while the transfer runs. Pieces may still be waiting when it is set.
    std::optional<CURLcode> result;

    void publish_head(long status)
    {
        head_published = true;
        std::lock_guard lock(mutex);
        head = HttpHead { status, draft_content_type };
        changed.notify_all();
    }

    // A transfer that ended well without a published head gets one here, or wait_head would report
    // a failure. The easy handle is read only for CURLE_OK; callers that have already released it
    // pass an error code.
    void finish(CURLcode code)
    {
        if (!head_published && code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            publish_head(status);
        }
        std::lock_guard lock(mutex);
        result = code;
        changed.notify_all();
    }
};

namespace {

// Called once for each header line; returning anything but the full length would make libcurl
// abort the transfer.
std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* state = static_cast<HttpTransferState*>(user);
    std::size_t length = size * count;
    if (state->head_published) return length; // trailers
    std::string_view line(buffer, length);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a 100 Continue, for instance).
        state->draft_content_type.reset();
        return length;
    }
    if (trim_blanks(line).empty()) {
        long status = 0;
        curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
        // The blank line after a 100 Continue publishes nothing; the one after the final 200 does.
        if (status >= 200) state->publish_head(status);
        return length;
    }
    // The first Content-Type of a response wins, and parameters such as "; charset=utf-8" stay in
    // the value.
    auto colon = line.find(':');
    if (colon != std::string_view::npos && equals_ignoring_case(line.substr(0, colon), "content-type")
        && !state->draft_content_type)
        state->draft_content_type = std::string(trim_blanks(line.substr(colon + 1)));
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* state = static_cast<HttpTransferState*>(user);
    std::size_t length = size * count;
    if (!state->head_published) {
        long status = 0;
        curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
        state->publish_head(status);
    }
    std::lock_guard lock(state->mutex);
    // Tested before adding, so the buffer may pass the limit by one piece: with 262,143 bytes
    // held, a piece of 16,384 is still taken, making 278,527, and the next one pauses the
    // transfer.
    if (state->buffered >= buffered_limit) {
        // libcurl keeps this piece and hands it over again once the reader resumes the transfer.
        state->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    state->pieces.emplace_back(data, length);
    state->buffered += length;
    state->changed.notify_all();
    return length;
}

// The three commands hold the same data but are separate types, so that std::visit picks the
// matching apply. Each owns a reference, which keeps the state alive while it is queued.
struct Add {
    std::shared_ptr<HttpTransferState> state;
};
struct Abandon {
    std::shared_ptr<HttpTransferState> state;
};
struct Resume {
    std::shared_ptr<HttpTransferState> state;
};
using Command = std::variant<Add, Abandon, Resume>;

} // namespace

// While the thread runs, it alone uses the multi and easy handles; other threads may only post
// commands, set `stopping` and call curl_multi_wakeup.
struct HttpEngine::Inner {
    HttpEngineSettings settings;
    CURLM* multi = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::vector<Command> commands;
    bool stopping = false;

    // Every transfer now in the multi handle, kept alive for libcurl's callbacks.
    std::unordered_map<CURL*, std::shared_ptr<HttpTransferState>> active;

    void post(Command command)
    {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        // A wake-up sent while the thread is busy is not lost: its next curl_multi_poll returns at
        // once.
        curl_multi_wakeup(multi);
    }

    void run()
    {
        for (;;) {
            std::vector<Command> batch;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                // Taking the whole batch lets the commands run without the lock, so callers
                // posting more do not wait for libcurl.
                batch.swap(commands);
            }
            for (auto& command : batch)
                std::visit([this](auto& c) { apply(c); }, command);
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                // Both values are copied out first, because removing the handle invalidates the
                // message.
                CURL* easy = message->easy_handle;
                CURLcode code = message->data.result;
                auto found = active.find(easy);
                if (found == active.end()) continue;
                auto state = found->second;
                // finish may still ask the easy handle for its status, so it comes before remove.
                state->finish(code);
                remove(*state);
            }
            curl_multi_poll(multi, nullptr, 0, idle_poll_ms, nullptr);
        }
        // Transfers still active at the stop end with an error, which wakes their readers. remove
        // is not used here, since it would erase from the map being walked.
        for (auto& [easy, state] : active) {
            curl_multi_remove_handle(multi, easy);
            release(*state);
            std::lock_guard lock(state->mutex);
            state->result = CURLE_ABORTED_BY_CALLBACK;
            state->changed.notify_all();
        }
        active.clear();
    }

    // A failed start is reported like any other end, through `result`. The easy handle is null by
    // then, so a later Abandon or Resume does nothing.
    void apply(Add& add)
    {
        auto& state = *add.state;
        if (!configure(state)) {
            release(state);
            state.finish(CURLE_FAILED_INIT);
            return;
        }
        if (curl_multi_add_handle(multi, state.easy) != CURLM_OK) {
            release(state);
            state.finish(CURLE_FAILED_INIT);
            return;
        }
        active.emplace(state.easy, add.state);
    }

    void apply(Abandon& abandon)
    {
        // Null when the transfer has already ended. No result is set, because the HttpTransfer has
        // given up its state.
        if (abandon.state->easy) remove(*abandon.state);
    }

    void apply(Resume& resume)
    {
        // libcurl may call on_body from inside this call, so the state's mutex must not be held
        // here.
        if (resume.state->easy) curl_easy_pause(resume.state->easy, CURLPAUSE_CONT);
    }

    // May fail halfway and leave a handle or a partial list behind; the caller then calls release.
    bool configure(HttpTransferState& state)
    {
        state.easy = curl_easy_init();
        if (!state.easy) return false;
        const HttpRequest& request = state.request;
        // Without the empty "Expect:" libcurl waits for a "100 Continue" before sending bodies over 1 MiB.
        std::vector<const char*> headers;
        for (const auto& header : request.headers)
            headers.push_back(header.c_str());
        headers.push_back("Expect:");
        for (const char* header : headers) {
            // A failed append returns null and leaves the old list intact, still owned by the
            // state.
            curl_slist* longer = curl_slist_append(state.header_list, header);
            if (!longer) return false;
            state.header_list = longer;
        }

        bool ok = true;
        auto set = [&](CURLoption option, auto value) {
            ok = ok && curl_easy_setopt(state.easy, option, value) == CURLE_OK;
        };
        set(CURLOPT_URL, request.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, settings.allow_plain_http ? "http,https" : "https");
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
        // A proxy's own answer to CONNECT is no answer of the gateway.
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(CURLOPT_HTTPHEADER, state.header_list);
        set(CURLOPT_HEADERFUNCTION, on_header);
        set(CURLOPT_HEADERDATA, static_cast<void*>(&state));
        set(CURLOPT_WRITEFUNCTION, on_body);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&state));
        // Covers the whole transfer. Its expiry is a failed result, so readers see Failed;
        // TimedOut comes only from a wait's own deadline.
        if (request.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
        if (request.method == HttpMethod::Post) {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            set(CURLOPT_POSTFIELDS, request.body.data());
        } else {
            set(CURLOPT_HTTPGET, 1L);
        }
        return ok;
    }

    // Needs a live easy handle that is in the multi handle. It must leave the multi handle before
    // it is cleaned up, and its pointer is saved because release clears the field that holds the
    // map's key.
    void remove(HttpTransferState& state)
    {
        curl_multi_remove_handle(multi, state.easy);
        CURL* easy = state.easy;
        release(state);
        active.erase(easy); // may drop the last reference to `state`
    }

    static void release(HttpTransferState& state)
    {
        if (state.easy) curl_easy_cleanup(state.easy);
        state.easy = nullptr;
        curl_slist_free_all(state.header_list);
        state.header_list = nullptr;
    }
};

std::expected<std::shared_ptr<HttpEngine>, std::string> HttpEngine::create(HttpEngineSettings settings)
{
    // Runs once in the process, even with several threads calling; a failure is remembered and
    // returned to every later call.
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
    auto inner = std::make_unique<Inner>();
    inner->settings = settings;
    inner->multi = curl_multi_init();
    if (!inner->multi) return std::unexpected(std::string("no multi handle"));
    // One connection per transfer: replies streaming side by side never share one, so one
    // paused or abandoned reply cannot hold up another.
    curl_multi_setopt(inner->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    // The thread borrows this pointer; the destructor joins it before Inner is freed.
    Inner* raw = inner.get();
    try {
        inner->thread = std::thread([raw] { raw->run(); });
    } catch (const std::system_error& error) {
        curl_multi_cleanup(inner->multi);
        return std::unexpected(std::string(error.what()));
    }
    return std::shared_ptr<HttpEngine>(new HttpEngine(std::move(inner)));
}

HttpEngine::HttpEngine(std::unique_ptr<Inner> inner)
    : inner_(std::move(inner))
{
}

// The flag is set before the wake-up, so the thread sees it on its next round, and the multi
// handle is freed only once nothing can use it.
HttpEngine::~HttpEngine()
{
    {
        std::lock_guard lock(inner_->mutex);
        inner_->stopping = true;
    }
    curl_multi_wakeup(inner_->multi);
    inner_->thread.join();
    curl_multi_cleanup(inner_->multi);
}

// Returns without waiting for the network; even a failed set-up first shows in wait_head. Add is
// queued before the HttpTransfer exists, so no Abandon can overtake it.
HttpTransfer HttpEngine::start(HttpRequest request)
{
    auto state = std::make_shared<HttpTransferState>();
    state->request = std::move(request);
    inner_->post(Add { state });
    return HttpTransfer(shared_from_this(), std::move(state));
}

void HttpEngine::abandon(std::shared_ptr<HttpTransferState> state)
{
    inner_->post(Abandon { std::move(state) });
}

void HttpEngine::resume(std::shared_ptr<HttpTransferState> state)
{
    inner_->post(Resume { std::move(state) });
}

HttpTransfer::HttpTransfer(std::shared_ptr<HttpEngine> engine, std::shared_ptr<HttpTransferState> state)
    : engine_(std::move(engine))
    , state_(std::move(state))
{
}

HttpTransfer& HttpTransfer::operator=(HttpTransfer&& other) noexcept
{
    if (this != &other) {
        // The transfer held so far is given up before the other's is taken. The source is left
        // empty, so its destructor abandons nothing.
        if (engine_ && state_) engine_->abandon(std::move(state_));
        engine_ = std::move(other.engine_);
        state_ = std::move(other.state_);
    }
    return *this;
}

HttpTransfer::~HttpTransfer()
{
    if (engine_ && state_) engine_->abandon(std::move(state_));
}

namespace {

// Waits under the state's lock until `ready` holds, the token stops or the deadline passes.
template <class Ready>
bool wait_for(HttpTransferState& state, std::unique_lock<std::mutex>& lock, const HttpWait& wait, Ready ready)
{
    if (wait.deadline) return state.changed.wait_until(lock, wait.stop, *wait.deadline, ready);
    return state.changed.wait(lock, wait.stop, ready);
}

} // namespace

std::expected<HttpHead, HttpWaitError> HttpTransfer::wait_head(const HttpWait& wait)
{
    std::unique_lock lock(state_->mutex);
    wait_for(*state_, lock, wait, [&] { return state_->head || state_->result; });
    // A stop wins even when the head is there. The head in turn wins over a failed result, so a
    // connection broken after the headers shows up in next_piece.
    if (wait.stop.stop_requested()) return std::unexpected(HttpWaitError::Cancelled);
    if (state_->head) return *state_->head;
    if (state_->result) return std::unexpected(HttpWaitError::Failed);
    return std::unexpected(HttpWaitError::TimedOut);
}

std::expected<std::optional<std::string>, HttpWaitError> HttpTransfer::next_piece(const HttpWait& wait)
{
    std::unique_lock lock(state_->mutex);
    wait_for(*state_, lock, wait, [&] { return !state_->pieces.empty() || state_->result; });
    if (wait.stop.stop_requested()) return std::unexpected(HttpWaitError::Cancelled);
    // Pieces come before the result, so what arrived ahead of a failure is still delivered.
    if (!state_->pieces.empty()) {
        std::string piece = std::move(state_->pieces.front());
        state_->pieces.pop_front();
        state_->buffered -= piece.size();
        // Resuming only at half the limit (131,072 bytes) avoids a pause and resume for every
        // piece. From 278,527 bytes held, nine pieces of 16,384 leave 131,071, and the transfer
        // goes on.
        bool resume = state_->paused && state_->buffered <= buffered_limit / 2;
        if (resume) state_->paused = false;
        lock.unlock();
        if (resume) engine_->resume(state_);
        return piece;
    }
    if (state_->result) {
        if (*state_->result == CURLE_OK) return std::optional<std::string>();
        return std::unexpected(HttpWaitError::Failed);
    }
    return std::unexpected(HttpWaitError::TimedOut);
}

} // namespace lv::provider
