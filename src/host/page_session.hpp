#pragma once
// The page the window shows, as the bridge sees it: its id, its channels, event listeners and
// resources, and the queues of everything sent back to it. Each of these belongs to one page; a
// new page (a reload, a navigation) starts empty and the old page's channels are dead.
//
// Answers and events wait in one queue of their own; each channel's messages wait in the
// channel's queue, which holds at most about `channel_bound` bytes the page has not yet handled.
// A sender past the bound waits until the page has handled a batch, the page goes away, or the
// sender's stop is cancelled. Batches take the answers and events first, then one message of
// each waiting channel in turn, so no channel's backlog holds up anything else.

#include "host/channel.hpp"
#include "host/command_call.hpp"
#include "util/json.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lv::host {

// Something a page holds by resource id, such as an update it may install.
class Resource {
public:
    virtual ~Resource() = default;
};

// Bytes of one channel's messages the page may have waiting or in hand before a sender waits.
inline constexpr std::size_t channel_bound = 2 * 1024 * 1024;
// Streamed text pieces waiting together are joined into messages of at most this many bytes.
inline constexpr std::size_t longest_joined_text = 256 * 1024;

class PageSession {
public:
    // `wake` runs, on whatever thread queued the item, when nothing waited before. `may_wait`
    // tells whether the calling thread may wait for room in a channel (never the thread that
    // delivers the batches); when empty, every thread may.
    explicit PageSession(std::function<void()> wake, std::function<bool()> may_wait = {});
    PageSession(const PageSession&) = delete;
    ~PageSession();

    // A navigation committed: the old page is gone, and only the next hello names the new one.
    void load_committed();
    // The first hello after a commit names the page; any other hello is refused.
    bool hello(std::string_view page);
    // The page's process ended: no page until the next commit.
    void page_gone();
    // The current page's generation when `page` is its id. Generations start at 1.
    std::optional<std::uint64_t> generation_of(std::string_view page) const;

    // Answers to call `call_id` of page `generation`; dropped once that page is gone.
    std::shared_ptr<app::Responder> responder(std::uint64_t generation, std::uint64_t call_id);
    // The channel the page created with id `channel_id`. The same id yields the same channel while
    // any handle lives; when the last handle goes the page is told where the channel ended.
    std::shared_ptr<Channel> channel(std::uint64_t generation, std::uint64_t channel_id);

    // The event id, or nullopt when that page is gone.
    std::optional<std::uint64_t> listen(std::uint64_t generation, std::string event, std::uint64_t handler);
    void unlisten(std::uint64_t generation, std::uint64_t event_id);
    bool has_listener(std::string_view event) const;
    // Sends the event to every listener of the current page; nothing when there is none.
    void emit(std::string_view event, const RecordJson& payload);

    std::optional<std::uint32_t> add_resource(std::uint64_t generation, std::shared_ptr<Resource> resource);
    std::shared_ptr<Resource> resource(std::uint64_t generation, std::uint32_t rid) const;
    bool close_resource(std::uint64_t generation, std::uint32_t rid);

    // Waiting items as one JSON array text of about `max_bytes` at most (always at least one
    // item): answers and events in the order they came, then channel messages, one of each
    // channel in turn, each channel's in its order. nullopt when nothing waits.
    std::optional<std::string> take_batch(std::size_t max_bytes);
    // The page has handled every batch taken so far: their bytes leave the channels' bounds.
    void batch_delivered();

    // Shared with the channels and responders the session hands out, which may outlive it.
    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace lv::host
