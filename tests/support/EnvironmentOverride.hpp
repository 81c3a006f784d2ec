#pragma once
// Sets or unsets one environment variable for the life of the object and puts the old
// value back afterwards, for tests of code that reads the environment (XDG folders,
// HOME, the session bus address). Tests that use it must not run threads that read
// the environment at the same time.

#include <cstdlib>
#include <optional>
#include <string>

namespace corvanta::testing {

class EnvironmentOverride {
public:
    /// Sets `name` to `value`, or unsets it when `value` is nothing.
    EnvironmentOverride(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~EnvironmentOverride() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace corvanta::testing
