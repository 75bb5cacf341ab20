#pragma once
// The program's executor: the UI thread is the thread running the Qt event
// loop, background work runs on QThreadPool::globalInstance(), timers are Qt
// timers.
//
//   QApplication app(argc, argv);
//   QtExecutor executor;                  // on the UI thread, after the application
//   AppState state(executor, ...);        // destroyed before the executor

#include <memory>

#include "app/runtime/executor.h"

namespace ostrel {

namespace qt_detail {
class Mailbox;
class Dispatcher;
}  // namespace qt_detail

class QtExecutor final : public Executor {
 public:
  // Call on the thread that runs the event loop, once a QCoreApplication exists.
  QtExecutor();
  ~QtExecutor() override;
  QtExecutor(const QtExecutor&) = delete;
  QtExecutor& operator=(const QtExecutor&) = delete;

  using Executor::post;
  void post(Task fn) override;
  const Clock& clock() const override { return clock_; }

  // Background work started through this executor whose continuation has not
  // been posted yet. Work still running when the executor is destroyed runs
  // on; its continuation is dropped.
  std::size_t background_in_flight() const;

 protected:
  void run_in_background(Task work, Task done) override;
  void start_timer(Millis delay, const std::shared_ptr<detail::TaskState>& task, Task fire) override;

 private:
  SystemClock clock_;
  std::shared_ptr<qt_detail::Mailbox> mailbox_;
  std::unique_ptr<qt_detail::Dispatcher> dispatcher_;
};

}  // namespace ostrel
