#pragma once
// Transfer jobs and the transfer list: every upload, download, delete and
// rename the user asks for, kept in memory only, in the order they were
// added, with the queue of jobs waiting to run.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/common/types.h"
#include "core/common/uuid.h"
#include "core/storage/s3_client.h"

namespace ostrel {

using TransferId = Uuid;
using MonoTime = std::chrono::steady_clock::time_point;

enum class TransferKind : std::uint8_t { Upload = 0, Download = 1, Delete = 2, Rename = 3 };
enum class TransferStatus : std::uint8_t { Queued = 0, Running = 1, Done = 2, Failed = 3 };
enum class UploadConflictPolicy : std::uint8_t { Ask = 0, Replace = 1, AutoRename = 2, Skip = 3 };

struct UploadSpec {
  UploadConflictPolicy conflict_policy = UploadConflictPolicy::Ask;
  std::filesystem::path local_path;
  std::string dest_prefix;  // empty for the root, otherwise ends in "/"
  bool operator==(const UploadSpec&) const = default;
};

struct DownloadSpec {
  bool is_prefix = false;
  std::string key;  // the object key, or the prefix ending in "/"
  std::filesystem::path dest_path;
  bool operator==(const DownloadSpec&) const = default;
};

struct DeleteSpec {
  std::vector<std::string> keys;
  std::vector<std::string> prefixes;
  bool operator==(const DeleteSpec&) const = default;
};

struct RenameSpec {
  bool is_folder = false;
  std::string source;
  std::string destination;
  bool operator==(const RenameSpec&) const = default;
};

// Alternatives in the order of TransferKind.
using TransferSpec = std::variant<UploadSpec, DownloadSpec, DeleteSpec, RenameSpec>;

struct TransferProgress {
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 1;
  double item_fraction = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_done = 0;
  double speed = 0;  // bytes per second
  bool operator==(const TransferProgress&) const = default;
};

// The multipart upload an Upload job started and can continue after a retry.
struct MultipartResume {
  std::string upload_id;
  std::string key;         // after automatic renaming
  std::string source_key;  // before it
  std::uint64_t size = 0;
  std::optional<std::filesystem::file_time_type> modified;
  std::uint64_t part_size = 0;
  bool operator==(const MultipartResume&) const = default;
};

struct TransferJob {
  TransferId id;
  TransferKind kind = TransferKind::Upload;
  TransferStatus status = TransferStatus::Queued;
  std::string title;
  std::string subtitle;
  TransferSpec spec;
  bool is_folder = false;
  std::optional<Uuid> bucket_id;
  std::set<std::string> existing_keys;
  TransferProgress progress;
  DateTime created_at{};
  std::optional<MonoTime> started_at;
  std::optional<MonoTime> finished_at;
  std::optional<DateTime> finished_date;
  std::optional<std::string> error;
  std::optional<std::string> final_key;
  std::optional<std::string> etag;
  std::optional<DateTime> result_modified;
  std::vector<CompletedPart> completed_parts;
  std::optional<MultipartResume> multipart_resume;
  // A folder move found no marker at its destination and put one there, so
  // removing the job may take that marker away again (and only then).
  bool created_dest_marker = false;

  // A Queued job with a new random id, created `now` (UTC).
  static TransferJob make(TransferKind kind, std::string title, std::string subtitle, bool is_folder,
                          TransferSpec spec, DateTime now);

  // Seconds from start to finish when both are known and more than 0.01 s.
  std::optional<double> elapsed_secs() const;
  // The key the job writes into the listing (uploads and renames).
  std::optional<std::string> target_key() const;
  // The folder a rename's source lies in ("" for the root).
  std::optional<std::string> source_parent_prefix() const;
  // False once a listing of `bucket` at `prefix`, started at `listed_at`,
  // shows this finished job's result, so its row may go.
  bool keep_after_listing(const std::optional<Uuid>& bucket, DateTime listed_at, const std::string& prefix) const;

  // "upload:" and the id: the id of the job's row in the browser.
  std::string row_id() const;

  const UploadSpec* upload() const { return std::get_if<UploadSpec>(&spec); }
  const DownloadSpec* download() const { return std::get_if<DownloadSpec>(&spec); }
  const DeleteSpec* deletion() const { return std::get_if<DeleteSpec>(&spec); }
  const RenameSpec* rename() const { return std::get_if<RenameSpec>(&spec); }
};

inline constexpr std::string_view kTransferRowPrefix = "upload:";

// Messages from the transfer thread about the job it runs.
struct TransferEvent {
  struct Progress {
    std::optional<std::uint64_t> bytes_done;
    std::optional<std::uint64_t> files_done;
    std::optional<double> item_fraction;
    std::optional<std::uint64_t> files_total;
    std::optional<std::uint64_t> bytes_total;
    bool operator==(const Progress&) const = default;
  };
  struct Resume {
    std::optional<MultipartResume> resume;
    bool operator==(const Resume&) const = default;
  };
  struct PartDone {
    std::string etag;
    std::uint32_t part_number = 0;
    bool operator==(const PartDone&) const = default;
  };
  struct ItemResult {
    std::optional<std::uint64_t> bytes;
    std::optional<double> duration;
    std::string action;
    std::string detail;
    bool succeeded = false;
    bool operator==(const ItemResult&) const = default;
  };
  struct Finished {
    bool succeeded = false;
    std::optional<std::string> key;    // on success: the key a one-file upload wrote
    std::optional<std::string> error;  // on failure
    bool operator==(const Finished&) const = default;
  };
  // A folder move's destination marker did not exist before this job.
  struct MarkerCreated {
    std::string key;
    bool operator==(const MarkerCreated&) const = default;
  };
  std::variant<Progress, Resume, PartDone, ItemResult, Finished, MarkerCreated> value;
  bool operator==(const TransferEvent&) const = default;
};

// The job list, the queue of waiting jobs and a position index over the
// list. The index is only a cache: an entry may be stale or missing, so
// every use checks the job's id first.
class TransferStore {
 public:
  const std::vector<TransferJob>& jobs() const { return jobs_; }
  std::vector<TransferJob>& jobs() { return jobs_; }
  std::deque<TransferId>& queue() { return queue_; }
  const std::deque<TransferId>& queue() const { return queue_; }

  // Appends the job and queues its id; the index is left alone.
  void append(TransferJob job);
  const TransferJob* get(const TransferId& id) const;
  std::optional<std::size_t> position(const TransferId& id);
  TransferJob* find(const TransferId& id);
  // Keeps the jobs the predicate holds for, in order, and clears the index.
  void retain(const std::function<bool(const TransferJob&)>& keep);

  // For tests: how many positions the index holds.
  std::size_t index_size() const { return index_.size(); }

 private:
  std::vector<TransferJob> jobs_;
  std::deque<TransferId> queue_;
  struct IdHash {
    std::size_t operator()(const Uuid& id) const;
  };
  std::unordered_map<TransferId, std::size_t, IdHash> index_;
};

}  // namespace ostrel
