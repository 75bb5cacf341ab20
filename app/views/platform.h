#pragma once
// What the views ask of the desktop beyond AppState's own services: prompts,
// moving and sizing the window, opening a URL, and animation frames. The
// program answers through Qt (qt_platform.h), tests through fakes.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/executor.h"

namespace ostrel {

// A question at the warning level: the buttons in order, the action first.
struct PromptSpec {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
  bool operator==(const PromptSpec&) const = default;
};

class Prompts {
 public:
  // The index of the chosen button; none when the prompt was closed.
  using Answer = std::function<void(std::optional<int>)>;
  virtual ~Prompts() = default;
  // Shows the prompt at once and answers later, on the UI thread.
  virtual void ask(PromptSpec spec, Answer answer) = 0;
};

// The main window as the platform moves and sizes it.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Moves the window with the pointer (a press on the title-bar area).
  virtual void start_system_move() = 0;
  // The title bar's double click: maximised and back.
  virtual void toggle_maximized() = 0;
  virtual void minimize() = 0;
  virtual void quit() = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands the URL to the desktop (a browser); the outcome is not reported.
  virtual void open_url(const std::string& url) = 0;
};

// Time and frames for the views' animations.
class AnimationClock {
 public:
  virtual ~AnimationClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Runs `frame` once, about one display frame from now, unless the handle
  // is dropped or the owner is gone.
  virtual TaskHandle next_frame(OwnerToken owner, std::function<void()> frame) = 0;
};

// Frames as executor timers: Qt timers in the program, virtual time in tests.
class ExecutorAnimationClock final : public AnimationClock {
 public:
  static constexpr Millis kFrameInterval{16};
  explicit ExecutorAnimationClock(Executor& executor) : executor_(executor) {}
  std::chrono::steady_clock::time_point now() const override { return executor_.clock().monotonic_now(); }
  TaskHandle next_frame(OwnerToken owner, std::function<void()> frame) override {
    return executor_.after(kFrameInterval, std::move(owner), std::move(frame));
  }

 private:
  Executor& executor_;
};

}  // namespace ostrel
