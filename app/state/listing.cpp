// Listing the current prefix: the counted operation pattern, the first page,
// further pages one at a time, and the name filter.

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "core/common/text.h"

namespace ostrel {

namespace {

// How long a further page waits before it is asked again after a network failure.
constexpr Millis kPageRetryDelay{2000};
// Delay between a filter change and the listing reload it starts.
constexpr Millis kFilterDelay{300};

}  // namespace

// Bumping the generation makes apply_first_page and append_page ignore any reply still on its way
// for the old listing.
void Listing::reset(const std::string& listed_prefix) {
  paging_task.cancel();
  page_loading = false;
  continuation_token.reset();
  has_more = false;
  reselect_key.reset();
  reveal_on_reselect = false;
  ++listing_generation;
  index.clear();
  listed_effective_prefix = listed_prefix;
  filter_text.clear();
  filter_task.cancel();
}

// Counted operations can overlap; busy stays true until the last of them has ended.
void AppState::begin_counted(std::string_view status_key) {
  ++pending_operations;
  busy = true;
  status_text = t(status_key);
  notify();
}

// The counter never drops below zero. No notify() here: the caller notifies once it has applied
// its result.
void AppState::end_counted() {
  if (pending_operations > 0) --pending_operations;
  busy = pending_operations != 0;
  status_text = t("status_ready");
}

// The filter narrows the server-side listing by prefix. For example, prefix "photos/" with filter
// " 2024 " lists "photos/2024".
std::string AppState::listing_prefix(std::string_view of_prefix, std::string_view filter) const {
  std::string effective(of_prefix);
  effective += trim_unicode_whitespace(filter);
  return effective;
}

// Demo mode lists nothing: its objects are built in. Paging stops first, so a further page of the
// old listing cannot be appended to the new one.
void AppState::load_prefix(std::string requested, StackMove move) {
  listing.listing_error.reset();
  if (demo || !current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  listing.paging_task.cancel();
  listing.page_loading = false;
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    listing.listing_error = credentials.error();
    toast(credentials.error(), false);
    notify();
    return;
  }
  std::string effective = listing_prefix(requested, listing.filter_text);
  // Bumped before the request, so any first page already requested is now recognised as stale.
  ++listing.listing_generation;
  FirstPageRequest request{std::move(requested), effective, move, *bucket, listing.listing_generation, bucket->id,
                           executor_.clock().utc_now()};
  run_busy_operation(
      "status_loading",
      [service = storage, bucket = *bucket, credentials = std::move(*credentials),
       effective = std::move(effective)]() -> Result<ObjectListPage, std::string> {
        // The "/" delimiter folds deeper keys into common prefixes. No continuation token means
        // the first page.
        auto page = service->list_objects_page(bucket, credentials, effective, std::string("/"), std::nullopt);
        if (!page) return fail(error_text(page.error()));
        return std::move(*page);
      },
      [this, request = std::move(request)](Result<ObjectListPage, std::string> result) {
        apply_first_page(request, std::move(result));
      });
}

void AppState::apply_first_page(const FirstPageRequest& request, Result<ObjectListPage, std::string> result) {
  // A reply is current only if no later listing was started and the same bucket is still open; a
  // stale success is dropped.
  const bool current =
      listing.listing_generation == request.generation && current_bucket && *current_bucket == request.bucket_id;
  if (!result) {
    // Shown even for a stale request: the user asked for it.
    toast(result.error(), false);
    if (current) listing.listing_error = result.error();
    notify();
    return;
  }
  if (!current) {
    notify();
    return;
  }
  ObjectListPage page = std::move(*result);
  // The stacks and the prefix change only when the page arrives, so a failed load leaves
  // navigation as it was. Push saves the old prefix and clears forward; Back and Forward each move
  // the old prefix to the other stack.
  switch (request.move) {
    case StackMove::None:
      break;
    case StackMove::Push:
      navigation.back_stack.push_back(prefix);
      navigation.forward_stack.clear();
      break;
    case StackMove::Back:
      if (!navigation.back_stack.empty()) navigation.back_stack.pop_back();
      navigation.forward_stack.push_back(prefix);
      break;
    case StackMove::Forward:
      if (!navigation.forward_stack.empty()) navigation.forward_stack.pop_back();
      navigation.back_stack.push_back(prefix);
      break;
  }
  prefix = request.prefix;
  listing.listed_effective_prefix = request.effective_prefix;
  // A fresh guard for each listing, so continuation-token checks start over.
  listing.listing_guard = ListingGuard();
  follow_page(page);
  listing.index.assign(std::move(page.objects), std::move(page.common_prefixes));

  // The key to reselect is taken whatever happens, so it applies only to this listing. It is
  // reselected only if it is still listed as an object or a prefix.
  std::optional<std::string> key = std::move(listing.reselect_key);
  listing.reselect_key.reset();
  const bool reveal = listing.reveal_on_reselect;
  listing.reveal_on_reselect = false;
  selection.clear();
  if (key && (listing.index.has_key(*key) || listing.index.has_prefix(*key))) {
    selection.insert(*key);
    if (reveal) emit_event(AppStateEvent{AppStateEvent::RevealKey{*key}});
  }
  // Keeps only the transfers that keep_after_listing accepts for this bucket, prefix and start
  // time.
  transfer_queue.transfers.retain([&](const TransferJob& job) {
    return job.keep_after_listing(request.bucket_id, request.started, request.prefix);
  });
  refresh_preview();
  refresh_usage(request.bucket);
  notify();
}

void AppState::load_next_page() {
  // page_loading keeps a second page request from starting until append_page clears it.
  if (!listing.has_more || listing.page_loading || !current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) return;
  listing.page_loading = true;
  start_paging_task(listing.listing_generation, std::move(*bucket), std::move(*credentials),
                    listing.listed_effective_prefix, listing.continuation_token);
}

// The closure holds only a weak pointer to itself, so it does not keep itself alive. The
// completion holds the strong pointer `again`, so the closure lives exactly as long as a task of
// it is pending.
void AppState::start_paging_task(std::uint64_t generation, BucketEntry bucket, Credentials credentials,
                                 std::string effective_prefix, std::optional<std::string> page_token) {
  // One round: the request in the background, then the page applied; a
  // retry waits 2 s and runs the same round again with the same request.
  // The round lives as long as a task of it is pending in paging_task.
  auto round = std::make_shared<std::function<void()>>();
  *round = [this, generation, bucket = std::move(bucket), credentials = std::move(credentials),
            effective_prefix = std::move(effective_prefix), page_token = std::move(page_token),
            weak_round = std::weak_ptr<std::function<void()>>(round)] {
    auto again = weak_round.lock();
    listing.paging_task = executor_.spawn(
        token(),
        [service = storage, bucket, credentials, effective_prefix, page_token] {
          return service->list_objects_page(bucket, credentials, effective_prefix, std::string("/"), page_token);
        },
        [this, generation, again](StorageResult<ObjectListPage> result) {
          // Only a network failure returns true: the same request, with the same continuation
          // token, runs again 2 s later.
          if (!append_page(generation, std::move(result))) return;
          listing.paging_task = executor_.after(kPageRetryDelay, token(), [again] { (*again)(); });
        });
  };
  (*round)();
}

bool AppState::append_page(std::uint64_t generation, StorageResult<ObjectListPage> result) {
  // A reply for an older listing is dropped and never retried.
  if (listing.listing_generation != generation) {
    listing.page_loading = false;
    return false;
  }
  if (!result) {
    const StorageError& error = result.error();
    // This kind ends paging without a message.
    if (error.kind() == StorageError::Kind::RequestFailed) {
      listing.has_more = false;
      listing.page_loading = false;
      return false;
    }
    if (error.kind() == StorageError::Kind::Network) return true;  // waiting may mend it
    // Waiting cannot change these (a missing secret, a bad endpoint, a
    // reply that does not parse): say so once and stop paging.
    listing.has_more = false;
    listing.page_loading = false;
    toast(error_text(error), false);
    notify();
    return false;
  }
  ObjectListPage page = std::move(*result);
  // New objects and prefixes are appended to the index.
  follow_page(page);
  listing.index.append_new(std::move(page.objects), std::move(page.common_prefixes));
  listing.page_loading = false;
  notify();
  return false;
}

void AppState::follow_page(const ObjectListPage& page) {
  // The guard returns either an error or an optional token; no token means this was the last page.
  auto next = listing.listing_guard.next(page);
  if (!next) {
    // The page itself is shown; the listing cannot go on past it.
    toast(error_text(next.error()), false);
    listing.has_more = false;
    listing.continuation_token.reset();
    return;
  }
  listing.has_more = next->has_value();
  listing.continuation_token = std::move(*next);
}

void AppState::filter_changed(std::string text) {
  // An unchanged text starts no reload.
  if (text == listing.filter_text) return;
  listing.filter_text = std::move(text);
  // The reload lists the current prefix again with the new filter.
  listing.filter_task = executor_.after(kFilterDelay, token(), [this] { load_prefix(prefix); });
}

}  // namespace ostrel
