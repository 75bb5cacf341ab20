/*
 * Builds transfer jobs with a fresh random id and answers questions about them: how long one ran,
 * which key it writes, which prefix a rename leaves, and whether a finished job can go once a
 * newer listing shows its result. TransferStore keeps jobs in a vector in append order, plus a
 * queue of their ids. An id-to-position index serves as a cache: each hit is checked against the
 * job's id, and a miss falls back to a linear scan.
 */
#include "app/transfer/transfer_job.h"

#include <cstring>

namespace ostrel {

namespace {

std::string with_trailing_slash(std::string text) {
  if (!text.ends_with('/')) text += '/';
  return text;
}

}  // namespace

TransferJob TransferJob::make(TransferKind kind, std::string title, std::string subtitle, bool is_folder,
                              TransferSpec spec, DateTime now) {
  TransferJob job;
  job.id = Uuid::random_v4();
  job.kind = kind;
  job.title = std::move(title);
  job.subtitle = std::move(subtitle);
  job.is_folder = is_folder;
  job.spec = std::move(spec);
  job.created_at = now;
  return job;
}

std::optional<double> TransferJob::elapsed_secs() const {
  if (!started_at || !finished_at) return std::nullopt;
  // A finish before the start clamps to zero. Spans of 10 ms or less give nullopt, so a
  // near-instant job shows no elapsed time.
  const auto span = *finished_at > *started_at ? *finished_at - *started_at : MonoTime::duration::zero();
  const double seconds = std::chrono::duration<double>(span).count();
  if (seconds > 0.01) return seconds;
  return std::nullopt;
}

std::optional<std::string> TransferJob::target_key() const {
  if (const auto* up = upload()) {
    // Folder upload of "photos" to "docs/" gives "docs/photos/". A file prefers final_key when one
    // is set.
    if (is_folder) return up->dest_prefix + title + "/";
    if (final_key) return *final_key;
    return up->dest_prefix + title;
  }
  if (const auto* rn = rename()) return rn->is_folder ? with_trailing_slash(rn->destination) : rn->destination;
  return std::nullopt;
}

std::optional<std::string> TransferJob::source_parent_prefix() const {
  const auto* rn = rename();
  if (!rn) return std::nullopt;
  std::string source = rn->source;
  if (rn->is_folder) source = with_trailing_slash(std::move(source));
  while (source.ends_with('/')) source.pop_back();
  const auto slash = source.rfind('/');
  if (slash == std::string::npos) return std::string();
  return source.substr(0, slash + 1);
}

bool TransferJob::keep_after_listing(const std::optional<Uuid>& bucket, DateTime listed_at,
                                     const std::string& prefix) const {
  // False only for a Done job in the listed bucket that finished no later than the listing, and
  // whose upload prefix or rename source parent is the listed prefix, since that listing already
  // shows its result.
  if (status != TransferStatus::Done) return true;
  if (bucket_id != bucket) return true;
  if (!finished_date || *finished_date > listed_at) return true;
  if (const auto* up = upload()) return up->dest_prefix != prefix;
  if (rename()) return source_parent_prefix() != prefix;
  return true;
}

std::string TransferJob::row_id() const { return std::string(kTransferRowPrefix) + id.to_string(); }

std::size_t TransferStore::IdHash::operator()(const Uuid& id) const {
  // Random ids: their first bytes spread well enough.
  std::size_t h = 0;
  // Uses the first sizeof(std::size_t) bytes of the id as the hash.
  std::memcpy(&h, id.bytes.data(), sizeof h);
  return h;
}

void TransferStore::append(TransferJob job) {
  queue_.push_back(job.id);
  jobs_.push_back(std::move(job));
}

const TransferJob* TransferStore::get(const TransferId& id) const {
  // get is const, so a miss scans without caching the position it finds.
  if (auto it = index_.find(id); it != index_.end() && it->second < jobs_.size() && jobs_[it->second].id == id)
    return &jobs_[it->second];
  for (const auto& job : jobs_)
    if (job.id == id) return &job;
  return nullptr;
}

std::optional<std::size_t> TransferStore::position(const TransferId& id) {
  if (auto it = index_.find(id); it != index_.end() && it->second < jobs_.size() && jobs_[it->second].id == id)
    return it->second;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (jobs_[i].id == id) {
      index_[id] = i;
      return i;
    }
  }
  // Removes an index entry whose job is gone.
  index_.erase(id);
  return std::nullopt;
}

TransferJob* TransferStore::find(const TransferId& id) {
  auto at = position(id);
  return at ? &jobs_[*at] : nullptr;
}

void TransferStore::retain(const std::function<bool(const TransferJob&)>& keep) {
  std::erase_if(jobs_, [&](const TransferJob& job) { return !keep(job); });
  // Erasing shifts positions, so the whole index is cleared; position fills it again on demand.
  index_.clear();
}

}  // namespace ostrel
