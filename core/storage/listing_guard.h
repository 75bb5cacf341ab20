#pragma once
// Follows the continuation tokens of one multi-page listing. A broken or
// hostile service can answer "truncated" for ever, with tokens that come
// round again (A, B, A, B, ...) or with a new token on every page that brings
// nothing; either would keep a listing, its memory and its requests going
// without end. The guard ends such a listing instead.

#include <optional>
#include <set>
#include <string>

#include "core/common/digests.h"
#include "core/storage/bucket_contents.h"
#include "core/storage/storage_error.h"

namespace ostrel {

class ListingGuard {
 public:
  // Truncated pages with neither keys nor prefixes followed in a row. A real
  // service may send one now and then (while it skips over deleted entries),
  // a hostile one sends nothing else.
  static constexpr unsigned kEmptyPagesFollowed = 3;

  // What follows `page`: none when it ends the listing (not truncated, or
  // truncated without a token), else the token to send next. Fails with
  // UnexpectedResponse when following it would not advance: an empty token,
  // a token already sent in this listing, or one empty page too many.
  StorageResult<std::optional<std::string>> next(const ObjectListPage& page);

 private:
  // Digests, not the tokens: a few bytes per page whatever a token's length.
  std::set<Sha256Digest> sent_;
  unsigned empty_run_ = 0;
};

}  // namespace ostrel
