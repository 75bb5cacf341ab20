#pragma once
// The transfer jobs as they were when they first appeared in the list: a
// finished upload leaves the list again once the reload shows its object,
// so tests of what a request queued look here.

#include <set>
#include <vector>

#include "app/state/app_state.h"

namespace ostrel::testing {

class QueuedJobs {
 public:
  // Watches `state` through its observer (replacing any other).
  void watch(AppState& state) {
    state.set_observer([this, &state] {
      for (const auto& job : state.transfer_queue.transfers.jobs())
        if (seen_.insert(job.id).second) jobs_.push_back(job);
    });
  }
  const std::vector<TransferJob>& jobs() const { return jobs_; }
  void clear() { jobs_.clear(); }

 private:
  std::set<TransferId> seen_;
  std::vector<TransferJob> jobs_;
};

}  // namespace ostrel::testing
