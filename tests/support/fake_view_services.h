#pragma once
// The views' platform services for GUI tests: prompts kept until the test
// answers them, a window control and a URL opener that record their calls.
// Animation frames come from ExecutorAnimationClock over the manual
// executor, so they run on virtual time with the timers.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/views/platform.h"

namespace ostrel::testing {

class FakePrompts final : public Prompts {
 public:
  struct Asked {
    PromptSpec spec;
    Answer answer;
  };
  void ask(PromptSpec spec, Answer answer) override { open.push_back({std::move(spec), std::move(answer)}); }

  // Answers the oldest open prompt with a button index, or none (closed).
  void answer(std::optional<int> button) {
    ASSERT_FALSE(open.empty()) << "no prompt is open";
    Asked asked = std::move(open.front());
    open.pop_front();
    asked.answer(button);
  }

  std::deque<Asked> open;
};

class FakeWindowControl final : public WindowControl {
 public:
  void start_system_move() override { ++moves; }
  void toggle_maximized() override { ++maximize_toggles; }
  void minimize() override { ++minimizes; }
  void quit() override { ++quits; }
  int moves = 0;
  int maximize_toggles = 0;
  int minimizes = 0;
  int quits = 0;
};

class FakeUrlOpener final : public UrlOpener {
 public:
  void open_url(const std::string& url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

}  // namespace ostrel::testing
