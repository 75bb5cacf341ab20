/*
 * Builds the share sheet's link text, one line per selected object. generate_links resolves the
 * current bucket, then makes a single LineBuilder that captures the sheet's kind, one clock
 * reading, the clamped expiry, the CDN lifetime, the chosen public domain and an optional
 * request-limit pair. Each key then goes through line(), which picks the URL form by kind.
 * Credentials and the CDN key are read from AppState on first need and at most once per
 * generation, so many selected objects still cost one lookup each. A line that cannot be built,
 * and every line when no bucket resolves, reads the unavailable text.
 */
#include "app/state/share_link_builder.h"

#include <charconv>
#include <limits>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "core/common/text.h"
#include "core/config/credential_store.h"
#include "core/storage/share_links.h"
#include "core/storage/url.h"

namespace ostrel {

namespace {

constexpr std::int64_t kMaxPresignExpiry = 604800;  // 7 days, the longest SigV4 allows
// Entered download limits above this are cut down to it by share_request_limit.
constexpr std::int64_t kMaxRequestLimit = 100;
// CDN token lifetime in seconds when the TTL input is not a plain number; for example "" or "1h"
// both give 3600.
constexpr std::int64_t kDefaultCdnLifetime = 3600;
// Name of the extra query pair signed into a presigned URL when a request limit is set; its value
// is the limit as decimal text.
constexpr std::string_view kRequestLimitPair = "x-quelfin-max-requests";

// What every line of one generation shares, looked up once on first need.
class LineBuilder {
 public:
  // All inputs are read once here, so every line of one generation shares them. An unparsable
  // expiry falls back to 0, which share_expiry_seconds turns into the maximum. An unparsable limit
  // falls back to 0, which adds no pair.
  LineBuilder(AppState& state, const ShareSheetState& sheet, const BucketEntry& bucket)
      : state_(state),
        bucket_(bucket),
        kind_(sheet.kind),
        now_(state.executor().clock().utc_now()),
        expiry_(share_expiry_seconds(parse_input_number(sheet.expires_seconds, 0))),
        cdn_lifetime_(parse_input_number(sheet.cdn_ttl_seconds, kDefaultCdnLifetime)) {
    // An index past the bucket's domains leaves domain_ null, which makes both CDN kinds
    // unavailable instead of reading out of range.
    if (sheet.domain_index < bucket.public_domains.size()) domain_ = &bucket.public_domains[sheet.domain_index];
    if (auto limit = share_request_limit(parse_input_number(sheet.max_requests, 0)))
      extra_pairs_.emplace_back(std::string(kRequestLimitPair), std::to_string(*limit));
  }

  // Gives none when the kind's needs are not met: no buildable object URL, no credentials, no
  // domain, or no non-empty CDN key.
  std::optional<std::string> line(const std::string& key) {
    switch (kind_) {
      case ShareLinkKind::Anonymous: {
        auto url = build_object_url(bucket_, key, std::nullopt);
        if (!url) return std::nullopt;
        return std::move(*url);
      }
      case ShareLinkKind::Presigned: {
        const Credentials* credentials = this->credentials();
        if (!credentials) return std::nullopt;
        auto url = presign_get_url(bucket_, key, *credentials, expiry_, extra_pairs_, now_);
        if (!url) return std::nullopt;
        return std::move(*url);
      }
      case ShareLinkKind::CdnAnonymous:
        if (!domain_) return std::nullopt;
        return public_object_url(*domain_, key);
      case ShareLinkKind::CdnToken: {
        if (!domain_) return std::nullopt;
        const std::string* auth_key = cdn_auth_key();
        if (!auth_key) return std::nullopt;
        return cdn_token_url(*domain_, key, *auth_key, cdn_lifetime_, now_);
      }
    }
    // Reached only for a value outside the four enumerators, for example one produced by a cast.
    return std::nullopt;
  }

 private:
  // The lookup runs on the first presigned line only. A failed lookup is remembered as well, so
  // later lines fail at once without asking AppState again.
  const Credentials* credentials() {
    if (!credentials_looked_up_) {
      credentials_looked_up_ = true;
      if (auto found = state_.bucket_credentials(bucket_)) credentials_ = std::move(*found);
    }
    return credentials_ ? &*credentials_ : nullptr;
  }

  // The domain's key from the credential store; only ever signed with.
  const std::string* cdn_auth_key() {
    if (!auth_key_looked_up_) {
      auth_key_looked_up_ = true;
      // Called only after line() has checked domain_, so this dereference has a domain. The
      // account name is built from both the bucket id and the domain id.
      auth_key_ = state_.secret(cdn_key_account(bucket_.id, domain_->id));
      // An empty stored secret counts as absent, so the CdnToken line becomes unavailable.
      if (auth_key_ && auth_key_->empty()) auth_key_.reset();
    }
    return auth_key_ ? &*auth_key_ : nullptr;
  }

  AppState& state_;
  const BucketEntry& bucket_;
  ShareLinkKind kind_;
  // One timestamp for all lines, so every presigned URL and token URL of one generation is signed
  // at the same moment.
  DateTime now_;
  std::int64_t expiry_;
  std::int64_t cdn_lifetime_;
  // Points into bucket_.public_domains, so it lives only as long as the bucket passed to the
  // constructor.
  const PublicDomain* domain_ = nullptr;
  std::vector<QueryPair> extra_pairs_;
  bool credentials_looked_up_ = false;
  std::optional<Credentials> credentials_;
  bool auth_key_looked_up_ = false;
  std::optional<std::string> auth_key_;
};

}  // namespace

std::string_view share_link_kind_name(ShareLinkKind kind) {
  switch (kind) {
    case ShareLinkKind::Anonymous:
      return "anonymous";
    case ShareLinkKind::Presigned:
      return "presigned";
    case ShareLinkKind::CdnAnonymous:
      return "cdnAnonymous";
    case ShareLinkKind::CdnToken:
      return "cdnToken";
  }
  // Unreachable for valid kinds. It matches share_link_kind_from_index, which also maps
  // out-of-range values to CdnToken.
  return "cdnToken";
}

std::string share_link_kind_label(ShareLinkKind kind) {
  return t(std::string("share_kind_") + std::string(share_link_kind_name(kind)));
}

ShareLinkKind share_link_kind_from_index(std::uint64_t index) {
  // Clamps instead of rejecting: index 7 gives CdnToken, and index 2 gives CdnAnonymous.
  if (index > static_cast<std::uint64_t>(ShareLinkKind::CdnToken)) return ShareLinkKind::CdnToken;
  return static_cast<ShareLinkKind>(index);
}

// Trace: " -42 " trims to "-42", the sign is removed and 42 is parsed, giving -42. A lone "+" is
// empty after the sign and gives the fallback.
std::int64_t parse_input_number(std::string_view text, std::int64_t fallback) {
  std::string_view s = trim_unicode_whitespace(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return fallback;
  // Only ASCII digits pass, so "--5", "5 s" or "1e3" all give the fallback.
  for (char c : s)
    if (c < '0' || c > '9') return fallback;
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (error != std::errc() || end != s.data() + s.size()) return fallback;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) return magnitude <= kMax ? static_cast<std::int64_t>(magnitude) : fallback;
  // A magnitude of 9223372036854775808 fits only as a negative value. It is returned directly
  // because negating it as an int64 would overflow.
  if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return magnitude <= kMax ? -static_cast<std::int64_t>(magnitude) : fallback;
}

std::int64_t share_expiry_seconds(std::int64_t entered) {
  // Trace: 3600 stays 3600. 604800 is not below the maximum and yields 604800 as well. 0 and -5
  // also yield 604800.
  return entered >= 1 && entered < kMaxPresignExpiry ? entered : kMaxPresignExpiry;
}

std::optional<std::int64_t> share_request_limit(std::int64_t entered) {
  if (entered < 1) return std::nullopt;
  // Trace: 0 gives none, 5 gives 5, and 250 gives 100.
  return std::min(entered, kMaxRequestLimit);
}

void ShareSheetState::generate_links(AppState& state) {
  const std::string unavailable = t("share_link_unavailable");
  const std::vector<ObjectEntry> objects = state.selected_objects();
  // With nothing selected, the whole text becomes a single unavailable line.
  if (objects.empty()) {
    link_text = unavailable;
    return;
  }
  std::optional<BucketEntry> bucket;
  // A current bucket id that no longer resolves leaves bucket empty. No builder is then made, and
  // every line is unavailable.
  if (state.current_bucket) bucket = state.find_bucket(*state.current_bucket);

  std::string text;
  std::optional<LineBuilder> builder;
  if (bucket) builder.emplace(state, *this, *bucket);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // A newline goes before every line except the first, so N objects give N lines with no
    // trailing newline.
    if (i > 0) text += '\n';
    std::optional<std::string> line;
    if (builder) line = builder->line(objects[i].key);
    text += line ? *line : unavailable;
  }
  link_text = std::move(text);
}

}  // namespace ostrel
