#pragma once
// Transfer jobs in a chosen state, and the views' context over a GuiTest's
// state without a main window, for the Transfers window and the footer.

#include <memory>
#include <optional>
#include <string>

#include "app/views/view_factory.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {

inline TransferJob make_job(TransferKind kind, TransferStatus status, std::string title) {
  TransferSpec spec;
  switch (kind) {
    case TransferKind::Upload:
      spec = UploadSpec{};
      break;
    case TransferKind::Download:
      spec = DownloadSpec{};
      break;
    case TransferKind::Delete:
      spec = DeleteSpec{};
      break;
    case TransferKind::Rename:
      spec = RenameSpec{};
      break;
  }
  TransferJob job = TransferJob::make(kind, std::move(title), "", false, std::move(spec), DateTime{});
  job.status = status;
  return job;
}

class TransferViewTest : public GuiTest {
 protected:
  TransferViewTest() { bridge = std::make_unique<AppStateBridge>(*state); }

  ViewContext context() { return ViewContext{*state, *bridge, prompts, window_control, urls, clock, executor}; }

  // Appends the job to the list (and its queue) and lets the views update.
  TransferId add(TransferJob job) {
    const TransferId id = job.id;
    state->transfer_queue.transfers.append(std::move(job));
    state->notify();
    settle();
    return id;
  }
  TransferJob* job(const TransferId& id) { return state->transfer_queue.transfers.find(id); }

  // A running job that holds the transfer thread, so nothing else starts.
  TransferId add_running(std::string title = "running.bin") {
    const TransferId id = add(make_job(TransferKind::Upload, TransferStatus::Running, std::move(title)));
    state->transfer_queue.transfers.queue().clear();
    AppStateProbe(*state).active_transfer() =
        TransferQueue::ActiveTransfer{id, std::make_shared<std::atomic<bool>>(false)};
    return id;
  }
};

}  // namespace ostrel::testing
