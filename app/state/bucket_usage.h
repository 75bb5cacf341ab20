#pragma once
// The storage figures of a bucket on a plain S3 endpoint: every object of
// the bucket listed, page by page, and summed as the pages arrive, so the
// memory needed does not grow with the bucket.

#include <functional>

#include "app/state/state_types.h"
#include "core/storage/storage_service.h"

namespace ostrel {

// Object count and byte sum over the whole bucket (folder markers count;
// sums wrap as 64-bit integers). `keep_going` is asked before each page;
// when it answers false the listing stops with Cancelled.
StorageResult<BucketUsage> sum_bucket_usage(StorageService& service, const BucketEntry& bucket,
                                            const Credentials& credentials,
                                            const std::function<bool()>& keep_going = {});

}  // namespace ostrel
