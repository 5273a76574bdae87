#pragma once
// Guarded<T>: a value behind its own lock, poisoned for good when a holder fails unexpectedly.

#include "util/app_error.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <utility>

namespace lv::runtime {

template <class T> class Guarded {
public:
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) noexcept = default;
        ~Guard()
        {
            // Unwinding past a held lock marks the value as unusable for the rest of the process.
            if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_) owner_->poison();
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

        // Ends the guard early.
        void release()
        {
            if (lock_.owns_lock()) lock_.unlock();
        }

        // Lets a thread that waits for the lock take it first, then takes it again; at once when
        // none waits. A value poisoned meanwhile is StateUnavailable, with the lock released.
        std::expected<void, AppError> yield()
        {
            if (!lock_.owns_lock() || owner_->waiting_.load() == 0) return {};
            auto served = owner_->served_.load();
            lock_.unlock();
            // Whoever counted itself as waiting takes the lock and counts itself served.
            owner_->served_.wait(served);
            owner_->take(lock_);
            if (owner_->poisoned_.load()) {
                lock_.unlock();
                return std::unexpected(AppError::state_unavailable());
            }
            return {};
        }

    private:
        friend class Guarded;
        explicit Guard(Guarded& owner)
            : owner_(&owner)
            , lock_(owner.mutex_, std::defer_lock)
            , exceptions_at_lock_(std::uncaught_exceptions())
        {
            owner.take(lock_);
        }

        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_lock_;
    };

    template <class... Args>
    explicit Guarded(Args&&... args)
        : value_(std::forward<Args>(args)...)
    {
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Takes the lock; a poisoned value is refused with StateUnavailable and the lock released at once.
    std::expected<Guard, AppError> lock()
    {
        Guard guard(*this);
        if (poisoned_.load()) return std::unexpected(AppError::state_unavailable());
        return guard;
    }

    void poison() { poisoned_.store(true); }
    bool poisoned() const { return poisoned_.load(); }
    // Threads now blocked waiting for the lock.
    std::size_t waiting() const { return waiting_.load(); }

private:
    // A thread that finds the lock held counts itself as waiting until it has it.
    void take(std::unique_lock<std::mutex>& lock)
    {
        if (lock.try_lock()) return;
        waiting_.fetch_add(1);
        lock.lock();
        waiting_.fetch_sub(1);
        served_.fetch_add(1);
        served_.notify_all();
    }

    std::mutex mutex_;
    std::atomic<bool> poisoned_ { false };
    std::atomic<std::size_t> waiting_ { 0 };
    std::atomic<std::uint32_t> served_ { 0 }; // waiters that have taken the lock, wrapping
    T value_;
};

} // namespace lv::runtime
