#include "app/views/browser/browser_rows.h"

#include <algorithm>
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

// What the jobs of the prefix make of the object rows, kept for appends.
struct RowBuilder::Plan {
  std::string prefix;
  std::vector<TransferJob> renames;
  std::unordered_set<std::string> replaced_files;
  // The first file rename of each source.
  std::unordered_map<std::string, std::size_t> file_renames;
  // The ids an appended row could repeat: those of the rows that are not
  // objects, and object keys that look like a job row's id. Other object
  // keys cannot recur: the listing holds each key once.
  std::unordered_set<std::string> ids;

  // The rows of `objects`, in order, before duplicates are dropped.
  template <typename Rows>
  void add_object_rows(ObjectRange objects, Rows& rows) const {
    for (const ObjectEntry& o : objects) {
      // The folder's own marker and other folder markers are not files.
      if (o.key == prefix || o.key.ends_with('/')) continue;
      if (!replaced_files.empty() && replaced_files.contains(o.key)) continue;
      if (!file_renames.empty()) {
        if (auto r = file_renames.find(o.key); r != file_renames.end()) {
          rows.push_back(BrowserRow{BrowserRow::PendingUpload{
              std::make_shared<const TransferJob>(follow_rename_chain(renames[r->second], renames))}});
          continue;
        }
      }
      rows.push_back(BrowserRow{BrowserRow::Object{o}});
    }
  }
};

namespace {

constexpr std::string_view kJobRowPrefix = "upload:";

// Appending moves rows; a copying move would cost the whole list.
static_assert(std::is_nothrow_move_constructible_v<BrowserRow>);

}  // namespace

RowBuilder::RowBuilder() = default;
RowBuilder::~RowBuilder() = default;
RowBuilder::RowBuilder(RowBuilder&&) noexcept = default;
RowBuilder& RowBuilder::operator=(RowBuilder&&) noexcept = default;

BrowserRows build_rows(const RowSources& sources) { return RowBuilder().build(sources); }

BrowserRows RowBuilder::build(const RowSources& sources) {
  auto plan = std::make_unique<Plan>();
  plan->prefix = std::string(sources.prefix);
  const std::string& prefix = plan->prefix;
  std::vector<TransferJob>& renames = plan->renames;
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

  BrowserRows rows;
  if (!prefix.empty()) rows.push_back(BrowserRow{BrowserRow::Parent{}});

  std::unordered_set<std::string> replaced_folders;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (kept.at(shown[i].key) != i) continue;
    const TransferJob& u = *shown[i].upload;
    rows.push_back(BrowserRow{BrowserRow::PendingUpload{std::make_shared<const TransferJob>(shown[i].as ? *shown[i].as : u)}});
    // The listed entry is what the server holds until the upload has
    // replaced it: a queued, running or failed Replace hides nothing.
    if (u.upload()->conflict_policy != UploadConflictPolicy::Replace || u.status != TransferStatus::Done) continue;
    if (std::optional<std::string> key = u.target_key())
      (u.is_folder ? replaced_folders : plan->replaced_files).insert(*key);
  }

  // The first folder rename and the first file rename of each source.
  std::unordered_map<std::string, std::size_t> folder_renames;
  for (std::size_t i = 0; i < renames.size(); ++i) {
    const RenameSpec* rn = renames[i].rename();
    if (rn->is_folder)
      folder_renames.try_emplace(with_slash(rn->source), i);
    else
      plan->file_renames.try_emplace(rn->source, i);
  }

  for (const std::string& p : sources.common_prefixes) {
    if (!replaced_folders.empty() && replaced_folders.contains(p)) continue;
    if (!folder_renames.empty()) {
      if (auto r = folder_renames.find(p); r != folder_renames.end()) {
        rows.push_back(BrowserRow{BrowserRow::PendingUpload{std::make_shared<const TransferJob>(follow_rename_chain(renames[r->second], renames))}});
        continue;
      }
    }
    rows.push_back(BrowserRow{BrowserRow::Folder{p}});
  }

  plan->add_object_rows(sources.objects, rows);

  // One row per id, the first one staying. The set views the rows' own
  // texts, so it is done with before any row moves.
  std::vector<std::string> job_ids;
  for (const BrowserRow& row : rows)
    if (const TransferJob* j = row.job()) job_ids.push_back(j->row_id());
  std::vector<bool> keep(rows.size());
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(rows.size());
    std::size_t next_job = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string_view id;
      const ObjectEntry* object = rows[i].object();
      if (rows[i].is_parent()) id = "..";
      else if (rows[i].job()) id = job_ids[next_job++];
      else if (const std::string* f = rows[i].folder()) id = *f;
      else id = object->key;
      keep[i] = seen.insert(id).second;
      if (keep[i] && (!object || id.starts_with(kJobRowPrefix))) plan->ids.emplace(id);
    }
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!keep[i]) continue;
    if (out != i) rows[out] = std::move(rows[i]);
    ++out;
  }
  rows.truncate(out);
  plan_ = std::move(plan);
  return rows;
}

std::vector<BrowserRow> RowBuilder::append(ObjectRange added) {
  std::vector<BrowserRow> rows;
  if (!plan_ || added.empty()) return rows;
  rows.reserve(added.size());
  plan_->add_object_rows(added, rows);
  std::size_t out = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool fresh = false;
    if (const ObjectEntry* object = rows[i].object(); object && !object->key.starts_with(kJobRowPrefix))
      fresh = !plan_->ids.contains(object->key);
    else
      fresh = plan_->ids.insert(rows[i].id()).second;
    if (!fresh) continue;
    if (out != i) rows[out] = std::move(rows[i]);
    ++out;
  }
  rows.resize(out);
  return rows;
}

std::optional<std::string> reconcile_rename_row(const BrowserRows& rows, const std::string& row_id,
                                                const std::string& key) {
  bool key_found = false;
  for (const BrowserRow& row : rows) {
    const std::string id = row.id();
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
