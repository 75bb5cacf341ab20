#pragma once
// The back and forward stacks of the browser's prefixes; the last element
// of each is the most recent.

#include <string>
#include <vector>

namespace ostrel {

struct Navigation {
  std::vector<std::string> back_stack;
  std::vector<std::string> forward_stack;

  void reset() {
    back_stack.clear();
    forward_stack.clear();
  }
};

}  // namespace ostrel
