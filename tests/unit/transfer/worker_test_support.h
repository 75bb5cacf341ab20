/*
 * Gives each worker test a fixture whose fields (fake service, known keys, cancel flag, part size,
 * endpoint) are read when run() builds the WorkerInput and calls transfer_worker. Every event the
 * worker sends is appended under a mutex, in arrival order. Afterwards the query helpers read what
 * was recorded: of<T> filters events by type, finished() checks the final outcome, and ops()
 * flattens the fake's call log. A test must change any field before run(), because later changes
 * do not reach that job. Free functions build upload, download and delete jobs, plus the error and
 * listing values the fake hands back.
 */
#pragma once
// The transfer worker run synchronously: a scripted storage service, a
// cancel flag, recorded waits and the events it sent, in order.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "app/l10n/l10n.h"
#include "app/transfer/transfer_worker.h"
#include "tests/support/fake_storage_service.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/test_jobs.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {

inline constexpr const char* kPlainEndpoint = "http://s3.localhost:7480";

class WorkerTest : public ::testing::Test {
 protected:
  // Copies the current service pointer, known keys, cancel flag and part size into the input. A
  // test that replaces service between cases therefore gets a fresh call log for the next run.
  WorkerInput input_for(TransferJob job) {
    WorkerInput input;
    input.job = std::move(job);
    input.bucket.bucket_name = "b";
    input.bucket.endpoint = endpoint;
    input.bucket.region = "us-east-1";
    input.credentials = {"AK", "SK"};
    input.storage = service;
    input.existing_keys = existing;
    input.cancel = cancel;
    input.part_size = part_size;
    // Instead of sleeping, the hook records each requested wait in waits and returns at once, so
    // back-off costs the test no time.
    input.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mutex);
      waits.push_back(d);
    };
    return input;
  }

  void run(TransferJob job) {
    // Each event is appended in the order the worker delivered it; finished() relies on that order
    // to check that Finished came last.
    transfer_worker(input_for(std::move(job)), [this](TransferEvent e) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    });
  }

  // Returns copies of every event holding alternative T, keeping their order, e.g. only the
  // Progress events of a run.
  template <class T>
  std::vector<T> of() const {
    std::vector<T> out;
    for (const auto& e : events)
      if (const auto* v = std::get_if<T>(&e.value)) out.push_back(*v);
    return out;
  }
  // Returns nullopt when no Finished was sent, as after a cancel. It fails the test if more than
  // one was sent or if the last event is something else.
  std::optional<TransferEvent::Finished> finished() const {
    auto all = of<TransferEvent::Finished>();
    EXPECT_LE(all.size(), 1u);
    if (all.empty()) return std::nullopt;
    EXPECT_TRUE(std::holds_alternative<TransferEvent::Finished>(events.back().value)) << "Finished is not last";
    return all.back();
  }
  // Each entry reads as "op arg", e.g. "put_object_file docs/notes.txt", so whole call sequences
  // can be compared as vectors.
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& c : service->calls()) out.push_back(c.op + " " + c.arg);
    return out;
  }

  // Creates parent directories so nested paths like "d/a.txt" work. Binary mode keeps the byte
  // count equal to content.size().
  std::filesystem::path write(const std::string& relative, std::string_view content) const {
    auto path = dir.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Both totals default to empty, so most expectations list only bytes done, files done and
  // fraction.
  static TransferEvent::Progress progress(std::optional<std::uint64_t> bytes_done, std::optional<std::uint64_t> files_done,
                                          std::optional<double> fraction, std::optional<std::uint64_t> files_total = {},
                                          std::optional<std::uint64_t> bytes_total = {}) {
    return TransferEvent::Progress{bytes_done, files_done, fraction, files_total, bytes_total};
  }

  LanguageGuard english{Language::English};
  ScratchDir dir;
  std::shared_ptr<FakeStorageService> service = std::make_shared<FakeStorageService>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::unordered_set<std::string> existing;
  // With 100-byte parts, a 101-byte file is already larger than one part.
  std::uint64_t part_size = 100;
  std::string endpoint = kPlainEndpoint;
  // Guards events and waits, which the worker's callbacks append to.
  mutable std::mutex mutex;
  std::vector<TransferEvent> events;
  std::vector<std::chrono::milliseconds> waits;
};

// Replace is the default, so only conflict tests name a policy.
inline TransferJob upload_job(std::filesystem::path path, std::string prefix,
                              UploadConflictPolicy policy = UploadConflictPolicy::Replace) {
  return TransferJob::make(TransferKind::Upload, "t", "", false, UploadSpec{policy, std::move(path), std::move(prefix)},
                           kJobTime);
}
inline TransferJob download_job(std::string key, std::filesystem::path dest, bool prefix) {
  return TransferJob::make(TransferKind::Download, "t", "", prefix, DownloadSpec{prefix, std::move(key), std::move(dest)},
                           kJobTime);
}
inline TransferJob delete_job(std::vector<std::string> keys, std::vector<std::string> prefixes) {
  return TransferJob::make(TransferKind::Delete, "t", "", false, DeleteSpec{std::move(keys), std::move(prefixes)},
                           kJobTime);
}

// The error the client makes of a reply with this status and body.
inline StorageError http_error(std::uint16_t status, std::string body) {
  return reply_failure(status, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()),
                                                             body.size()));
}
// The Message element is left out entirely when message is empty.
inline std::string error_xml(std::string code, std::string message = "") {
  std::string body = "<?xml version=\"1.0\"?><Error><Code>" + code + "</Code>";
  if (!message.empty()) body += "<Message>" + message + "</Message>";
  return body + "</Error>";
}
inline ObjectEntry entry(std::string key, std::int64_t size = 1, std::optional<std::string> etag = std::nullopt) {
  ObjectEntry e;
  e.key = std::move(key);
  e.size = size;
  e.etag = std::move(etag);
  return e;
}

}  // namespace ostrel::testing
