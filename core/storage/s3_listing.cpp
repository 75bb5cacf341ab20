// Bucket list and object listings.

#include <algorithm>

#include "core/storage/listing_guard.h"
#include "core/storage/s3_client.h"
#include "core/storage/url.h"

namespace ostrel {

namespace {

// Buckets shown by name in the log line of a bucket list.
constexpr std::size_t kLoggedBuckets = 20;

// Builds the log line for a bucket list. It holds the endpoint's host (the whole endpoint when no
// host parses), the bucket count, and the name, bytes and file count of the first kLoggedBuckets
// buckets. With 25 buckets, 20 entries are written and " …" stands for the other 5.
std::string bucket_list_message(std::string_view endpoint, const std::vector<BucketSummary>& buckets) {
  std::string host(url_host_and_port(endpoint).host.value_or(endpoint));
  std::string entries;
  for (std::size_t i = 0; i < std::min(buckets.size(), kLoggedBuckets); ++i) {
    if (i > 0) entries += ", ";
    entries += buckets[i].name + "(" + std::to_string(buckets[i].bytes) + "B/" + std::to_string(buckets[i].files) +
               "f)";
  }
  std::string tail = buckets.size() > kLoggedBuckets ? " …" : "";
  return "listBuckets(" + host + ") → " + std::to_string(buckets.size()) + " 个桶 [" + entries + tail + "]";
}

}  // namespace

StorageResult<std::vector<BucketSummary>> StorageClient::list_buckets(std::string_view endpoint,
                                                                      std::string_view region,
                                                                      const Credentials& credentials) const {
  // The bucket list is a signed GET on the endpoint itself, with no body and no content type.
  auto request = StorageRequest::make_signed("GET", endpoint, region, credentials, {}, std::nullopt, {});
  if (!request) return request.failure();
  auto response = execute(*request, TransferControl::none());
  if (!response) return response.failure();
  // No body preview is logged for the bucket list reply.
  auto body = check_response(std::move(*response), false);
  if (!body) return body.failure();
  auto buckets = parse_bucket_list(*body);
  if (!buckets) return buckets.failure();
  // Checking the sink first skips building the message when there is no log.
  if (request_log_) log(bucket_list_message(endpoint, *buckets));
  return buckets;
}

StorageResult<ObjectListPage> StorageClient::list_objects_page(const BucketEntry& bucket,
                                                               const Credentials& credentials, std::string_view prefix,
                                                               const std::optional<std::string>& delimiter,
                                                               const std::optional<std::string>& continuation_token) const {
  // An empty continuation token asks for the first page.
  auto url = list_objects_v2_url(bucket, std::string(prefix), delimiter, continuation_token);
  if (!url) return url.failure();
  auto body = send_checked("GET", *url, bucket, credentials, {}, std::nullopt, {});
  if (!body) return body.failure();
  return parse_list_objects_v2(body->body);
}

StorageResult<ObjectListPage> StorageClient::list_pages(const BucketEntry& bucket, const Credentials& credentials,
                                                        std::string_view prefix,
                                                        const std::optional<std::string>& delimiter,
                                                        bool keep_prefixes, const std::atomic<bool>* cancel) const {
  ObjectListPage all;
  // The guard sees each page in order and yields the token for the next request, none at the end,
  // or a failure that stops the listing.
  ListingGuard guard;
  std::optional<std::string> token;
  for (;;) {
    // Cancellation is checked only before each page request; a cancelled listing returns no
    // objects, even those already gathered.
    if (cancel != nullptr && cancel->load()) return fail(StorageError::cancelled());
    // The qualified call runs StorageClient's own version directly, not through virtual dispatch.
    auto page = StorageClient::list_objects_page(bucket, credentials, prefix, delimiter, token);
    if (!page) return page.failure();
    auto next = guard.next(*page);
    if (!next) return next.failure();
    all.objects.insert(all.objects.end(), std::make_move_iterator(page->objects.begin()),
                       std::make_move_iterator(page->objects.end()));
    // Common prefixes are gathered only when asked for; objects are always gathered.
    if (keep_prefixes) {
      all.common_prefixes.insert(all.common_prefixes.end(), std::make_move_iterator(page->common_prefixes.begin()),
                                 std::make_move_iterator(page->common_prefixes.end()));
    }
    if (!*next) break;
    token = std::move(*next);
  }
  return all;
}

StorageResult<ObjectListPage> StorageClient::list_objects_all_pages(const BucketEntry& bucket,
                                                                    const Credentials& credentials,
                                                                    std::string_view prefix,
                                                                    const std::optional<std::string>& delimiter,
                                                                    const std::atomic<bool>* cancel) const {
  // Keeps common prefixes, which a delimiter listing needs for its folder-like entries.
  return list_pages(bucket, credentials, prefix, delimiter, true, cancel);
}

StorageResult<std::vector<ObjectEntry>> StorageClient::list_objects_recursive(const BucketEntry& bucket,
                                                                              const Credentials& credentials,
                                                                              std::string_view prefix,
                                                                              const std::atomic<bool>* cancel) const {
  // With no delimiter, every key under the prefix comes back as an object, so there are no
  // prefixes to keep.
  auto all = list_pages(bucket, credentials, prefix, std::nullopt, false, cancel);
  if (!all) return all.failure();
  return std::move(all->objects);
}

StorageResult<ObjectTotals> StorageClient::total_objects(const BucketEntry& bucket, const Credentials& credentials,
                                                         std::string_view prefix,
                                                         const std::function<bool()>& keep_going) const {
  // Added exactly in 128 bits and held to the usage figures' int64 range at
  // the end: sizes come from the server, and a wrapped sum would show a
  // negative usage.
  __extension__ typedef __int128 WideSum;
  WideSum count = 0;
  WideSum bytes = 0;
  ListingGuard guard;
  std::optional<std::string> token;
  for (;;) {
    // An empty keep_going never stops the count; a false return stops it before the next page is
    // requested.
    if (keep_going && !keep_going()) return fail(StorageError::cancelled());
    auto page = StorageClient::list_objects_page(bucket, credentials, prefix, std::nullopt, token);
    if (!page) return page.failure();
    auto next = guard.next(*page);
    if (!next) return next.failure();
    count += page->objects.size();
    // Negative sizes add nothing, so a bad entry cannot lower the total.
    for (const auto& object : page->objects) bytes += std::max<std::int64_t>(object.size, 0);
    if (!*next) break;
    token = std::move(*next);
  }
  // Sums above INT64_MAX are held at it before the unsigned cast. For example, two objects each
  // reported at INT64_MAX give INT64_MAX, not a wrapped value.
  auto held = [](WideSum sum) { return static_cast<std::uint64_t>(std::min<WideSum>(sum, INT64_MAX)); };
  return ObjectTotals{held(count), held(bytes)};
}

}  // namespace ostrel
