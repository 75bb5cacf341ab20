/*
 * Decides page by page whether a listing goes on: the next token, none at its end, or a failure
 * when a token repeats or empty pages run on.
 */
#include "core/storage/listing_guard.h"

namespace ostrel {

StorageResult<std::optional<std::string>> ListingGuard::next(const ObjectListPage& page) {
  if (!page.is_truncated || !page.next_continuation_token) return std::optional<std::string>();
  const std::string& token = *page.next_continuation_token;
  if (token.empty()) return fail(StorageError::unexpected_response());
  const bool empty = page.objects.empty() && page.common_prefixes.empty();
  // Any page with content resets the run, so with a limit of 3 only the fourth empty truncated
  // page in a row fails.
  empty_run_ = empty ? empty_run_ + 1 : 0;
  if (empty_run_ > kEmptyPagesFollowed) return fail(StorageError::unexpected_response());
  if (!sent_.insert(sha256(token)).second) return fail(StorageError::unexpected_response());
  return std::optional<std::string>(token);
}

}  // namespace ostrel
