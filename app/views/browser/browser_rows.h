#pragma once
// The rows of the browser table, as plain data: the parent row, the pending
// uploads and renames of the current prefix, the folders and the objects,
// merged into one ordered list without two rows of the same id. No Qt here:
// the model wraps the list, the tests and benches call build_rows directly.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/state/listing_index.h"
#include "app/transfer/transfer_job.h"
#include "app/views/transfer_panel/transfer_rows.h"  // transfer_fraction, shared with the Transfers window
#include "core/common/chunked_vector.h"
#include "core/storage/bucket_contents.h"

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

// The rows of a folder: the few before the listed entries' (the parent and
// the pending transfers) kept apart from the listed entries' rows, which can
// run to many thousands and grow page by page. Those are chunked, so that a
// page's rows never move the ones before them, and a job's row comes or
// goes at the top without moving them either.
class BrowserRows {
 public:
  // Rows in order, for range-for and the standard algorithms.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = BrowserRow;
    using difference_type = std::ptrdiff_t;
    using pointer = const BrowserRow*;
    using reference = const BrowserRow&;

    const_iterator() = default;
    const_iterator(const BrowserRows* owner, std::size_t at) : owner_(owner), at_(at) {}
    reference operator*() const { return (*owner_)[at_]; }
    pointer operator->() const { return &(*owner_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++at_;
      return old;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const BrowserRows* owner_ = nullptr;
    std::size_t at_ = 0;
  };

  std::size_t size() const { return head_.size() + body_.size(); }
  bool empty() const { return size() == 0; }
  const BrowserRow& operator[](std::size_t at) const { return at < head_.size() ? head_[at] : body_[at - head_.size()]; }
  BrowserRow& operator[](std::size_t at) { return at < head_.size() ? head_[at] : body_[at - head_.size()]; }
  const BrowserRow& front() const { return (*this)[0]; }
  const BrowserRow& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // A row at the end of the rows before the listed entries' (while there
  // are none of those yet), or at the end of all.
  BrowserRow& push_head(BrowserRow row) { return head_.emplace_back(std::move(row)); }
  void pop_head() { head_.pop_back(); }
  BrowserRow& push_back(BrowserRow row) { return body_.emplace_back(std::move(row)); }
  void pop_back() { body_.pop_back(); }
  template <typename Range>
  void append_moved(Range&& rows) {
    body_.append_moved(std::forward<Range>(rows));
  }
  // Moves `rows` in before index `at`, or takes `count` rows out from `at`
  // on; the rows after them move. At the top that moves only the few rows
  // before the listed entries'.
  void insert(std::size_t at, std::span<BrowserRow> rows);
  void erase(std::size_t at, std::size_t count);

 private:
  std::vector<BrowserRow> head_;
  ChunkedVector<BrowserRow> body_;
};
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

// One change of a row list: the `erase` rows from `at` on give way to
// `insert`.
struct RowEdit {
  std::size_t at = 0;
  std::size_t erase = 0;
  std::vector<BrowserRow> insert;
};

// Applies `edits` in order to a plain row list, rows of an edit's overlap
// replaced in place.
void apply_edits(BrowserRows& rows, std::vector<RowEdit> edits);

// build_rows for a listing that grows page by page and jobs that come and
// go: it remembers what the jobs of its last build make of the rows, so
// that objects appended to the listing afterwards cost only their own rows,
// and a change of the jobs only the rows it can touch. Appended and edited
// rows are exactly those a full build would give.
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
  // The edits, in order, that turn `rows` (as the builder last left them)
  // into the rows of `sources` for the jobs they hold now: the pending rows
  // at the top, and the listed entries a job hides, renames or repeats the
  // id of. Only valid while bucket, prefix and the listing the builder saw
  // are the same; objects listed after those it saw are not looked at, for
  // append() to add after. `listing` is the one the sources come from: it
  // finds an entry's position by its text. None before the first build.
  std::optional<std::vector<RowEdit>> rejob(const RowSources& sources, const ListingIndex& listing,
                                            const BrowserRows& rows);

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
