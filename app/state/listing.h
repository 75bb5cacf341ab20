#pragma once
// The listing of the current prefix: what the last first page and the pages
// after it brought, where paging continues, the name filter, and the key to
// select again once the next first page is shown.

#include <cstdint>
#include <optional>
#include <string>

#include "app/runtime/executor.h"
#include "app/state/listing_index.h"
#include "core/storage/listing_guard.h"

namespace ostrel {

class AppState;

class Listing {
 public:
  // The objects and folder prefixes shown.
  ListingIndex index;
  // The name filter exactly as typed.
  std::string filter_text;
  bool has_more = false;
  bool page_loading = false;
  // Why the current prefix's first page could not be had (its request
  // failed, or the bucket's credentials could not be read); none once a
  // first page is asked for again.
  std::optional<std::string> listing_error;

  // A listing starting over at `listed_prefix`: every page still on its way
  // is stale, the pending filter reload and next page are dropped. The guard
  // and the error stay, for the next first page to replace.
  void reset(const std::string& listed_prefix);

 private:
  friend class AppState;
  friend class AppStateProbe;

  std::optional<std::string> continuation_token;
  // Selected (and, with the flag, revealed) once the next first page shows.
  std::optional<std::string> reselect_key;
  bool reveal_on_reselect = false;

  // The prefix with the filter the shown listing was asked for: its further
  // pages continue that request, whatever the filter field holds by then.
  std::string listed_effective_prefix;
  // The tokens this listing's pages handed out, so a next page that cannot
  // advance ends the paging.
  ListingGuard listing_guard;
  std::uint64_t listing_generation = 0;
  TaskHandle paging_task;
  TaskHandle filter_task;
};

}  // namespace ostrel
