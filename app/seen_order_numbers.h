#pragma once
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/text.h"

namespace ferrowick {

// The order numbers already handled, in the order they were recorded. It only grows; each entry is
// its own copy. An index beside the array keeps the seen test flat however long the watch runs.
class SeenOrderNumbers {
 public:
  bool contains(const Text& order_number) const { return index_.count(order_number) > 0; }
  void append(const Text& order_number) {
    entries_.push_back(order_number);
    index_.insert(order_number);
  }
  const std::vector<Text>& entries() const { return entries_; }

 private:
  std::vector<Text> entries_;
  std::unordered_set<Text> index_;
};

}  // namespace ferrowick
