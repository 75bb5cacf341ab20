// The transfer queue: one job at a time on the transfer thread, its events
// applied on the UI thread, and what the user asks of a job (retry, remove,
// clear, mark failures as seen).

#include <algorithm>

#include "app/l10n/l10n.h"
#include "app/runtime/channel.h"
#include "app/state/app_state.h"
#include "app/transfer/transfer_worker.h"

namespace ostrel {

namespace {

// Progress events reach the UI at most once per 100 ms; finishes, failures and queue changes
// notify at once and reset this timer.
constexpr Millis kProgressNotifyInterval{100};
// Speed is recomputed only after half a second has passed since the last sample: 3,145,728 bytes
// in 0.6 s gives 5,242,880 bytes per second.
constexpr double kSpeedSampleSeconds = 0.5;
// One MiB, so a part size setting of 8 becomes 8,388,608 bytes.
constexpr std::uint64_t kBytesPerMb = 1048576;

// Accepts only the 8-4-4-4-12 layout of hex digits, in either case; used to tell a selected
// transfer row from an object key.
bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Returns 0 rather than a negative span when the clock readings are out of order, so the speed
// check simply waits.
double seconds_between(MonoTime from, MonoTime to) {
  if (to < from) return 0;
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// Does nothing while a job is active. Otherwise it pops queued ids until one still has a job, so
// ids of removed jobs are dropped. A job whose bucket or credentials cannot be found is failed and
// the next one tried; each attempt pops an id, so the recursion ends.
void AppState::start_next_transfer() {
  if (transfer_queue.active_transfer) return;
  std::optional<TransferJob> next;
  while (!transfer_queue.transfers.queue().empty()) {
    const TransferId id = transfer_queue.transfers.queue().front();
    transfer_queue.transfers.queue().pop_front();
    if (const TransferJob* job = transfer_queue.transfers.get(id)) {
      next = *job;
      break;
    }
  }
  if (!next) return;
  TransferJob job = std::move(*next);

  std::optional<BucketEntry> bucket = job.bucket_id ? find_bucket(*job.bucket_id) : std::nullopt;
  if (!bucket) {
    fail_transfer(job.id, t("no_bucket"));
    start_next_transfer();
    return;
  }
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    fail_transfer(job.id, credentials.error());
    start_next_transfer();
    return;
  }

  // The flag is shared by active_transfer and the worker; remove_transfer sets it to stop the
  // running job.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const MonoTime now = executor_.clock().monotonic_now();
  if (TransferJob* listed = transfer_queue.transfers.find(job.id)) {
    listed->status = TransferStatus::Running;
    listed->progress.speed = 0;
    listed->started_at = now;
  }
  // The speed sample restarts at zero bytes, so the first rate covers only this run.
  transfer_queue.speed_samples[job.id] = TransferQueue::SpeedSample{0, now};

  // The worker gets the job's own keys plus, for uploads into the bucket on screen, the listing
  // with finished uploads and pending renames applied.
  std::unordered_set<std::string> existing(job.existing_keys.begin(), job.existing_keys.end());
  if (job.kind == TransferKind::Upload && current_bucket && current_bucket == job.bucket_id) {
    auto listed = listing_key_snapshot();
    existing.insert(listed.begin(), listed.end());
  }
  // The file keeps whatever number it was given; the part size is held to
  // the range the stepper offers here, so no stored value can overflow or
  // ask for parts the service refuses.
  const auto part_size =
      static_cast<std::uint64_t>(std::clamp(config.multipart_part_size_mb, kMinMultipartPartSizeMB,
                                            kMaxMultipartPartSizeMB)) *
      kBytesPerMb;

  // Set before the thread starts, so any nested start_next_transfer returns at once until
  // on_transfer_worker_done clears it.
  transfer_queue.active_transfer = TransferQueue::ActiveTransfer{job.id, cancel};
  const TransferId id = job.id;
  // Copied out before *bucket is moved into the worker input.
  const std::string bucket_name = bucket->bucket_name;
  const Uuid bucket_id = bucket->id;

  auto [sender, receiver] = make_channel<TransferEvent>();
  WorkerInput input{std::move(job), std::move(*bucket), std::move(*credentials), storage, std::move(existing),
                    cancel, part_size, transfer_queue.transfer_sleep};
  executor_.start_thread("ostrel-transfer",
                         Task([input = std::move(input), sender = std::move(sender)]() mutable {
                           // The sink holds the thread's only sender, so the channel
                           // closes as soon as the worker is done with it.
                           TransferEventSink sink = [events = std::move(sender)](TransferEvent e) {
                             events.send(std::move(e));
                           };
                           transfer_worker(std::move(input), std::move(sink));
                         }));
  // The first handler takes each event; the second runs when the channel closes, after the
  // worker's sink is gone.
  std::move(receiver)
      .listen(
          executor_, token(),
          [this, id, bucket_id, bucket_name](TransferEvent event) {
            // An upload recorded after its job was removed: the removal could
            // not abort it, and no job will ever finish it.
            const auto* recorded = std::get_if<TransferEvent::Resume>(&event.value);
            if (recorded && recorded->resume && !transfer_queue.transfers.get(id)) {
              abort_abandoned_upload(bucket_id, *recorded->resume);
              return;
            }
            on_transfer_event(id, bucket_name, std::move(event));
          },
          [this, id] { on_transfer_worker_done(id); })
      .detach();

  transfer_queue.transfer_notified_at = executor_.clock().monotonic_now();
  notify();
}

void AppState::on_transfer_event(const TransferId& id, const std::string& bucket_name, TransferEvent event) {
  const MonoTime now = executor_.clock().monotonic_now();
  if (auto* p = std::get_if<TransferEvent::Progress>(&event.value)) {
    std::optional<double> speed;
    if (p->bytes_done) {
      if (auto sample = transfer_queue.speed_samples.find(id); sample != transfer_queue.speed_samples.end()) {
        const double dt = seconds_between(sample->second.at, now);
        if (dt >= kSpeedSampleSeconds) {
          // Signed, so a count that went back gives a negative rate, which max turns into 0. Going
          // from 10,485,760 to 12,582,912 bytes over 0.5 s gives 4,194,304 bytes per second.
          const auto moved = static_cast<std::int64_t>(*p->bytes_done - sample->second.bytes_done);
          speed = std::max(static_cast<double>(moved) / dt, 0.0);
          sample->second = TransferQueue::SpeedSample{*p->bytes_done, now};
        }
      }
    }
    // Each field is optional in the event; only the fields sent overwrite the job's.
    if (TransferJob* job = transfer_queue.transfers.find(id)) {
      if (p->bytes_done) job->progress.bytes_done = *p->bytes_done;
      if (p->files_done) job->progress.files_done = *p->files_done;
      if (p->item_fraction) job->progress.item_fraction = *p->item_fraction;
      if (p->files_total) job->progress.files_total = *p->files_total;
      if (p->bytes_total) job->progress.bytes_total = *p->bytes_total;
      if (speed) job->progress.speed = *speed;
    }
    // The first test keeps the subtraction from running when the clock went back.
    if (now >= transfer_queue.transfer_notified_at &&
        now - transfer_queue.transfer_notified_at >= kProgressNotifyInterval) {
      transfer_queue.transfer_notified_at = now;
      notify();
    }
    return;
  }
  if (auto* r = std::get_if<TransferEvent::Resume>(&event.value)) {
    if (TransferJob* job = transfer_queue.transfers.find(id)) {
      // A new resume record belongs to a new upload, so parts collected under the old one are
      // dropped.
      job->multipart_resume = std::move(r->resume);
      job->completed_parts.clear();
    }
    return;
  }
  if (auto* part = std::get_if<TransferEvent::PartDone>(&event.value)) {
    // Parts are appended in the order their events arrive.
    if (TransferJob* job = transfer_queue.transfers.find(id))
      job->completed_parts.push_back({part->part_number, part->etag});
    return;
  }
  if (auto* marker = std::get_if<TransferEvent::MarkerCreated>(&event.value)) {
    // remove_transfer reads this flag to know the destination marker is this job's and may be
    // deleted.
    if (TransferJob* job = transfer_queue.transfers.find(id)) job->created_dest_marker = true;
    (void)marker;
    return;
  }
  if (auto* item = std::get_if<TransferEvent::ItemResult>(&event.value)) {
    // Written even when the job was removed meanwhile: the item did happen.
    std::optional<std::int64_t> bytes;
    // Capped at INT64_MAX because history stores signed sizes.
    if (item->bytes) bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(*item->bytes, INT64_MAX));
    record_history(std::move(item->action), std::move(item->detail), bucket_name, item->succeeded, bytes,
                   item->duration);
    return;
  }
  // Only Finished is left once the other alternatives have returned; an event type not handled
  // above would make std::get throw here.
  auto& finished = std::get<TransferEvent::Finished>(event.value);
  if (!finished.succeeded) {
    // A missing error text becomes an empty one.
    fail_transfer(id, finished.error.value_or(""));
    return;
  }
  std::optional<TransferKind> kind;
  std::optional<Uuid> job_bucket;
  // If the job was removed meanwhile, kind stays empty and none of the follow-up below runs.
  if (TransferJob* job = transfer_queue.transfers.find(id)) {
    kind = job->kind;
    job_bucket = job->bucket_id;
    job->status = TransferStatus::Done;
    job->finished_at = now;
    job->finished_date = executor_.clock().utc_now();
    job->progress.speed = 0;
    switch (job->kind) {
      case TransferKind::Upload:
        job->progress.files_done = job->progress.files_total;
        job->progress.bytes_done = job->progress.bytes_total;
        // Only a single-file upload records its final key, taken from the Finished event.
        if (job->progress.files_total == 1 && finished.key) {
          job->final_key = finished.key;
          job->result_modified = executor_.clock().utc_now();
        }
        break;
      case TransferKind::Delete:
        // max keeps a count that already went past the total as it is.
        job->progress.files_done = std::max(job->progress.files_done, job->progress.files_total);
        break;
      case TransferKind::Rename:
        job->result_modified = executor_.clock().utc_now();
        break;
      case TransferKind::Download:
        break;
    }
  }
  if (kind == TransferKind::Upload || kind == TransferKind::Rename) {
    // Reloading the bucket on screen waits until the queue is idle (see on_transfer_worker_done),
    // while the usage figure is refreshed at once.
    if (job_bucket == current_bucket) transfer_queue.reload_when_idle = true;
    refresh_current_usage();
  } else if (kind == TransferKind::Download) {
    // Downloads are written to history here, with the bytes the job counted.
    if (const TransferJob* job = transfer_queue.transfers.get(id); job && job->download()) {
      record_history(t("download"), job->download()->key, bucket_name, true,
                     static_cast<std::int64_t>(std::min<std::uint64_t>(job->progress.bytes_done, INT64_MAX)),
                     job->elapsed_secs());
    }
  } else if (kind == TransferKind::Delete) {
    // Deletes reload the current prefix at once.
    load_prefix(prefix);
    refresh_current_usage();
  }
  transfer_queue.transfer_notified_at = executor_.clock().monotonic_now();
  notify();
}

void AppState::on_transfer_worker_done(const TransferId& id) {
  // Clears the active slot only if it still holds this job.
  if (transfer_queue.active_transfer && transfer_queue.active_transfer->id == id)
    transfer_queue.active_transfer.reset();
  transfer_queue.speed_samples.erase(id);
  transfer_queue.transfer_notified_at = executor_.clock().monotonic_now();
  notify();
  start_next_transfer();
  // The deferred reload runs only when nothing is active or queued after the next job was tried.
  if (!transfer_queue.reload_when_idle || transfer_queue.active_transfer || !transfer_queue.transfers.queue().empty())
    return;
  transfer_queue.reload_when_idle = false;
  // Keeps a single selection across the reload. A transfer row, kTransferRowPrefix plus a job id,
  // is mapped to that job's target key; any other selection is taken as the key itself.
  if (selection.size() == 1) {
    const std::string selected = *selection.begin();
    const std::string_view row_prefix = kTransferRowPrefix;
    if (selected.size() >= row_prefix.size() && selected.starts_with(row_prefix) &&
        is_uuid_text(std::string_view(selected).substr(row_prefix.size()))) {
      const std::string wanted = lower_ascii(selected.substr(row_prefix.size()));
      listing.reselect_key.reset();
      // With no matching job reselect_key stays empty; with several, the last one wins.
      for (const auto& job : transfer_queue.transfers.jobs())
        if (job.id.to_string() == wanted) listing.reselect_key = job.target_key();
    } else {
      listing.reselect_key = selected;
    }
  }
  load_prefix(prefix);
}

void AppState::fail_transfer(const TransferId& id, std::string error) {
  if (TransferJob* job = transfer_queue.transfers.find(id)) {
    job->status = TransferStatus::Failed;
    job->error = std::move(error);
    job->finished_at = executor_.clock().monotonic_now();
    job->progress.speed = 0;
    if (job->kind == TransferKind::Download) emit_event(AppStateEvent{AppStateEvent::Flash{t("download_failed")}});
    if (job->kind == TransferKind::Delete) emit_event(AppStateEvent{AppStateEvent::Flash{t("delete_failed")}});
  }
  transfer_queue.transfer_notified_at = executor_.clock().monotonic_now();
  notify();
}

void AppState::retry_transfer(const TransferId& id) {
  TransferJob* job = transfer_queue.transfers.find(id);
  // Queued, running and finished jobs have nothing to retry: queueing one
  // again would run it twice, or run a job that already succeeded.
  if (!job || job->status != TransferStatus::Failed) return;
  job->status = TransferStatus::Queued;
  job->error.reset();
  job->started_at.reset();
  job->finished_at.reset();
  job->progress.speed = 0;
  // Rename jobs keep their counts, which remove_transfer reads to tell whether a folder move had
  // already moved anything.
  if (job->kind != TransferKind::Rename) {
    job->progress.files_done = 0;
    job->progress.bytes_done = 0;
    job->progress.item_fraction = 0;
  }
  auto& queue = transfer_queue.transfers.queue();
  // The id may still be queued; pushing it only when absent keeps it from running twice.
  if (std::find(queue.begin(), queue.end(), id) == queue.end()) queue.push_back(id);
  start_next_transfer();
  transfer_queue.transfer_notified_at = executor_.clock().monotonic_now();
  notify();
}

void AppState::remove_transfer(const TransferId& id) {
  std::erase(transfer_queue.transfers.queue(), id);
  if (const TransferJob* listed = transfer_queue.transfers.get(id)) {
    // Copied, because retain below destroys the listed job.
    const TransferJob job = *listed;
    // The listing and the cached figures no longer match the bucket.
    auto reload = [this] {
      load_prefix(prefix);
      refresh_current_usage();
    };
    const RenameSpec* rename = job.rename();
    // For a folder rename: if any file moved, the listing is reloaded; if none did, only the
    // destination marker this job made is deleted, and the listing is reloaded afterwards.
    if (job.kind == TransferKind::Rename && job.is_folder && rename && rename->is_folder) {
      std::string destination = rename->destination;
      if (!destination.ends_with('/')) destination += '/';
      if (job.progress.files_done != 0) {
        reload();
      } else if (job.created_dest_marker && job.bucket_id) {
        // Only a marker this job put there goes: a folder that existed
        // before the move is the user's.
        auto bucket = find_bucket(*job.bucket_id);
        // With no bucket, credentials is set to a failure holding an empty text, so one test
        // covers both.
        auto credentials = bucket ? bucket_credentials(*bucket) : Result<Credentials, std::string>(fail(std::string()));
        if (bucket && credentials) {
          executor_
              .spawn(
                  token(),
                  [service = storage, bucket = *bucket, credentials = *credentials, destination] {
                    (void)service->delete_object(bucket, credentials, destination);
                  },
                  reload)
              .detach();
        }
      }
    } else if (job.kind == TransferKind::Upload && job.multipart_resume && job.bucket_id) {
      // An upload removed part-way is aborted so its parts do not stay on the service.
      abort_abandoned_upload(*job.bucket_id, *job.multipart_resume);
    }
  }
  if (transfer_queue.active_transfer && transfer_queue.active_transfer->id == id)
    transfer_queue.active_transfer->cancel->store(true);
  // Later events for this id find no job, except item results, which are still written to history,
  // and resume records, which abort the upload.
  transfer_queue.transfers.retain([&](const TransferJob& job) { return job.id != id; });
  transfer_queue.transfer_notified_at = executor_.clock().monotonic_now();
  notify();
}

// Fire-and-forget: the abort's result is discarded, and nothing is sent when the bucket or its
// credentials are gone.
void AppState::abort_abandoned_upload(const Uuid& bucket_id, const MultipartResume& resume) {
  auto bucket = find_bucket(bucket_id);
  auto credentials = bucket ? bucket_credentials(*bucket) : Result<Credentials, std::string>(fail(std::string()));
  if (!bucket || !credentials) return;
  executor_
      .spawn(
          token(),
          [service = storage, bucket = *bucket, credentials = *credentials, resume] {
            (void)service->abort_multipart_upload(bucket, credentials, resume.key, resume.upload_id);
          },
          [] {})
      .detach();
}

void AppState::clear_finished_transfers() {
  // Keeps queued and running jobs; done and failed ones go.
  transfer_queue.transfers.retain([](const TransferJob& job) {
    return job.status == TransferStatus::Queued || job.status == TransferStatus::Running;
  });
  transfer_queue.transfer_notified_at = executor_.clock().monotonic_now();
  notify();
}

void AppState::expand_failed_transfers() {
  // Rebuilt from scratch, so ids of removed jobs drop out of the set.
  transfer_queue.seen_failed_transfers.clear();
  for (const auto& job : transfer_queue.transfers.jobs())
    if (job.status == TransferStatus::Failed) transfer_queue.seen_failed_transfers.insert(job.id);
  notify();
}

// True when some failed job was not in the set at the last expand_failed_transfers.
bool AppState::has_unseen_failed_transfers() const {
  return std::any_of(
      transfer_queue.transfers.jobs().begin(), transfer_queue.transfers.jobs().end(), [&](const TransferJob& job) {
        return job.status == TransferStatus::Failed && !transfer_queue.seen_failed_transfers.contains(job.id);
      });
}

// Gives the keys as they will be once this bucket's jobs are applied in list order: finished
// uploads add their target key, and renames that have not failed move keys. A folder rename from a
// to b removes a/x and a/y and adds b/.
std::unordered_set<std::string> AppState::listing_key_snapshot() const {
  std::unordered_set<std::string> keys;
  for (const auto& object : objects()) keys.insert(object.key);
  for (const auto& job : transfer_queue.transfers.jobs()) {
    if (job.bucket_id != current_bucket) continue;
    if (job.kind == TransferKind::Upload && job.status == TransferStatus::Done) {
      if (auto key = job.target_key()) keys.insert(*key);
    } else if (const RenameSpec* rename = job.rename();
               rename && job.kind == TransferKind::Rename && job.status != TransferStatus::Failed) {
      if (rename->is_folder) {
        std::string source = rename->source;
        std::string destination = rename->destination;
        if (!source.ends_with('/')) source += '/';
        if (!destination.ends_with('/')) destination += '/';
        std::erase_if(keys, [&](const std::string& key) { return key.starts_with(source); });
        keys.insert(destination);
      } else {
        keys.erase(rename->source);
        keys.insert(rename->destination);
      }
    }
  }
  return keys;
}

}  // namespace ostrel
