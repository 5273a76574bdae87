#include "host/page_session.hpp"

#include "host/bridge_protocol.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace lv::host {

namespace {

class SessionChannel;

} // namespace

struct PageSession::Core {
    std::function<void()> wake;
    mutable std::mutex mutex;
    std::uint64_t generation = 0; // 0: no page
    std::uint64_t last_generation = 0;
    bool awaiting_hello = true;
    std::string page;
    std::deque<std::string> queue;
    std::map<std::uint64_t, std::weak_ptr<SessionChannel>> channels;
    struct Listener {
        std::string event;
        std::uint64_t handler = 0;
    };
    std::map<std::uint64_t, Listener> listeners;
    std::uint64_t next_event_id = 1;
    std::map<std::uint32_t, std::shared_ptr<Resource>> resources;
    std::uint32_t next_rid = 1;

    // With the mutex held. True when the queue was empty before.
    bool push(std::string item)
    {
        bool was_empty = queue.empty();
        queue.push_back(std::move(item));
        return was_empty;
    }

    // With the mutex held: forgets the page. The caller destroys what it returns after unlocking.
    std::map<std::uint32_t, std::shared_ptr<Resource>> forget_page()
    {
        generation = 0;
        page.clear();
        queue.clear();
        channels.clear();
        listeners.clear();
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

    ~SessionChannel() override
    {
        bool wake = false;
        {
            std::lock_guard lock(core_->mutex);
            if (core_->generation != generation_) return;
            auto found = core_->channels.find(id_);
            if (found != core_->channels.end() && found->second.expired()) core_->channels.erase(found);
            wake = core_->push(channel_end_item(id_, static_cast<std::int64_t>(next_seq_) - 1));
        }
        if (wake) core_->wake();
    }

    bool send(const RecordJson& message) override
    {
        bool wake = false;
        {
            std::lock_guard lock(core_->mutex);
            if (core_->generation != generation_) return false;
            // The number is taken under the queue's lock, so numbers follow the queue's order.
            wake = core_->push(channel_item(id_, next_seq_++, message));
        }
        if (wake) core_->wake();
        return true;
    }

private:
    std::shared_ptr<PageSession::Core> core_;
    std::uint64_t generation_;
    std::uint64_t id_;
    std::uint64_t next_seq_ = 0; // guarded by the core's mutex
};

class SessionResponder : public app::Responder {
public:
    SessionResponder(std::shared_ptr<PageSession::Core> core, std::uint64_t generation, std::uint64_t id)
        : core_(std::move(core))
        , generation_(generation)
        , id_(id)
    {
    }

    void resolve(RecordJson value) override { answer(true, value); }
    void reject(RecordJson error) override { answer(false, error); }

private:
    void answer(bool ok, const RecordJson& value)
    {
        std::string item = result_item(id_, ok, value);
        bool wake = false;
        {
            std::lock_guard lock(core_->mutex);
            if (answered_ || core_->generation != generation_) return;
            answered_ = true;
            wake = core_->push(std::move(item));
        }
        if (wake) core_->wake();
    }

    std::shared_ptr<PageSession::Core> core_;
    std::uint64_t generation_;
    std::uint64_t id_;
    bool answered_ = false; // guarded by the core's mutex
};

} // namespace

PageSession::PageSession(std::function<void()> wake)
    : core_(std::make_shared<Core>())
{
    core_->wake = std::move(wake);
}

PageSession::~PageSession() = default;

void PageSession::load_committed()
{
    std::map<std::uint32_t, std::shared_ptr<Resource>> released;
    std::lock_guard lock(core_->mutex);
    released = core_->forget_page();
    core_->awaiting_hello = true;
}

bool PageSession::hello(std::string_view page)
{
    std::lock_guard lock(core_->mutex);
    if (!core_->awaiting_hello || page.empty()) return false;
    core_->awaiting_hello = false;
    core_->page = std::string(page);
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
    if (core_->generation == 0 || page != core_->page) return std::nullopt;
    return core_->generation;
}

std::shared_ptr<app::Responder> PageSession::responder(std::uint64_t generation, std::uint64_t call_id)
{
    return std::make_shared<SessionResponder>(core_, generation, call_id);
}

std::shared_ptr<Channel> PageSession::channel(std::uint64_t generation, std::uint64_t channel_id)
{
    std::lock_guard lock(core_->mutex);
    if (core_->generation != generation) return nullptr;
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
            if (listener.event == event) wake = core_->push(event_item(listener.handler, event, id, payload)) || wake;
    }
    if (wake) core_->wake();
}

std::optional<std::uint32_t> PageSession::add_resource(std::uint64_t generation, std::shared_ptr<Resource> resource)
{
    std::lock_guard lock(core_->mutex);
    if (core_->generation != generation) return std::nullopt;
    std::uint32_t rid = core_->next_rid++;
    core_->resources[rid] = std::move(resource);
    return rid;
}

std::shared_ptr<Resource> PageSession::resource(std::uint64_t generation, std::uint32_t rid) const
{
    std::lock_guard lock(core_->mutex);
    if (core_->generation != generation) return nullptr;
    auto found = core_->resources.find(rid);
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

std::optional<std::string> PageSession::take_batch(std::size_t max_bytes)
{
    std::lock_guard lock(core_->mutex);
    if (core_->queue.empty()) return std::nullopt;
    std::string batch = "[";
    while (!core_->queue.empty()) {
        std::string& item = core_->queue.front();
        if (batch.size() > 1 && batch.size() + item.size() + 2 > max_bytes) break;
        if (batch.size() > 1) batch.push_back(',');
        batch += item;
        core_->queue.pop_front();
    }
    batch.push_back(']');
    return batch;
}

} // namespace lv::host
