/*
 * Works out which parts of a file still need sending, sends them on worker threads that live only
 * for the call, and merges their ETags with the resumed ones. plan_multipart turns the sizes and
 * the resume list into the part numbers left to send. upload_multipart_parts starts workers that
 * claim those numbers from a shared atomic index and call upload_part_with_retry, while the
 * calling thread acts as coordinator: it polls the cancel flag and wakes when a worker leaves. The
 * outcome is decided only after every thread has joined: a cancel first, then the first failure,
 * else the merged part list.
 */
#include "core/storage/multipart_uploader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace ostrel {

namespace {

// How often the coordinator looks at the caller's cancel flag, and closes
// the upload's connections while the workers drain after a stop.
constexpr std::chrono::milliseconds kCoordinatorCycle{20};

// Each worker's PartBuffer holds one whole part, so this bounds the part bodies held at once;
// multipart_worker_count divides it by the part size.
constexpr std::uint64_t kWorkerMemoryBudget = 268435456;  // 256 MiB of part bodies

// Kept with the part number and attempts so the first failing part can be reported after the
// workers have joined.
struct FirstFailure {
  PartFailure failure;
  std::uint32_t part_number;
  std::uint32_t attempts;
};

}  // namespace

std::optional<MultipartPlan> plan_multipart(std::uint64_t total_size, std::uint64_t part_size,
                                            const std::vector<CompletedPart>& resume) {
  if (part_size == 0) return std::nullopt;
  // Ceiling division: 10 bytes at a part size of 4 give 2 + 1 = 3 parts, of 4, 4 and 2 bytes.
  std::uint64_t count = total_size / part_size + (total_size % part_size != 0 ? 1 : 0);
  // An empty file still gets one part, whose length part_range then gives as 0.
  if (count == 0) count = 1;
  // Part numbers are 32-bit, so a larger count could not be numbered and the plan is refused.
  if (count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  MultipartPlan plan;
  plan.part_count = static_cast<std::uint32_t>(count);
  std::map<std::uint32_t, std::string> kept;
  // Entries outside 1..part_count are dropped, and for a duplicate number the later ETag
  // overwrites the earlier one; the map also sorts the numbers.
  for (const auto& r : resume)
    if (r.part_number >= 1 && r.part_number <= plan.part_count) kept[r.part_number] = r.etag;
  for (auto& [number, etag] : kept) {
    plan.resumed.push_back({number, std::move(etag)});
    // base_bytes lets progress start from what the service already holds.
    plan.base_bytes += part_range(total_size, part_size, number).length;
  }
  // Walks the sorted resumed numbers alongside 1..part_count, so each number lands in resumed or
  // in to_send, never both: with 5 parts and 2 and 4 resumed, to_send is 1, 3, 5.
  auto next_resumed = kept.begin();
  for (std::uint32_t p = 1; p <= plan.part_count; ++p) {
    if (next_resumed != kept.end() && next_resumed->first == p) {
      ++next_resumed;
      continue;
    }
    plan.to_send.push_back(p);
  }
  return plan;
}

unsigned multipart_worker_count(std::uint64_t part_size) {
  // A zero size or a part bigger than the budget still gets one worker; 64 MiB parts give 256 / 64
  // = 4, and 100 MiB parts give 2.
  if (part_size == 0 || part_size > kWorkerMemoryBudget) return 1;
  return static_cast<unsigned>(std::min<std::uint64_t>(4, kWorkerMemoryBudget / part_size));
}

MultipartOutcome upload_multipart_parts(const MultipartUploadJob& job, const std::vector<CompletedPart>& resume,
                                        const ProgressCallback& progress_callback,
                                        const PartDoneCallback& part_done) {
  auto plan = plan_multipart(job.total_size, job.part_size, resume);
  // An invalid plan is reported as a local-file failure on part 0 with no attempts, before any
  // thread starts.
  if (!plan) {
    return {MultipartOutcome::Failed{
        PartFailure::LocalFile{"invalid part size " + std::to_string(job.part_size) + " for " +
                               std::to_string(job.total_size) + " bytes"},
        0, 0}};
  }
  const auto& to_send = plan->to_send;
  // No more workers than parts left, and at least one requested; with nothing left this is 0, no
  // thread starts, and the result comes straight from the resume list.
  const std::size_t workers = std::min<std::size_t>(to_send.size(), std::max(job.workers, 1u));

  // One agent for this upload: closing its connections on a stop touches
  // no other request of the program.
  std::shared_ptr<HttpAgent> agent = job.client.agent_factory() ? job.client.agent_factory()() : nullptr;
  // Only an agent made for this upload has its connections closed on a stop; the client's shared
  // agent from the fallback is never closed here.
  const bool own_agent = agent != nullptr;
  if (!agent) agent = job.client.agent();
  StopSignal stop;
  UploadProgress progress(workers, plan->base_bytes, job.total_size, progress_callback);
  // Each worker claims the next entry of to_send by incrementing this, so each part is taken by
  // exactly one worker.
  std::atomic<std::size_t> next_index{0};
  // Workers still running; the last one out, and any that stops the
  // upload, wakes the coordinator at once instead of at its next cycle.
  std::mutex active_lock;
  std::condition_variable active_changed;
  std::size_t active = workers;
  std::mutex finished_lock;
  std::vector<CompletedPart> finished;
  std::mutex failure_lock;
  std::optional<FirstFailure> first_failure;

  // Each worker keeps one PartBuffer for all its parts and uses its index as its slot in progress.
  auto worker = [&](std::size_t index) {
    PartBuffer buffer;
    while (!stop.stopped()) {
      const std::size_t i = next_index.fetch_add(1);
      if (i >= to_send.size()) break;
      const std::uint32_t p = to_send[i];
      auto result = upload_part_with_retry(job, *agent, stop, p, index, progress, &buffer);
      if (result) {
        // Runs on this worker before the part is recorded in finished, outside finished_lock.
        if (part_done) part_done(p, *result);
        std::lock_guard<std::mutex> guard(finished_lock);
        finished.push_back({p, std::move(*result)});
        continue;
      }
      PartError error = std::move(result).error();
      // A cancelled part is not a failure: the worker just leaves and records nothing.
      if (error.failure.is<PartFailure::Cancelled>()) break;
      {
        std::lock_guard<std::mutex> guard(failure_lock);
        // Only the first failure to take the lock is kept; failures from workers still finishing
        // are dropped.
        if (!first_failure) first_failure = FirstFailure{std::move(error.failure), p, error.attempts};
      }
      // Triggering stop makes the other workers stop claiming parts and end their attempts or
      // back-off waits.
      stop.trigger();
      break;
    }
    {
      std::lock_guard<std::mutex> guard(active_lock);
      --active;
    }
    // Notifying after the decrement lets the coordinator see the change at once instead of waiting
    // out its 20 ms cycle.
    active_changed.notify_one();
  };

  // Once the cancel has been seen it stays seen, even if the caller's flag
  // were cleared before the result is decided: stopped workers leave parts
  // unsent, and that must never come back as Completed.
  bool cancel_seen = false;
  {
    // The jthreads live in this inner scope, so leaving it joins them all before any result is
    // read from the shared locals.
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(worker, i);
    std::unique_lock<std::mutex> guard(active_lock);
    while (active > 0) {
      // The lock is released while the flag is read and connections are closed, so exiting workers
      // are not held up.
      guard.unlock();
      if (job.cancel.load()) {
        cancel_seen = true;
        stop.trigger();
      }
      // After a stop this repeats each cycle until the last worker leaves, ending requests still
      // under way on this upload's own connections.
      if (stop.stopped() && own_agent) agent->close_connections();
      guard.lock();
      // Wakes early on a notify or spuriously; either way the loop rechecks active under the lock.
      active_changed.wait_for(guard, kCoordinatorCycle);
    }
  }

  // A cancel wins over a recorded failure, including one that the stop itself caused.
  if (cancel_seen || job.cancel.load()) return {MultipartOutcome::Cancelled{}};
  if (first_failure)
    return {MultipartOutcome::Failed{std::move(first_failure->failure), first_failure->part_number,
                                     first_failure->attempts}};

  // to_send excluded the resumed numbers, so each number comes from one side; the map yields them
  // ascending.
  std::map<std::uint32_t, std::string> merged;
  for (auto& r : plan->resumed) merged[r.part_number] = std::move(r.etag);
  for (auto& f : finished) merged[f.part_number] = std::move(f.etag);
  MultipartOutcome::Completed completed;
  for (auto& [number, etag] : merged) completed.parts.push_back({number, std::move(etag)});
  return {std::move(completed)};
}

MultipartOutcome StorageClient::upload_multipart_parts(const MultipartPartsRequest& request,
                                                       const std::vector<CompletedPart>& resume,
                                                       const ProgressCallback& progress,
                                                       const PartDoneCallback& part_done) const {
  // A request without a cancel flag gets this static false, which outlives the call since the job
  // keeps only a reference.
  static const std::atomic<bool> never{false};
  const MultipartUploadJob job{.retry_policy = request.retry_policy,
                               .client = *this,
                               .bucket = request.bucket,
                               .credentials = request.credentials,
                               .key = request.key,
                               .upload_id = request.upload_id,
                               .path = request.path,
                               .cancel = request.cancel ? *request.cancel : never,
                               .total_size = request.total_size,
                               .part_size = request.part_size,
                               .workers = request.workers};
  return ostrel::upload_multipart_parts(job, resume, progress, part_done);
}

}  // namespace ostrel
