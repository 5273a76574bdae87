#pragma once
// The harness's stand-in for the window host: one JSON line per answer, channel message and event.

#include "host/app_handle.hpp"
#include "host/channel.hpp"
#include "host/command_call.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace lv::harness {

class HarnessHost : public host::AppHandle {
public:
    // Writes one line to standard output, whole, whatever thread calls it.
    void write_line(const RecordJson& line);
    // The same for a line already written as JSON text, without its line feed.
    void write_text_line(std::string text);

    void emit(std::string_view event, const RecordJson& payload) override;
    std::optional<std::filesystem::path> pick_folder(const host::FolderDialog& dialog) override;
    std::optional<std::vector<std::filesystem::path>> pick_files(const host::FileDialog& dialog) override;

    std::shared_ptr<host::Channel> open_channel(std::uint64_t id);
    void close_channel(std::uint64_t id);
    bool channel_closed(std::uint64_t id);

    std::shared_ptr<app::Responder> responder_for(RecordJson id);
    // Blocks until every call has been answered.
    void wait_for_answers();

private:
    friend class HarnessResponder;
    void answered();

    std::mutex output_mutex_;
    std::mutex state_mutex_;
    std::condition_variable all_answered_;
    std::size_t outstanding_ = 0;
    std::set<std::uint64_t> closed_channels_;
};

} // namespace lv::harness
