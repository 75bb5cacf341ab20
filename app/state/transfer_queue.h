#pragma once
// The transfer list and the one job that runs from it at a time: its cancel
// flag, its speed samples, and which failures the user has seen.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/runtime/executor.h"
#include "app/transfer/transfer_job.h"

namespace ostrel {

class AppState;

class TransferQueue {
 public:
  TransferStore transfers;
  // The running job and its cancel flag, from its start until its event
  // channel closes; no other job starts meanwhile.
  struct ActiveTransfer {
    TransferId id;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  // The last speed sample of the running job.
  struct SpeedSample {
    std::uint64_t bytes_done = 0;
    MonoTime at{};
  };

 private:
  friend class AppState;
  friend class AppStateProbe;

  std::optional<ActiveTransfer> active_transfer;
  std::map<TransferId, SpeedSample> speed_samples;
  // When a transfer operation last notified observers (progress notifies at
  // most every 100 ms).
  MonoTime transfer_notified_at{};
  // Reload the listing once no job runs or waits.
  bool reload_when_idle = false;
  // Failed jobs the user has seen in the Transfers window.
  std::set<TransferId> seen_failed_transfers;
  // How the worker waits between delete attempts; empty: the transfer
  // thread sleeps.
  std::function<void(std::chrono::milliseconds)> transfer_sleep;
};

}  // namespace ostrel
