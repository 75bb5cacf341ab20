/*
 * Turns the transfer job list into the Transfers window's rows, and gives the status text and
 * progress fraction each job row draws. build_transfer_rows groups the jobs into three fixed
 * sections and walks each one from the end of the list. same_row_identity and same_row compare two
 * renders so a caller can keep rows in place and redraw only those that changed. same_row judges a
 * job row's look by calling transfer_fraction and transfer_status_text themselves.
 */
#include "app/views/transfer_panel/transfer_rows.h"

#include <algorithm>

#include "app/l10n/l10n.h"
#include "core/common/size_text.h"

namespace ostrel {

namespace {

// Queued and Running both count as in progress; has_finished_transfers treats every other status
// as finished.
bool in_progress(TransferStatus status) { return status == TransferStatus::Queued || status == TransferStatus::Running; }

}  // namespace

std::vector<TransferPanelRow> build_transfer_rows(const std::vector<TransferJob>& jobs) {
  struct Section {
    const char* key;
    bool (*holds)(TransferStatus);
  };
  static const Section sections[] = {
      {"transfer_section_active", in_progress},
      {"transfer_section_failed", [](TransferStatus s) { return s == TransferStatus::Failed; }},
      {"transfer_section_done", [](TransferStatus s) { return s == TransferStatus::Done; }},
  };
  std::vector<TransferPanelRow> rows;
  for (const Section& section : sections) {
    std::vector<const TransferJob*> members;
    // Walks backwards, so the last job in the list comes first in its section.
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
      if (section.holds(it->status)) members.push_back(&*it);
    if (members.empty()) continue;
    // The header carries the count, so a section whose count changes gets a header with a new
    // identity. For example, two failed jobs give the failed section's text followed by " · 2".
    rows.push_back({TransferPanelRow::Header{t(section.key) + " · " + std::to_string(members.size())}});
    for (const TransferJob* job : members) rows.push_back({*job});
  }
  return rows;
}

bool has_finished_transfers(const std::vector<TransferJob>& jobs) {
  return std::any_of(jobs.begin(), jobs.end(), [](const TransferJob& job) { return !in_progress(job.status); });
}

std::string transfer_status_text(const TransferJob& job) {
  const TransferProgress& p = job.progress;
  switch (job.status) {
    case TransferStatus::Queued:
      return t("transfer_waiting");
    case TransferStatus::Running: {
      // Items done of items total. The speed is appended only for uploads and downloads, and only
      // while it is above zero.
      std::string text = t_args("transfer_units", {p.files_done, p.files_total});
      const bool moves_bytes = job.kind == TransferKind::Upload || job.kind == TransferKind::Download;
      if (moves_bytes && p.speed > 0) text += "  " + format_speed(p.speed);
      return text;
    }
    case TransferStatus::Done: {
      // A finished job shows files_total twice, whatever files_done holds. The average speed is
      // added only when bytes moved and elapsed_secs() yields a time: 10,000,000 bytes over 4
      // seconds passes 2,500,000 to format_speed.
      std::string text = t_args("transfer_units", {p.files_total, p.files_total}) + " · " + t("transfer_done");
      if (p.bytes_done > 0) {
        if (const std::optional<double> seconds = job.elapsed_secs())
          text += " · " + t_args("transfer_avg_speed", {format_speed(static_cast<double>(p.bytes_done) / *seconds)});
      }
      return text;
    }
    case TransferStatus::Failed:
      // The job's own error text when it has one, else the generic failure text.
      return job.error ? *job.error : t("upload_all_failed");
  }
  // Reached only for a status value outside the four cases.
  return {};
}

double transfer_fraction(const TransferJob& job) {
  const TransferProgress& p = job.progress;
  double fraction = 0;
  // Bytes take precedence over items. Without a byte total, the running item's share counts: 3 of
  // 4 items done with the fourth half through gives (3 + 0.5) / 4 = 0.875. Counts that overrun
  // their total are clamped to 1.
  if (p.bytes_total > 0)
    fraction = static_cast<double>(p.bytes_done) / static_cast<double>(p.bytes_total);
  else if (p.files_total > 0)
    fraction = (static_cast<double>(p.files_done) + p.item_fraction) / static_cast<double>(p.files_total);
  return std::clamp(fraction, 0.0, 1.0);
}

std::string transfer_element_id(const char* prefix, const TransferId& id) { return prefix + id.to_string(); }

// A header matches only a header with the same text, and a job matches only a job with the same
// id. A header never matches a job.
bool same_row_identity(const TransferPanelRow& a, const TransferPanelRow& b) {
  if (a.header() && b.header()) return a.header()->text == b.header()->text;
  if (a.job() && b.job()) return a.job()->id == b.job()->id;
  return false;
}

// Compares through the same functions the row is drawn with, so anything a job row starts to draw
// must also be compared here, or changes to it are never redrawn.
bool same_row(const TransferPanelRow& a, const TransferPanelRow& b) {
  if (!same_row_identity(a, b)) return false;
  // Headers with the same identity have equal text, which is all a header draws.
  if (a.header()) return true;
  const TransferJob& x = *a.job();
  const TransferJob& y = *b.job();
  // What a job row draws: icon, title, bar, status line and buttons.
  return x.kind == y.kind && x.status == y.status && x.title == y.title &&
         transfer_fraction(x) == transfer_fraction(y) && transfer_status_text(x) == transfer_status_text(y);
}

}  // namespace ostrel
