#pragma once
// The rows of the browser table, as plain data: the parent row, the pending
// uploads and renames of the current prefix, the folders and the objects,
// merged into one ordered list without two rows of the same id. No Qt here:
// the model wraps the list, the tests and benches call build_rows directly.

#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/transfer/transfer_job.h"
#include "app/views/transfer_panel/transfer_rows.h"  // transfer_fraction, shared with the Transfers window
#include "core/common/chunked_vector.h"
#include "core/storage/xml_reply.h"

namespace ostrel {

struct BrowserRow {
  struct Parent {};
  // An upload into the prefix, or a rename that stands in for its entry: a
  // snapshot of the job, shared so that a row stays small.
  struct PendingUpload {
    std::shared_ptr<const TransferJob> job;
  };
  struct Folder {
    std::string prefix;
  };
  struct Object {
    ObjectEntry entry;
  };
  std::variant<Parent, PendingUpload, Folder, Object> value;

  // "..", "upload:" and the job id, the prefix, or the key.
  std::string id() const;

  bool is_parent() const { return std::holds_alternative<Parent>(value); }
  const TransferJob* job() const {
    const auto* p = std::get_if<PendingUpload>(&value);
    return p ? p->job.get() : nullptr;
  }
  const std::string* folder() const {
    const auto* f = std::get_if<Folder>(&value);
    return f ? &f->prefix : nullptr;
  }
  const ObjectEntry* object() const {
    const auto* o = std::get_if<Object>(&value);
    return o ? &o->entry : nullptr;
  }
  // A transfer row whose job has not finished: it cannot be selected.
  bool is_unfinished_transfer() const {
    const TransferJob* j = job();
    return j && j->status != TransferStatus::Done;
  }
};

// The rows of a folder can run to many thousands and grow page by page:
// chunked, so that a page's rows never move the ones before them.
using BrowserRows = ChunkedVector<BrowserRow>;
// Objects as the listing holds them, or a stretch of them.
using ObjectEntries = ChunkedVector<ObjectEntry>;
using ObjectRange = std::ranges::subrange<ObjectEntries::const_iterator>;

// What the rows are built from, read from AppState.
struct RowSources {
  std::string_view prefix;
  std::optional<Uuid> bucket;
  std::span<const std::string> common_prefixes;
  ObjectRange objects;
  std::span<const TransferJob> jobs;
};

BrowserRows build_rows(const RowSources& sources);

// build_rows for a listing that grows page by page: it remembers what the
// jobs of its last build make of the rows, so that objects appended to the
// listing afterwards cost only their own rows. Appended rows are exactly
// those a full build over the longer listing would add at the end.
class RowBuilder {
 public:
  RowBuilder();
  ~RowBuilder();
  RowBuilder(RowBuilder&&) noexcept;
  RowBuilder& operator=(RowBuilder&&) noexcept;

  // The rows afresh, as build_rows gives them.
  BrowserRows build(const RowSources& sources);
  // The rows to add after the last build's (and earlier appends') for
  // objects listed after the ones it saw. Only valid while everything else
  // it read is the same: bucket, prefix, folders, jobs, and the objects
  // already seen. Each added key must be new to the listing, as
  // ListingIndex::append_new keeps it; nothing else may have changed.
  std::vector<BrowserRow> append(ObjectRange added);

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

// The last job of the chain of renames that starts with `job`, among the
// rename jobs of the prefix; each job is visited at most once.
TransferJob follow_rename_chain(const TransferJob& job, std::span<const TransferJob> renames);

// The row id an inline rename should follow after a rebuild: its own when
// still there, else its key when a row has that id (an upload row that became
// a listing entry), else none (the rename ends).
std::optional<std::string> reconcile_rename_row(const BrowserRows& rows, const std::string& row_id,
                                                const std::string& key);

// Row ids of `indices`, leaving out indices past the end and unfinished
// transfer rows.
std::unordered_set<std::string> selectable_ids(const BrowserRows& rows,
                                               const std::vector<std::size_t>& indices);
// Ascending indices of the rows whose id is selected.
std::vector<std::size_t> selected_indices(const BrowserRows& rows,
                                          const std::unordered_set<std::string>& selection);
// The folder prefixes and object keys among `indices`, in index order.
std::vector<std::string> selected_object_keys(const BrowserRows& rows,
                                              const std::vector<std::size_t>& indices);

// Where "up" or "down" moves the selection; none on an empty table.
std::optional<std::size_t> move_target(const BrowserRows& rows, const std::vector<std::size_t>& selected,
                                       bool down);


// A text as a signed 64-bit number: surrounding white space trimmed, an
// optional sign, decimal digits only; anything else (and overflow) gives
// `fallback`.
std::int64_t read_input_number(std::string_view text, std::int64_t fallback);

}  // namespace ostrel
