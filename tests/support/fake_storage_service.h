#pragma once
// A storage service for AppState tests: replies are scripted per request and
// every call is recorded. Safe to call from any thread.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/state/storage_service.h"

namespace ostrel::testing {

class FakeStorageService final : public StorageService {
 public:
  struct ListCall {
    BucketEntry bucket;
    Credentials credentials;
    std::string prefix;
    std::optional<std::string> delimiter;
    std::optional<std::string> token;
  };
  using ListReply = StorageResult<ObjectListPage>;
  using ListHandler = std::function<ListReply(const ListCall&)>;

  // Answers every listing; without a handler, queued replies are used in
  // order, then empty pages.
  void on_list(ListHandler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    list_handler_ = std::move(handler);
  }
  void queue_list_reply(ListReply reply) {
    std::lock_guard<std::mutex> guard(lock_);
    list_replies_.push_back(std::move(reply));
  }
  std::vector<ListCall> list_calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return list_calls_;
  }

  void on_list_buckets(std::function<StorageResult<std::vector<BucketSummary>>(std::string_view endpoint)> handler) {
    std::lock_guard<std::mutex> guard(lock_);
    buckets_handler_ = std::move(handler);
  }

  StorageResult<ObjectListPage> list_objects_page(const BucketEntry& bucket, const Credentials& credentials,
                                                  std::string_view prefix,
                                                  const std::optional<std::string>& delimiter,
                                                  const std::optional<std::string>& continuation_token) override {
    ListCall call{bucket, credentials, std::string(prefix), delimiter, continuation_token};
    ListHandler handler;
    {
      std::lock_guard<std::mutex> guard(lock_);
      list_calls_.push_back(call);
      if (!list_handler_) {
        if (list_replies_.empty()) return ObjectListPage{};
        ListReply reply = std::move(list_replies_.front());
        list_replies_.pop_front();
        return reply;
      }
      handler = list_handler_;
    }
    return handler(call);
  }

  StorageResult<std::vector<BucketSummary>> list_buckets(std::string_view endpoint, std::string_view,
                                                         const Credentials&) override {
    std::function<StorageResult<std::vector<BucketSummary>>(std::string_view)> handler;
    {
      std::lock_guard<std::mutex> guard(lock_);
      handler = buckets_handler_;
    }
    if (!handler) return std::vector<BucketSummary>{};
    return handler(endpoint);
  }

 private:
  mutable std::mutex lock_;
  ListHandler list_handler_;
  std::deque<ListReply> list_replies_;
  std::vector<ListCall> list_calls_;
  std::function<StorageResult<std::vector<BucketSummary>>(std::string_view)> buckets_handler_;
};

}  // namespace ostrel::testing
