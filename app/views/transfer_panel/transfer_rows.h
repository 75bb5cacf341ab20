#pragma once
// What the Transfers window shows, as plain data: the flat list of section
// headers and job rows, and the texts, colours and fractions of a job row.
// Built from the transfer list on every render; nothing here is kept.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/transfer/transfer_job.h"

namespace ostrel {

struct TransferPanelRow {
  struct Header {
    std::string text;
    bool operator==(const Header&) const = default;
  };
  std::variant<Header, TransferJob> value;

  const Header* header() const { return std::get_if<Header>(&value); }
  const TransferJob* job() const { return std::get_if<TransferJob>(&value); }
};

// In progress (queued or running), failed, completed; each section newest
// first under a "<section> · <count>" header; empty sections are left out.
std::vector<TransferPanelRow> build_transfer_rows(const std::vector<TransferJob>& jobs);

// Some job is Done or Failed (the "clear finished" button is shown).
bool has_finished_transfers(const std::vector<TransferJob>& jobs);

// The line under a job's title: waiting, item counts and speed, done with the
// average speed, or the error.
std::string transfer_status_text(const TransferJob& job);

// Bytes done of the bytes total when the total is known, else the items done
// (the running item's fraction included) of the items total, else 0; within
// [0, 1].
double transfer_fraction(const TransferJob& job);

// The element ids of a job row's parts: "tp-detail-", "tp-retry-" and
// "tp-cancel-" followed by the job id.
std::string transfer_element_id(const char* prefix, const TransferId& id);

// Same header, or same job with the same look: a row that need not be drawn
// again.
bool same_row(const TransferPanelRow& a, const TransferPanelRow& b);
// Same header text or same job id: the row stays where it is.
bool same_row_identity(const TransferPanelRow& a, const TransferPanelRow& b);

}  // namespace ostrel
