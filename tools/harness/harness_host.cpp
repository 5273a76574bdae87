/*
 * Turns answers, channel messages and events into single JSON lines on standard output, and counts
 * the calls still owed an answer. A responder raises the count when it is made and lowers it only
 * after its line is written, so a finished wait means those lines are out. Output has one mutex;
 * the count and the set of closed channels share another. Channels and responders keep a plain
 * reference to the host, which must outlive them.
 */
#include "harness/harness_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace lv::harness {

namespace {

// Stands in for the user's choice in both pickers; an unset variable counts as a cancelled dialog,
// just like "cancel".
std::optional<std::string> test_pick()
{
    const char* pick = std::getenv("LUMAVELL_TEST_PICK");
    if (!pick || std::string_view(pick) == "cancel") return std::nullopt;
    return std::string(pick);
}

class HarnessChannel : public host::Channel {
public:
    HarnessChannel(HarnessHost& host, std::uint64_t id)
        : host_(host)
        , id_(id)
    {
    }
    // Returns false once the channel is closed, and then writes nothing.
    bool send(const RecordJson& message) override
    {
        if (host_.channel_closed(id_)) return false;
        RecordJson line = RecordJson::object();
        line["channel"] = id_;
        line["message"] = message;
        host_.write_line(line);
        return true;
    }

private:
    HarnessHost& host_;
    std::uint64_t id_;
};

} // namespace

class HarnessResponder : public app::Responder {
public:
    HarnessResponder(HarnessHost& host, RecordJson id)
        : host_(host)
        , id_(std::move(id))
    {
    }
    void resolve(RecordJson value) override { finish(true, std::move(value)); }
    // The same line as finish writes, around the answer's own text.
    void resolve_text(JsonText json) override
    {
        // The value is spliced in unparsed: id 7 with text [1,2] gives
        // {"id":7,"ok":true,"value":[1,2]}. The text must therefore be valid JSON without a raw
        // line feed, or the one-line framing breaks.
        std::string line = R"({"id":)" + dump_json(id_) + R"(,"ok":true,"value":)";
        line.reserve(line.size() + json.text.size() + 1);
        line += json.text;
        line.push_back('}');
        host_.write_text_line(std::move(line));
        host_.answered();
    }
    void reject(RecordJson error) override { finish(false, std::move(error)); }

private:
    // Must run once per responder, since each run takes one off the unsigned count.
    void finish(bool ok, RecordJson value)
    {
        RecordJson line = RecordJson::object();
        line["id"] = id_;
        line["ok"] = ok;
        line[ok ? "value" : "error"] = std::move(value);
        host_.write_line(line);
        host_.answered();
    }

    HarnessHost& host_;
    RecordJson id_;
};

void HarnessHost::write_line(const RecordJson& line)
{
    write_text_line(dump_json(line));
}

void HarnessHost::write_text_line(std::string text)
{
    // Added before the single write under the lock, so lines from different threads can't
    // interleave.
    text.push_back('\n');
    std::lock_guard lock(output_mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void HarnessHost::emit(std::string_view event, const RecordJson& payload)
{
    RecordJson line = RecordJson::object();
    line["event"] = event;
    line["payload"] = payload;
    write_line(line);
}

std::optional<std::filesystem::path> HarnessHost::pick_folder(const host::FolderDialog&)
{
    auto pick = test_pick();
    if (!pick) return std::nullopt;
    return std::filesystem::path(*pick);
}

std::optional<std::vector<std::filesystem::path>> HarnessHost::pick_files(const host::FileDialog&)
{
    auto pick = test_pick();
    if (!pick) return std::nullopt;
    std::vector<std::filesystem::path> files;
    std::istringstream lines(*pick);
    // One path per line, blank lines skipped: "/a\n\n/b" picks two files.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) files.emplace_back(line);
    return files;
}

std::shared_ptr<host::Channel> HarnessHost::open_channel(std::uint64_t id)
{
    return std::make_shared<HarnessChannel>(*this, id);
}

void HarnessHost::close_channel(std::uint64_t id)
{
    std::lock_guard lock(state_mutex_);
    // Ids are never removed, so reopening a closed id yields a channel whose sends fail.
    closed_channels_.insert(id);
}

bool HarnessHost::channel_closed(std::uint64_t id)
{
    std::lock_guard lock(state_mutex_);
    return closed_channels_.contains(id);
}

std::shared_ptr<app::Responder> HarnessHost::responder_for(RecordJson id)
{
    {
        std::lock_guard lock(state_mutex_);
        // Counted before the responder exists, so a wait can't miss a call already accepted.
        ++outstanding_;
    }
    return std::make_shared<HarnessResponder>(*this, std::move(id));
}

void HarnessHost::answered()
{
    std::lock_guard lock(state_mutex_);
    --outstanding_;
    if (outstanding_ == 0) all_answered_.notify_all();
}

void HarnessHost::wait_for_answers()
{
    std::unique_lock lock(state_mutex_);
    // The predicate returns at once when nothing is outstanding and absorbs spurious wakeups.
    all_answered_.wait(lock, [this] { return outstanding_ == 0; });
}

} // namespace lv::harness
