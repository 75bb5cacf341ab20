#pragma once
// The bucket synchronisation: every account's bucket list read again now
// and then, one synchronisation at a time.

#include "app/runtime/executor.h"

namespace ostrel {

class AppState;

class BucketSync {
  friend class AppState;
  friend class AppStateProbe;

  // A synchronisation runs; another one waits for the next round.
  bool syncing = false;
  // The 60 s loop, running while this handle lives.
  TaskHandle sync_loop_task;
};

}  // namespace ostrel
