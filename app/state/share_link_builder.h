#pragma once
// The share sheet's links: one line per selected object, built locally
// (URL building and request signing, nothing sent) on the UI thread. The
// sheet holds a ShareSheetState, copies its inputs into it and calls
// generate_links whenever a choice or a number changes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class AppState;

// In the order of the sheet's kind dropdown.
enum class ShareLinkKind {
  Anonymous = 0,     // the object's plain URL at the account's endpoint
  Presigned = 1,     // a presigned GET, optionally limited in downloads
  CdnAnonymous = 2,  // the object's URL on a public domain of the bucket
  CdnToken = 3,      // the same with an access token
};

// "anonymous", "presigned", "cdnAnonymous", "cdnToken": the suffix of the
// kind's label key.
std::string_view share_link_kind_name(ShareLinkKind kind);
// The kind's dropdown label ("share_kind_" and the name).
std::string share_link_kind_label(ShareLinkKind kind);
// A dropdown index; anything above the last kind selects CdnToken.
ShareLinkKind share_link_kind_from_index(std::uint64_t index);

// A number input's text: trimmed, an optional "+" or "-" and decimal digits
// only; `fallback` when it is empty, anything else or out of range.
std::int64_t parse_input_number(std::string_view text, std::int64_t fallback);

// 1 to 604799 s as entered; anything else (0, negative) is the 7-day maximum.
std::int64_t share_expiry_seconds(std::int64_t entered);
// The download limit signed into a presigned link: at most 100, none unless
// at least 1 was entered.
std::optional<std::int64_t> share_request_limit(std::int64_t entered);

struct ShareSheetState {
  ShareLinkKind kind = ShareLinkKind::Anonymous;
  // A position in the current bucket's public domains, in stored order.
  std::size_t domain_index = 0;
  // The texts of the three number inputs.
  std::string expires_seconds = "3600";
  std::string max_requests = "0";
  std::string cdn_ttl_seconds = "3600";
  // Written by generate_links: one line per selected object, joined by "\n";
  // a line that cannot be built reads the share_link_unavailable text.
  std::string link_text;

  // Reads the selection, the bucket, its credentials and the CDN keys from
  // `state` (the secret cache may be filled on first use; nothing else
  // changes) and rewrites link_text. The caller redraws the sheet.
  void generate_links(AppState& state);
};

}  // namespace ostrel
