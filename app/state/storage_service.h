#pragma once
// What AppState asks of the storage service, as an interface: the program
// sends through core's StorageClient, tests answer with a fake. Every call
// blocks and runs on a background thread, never on the UI thread; one
// service is shared by all of them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/s3_client.h"

namespace ostrel {

class StorageService {
 public:
  virtual ~StorageService() = default;

  virtual StorageResult<ObjectListPage> list_objects_page(const BucketEntry& bucket, const Credentials& credentials,
                                                          std::string_view prefix,
                                                          const std::optional<std::string>& delimiter,
                                                          const std::optional<std::string>& continuation_token) = 0;
  virtual StorageResult<std::vector<BucketSummary>> list_buckets(std::string_view endpoint, std::string_view region,
                                                                 const Credentials& credentials) = 0;
};

// The service over a StorageClient (copied: copies share its agent).
class ClientStorageService final : public StorageService {
 public:
  explicit ClientStorageService(StorageClient client) : client_(std::move(client)) {}

  const StorageClient& client() const { return client_; }

  StorageResult<ObjectListPage> list_objects_page(const BucketEntry& bucket, const Credentials& credentials,
                                                  std::string_view prefix,
                                                  const std::optional<std::string>& delimiter,
                                                  const std::optional<std::string>& continuation_token) override {
    return client_.list_objects_page(bucket, credentials, prefix, delimiter, continuation_token);
  }
  StorageResult<std::vector<BucketSummary>> list_buckets(std::string_view endpoint, std::string_view region,
                                                         const Credentials& credentials) override {
    return client_.list_buckets(endpoint, region, credentials);
  }

 private:
  StorageClient client_;
};

}  // namespace ostrel
