// Scoped environment variables for tests: the guard remembers the value the
// variable had and puts it back (or removes the variable) when it goes out of
// scope, so a test that fails half-way does not leak its settings into the
// tests after it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace test_support {

class EnvGuard {
  public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
    }
    // Remembers the old value, then sets \p value (nullptr removes it).
    EnvGuard(const char* name, const char* value) : EnvGuard(name) { set(value); }
    ~EnvGuard() { set(saved_ ? saved_->c_str() : nullptr); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    void set(const char* value) {
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace test_support
