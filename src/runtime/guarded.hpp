#pragma once
// Guarded<T>: a value behind its own lock, poisoned for good when a holder fails unexpectedly.

#include "util/app_error.hpp"

#include <atomic>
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

    private:
        friend class Guarded;
        explicit Guard(Guarded& owner)
            : owner_(&owner)
            , lock_(owner.mutex_)
            , exceptions_at_lock_(std::uncaught_exceptions())
        {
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

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_ { false };
    T value_;
};

} // namespace lv::runtime
