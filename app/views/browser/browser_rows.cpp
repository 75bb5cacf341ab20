#include "app/views/browser/browser_rows.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <type_traits>
#include <unordered_map>

#include "app/state/share_link_builder.h"

namespace ostrel {

namespace {

std::string with_slash(std::string text) {
  if (!text.ends_with('/')) text += '/';
  return text;
}

bool same_bucket(const TransferJob& job, const std::optional<Uuid>& bucket) { return job.bucket_id == bucket; }

// The key a job in a rename chain stands for; none ends the chain.
std::optional<std::string> chain_key(const TransferJob& job) {
  if (job.is_folder) {
    const RenameSpec* rn = job.rename();
    if (!rn || !rn->is_folder) return std::nullopt;
    return with_slash(rn->destination);
  }
  return job.target_key();
}

// A folder's chain goes on only through folder renames, a file's only
// through file renames.
bool continues_chain(const TransferJob& current, const TransferJob& candidate, const std::string& key) {
  const RenameSpec* rn = candidate.rename();
  if (!rn) return false;
  if (current.is_folder) return rn->is_folder && with_slash(rn->source) == key;
  return !rn->is_folder && rn->source == key;
}

}  // namespace

std::string BrowserRow::id() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Parent>) return "..";
        else if constexpr (std::is_same_v<T, PendingUpload>) return v.job->row_id();
        else if constexpr (std::is_same_v<T, Folder>) return v.prefix;
        else return v.entry.key;
      },
      value);
}

TransferJob follow_rename_chain(const TransferJob& job, std::span<const TransferJob> renames) {
  TransferJob current = job;
  std::vector<TransferId> visited{job.id};
  for (;;) {
    const std::optional<std::string> key = chain_key(current);
    if (!key) return current;
    const TransferJob* next = nullptr;
    for (const TransferJob& candidate : renames) {
      if (std::find(visited.begin(), visited.end(), candidate.id) != visited.end()) continue;
      if (continues_chain(current, candidate, *key)) {
        next = &candidate;
        break;
      }
    }
    if (!next) return current;
    visited.push_back(next->id);
    current = *next;
  }
}

namespace {

constexpr std::string_view kJobRowPrefix = "upload:";

// Appending moves rows; a copying move would cost the whole list.
static_assert(std::is_nothrow_move_constructible_v<BrowserRow>);

// The row id as a view of the row's own text; a job row's id is made in
// `job_id`.
std::string_view id_view(const BrowserRow& row, std::string& job_id) {
  if (row.is_parent()) return "..";
  if (const TransferJob* j = row.job()) return job_id = j->row_id();
  if (const std::string* f = row.folder()) return *f;
  return row.object()->key;
}

// Ids a later row could repeat: those of rows that are not objects, and
// object keys that look like a job row's id. Other object keys cannot recur
// after the first build: an appended page holds only new keys.
bool tracked(const BrowserRow& row, std::string_view id) { return !row.object() || id.starts_with(kJobRowPrefix); }

}  // namespace

// What the jobs of the prefix make of the rows, and where the listed
// entries' rows are, kept for appends and job changes. A listed entry has a
// position: folder i is i, object j is the number of folders plus j.
struct RowBuilder::Plan {
  std::string prefix;
  std::vector<TransferJob> renames;
  std::unordered_set<std::string> replaced_files;
  std::unordered_set<std::string> replaced_folders;
  // The first rename of each source (a folder's with "/").
  std::unordered_map<std::string, std::size_t> file_renames;
  std::unordered_map<std::string, std::size_t> folder_renames;
  std::unordered_set<std::string> ids;
  // The rows before the listed entries': the parent and the pending uploads.
  std::size_t head = 0;
  std::size_t folders = 0;
  std::size_t objects = 0;
  // Ascending positions of the entries that give no row (markers, hidden,
  // repeated ids), and of those whose text looks like a job row's id.
  std::vector<std::size_t> absent;
  std::vector<std::size_t> job_like;

  // The row of one listed entry before repeated ids are dropped; none when
  // it shows no row.
  std::optional<BrowserRow> folder_row(const std::string& p) const {
    if (!replaced_folders.empty() && replaced_folders.contains(p)) return std::nullopt;
    if (!folder_renames.empty()) {
      if (auto r = folder_renames.find(p); r != folder_renames.end())
        return BrowserRow{BrowserRow::PendingUpload{
            std::make_shared<const TransferJob>(follow_rename_chain(renames[r->second], renames))}};
    }
    return BrowserRow{BrowserRow::Folder{p}};
  }
  std::optional<BrowserRow> object_row(const ObjectEntry& o) const {
    // The folder's own marker and other folder markers are not files.
    if (o.key == prefix || o.key.ends_with('/')) return std::nullopt;
    if (!replaced_files.empty() && replaced_files.contains(o.key)) return std::nullopt;
    if (!file_renames.empty()) {
      if (auto r = file_renames.find(o.key); r != file_renames.end())
        return BrowserRow{BrowserRow::PendingUpload{
            std::make_shared<const TransferJob>(follow_rename_chain(renames[r->second], renames))}};
    }
    // What the row shows of the object; its ETag and storage class stay
    // with the listing, not copied into every row.
    ObjectEntry shown;
    shown.key = o.key;
    shown.size = o.size;
    shown.last_modified = o.last_modified;
    return BrowserRow{BrowserRow::Object{std::move(shown)}};
  }

  // The jobs' part: renames, hidden entries and the rows before the
  // listed entries', repeats not yet dropped.
  std::vector<BrowserRow> plan_jobs(const RowSources& sources);
};

std::vector<BrowserRow> RowBuilder::Plan::plan_jobs(const RowSources& sources) {
  std::vector<const TransferJob*> uploads;
  for (const TransferJob& job : sources.jobs) {
    if (!same_bucket(job, sources.bucket)) continue;
    if (job.kind == TransferKind::Upload) {
      if (const UploadSpec* up = job.upload(); up && up->dest_prefix == prefix) uploads.push_back(&job);
    } else if (job.kind == TransferKind::Rename && job.source_parent_prefix() == prefix) {
      renames.push_back(job);
    }
  }

  // Each upload's key, and the rename chain's end that took it over.
  struct Shown {
    const TransferJob* upload;
    std::string key;
    std::optional<TransferJob> as;
  };
  std::vector<Shown> shown;
  shown.reserve(uploads.size());
  for (const TransferJob* u : uploads) {
    Shown s{u, u->target_key().value_or(u->id.to_string()), std::nullopt};
    if (!renames.empty() && u->status == TransferStatus::Done) {
      const DateTime since = u->finished_date.value_or(u->created_at);
      for (const TransferJob& r : renames) {
        const RenameSpec* rn = r.rename();
        const bool renames_it = rn->is_folder ? with_slash(rn->source) == s.key : rn->source == s.key;
        if (!renames_it || r.created_at < since) continue;
        TransferJob last = follow_rename_chain(r, renames);
        std::string key = s.key;
        if (last.is_folder) {
          if (const RenameSpec* lr = last.rename(); lr && lr->is_folder) key = with_slash(lr->destination);
        } else {
          key = last.target_key().value_or(s.key);
        }
        s.key = std::move(key);
        s.as = std::move(last);
        break;
      }
    }
    shown.push_back(std::move(s));
  }

  // The newest upload of each key; equal times keep the earlier job.
  std::unordered_map<std::string_view, std::size_t> kept;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    auto [at, inserted] = kept.try_emplace(shown[i].key, i);
    if (!inserted && shown[at->second].upload->created_at < shown[i].upload->created_at) at->second = i;
  }

  std::vector<BrowserRow> rows;
  if (!prefix.empty()) rows.push_back(BrowserRow{BrowserRow::Parent{}});
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (kept.at(shown[i].key) != i) continue;
    const TransferJob& u = *shown[i].upload;
    rows.push_back(BrowserRow{BrowserRow::PendingUpload{std::make_shared<const TransferJob>(shown[i].as ? *shown[i].as : u)}});
    // The listed entry is what the server holds until the upload has
    // replaced it: a queued, running or failed Replace hides nothing.
    if (u.upload()->conflict_policy != UploadConflictPolicy::Replace || u.status != TransferStatus::Done) continue;
    if (std::optional<std::string> key = u.target_key()) (u.is_folder ? replaced_folders : replaced_files).insert(*key);
  }

  for (std::size_t i = 0; i < renames.size(); ++i) {
    const RenameSpec* rn = renames[i].rename();
    if (rn->is_folder)
      folder_renames.try_emplace(with_slash(rn->source), i);
    else
      file_renames.try_emplace(rn->source, i);
  }
  return rows;
}

RowBuilder::RowBuilder() = default;
RowBuilder::~RowBuilder() = default;
RowBuilder::RowBuilder(RowBuilder&&) noexcept = default;
RowBuilder& RowBuilder::operator=(RowBuilder&&) noexcept = default;

BrowserRows build_rows(const RowSources& sources) { return RowBuilder().build(sources); }

BrowserRows RowBuilder::build(const RowSources& sources) {
  auto plan = std::make_unique<Plan>();
  plan->prefix = std::string(sources.prefix);
  std::vector<BrowserRow> head = plan->plan_jobs(sources);
  plan->folders = sources.common_prefixes.size();

  // One row per id, the first one staying. The set views the listed
  // entries' own texts, which stay where they are (those rows are never
  // moved here), and job rows' ids kept apart.
  BrowserRows rows;
  std::unordered_set<std::string_view> seen;
  seen.reserve(head.size() + sources.common_prefixes.size() + sources.objects.size());
  std::deque<std::string> job_ids;
  auto add = [&](BrowserRow row, bool head) {
    const BrowserRow& placed = head ? rows.push_head(std::move(row)) : rows.push_back(std::move(row));
    std::string job_id;
    const std::string_view shown_id = id_view(placed, job_id);
    const std::string_view id = placed.job() ? std::string_view(job_ids.emplace_back(std::move(job_id))) : shown_id;
    if (!seen.insert(id).second) {
      if (head)
        rows.pop_head();
      else
        rows.pop_back();
      return false;
    }
    if (tracked(placed, id)) plan->ids.emplace(id);
    return true;
  };
  for (BrowserRow& row : head)
    if (add(std::move(row), true)) ++plan->head;

  std::size_t position = 0;
  auto add_entry = [&](std::optional<BrowserRow> row, std::string_view text) {
    if (text.starts_with(kJobRowPrefix)) plan->job_like.push_back(position);
    if (!row || !add(std::move(*row), false)) plan->absent.push_back(position);
    ++position;
  };
  for (const std::string& p : sources.common_prefixes) add_entry(plan->folder_row(p), p);
  for (const ObjectEntry& o : sources.objects) add_entry(plan->object_row(o), o.key);
  plan->objects = sources.objects.size();
  plan_ = std::move(plan);
  return rows;
}

std::vector<BrowserRow> RowBuilder::append(ObjectRange added) {
  std::vector<BrowserRow> rows;
  if (!plan_ || added.empty()) return rows;
  rows.reserve(added.size());
  std::size_t position = plan_->folders + plan_->objects;
  for (const ObjectEntry& o : added) {
    std::optional<BrowserRow> row = plan_->object_row(o);
    bool fresh = false;
    const bool job_like = o.key.starts_with(kJobRowPrefix);
    if (job_like) plan_->job_like.push_back(position);
    if (row) {
      if (row->object() && !job_like)
        fresh = !plan_->ids.contains(o.key);
      else
        fresh = plan_->ids.insert(row->id()).second;
    }
    if (fresh)
      rows.push_back(std::move(*row));
    else
      plan_->absent.push_back(position);
    ++position;
  }
  plan_->objects += added.size();
  return rows;
}

std::optional<std::vector<RowEdit>> RowBuilder::rejob(const RowSources& sources, const ListingIndex& listing,
                                                      const BrowserRows& rows) {
  if (!plan_) return std::nullopt;
  Plan& old = *plan_;
  auto next = std::make_unique<Plan>();
  next->prefix = old.prefix;
  std::vector<BrowserRow> head_rows = next->plan_jobs(sources);
  next->folders = old.folders;
  next->objects = old.objects;
  next->job_like = old.job_like;

  // The entries a job can change: those whose text a job hides or renames,
  // before or now, and those that look like a job row's id. Any other entry
  // shows the same row either way, and no row of these can repeat its id.
  std::vector<std::size_t> touched = old.job_like;
  auto touch = [&](const std::string& text) {
    if (auto p = listing.prefix_position(text); p && *p < old.folders) touched.push_back(*p);
    if (auto o = listing.object_position(text); o && *o < old.objects) touched.push_back(old.folders + *o);
  };
  for (const Plan* plan : {&old, next.get()}) {
    for (const std::string& key : plan->replaced_files) touch(key);
    for (const std::string& key : plan->replaced_folders) touch(key);
    for (const auto& [key, at] : plan->file_renames) touch(key);
    for (const auto& [key, at] : plan->folder_renames) touch(key);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());

  // Ids of the rows that go, then of those that come: they are unique among
  // the rows shown, so the set of tracked ids stays exact.
  next->ids = std::move(old.ids);
  const auto drop_id = [&](const BrowserRow& row) {
    std::string job_id;
    const std::string_view id = id_view(row, job_id);
    if (tracked(row, id)) next->ids.erase(std::string(id));
  };
  auto is_absent = [&](std::size_t q) { return std::binary_search(old.absent.begin(), old.absent.end(), q); };
  // Where entry q's row is, or would be, among the old rows.
  auto old_index = [&](std::size_t q) {
    return old.head + q - static_cast<std::size_t>(std::lower_bound(old.absent.begin(), old.absent.end(), q) - old.absent.begin());
  };
  for (std::size_t i = 0; i < old.head; ++i) drop_id(rows[i]);
  for (std::size_t q : touched)
    if (!is_absent(q)) drop_id(rows[old_index(q)]);

  std::unordered_set<std::string> seen;
  auto keep = [&](const BrowserRow& row) {
    std::string job_id;
    const std::string_view id = id_view(row, job_id);
    if (!seen.emplace(id).second) return false;
    if (tracked(row, id)) next->ids.emplace(id);
    return true;
  };
  std::vector<RowEdit> edits;
  RowEdit head{0, old.head, {}};
  for (BrowserRow& row : head_rows)
    if (keep(row)) head.insert.push_back(std::move(row));
  next->head = head.insert.size();
  edits.push_back(std::move(head));

  // Entry by entry, in order: the rows before each one are the new ones.
  std::vector<std::size_t> now_absent;
  std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(next->head) - static_cast<std::ptrdiff_t>(old.head);
  for (std::size_t q : touched) {
    std::optional<BrowserRow> row = q < old.folders ? next->folder_row(sources.common_prefixes[q])
                                                    : next->object_row(sources.objects[q - old.folders]);
    if (row && !keep(*row)) row.reset();
    const bool was = !is_absent(q);
    const std::size_t at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_index(q)) + shift);
    if (!row) now_absent.push_back(q);
    if (!was && !row) continue;
    RowEdit edit{at, was ? 1u : 0u, {}};
    if (row) edit.insert.push_back(std::move(*row));
    shift += static_cast<std::ptrdiff_t>(edit.insert.size()) - static_cast<std::ptrdiff_t>(edit.erase);
    edits.push_back(std::move(edit));
  }
  std::set_difference(old.absent.begin(), old.absent.end(), touched.begin(), touched.end(),
                      std::back_inserter(next->absent));
  const std::size_t kept_absent = next->absent.size();
  next->absent.insert(next->absent.end(), now_absent.begin(), now_absent.end());
  std::inplace_merge(next->absent.begin(), next->absent.begin() + static_cast<std::ptrdiff_t>(kept_absent),
                     next->absent.end());
  plan_ = std::move(next);
  return edits;
}

void apply_edits(BrowserRows& rows, std::vector<RowEdit> edits) {
  for (RowEdit& edit : edits) {
    const std::size_t overlap = std::min(edit.erase, edit.insert.size());
    for (std::size_t i = 0; i < overlap; ++i) rows[edit.at + i] = std::move(edit.insert[i]);
    rows.erase(edit.at + overlap, edit.erase - overlap);
    rows.insert(edit.at + overlap, std::span<BrowserRow>(edit.insert).subspan(overlap));
  }
}

void BrowserRows::insert(std::size_t at, std::span<BrowserRow> rows) {
  if (rows.empty()) return;
  if (at <= head_.size()) {
    head_.insert(head_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    return;
  }
  const std::size_t from = at - head_.size();
  const std::size_t old_size = body_.size();
  for (std::size_t i = 0; i < rows.size(); ++i) body_.emplace_back();
  const auto first = body_.begin() + static_cast<std::ptrdiff_t>(from);
  std::move_backward(first, body_.begin() + static_cast<std::ptrdiff_t>(old_size), body_.end());
  std::move(rows.begin(), rows.end(), first);
}

void BrowserRows::erase(std::size_t at, std::size_t count) {
  const std::size_t in_head = at < head_.size() ? std::min(count, head_.size() - at) : 0;
  if (in_head > 0) {
    const auto first = head_.begin() + static_cast<std::ptrdiff_t>(at);
    head_.erase(first, first + static_cast<std::ptrdiff_t>(in_head));
    count -= in_head;
  }
  if (count == 0) return;
  const auto first = body_.begin() + static_cast<std::ptrdiff_t>(at - head_.size());
  std::move(first + static_cast<std::ptrdiff_t>(count), body_.end(), first);
  body_.truncate(body_.size() - count);
}

std::optional<std::string> reconcile_rename_row(const BrowserRows& rows, const std::string& row_id,
                                                const std::string& key) {
  bool key_found = false;
  std::string job_id;
  for (const BrowserRow& row : rows) {
    const std::string_view id = id_view(row, job_id);
    if (id == row_id) return row_id;
    if (id == key) key_found = true;
  }
  if (key_found) return key;
  return std::nullopt;
}

std::unordered_set<std::string> selectable_ids(const BrowserRows& rows,
                                               const std::vector<std::size_t>& indices) {
  std::unordered_set<std::string> ids;
  for (std::size_t i : indices) {
    if (i >= rows.size() || rows[i].is_unfinished_transfer()) continue;
    ids.insert(rows[i].id());
  }
  return ids;
}

std::vector<std::size_t> selected_indices(const BrowserRows& rows,
                                          const std::unordered_set<std::string>& selection) {
  std::vector<std::size_t> out;
  if (selection.empty()) return out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BrowserRow& row = rows[i];
    bool hit = false;
    if (const ObjectEntry* o = row.object()) hit = selection.contains(o->key);
    else if (const std::string* f = row.folder()) hit = selection.contains(*f);
    else hit = selection.contains(row.id());
    if (hit) out.push_back(i);
  }
  return out;
}

std::vector<std::string> selected_object_keys(const BrowserRows& rows,
                                              const std::vector<std::size_t>& indices) {
  std::vector<std::string> keys;
  for (std::size_t i : indices) {
    if (i >= rows.size()) continue;
    if (const std::string* f = rows[i].folder()) keys.push_back(*f);
    else if (const ObjectEntry* o = rows[i].object()) keys.push_back(o->key);
  }
  return keys;
}

std::optional<std::size_t> move_target(const BrowserRows& rows, const std::vector<std::size_t>& selected,
                                       bool down) {
  const std::size_t n = rows.size();
  if (n == 0) return std::nullopt;
  std::size_t target = 0;
  if (!selected.empty()) target = down ? std::min(selected.back() + 1, n - 1) : (selected.front() == 0 ? 0 : selected.front() - 1);
  if (down) {
    while (target < n && rows[target].is_unfinished_transfer()) ++target;
  } else {
    while (target > 0 && rows[target].is_unfinished_transfer()) --target;
  }
  return std::min(target, n - 1);
}

std::int64_t read_input_number(std::string_view text, std::int64_t fallback) {
  return parse_input_number(text, fallback);
}

}  // namespace ostrel
