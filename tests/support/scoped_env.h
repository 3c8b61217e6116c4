#pragma once
// An environment variable set (or unset) for a scope, put back as it was at the scope's end.

#include <cstdlib>
#include <optional>
#include <string>

namespace ferrowick::test_support {

class ScopedEnv {
 public:
  // Sets `name` to `value`; std::nullopt removes it.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace ferrowick::test_support
