/*
 * Changes environment variables of the test process and undoes this on destruction. set() records
 * the value a variable had before its first change, or its absence, and the destructor puts that
 * back.
 */
#pragma once
// Environment variables set or removed for one test and put back afterwards.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace lv::testing {

class ScopedEnv {
public:
    ScopedEnv() = default;
    // A null value removes the variable.
    ScopedEnv(const std::string& name, const char* value)
    {
        set(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ScopedEnv(const std::string& name, const std::string& value) { set(name, value); }
    // A copy would restore the same variables a second time, perhaps over newer values.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value)
    {
        // Only the first set() of a name saves: with X=1 outside, setting 2 and then 3 still
        // restores 1.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    ~ScopedEnv()
    {
        for (auto& [name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace lv::testing
