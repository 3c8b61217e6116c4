#pragma once
#include <cstdint>

#include "platform/runtime.h"

namespace ferrowick {

// The utility object of the program: a wait that keeps dispatching program events.
class UtilityOps {
 public:
  explicit UtilityOps(Runtime& runtime) : runtime_(runtime) {}
  // Units: 0 milliseconds, 1 seconds, 2 minutes, 3 hours.
  bool sleep_pumping_messages(int64_t amount, int unit = 0) {
    return runtime_.sleep_pumping_messages(amount, unit);
  }

 private:
  Runtime& runtime_;
};

}  // namespace ferrowick
