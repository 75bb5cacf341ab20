#include "app/runtime/qt_executor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimerEvent>

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_map>

// Qt's own queues and locks are invisible to ThreadSanitizer here (Qt is not
// built with it), so nothing of ours crosses threads through them: tasks and
// background jobs travel through std::mutex-guarded queues, and Qt carries
// only an empty wake-up event and a call to a function without captures.

namespace ostrel::qt_detail {

namespace {
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

// The UI thread's queue of posted tasks.
class Mailbox {
 public:
  void open(QObject* receiver) {
    std::lock_guard lock(mutex_);
    receiver_ = receiver;
  }
  // After this, posts are dropped: the receiver is about to go.
  void close() {
    std::deque<Task> dropped;
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
    dropped.swap(queue_);
  }

  void post(Task fn) {
    Task dropped;
    std::lock_guard lock(mutex_);
    push_locked(std::move(fn), dropped);
  }

  void begin_background() {
    std::lock_guard lock(mutex_);
    ++in_flight_;
  }
  // Queued in the same step that ends the count, so once the count is zero
  // every continuation is in the queue.
  void finish_background(Task done) {
    Task dropped;
    std::lock_guard lock(mutex_);
    --in_flight_;
    push_locked(std::move(done), dropped);
  }
  std::size_t in_flight() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
  }

  // Runs the tasks queued when the wake-up arrived; later ones get their own
  // wake-up, so a task that posts again cannot hold the event loop.
  void drain() {
    std::size_t count;
    {
      std::lock_guard lock(mutex_);
      wake_posted_ = false;
      count = queue_.size();
    }
    for (; count > 0; --count) {
      Task fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

 private:
  void push_locked(Task fn, Task& dropped) {
    if (receiver_ == nullptr) {
      dropped = std::move(fn);  // destroyed by the caller, after the lock
      return;
    }
    queue_.push_back(std::move(fn));
    if (!wake_posted_) {
      wake_posted_ = true;
      QCoreApplication::postEvent(receiver_, new QEvent(kWakeEvent));
    }
  }

  mutable std::mutex mutex_;
  std::deque<Task> queue_;
  QObject* receiver_ = nullptr;
  bool wake_posted_ = false;
  std::size_t in_flight_ = 0;
};

// Lives on the UI thread: receives the wake-ups and owns the timers.
class Dispatcher final : public QObject {
 public:
  explicit Dispatcher(Mailbox& mailbox) : mailbox_(mailbox) {}

  int start(Millis delay, Task fire) {
    const auto ms = static_cast<int>(std::clamp<Millis::rep>(delay.count(), 0, std::numeric_limits<int>::max()));
    const int id = startTimer(ms, Qt::PreciseTimer);
    if (id != 0) timers_.emplace(id, std::move(fire));
    return id;
  }
  void cancel(int id) {
    if (timers_.erase(id) > 0) killTimer(id);
  }

 protected:
  // Only our wake-ups are sent here; the event itself carries nothing.
  void customEvent(QEvent*) override { mailbox_.drain(); }

  void timerEvent(QTimerEvent* event) override {
    const int id = event->timerId();
    auto it = timers_.find(id);
    killTimer(id);
    if (it == timers_.end()) return;
    Task fire = std::move(it->second);
    timers_.erase(it);
    fire();
  }

 private:
  Mailbox& mailbox_;
  std::unordered_map<int, Task> timers_;
};

namespace {

struct BackgroundJob {
  Task work;
  Task done;
  std::shared_ptr<Mailbox> mailbox;
};

// One queue for the whole process, never destroyed: pool threads can outlive
// every executor and the static destructors.
struct BackgroundQueue {
  std::mutex mutex;
  std::deque<BackgroundJob> jobs;
};

BackgroundQueue& background_queue() {
  static auto* queue = new BackgroundQueue;
  return *queue;
}

// Started once per queued job, so each run takes exactly one.
void run_one_background_job() {
  BackgroundJob job;
  {
    BackgroundQueue& queue = background_queue();
    std::lock_guard lock(queue.mutex);
    if (queue.jobs.empty()) return;
    job = std::move(queue.jobs.front());
    queue.jobs.pop_front();
  }
  job.work();
  job.work = {};
  job.mailbox->finish_background(std::move(job.done));
}

}  // namespace

}  // namespace ostrel::qt_detail

namespace ostrel {

QtExecutor::QtExecutor()
    : mailbox_(std::make_shared<qt_detail::Mailbox>()),
      dispatcher_(std::make_unique<qt_detail::Dispatcher>(*mailbox_)) {
  mailbox_->open(dispatcher_.get());
}

QtExecutor::~QtExecutor() {
  mailbox_->close();
  dispatcher_.reset();
}

void QtExecutor::post(Task fn) { mailbox_->post(std::move(fn)); }

std::size_t QtExecutor::background_in_flight() const { return mailbox_->in_flight(); }

void QtExecutor::run_in_background(Task work, Task done) {
  mailbox_->begin_background();
  {
    qt_detail::BackgroundQueue& queue = qt_detail::background_queue();
    std::lock_guard lock(queue.mutex);
    queue.jobs.push_back({std::move(work), std::move(done), mailbox_});
  }
  QThreadPool::globalInstance()->start(&qt_detail::run_one_background_job);
}

void QtExecutor::start_timer(Millis delay, const std::shared_ptr<detail::TaskState>& task, Task fire) {
  const int id = dispatcher_->start(delay, std::move(fire));
  if (id == 0) return;  // Qt could not start a timer: nothing will fire
  task->set_on_cancel(Task([dispatcher = QPointer<qt_detail::Dispatcher>(dispatcher_.get()), id] {
    if (dispatcher) dispatcher->cancel(id);
  }));
}

}  // namespace ostrel
