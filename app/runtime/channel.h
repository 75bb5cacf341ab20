#pragma once
// An unbounded channel from any number of threads to the UI thread: the
// transfer thread and its multipart workers report a job's events through it.
//
//   auto [sender, receiver] = make_channel<TransferEvent>();
//   start_transfer_thread(std::move(sender));                 // any thread sends
//   job_events = std::move(receiver).listen(executor, alive.token(),
//       [this](TransferEvent e) { apply(e); }, [this] { start_next_job(); });

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/runtime/executor.h"

namespace ostrel {

template <typename T>
class Receiver;

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_alive = true;
  bool drain_posted = false;
  Task wake;  // set by listen(): posts one drain onto the UI thread

  // Called with `mutex` held, so wake is never called once the listener has
  // cleared it (the executor may be gone then).
  void wake_locked() {
    if (wake && !drain_posted) {
      drain_posted = true;
      wake();
    }
  }
};

}  // namespace detail

// The sending end. Copies count as further senders; the channel closes when
// the last one is destroyed. Usable from any thread.
template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Queues the item without blocking; false when the receiver is gone (or
  // this sender was moved from).
  bool send(T item) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(item));
    state_->wake_locked();
    return true;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->wake_locked();
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end, driven on the UI thread once listen() is called.
// Destroyed unheard, it makes further sends fail.
template <typename T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() { drop(state_); }

  // Delivers every item on the UI thread, in the order sent, to
  // `on_item(T)`, then calls `on_closed()` exactly once after the last
  // sender is gone. Dropping the handle, or the owner going away, stops the
  // delivery and makes further sends fail.
  template <typename OnItem, typename OnClosed>
  TaskHandle listen(Executor& executor, OwnerToken owner, OnItem on_item, OnClosed on_closed) && {
    auto state = std::move(state_);
    auto task = std::make_shared<detail::TaskState>(std::move(owner));
    auto listener = std::make_shared<Listener<OnItem, OnClosed>>(std::move(on_item), std::move(on_closed));
    std::weak_ptr<detail::ChannelState<T>> weak = state;
    task->set_on_cancel(Task([weak] { drop(weak.lock()); }));

    std::lock_guard lock(state->mutex);
    // Holds no strong reference to the state: the senders and queued drains do.
    state->wake = Task([&executor, weak, task, listener] {
      executor.post(Task([state = weak.lock(), task, listener] { drain(state, *task, *listener); }));
    });
    if (!state->items.empty() || state->senders == 0) state->wake_locked();
    return TaskHandle(std::move(task));
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  template <typename OnItem, typename OnClosed>
  struct Listener {
    Listener(OnItem item, OnClosed closed) : on_item(std::move(item)), on_closed(std::move(closed)) {}
    OnItem on_item;
    OnClosed on_closed;
  };

  static void drop(const std::shared_ptr<detail::ChannelState<T>>& state) {
    if (!state) return;
    // Destroyed outside the lock: the listener's captures may hold a sender of this channel.
    std::deque<T> dropped;
    Task wake;
    std::lock_guard lock(state->mutex);
    state->receiver_alive = false;
    wake = std::move(state->wake);
    dropped.swap(state->items);
  }

  // Delivers what was queued when it started, one item at a time (an item's
  // handler may stop the listener), and posts itself again for what came
  // later, so a busy sender cannot hold the UI thread.
  template <typename L>
  static void drain(const std::shared_ptr<detail::ChannelState<T>>& state, detail::TaskState& task, L& listener) {
    if (!state) return;
    std::size_t count;
    {
      std::lock_guard lock(state->mutex);
      count = state->items.size();
    }
    for (; count > 0; --count) {
      if (!task.pending()) return;
      if (!task.owner_alive()) return task.cancel();
      std::optional<T> item;
      {
        std::lock_guard lock(state->mutex);
        if (state->items.empty()) break;
        item.emplace(std::move(state->items.front()));
        state->items.pop_front();
      }
      listener.on_item(std::move(*item));
    }
    if (!task.pending()) return;
    if (!task.owner_alive()) return task.cancel();
    Task wake;  // destroyed outside the lock
    {
      std::lock_guard lock(state->mutex);
      state->drain_posted = false;
      if (!state->items.empty()) return state->wake_locked();
      if (state->senders > 0) return;
      wake = std::move(state->wake);
    }
    task.finish();
    listener.on_closed();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace ostrel
