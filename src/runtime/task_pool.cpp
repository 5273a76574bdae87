#include "runtime/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lv::runtime {

namespace {

constexpr auto idle_retirement = std::chrono::seconds(20);

class Pool {
public:
    void spawn(std::function<void()> job)
    {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        // An idle thread already woken for an earlier job cannot take this one too.
        if (jobs_.size() <= idle_) {
            work_ready_.notify_one();
            return;
        }
        ++threads_;
        lock.unlock();
        std::thread([this] { work(); }).detach();
    }

    std::size_t thread_count()
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                ++idle_;
                bool woke = work_ready_.wait_for(lock, idle_retirement, [this] { return !jobs_.empty(); });
                --idle_;
                if (!woke) break;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // The job's own locks were poisoned while unwinding; nothing else to do here.
            }
            job = nullptr;
            lock.lock();
        }
        --threads_;
    }

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
    std::size_t threads_ = 0;
};

Pool& pool()
{
    // Never destroyed: detached pool threads may still run while the process exits.
    static Pool* instance = new Pool;
    return *instance;
}

} // namespace

void spawn(std::function<void()> job)
{
    pool().spawn(std::move(job));
}

std::size_t pool_thread_count()
{
    return pool().thread_count();
}

} // namespace lv::runtime
