/*
 * Queues what the host sends to the current page and hands it out as JSON array batches. The
 * session, its channels and its responders share one Core under one mutex, and each channel or
 * responder keeps the generation it was made for, so whatever it sends after that page is gone is
 * discarded. A push that finds nothing waiting calls `wake`, after unlocking; the receiver then
 * calls take_batch until it returns nothing, and batch_delivered once the page has handled a
 * batch. Channel senders may block on a byte bound, which that last call frees.
 */
#include "host/page_session.hpp"

#include "host/bridge_protocol.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>
#include <utility>

namespace lv::host {

namespace {

class SessionChannel;

// One item of a channel's queue. Sequence numbers are given when the item is taken, so that
// joined or dropped text leaves no gap the page would wait on.
struct Waiting {
    enum class Kind { Message, Text, End };
    Kind kind = Kind::Message;
    std::string text; // a message's JSON text, or the streamed text itself
    std::string type; // of streamed text
    std::string key;
};

// Bytes are counted as waiting when pushed, move to taken when batched, and are freed when the
// batch was handled. `in_turn` is true exactly while `items` is not empty, and the channel's id is
// then listed once in the turns.
struct ChannelQueue {
    std::deque<Waiting> items;
    std::size_t waiting_bytes = 0; // not yet taken
    std::size_t taken_bytes = 0; // in batches the page has not yet handled
    std::uint64_t next_seq = 0;
    bool in_turn = false; // listed among the channels with waiting items

    // Asks whether the bound is already reached, not whether the next item fits, so one item may
    // overshoot it. An item larger than the bound can therefore still be sent.
    bool has_room() const { return waiting_bytes + taken_bytes < channel_bound; }
};

// Built only when the item is taken, so joined pieces become one message: type "t", key "k" and
// the text "ab" give {"type":"t","k":"ab"}.
std::string text_message(const Waiting& text)
{
    RecordJson message = RecordJson::object();
    message["type"] = text.type;
    message[text.key] = text.text;
    return dump_json(message);
}

} // namespace

struct PageSession::Core {
    std::function<void()> wake;
    // Asked before each channel send; when unset, every thread may wait.
    std::function<bool()> may_wait;
    mutable std::mutex mutex;
    // The _any variant is needed for waits that a stop token can end.
    std::condition_variable_any room; // a channel's bound freed, or its page went away
    std::uint64_t generation = 0; // 0: no page
    // Survives forget_page, so a generation number is not reused and old channels can't match a
    // later page.
    std::uint64_t last_generation = 0;
    // Lets a single hello through per committed load.
    bool awaiting_hello = true;
    std::string page;
    std::deque<std::string> answers; // results and events
    std::map<std::uint64_t, ChannelQueue> queues;
    std::deque<std::uint64_t> turns; // channels with waiting items, the next first
    // Weak, so that the map doesn't keep a channel alive: its destruction is what queues the end
    // item.
    std::map<std::uint64_t, std::weak_ptr<SessionChannel>> channels;
    struct Listener {
        std::string event;
        std::uint64_t handler = 0;
    };
    std::map<std::uint64_t, Listener> listeners;
    std::uint64_t next_event_id = 1;
    std::map<std::uint32_t, std::shared_ptr<Resource>> resources;
    std::uint32_t next_rid = 1;

    // The rest, with the mutex held.
    bool nothing_waits() const { return answers.empty() && turns.empty(); }

    // True when nothing waited before.
    bool push_answer(std::string item)
    {
        bool was_empty = nothing_waits();
        answers.push_back(std::move(item));
        return was_empty;
    }

    // True when nothing waited before. Streamed text joins the text queued just before it.
    bool push_to_channel(std::uint64_t id, Waiting item)
    {
        bool was_empty = nothing_waits();
        ChannelQueue& queue = queues[id];
        // Counted before the join below, because both paths add the same bytes.
        queue.waiting_bytes += item.text.size();
        if (item.kind == Waiting::Kind::Text && !queue.items.empty()) {
            Waiting& last = queue.items.back();
            if (last.kind == Waiting::Kind::Text && last.type == item.type && last.key == item.key
                && last.text.size() + item.text.size() <= longest_joined_text) {
                // The queue wasn't empty, so the channel already has its turn and nothing more is
                // needed.
                last.text += item.text;
                return was_empty;
            }
        }
        queue.items.push_back(std::move(item));
        if (!queue.in_turn) {
            queue.in_turn = true;
            turns.push_back(id);
        }
        return was_empty;
    }

    bool has_room(std::uint64_t id) const
    {
        auto found = queues.find(id);
        // A channel without a queue has sent nothing yet, or its end was already taken.
        return found == queues.end() || found->second.has_room();
    }

    void leave_turns(std::uint64_t id, ChannelQueue& queue)
    {
        if (!queue.in_turn) return;
        queue.in_turn = false;
        std::erase(turns, id);
    }

    // Forgets the page and wakes its waiting senders. The caller destroys what it returns after
    // unlocking.
    std::map<std::uint32_t, std::shared_ptr<Resource>> forget_page()
    {
        generation = 0;
        page.clear();
        answers.clear();
        queues.clear();
        turns.clear();
        channels.clear();
        listeners.clear();
        room.notify_all();
        return std::exchange(resources, {});
    }
};

namespace {

class SessionChannel : public Channel {
public:
    SessionChannel(std::shared_ptr<PageSession::Core> core, std::uint64_t generation, std::uint64_t id)
        : core_(std::move(core))
        , generation_(generation)
        , id_(id)
    {
    }

    // Queues the end item directly instead of through queue(), so a destructor never waits for
    // room; the item has no text and adds no bytes.
    ~SessionChannel() override
    {
        bool wake = false;
        {
            std::lock_guard lock(core_->mutex);
            if (core_->generation != generation_) return;
            auto found = core_->channels.find(id_);
            // While this destructor waited for the mutex, channel() may have stored a new channel
            // under the same id. Only an expired entry is removed.
            if (found != core_->channels.end() && found->second.expired()) core_->channels.erase(found);
            wake = core_->push_to_channel(id_, Waiting { Waiting::Kind::End });
        }
        if (wake) core_->wake();
    }

    bool send(const RecordJson& message) override
    {
        // Without a stop token the wait ends only when there is room or the page goes away.
        return queue(Waiting { Waiting::Kind::Message, dump_json(message) }, nullptr);
    }

    bool send_or_stop(const RecordJson& message, const runtime::CancellationToken& stop) override
    {
        if (stop.is_cancelled()) return false;
        return queue(Waiting { Waiting::Kind::Message, dump_json(message) }, &stop);
    }

    bool send_text(
        std::string_view type, std::string_view key, std::string text, const runtime::CancellationToken& stop) override
    {
        return queue(Waiting { Waiting::Kind::Text, std::move(text), std::string(type), std::string(key) }, &stop);
    }

    void drop_text() override
    {
        std::lock_guard lock(core_->mutex);
        if (core_->generation != generation_) return;
        auto found = core_->queues.find(id_);
        if (found == core_->queues.end()) return;
        ChannelQueue& queue = found->second;
        // Messages and the end item stay in their order. The dropped bytes are subtracted here, or
        // the channel would stay nearer its bound for good.
        std::erase_if(queue.items, [&](const Waiting& item) {
            if (item.kind != Waiting::Kind::Text) return false;
            queue.waiting_bytes -= item.text.size();
            return true;
        });
        // take_batch reads the front item of each listed channel, so an emptied one must leave the
        // turns.
        if (queue.items.empty()) core_->leave_turns(id_, queue);
        core_->room.notify_all();
    }

private:
    // Waits for room unless this thread may not, then queues the item.
    bool queue(Waiting item, const runtime::CancellationToken* stop)
    {
        // Called before locking, so the callback runs without the session's mutex.
        const bool may_wait = !core_->may_wait || core_->may_wait();
        bool wake = false;
        {
            std::unique_lock lock(core_->mutex);
            // Also true once the page is gone; otherwise its senders would wait for room that
            // never comes.
            auto ready = [&] { return core_->generation != generation_ || core_->has_room(id_); };
            if (may_wait && stop)
                core_->room.wait(lock, stop->stop_token(), ready);
            else if (may_wait)
                core_->room.wait(lock, ready);
            // The wait may have ended through a new page or a cancellation, so both are checked
            // again before queueing. A thread that may not wait gets here at once and queues its
            // item even past the bound.
            if (core_->generation != generation_ || (stop && stop->is_cancelled())) return false;
            wake = core_->push_to_channel(id_, std::move(item));
        }
        if (wake) core_->wake();
        return true;
    }

    std::shared_ptr<PageSession::Core> core_;
    std::uint64_t generation_;
    std::uint64_t id_;
};

// Passes on the first answer only; later ones, and those for a page that is gone, are dropped
// silently.
class SessionResponder : public app::Responder {
public:
    SessionResponder(std::shared_ptr<PageSession::Core> core, std::uint64_t generation, std::uint64_t id)
        : core_(std::move(core))
        , generation_(generation)
        , id_(id)
    {
    }

    void resolve(RecordJson value) override { answer(result_item(id_, true, value)); }
    void resolve_text(JsonText json) override { answer(result_item_from_text(id_, true, std::move(json))); }
    void reject(RecordJson error) override { answer(result_item(id_, false, error)); }

private:
    void answer(std::string item)
    {
        bool wake = false;
        {
            std::lock_guard lock(core_->mutex);
            if (answered_ || core_->generation != generation_) return;
            answered_ = true;
            wake = core_->push_answer(std::move(item));
        }
        if (wake) core_->wake();
    }

    std::shared_ptr<PageSession::Core> core_;
    std::uint64_t generation_;
    std::uint64_t id_;
    bool answered_ = false; // guarded by the core's mutex
};

} // namespace

PageSession::PageSession(std::function<void()> wake, std::function<bool()> may_wait)
    : core_(std::make_shared<Core>())
{
    core_->wake = std::move(wake);
    core_->may_wait = std::move(may_wait);
}

// Channels and responders may outlive the session: they find no page from now on.
PageSession::~PageSession()
{
    // Declared before the lock, so it is destroyed after unlocking: a resource's destructor then
    // doesn't run with the mutex held. The other methods with a `released` variable rely on the
    // same order.
    std::map<std::uint32_t, std::shared_ptr<Resource>> released;
    std::lock_guard lock(core_->mutex);
    released = core_->forget_page();
    core_->awaiting_hello = false;
}

void PageSession::load_committed()
{
    std::map<std::uint32_t, std::shared_ptr<Resource>> released;
    std::lock_guard lock(core_->mutex);
    released = core_->forget_page();
    // Only a committed load allows a new hello; after page_gone, hello is refused until the next
    // one.
    core_->awaiting_hello = true;
}

bool PageSession::hello(std::string_view page)
{
    std::lock_guard lock(core_->mutex);
    if (!core_->awaiting_hello || page.empty()) return false;
    core_->awaiting_hello = false;
    core_->page = std::string(page);
    // The first page gets 1 and the next 2, although `generation` went back to 0 in between.
    core_->generation = ++core_->last_generation;
    return true;
}

void PageSession::page_gone()
{
    std::map<std::uint32_t, std::shared_ptr<Resource>> released;
    std::lock_guard lock(core_->mutex);
    released = core_->forget_page();
    core_->awaiting_hello = false;
}

std::optional<std::uint64_t> PageSession::generation_of(std::string_view page) const
{
    std::lock_guard lock(core_->mutex);
    // The stored page is empty while there is none, so without the test for 0 an empty `page`
    // would match.
    if (core_->generation == 0 || page != core_->page) return std::nullopt;
    return core_->generation;
}

std::shared_ptr<app::Responder> PageSession::responder(std::uint64_t generation, std::uint64_t call_id)
{
    // The generation isn't checked here; a stale one shows when the answer is given.
    return std::make_shared<SessionResponder>(core_, generation, call_id);
}

std::shared_ptr<Channel> PageSession::channel(std::uint64_t generation, std::uint64_t channel_id)
{
    std::lock_guard lock(core_->mutex);
    if (core_->generation != generation) return nullptr;
    // While a channel lives, the same id yields the same object, so the end item waits for its
    // last holder.
    if (auto existing = core_->channels[channel_id].lock()) return existing;
    auto channel = std::make_shared<SessionChannel>(core_, generation, channel_id);
    core_->channels[channel_id] = channel;
    return channel;
}

std::optional<std::uint64_t> PageSession::listen(std::uint64_t generation, std::string event, std::uint64_t handler)
{
    std::lock_guard lock(core_->mutex);
    if (core_->generation != generation) return std::nullopt;
    std::uint64_t id = core_->next_event_id++;
    core_->listeners[id] = { std::move(event), handler };
    return id;
}

void PageSession::unlisten(std::uint64_t generation, std::uint64_t event_id)
{
    std::lock_guard lock(core_->mutex);
    if (core_->generation == generation) core_->listeners.erase(event_id);
}

bool PageSession::has_listener(std::string_view event) const
{
    std::lock_guard lock(core_->mutex);
    // Needs no generation: the listeners are cleared together with their page.
    for (const auto& [id, listener] : core_->listeners)
        if (listener.event == event) return true;
    return false;
}

void PageSession::emit(std::string_view event, const RecordJson& payload)
{
    bool wake = false;
    {
        std::lock_guard lock(core_->mutex);
        for (const auto& [id, listener] : core_->listeners)
            if (listener.event == event)
                wake = core_->push_answer(event_item(listener.handler, event, id, payload)) || wake;
    }
    if (wake) core_->wake();
}

std::optional<std::uint32_t> PageSession::add_resource(std::uint64_t generation, std::shared_ptr<Resource> resource)
{
    std::lock_guard lock(core_->mutex);
    if (core_->generation != generation) return std::nullopt;
    // Not reset for a new page, so an old page's id doesn't come to name a new page's resource.
    std::uint32_t rid = core_->next_rid++;
    core_->resources[rid] = std::move(resource);
    return rid;
}

std::shared_ptr<Resource> PageSession::resource(std::uint64_t generation, std::uint32_t rid) const
{
    std::lock_guard lock(core_->mutex);
    if (core_->generation != generation) return nullptr;
    auto found = core_->resources.find(rid);
    // The caller shares ownership, so the resource stays usable even if it is closed meanwhile.
    return found == core_->resources.end() ? nullptr : found->second;
}

bool PageSession::close_resource(std::uint64_t generation, std::uint32_t rid)
{
    std::shared_ptr<Resource> released;
    std::lock_guard lock(core_->mutex);
    if (core_->generation != generation) return false;
    auto found = core_->resources.find(rid);
    if (found == core_->resources.end()) return false;
    released = std::move(found->second);
    core_->resources.erase(found);
    return true;
}

// Answers and events go first, then one item per channel in turn: with a and b waiting on one
// channel and c on the next, the order is a, c, b. What doesn't fit stays queued, and later pushes
// don't wake while it does, so the caller has to come back for it.
std::optional<std::string> PageSession::take_batch(std::size_t max_bytes)
{
    std::lock_guard lock(core_->mutex);
    if (core_->nothing_waits()) return std::nullopt;
    std::string batch = "[";
    std::size_t count = 0;
    // The 2 covers the comma and the closing bracket: with a limit of 10, "[1234" takes 3 more
    // bytes, as 5 + 3 + 2 = 10. The first item is taken whatever its size, or an oversized one
    // would block the queue forever.
    auto fits = [&](std::size_t size) { return count == 0 || batch.size() + size + 2 <= max_bytes; };
    auto add = [&](std::string_view item) {
        if (count++ > 0) batch.push_back(',');
        batch += item;
    };
    while (!core_->answers.empty() && fits(core_->answers.front().size())) {
        add(core_->answers.front());
        core_->answers.pop_front();
    }
    while (core_->answers.empty() && !core_->turns.empty()) {
        std::uint64_t id = core_->turns.front();
        auto found = core_->queues.find(id);
        ChannelQueue& queue = found->second;
        const Waiting& next = queue.items.front();
        std::string item;
        if (next.kind == Waiting::Kind::End)
            item = channel_end_item(id, static_cast<std::int64_t>(queue.next_seq) - 1);
        else
            item = channel_item_from_text(
                id, queue.next_seq, next.kind == Waiting::Kind::Text ? text_message(next) : next.text);
        // Nothing has been changed yet, so the item keeps its place and its number is still
        // unused.
        if (!fits(item.size())) break;
        add(item);
        core_->turns.pop_front();
        if (next.kind != Waiting::Kind::End) {
            ++queue.next_seq;
            queue.waiting_bytes -= next.text.size();
            // The bytes only change columns, so taking a batch gives senders no room. The raw text
            // is counted, as it was when pushed, not the longer JSON.
            queue.taken_bytes += next.text.size();
        }
        // Read before pop_front, which destroys the item that `next` refers to.
        bool ended = next.kind == Waiting::Kind::End;
        queue.items.pop_front();
        if (!queue.items.empty()) {
            core_->turns.push_back(id);
        } else if (ended) {
            // Drops the sequence count too, so a later channel with this id starts again at 0.
            core_->queues.erase(found);
        } else {
            queue.in_turn = false;
        }
    }
    if (count == 0) return std::nullopt;
    batch.push_back(']');
    return batch;
}

// Frees the taken bytes of all channels at once, so the count holds only if a batch is handled
// before the next one is taken. Skipping this call would leave senders waiting at a full channel.
void PageSession::batch_delivered()
{
    std::lock_guard lock(core_->mutex);
    for (auto& [id, queue] : core_->queues)
        queue.taken_bytes = 0;
    core_->room.notify_all();
}

} // namespace lv::host
