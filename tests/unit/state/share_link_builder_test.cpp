// The share sheet's links: the four kinds, the number inputs, and the lines
// that cannot be built.

#include "app/state/share_link_builder.h"

#include "core/common/digests.h"
#include "core/storage/share_links.h"
#include "tests/support/app_state_fixture.h"
#include "tests/support/app_state_probe.h"
#include "tests/support/link_checks.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel {
namespace {

using testing::AppStateTest;
using testing::LanguageGuard;
using testing::lines_of;
using testing::query_value;
using namespace std::chrono_literals;

// A fixed clock keeps presigned and token links reproducible.
constexpr std::int64_t kNowSeconds = 1717236000;  // 2024-06-01T10:00:00Z

// Two public domains, an https one with a CDN key in the store and an http one with a port, and a
// selection out of listing order that includes the folder "f/".
class ShareLinksTest : public AppStateTest {
 protected:
  ShareLinksTest() {
    bucket_id = add_account({"bkt"})[0];
    cdn.id = Uuid::random_v4();
    cdn.scheme = "https";
    cdn.host = "cdn.example.com";
    cdn.has_cdn_auth_key = true;
    plain.id = Uuid::random_v4();
    plain.scheme = "http";
    plain.host = "files.example.com:8080";
    state->config.bucket_settings[bucket_id.to_string()].public_domains = {cdn, plain};
    (void)store->inner.set(cdn_key_account(bucket_id, cdn.id), kCdnKey);

    executor.set_utc_now(DateTime(std::chrono::seconds(kNowSeconds)));
    state->current_bucket = bucket_id;
    service->queue_list_reply(page({"a.txt", "dir/b c.txt", "z.bin"}, {"f/"}));
    state->load_prefix("");
    executor.run_until_idle();
    // The folder yields no line, and lines follow the listing rather than this order.
    state->select_keys({"z.bin", "a.txt", "f/"});
  }

  // Sets only the kind on the sheet, so the other sheet fields from earlier steps carry over.
  std::string generate(ShareLinkKind kind) {
    sheet.kind = kind;
    sheet.generate_links(*state);
    return sheet.link_text;
  }

  BucketEntry entry() const { return *state->find_bucket(bucket_id); }

  static constexpr const char* kCdnKey = "cdn-auth-secret";
  Uuid bucket_id;
  PublicDomain cdn;
  PublicDomain plain;
  ShareSheetState sheet;
  LanguageGuard english{Language::English};
  const std::string unavailable = "Cannot generate link (check params / domain)";
};

TEST_F(ShareLinksTest, EachKindGivesOneLinePerSelectedObjectInListingOrder) {
  const auto notifies = state->notify_count();
  // Anonymous links use the bucket as a subdomain of the endpoint host.
  EXPECT_EQ(generate(ShareLinkKind::Anonymous), "https://bkt.s3.example.com/a.txt\nhttps://bkt.s3.example.com/z.bin");

  sheet.domain_index = 1;
  EXPECT_EQ(generate(ShareLinkKind::CdnAnonymous), "http://files.example.com:8080/a.txt\nhttp://files.example.com:8080/z.bin");

  sheet.domain_index = 0;
  std::string presigned = generate(ShareLinkKind::Presigned);
  auto expected = presign_get_url(entry(), "a.txt", Credentials{"AKID0", "s3cret"}, 3600, {},
                                  DateTime(std::chrono::seconds(kNowSeconds)));
  ASSERT_TRUE(expected.ok());
  ASSERT_EQ(lines_of(presigned).size(), 2u);
  EXPECT_EQ(lines_of(presigned)[0], *expected);
  EXPECT_TRUE(lines_of(presigned)[1].starts_with("https://bkt.s3.example.com/z.bin?X-Amz-Algorithm="));

  std::string token = generate(ShareLinkKind::CdnToken);
  ASSERT_EQ(lines_of(token).size(), 2u);
  const std::string ts = std::to_string(kNowSeconds + 3600);
  // The token is the MD5 of key, path and expiry, with the expiry at now plus the default 3600.
  EXPECT_EQ(lines_of(token)[0], "https://cdn.example.com/a.txt?_qlf_tk=" + md5_hex(std::string(kCdnKey) + "/a.txt" + ts) +
                                    "&_ts=" + ts);
  EXPECT_EQ(token.find(kCdnKey), std::string::npos) << "the CDN key is only signed with";

  // Generation only fills the sheet; AppState sends no notify.
  EXPECT_EQ(state->notify_count(), notifies) << "generating changes nothing in AppState";
}

// The table shows that any value outside 1..604799, including blank or non-numeric text, becomes
// 604800, and that surrounding spaces and a plus sign are accepted.
TEST_F(ShareLinksTest, PresignExpiryOutsideOneTo604799BecomesSevenDays) {
  struct Case {
    const char* entered;
    const char* expires;
  } cases[] = {{"0", "604800"},      {"", "604800"},      {"-5", "604800"},    {"604800", "604800"},
               {"999999", "604800"}, {"abc", "604800"},   {"1", "1"},          {"604799", "604799"},
               {" +90 ", "90"}};
  for (const auto& c : cases) {
    sheet.expires_seconds = c.entered;
    auto line = lines_of(generate(ShareLinkKind::Presigned))[0];
    EXPECT_EQ(query_value(line, "X-Amz-Expires"), c.expires) << "entered '" << c.entered << "'";
  }
}

// The table shows that below 1 or non-numeric adds no pair, and anything above 100 is signed as
// 100.
TEST_F(ShareLinksTest, RequestLimitIsSignedOnlyFromOneAndCappedAt100) {
  struct Case {
    const char* entered;
    std::optional<std::string> pair;
  } cases[] = {{"0", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {"x", std::nullopt},
               {"1", "1"},          {"100", "100"},     {"250", "100"}};
  for (const auto& c : cases) {
    sheet.max_requests = c.entered;
    auto line = lines_of(generate(ShareLinkKind::Presigned))[0];
    EXPECT_EQ(query_value(line, "x-quelfin-max-requests"), c.pair) << "entered '" << c.entered << "'";
  }
  // The pair is part of what is signed.
  sheet.max_requests = "5";
  auto limited = lines_of(generate(ShareLinkKind::Presigned))[0];
  auto expected = presign_get_url(entry(), "a.txt", Credentials{"AKID0", "s3cret"}, 3600,
                                  {QueryPair("x-quelfin-max-requests", "5")}, DateTime(std::chrono::seconds(kNowSeconds)));
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(limited, *expected);
}

// Blank or unparsable text means 3600; 0 maps to 31536000 seconds.
TEST_F(ShareLinksTest, CdnLifetimeIsPassedOnAndDefaultsTo3600) {
  struct Case {
    const char* entered;
    std::int64_t lifetime;
  } cases[] = {{"", 3600}, {"junk", 3600}, {"60", 60}, {"0", 31536000}};
  for (const auto& c : cases) {
    sheet.cdn_ttl_seconds = c.entered;
    auto line = lines_of(generate(ShareLinkKind::CdnToken))[0];
    EXPECT_EQ(query_value(line, "_ts"), std::to_string(kNowSeconds + c.lifetime)) << "entered '" << c.entered << "'";
  }
}

TEST_F(ShareLinksTest, LinesThatCannotBeBuiltReadTheUnavailableText) {
  const std::string two = unavailable + "\n" + unavailable;
  struct Case {
    const char* name;
    ShareLinkKind kind;
    std::function<void()> arrange;
  } cases[] = {
      {"domain index past the end", ShareLinkKind::CdnAnonymous, [&] { sheet.domain_index = 2; }},
      {"token domain index past the end", ShareLinkKind::CdnToken, [&] { sheet.domain_index = 7; }},
      {"CDN key stored but empty", ShareLinkKind::CdnToken,
       [&] { (void)store->inner.set(cdn_key_account(bucket_id, cdn.id), ""); }},
      {"no CDN key for the domain", ShareLinkKind::CdnToken, [&] { sheet.domain_index = 1; }},
      {"credential store unreadable", ShareLinkKind::CdnToken, [&] { store->fail_reads = true; }},
      {"missing account secret", ShareLinkKind::Presigned,
       [&] { (void)store->inner.remove(s3_secret_account("https://s3.example.com", "us-east-1", "AKID0")); }},
      {"unusable domain host", ShareLinkKind::CdnAnonymous,
       [&] {
         state->config.bucket_settings[bucket_id.to_string()].public_domains[0].host = "bad host";
       }},
      {"unusable endpoint", ShareLinkKind::Anonymous, [&] {
         // The bucket id follows the endpoint: select the bucket under its new id.
         state->config.profiles[0].endpoint = "not a url";
         state->current_bucket = state->bucket_entries().at(0).id;
       }},
      {"no bucket selected", ShareLinkKind::Anonymous, [&] { state->current_bucket.reset(); }},
      {"bucket gone", ShareLinkKind::Presigned, [&] { state->config.profiles[0].bucket_names = {"renamed"}; }},
  };
  // Each case restores config, selection, cached secrets and stored keys, so only its own change
  // can spoil the lines.
  const AppConfigRaw original = state->config;
  for (const auto& c : cases) {
    // Each case starts from the fixture's bucket, keys and secrets.
    state->config = original;
    state->current_bucket = bucket_id;
    AppStateProbe(*state).secret_cache().clear();
    store->fail_reads = false;
    (void)store->inner.set(cdn_key_account(bucket_id, cdn.id), kCdnKey);
    (void)store->inner.set(s3_secret_account("https://s3.example.com", "us-east-1", "AKID0"), "s3cret");
    sheet = ShareSheetState{};
    c.arrange();
    // Both objects produce the unavailable text, one line each.
    EXPECT_EQ(generate(c.kind), two) << c.name;
  }
}

TEST_F(ShareLinksTest, NoSelectedObjectGivesTheUnavailableTextAlone) {
  // Only a folder selected, or nothing, gives a single unavailable line for every kind.
  for (auto selected : {std::unordered_set<std::string>{"f/"}, std::unordered_set<std::string>{}}) {
    state->select_keys(selected);
    for (auto kind : {ShareLinkKind::Anonymous, ShareLinkKind::Presigned, ShareLinkKind::CdnAnonymous,
                      ShareLinkKind::CdnToken})
      EXPECT_EQ(generate(kind), unavailable);
  }
}

TEST_F(ShareLinksTest, KeysArePercentEncodedPerSegment) {
  state->select_keys({"dir/b c.txt"});
  // The slash between segments is kept and the space is encoded as %20.
  EXPECT_EQ(generate(ShareLinkKind::Anonymous), "https://bkt.s3.example.com/dir/b%20c.txt");
  EXPECT_EQ(generate(ShareLinkKind::CdnAnonymous), "https://cdn.example.com/dir/b%20c.txt");
}

// Every index from 3 upward, up to UINT64_MAX, maps to CdnToken.
TEST(ShareLinkKinds, NamesLabelsAndDropdownIndexes) {
  LanguageGuard english(Language::English);
  struct Case {
    std::uint64_t index;
    ShareLinkKind kind;
    const char* name;
    const char* label;
  } cases[] = {
      {0, ShareLinkKind::Anonymous, "anonymous", "Anonymous (direct)"},
      {1, ShareLinkKind::Presigned, "presigned", "Presigned"},
      {2, ShareLinkKind::CdnAnonymous, "cdnAnonymous", "CDN (anonymous)"},
      {3, ShareLinkKind::CdnToken, "cdnToken", "CDN (token auth)"},
      {4, ShareLinkKind::CdnToken, "cdnToken", "CDN (token auth)"},
      {UINT64_MAX, ShareLinkKind::CdnToken, "cdnToken", "CDN (token auth)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(share_link_kind_from_index(c.index), c.kind) << c.index;
    EXPECT_EQ(share_link_kind_name(c.kind), c.name);
    EXPECT_EQ(share_link_kind_label(c.kind), c.label);
  }
}

// The table shows that only an optional sign and ASCII digits, trimmed of ASCII, full-width and
// no-break spaces, are accepted. Any other text, or a value past the int64 range, returns the
// fallback.
TEST(ParseInputNumber, SignedDecimalOrTheFallback) {
  struct Case {
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {"42", 42},
      {"  7\t", 7},
      {"\u30003600\u00a0", 3600},  // full-width and no-break spaces are trimmed too
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", -1},
      {"-9223372036854775809", -1},
      {"", -1},
      {"   ", -1},
      {"+", -1},
      {"-", -1},
      {"+-1", -1},
      {"1 2", -1},
      {"1.5", -1},
      {"1e3", -1},
      {"0x10", -1},
      {"\u0661\u0662", -1},  // digits of another script
  };
  for (const auto& c : cases) EXPECT_EQ(parse_input_number(c.text, -1), c.expected) << "'" << c.text << "'";
}

}  // namespace
}  // namespace ostrel
