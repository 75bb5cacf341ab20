/*
 * Tests reading and writing AppConfigRaw, the schema-2 configuration record, between JSON text and
 * memory. from_json results are checked for defaults, normalised ids and endpoints, history dates
 * and stored numbers. Bad input is checked for the exact error text and its line and column.
 * to_json output, through pretty_json, is compared byte for byte with golden files. Small helpers
 * build documents around one account or one history entry and fail the test when a read goes the
 * wrong way, returning a default record or an empty string so the remaining checks still run.
 */
#include "core/config/config_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/config/json_writer.h"
#include "tests/unit/config/config_test_support.h"

namespace ostrel {
namespace {

using testing::golden;

// The serialised form the golden files hold.
std::string written(const AppConfigRaw& config) { return pretty_json(config.to_json()); }

AppConfigRaw read_ok(const std::string& text) {
  Result<AppConfigRaw, JsonError> config = AppConfigRaw::from_json(text);
  // On failure both the reader's error and the whole text are printed.
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().to_string()) << "\n" << text;
  return config.ok() ? *config : AppConfigRaw{};
}

std::string read_error(const std::string& text) {
  Result<AppConfigRaw, JsonError> config = AppConfigRaw::from_json(text);
  EXPECT_FALSE(config.ok()) << text;
  // Returns the error text with its position, or an empty string when the read wrongly succeeded.
  return config.ok() ? std::string() : config.error().to_string();
}

// A document with one account, whose members the cases below vary.
std::string with_profile(const std::string& members) {
  // members is pasted raw inside the account's braces.
  return R"({"schemaVersion": 2, "profiles": [{)" + members + "}]}";
}
// Every required account member except bucketNames, so a case can add it, drop it or null it.
const std::string kProfileMembers =
    R"("id": "5a5b5c5d-6e6f-4a7b-9c8d-9e9fa0a1a2a3", "name": "n", "endpoint": "https://h", "region": "r",)"
    R"( "accessKeyID": "k")";

std::string with_history(const std::string& members) {
  // A history entry with everything but date, duration and bytes; the text already ends in a
  // comma, so members must not be empty.
  return R"({"schemaVersion": 2, "history": [{"id": "2a2b2c2d-3e3f-4a4b-8c8d-9e9fa0a1a2a3",)"
         R"( "bucketName": "b", "action": "a", "detail": "d", "succeeded": true, )" +
         members + "}]}";
}

TEST(ConfigRecords, DefaultsAreWrittenAsTheGoldenFile) {
  // The writer's output for the defaults must match the golden file byte for byte, so key order,
  // spacing and escaping all count.
  EXPECT_EQ(written(AppConfigRaw::defaults()), golden("default.json"));
}

TEST(ConfigRecords, FullConfigurationRoundTripsByteForByte) {
  const std::string text = golden("full.json");
  AppConfigRaw config = read_ok(text);
  // Reading then writing gives back the golden text unchanged.
  EXPECT_EQ(written(config), text);
  // Spot checks that the bytes were understood, not just echoed.
  ASSERT_EQ(config.profiles.size(), 2u);
  EXPECT_EQ(config.profiles[0].endpoint, "https://s3.example.com:9000");
  // The golden text escapes the quotes inside this display name.
  EXPECT_EQ(config.bucket_settings.at("4f0c3e7a-1d2b-5c3e-8f4a-0b1c2d3e4f50").display_name, "Photos / 2024 \"best\"");
  EXPECT_FALSE(config.bucket_settings.at("9a8b7c6d-5e4f-5a3b-9c2d-1e0f9a8b7c6d").display_name.has_value());
  ASSERT_EQ(config.history.size(), 2u);
  // Tab, backslash, the escape control character and é decode to these bytes.
  EXPECT_EQ(config.history[0].detail, "a\tb\\c\x1b \xC3\xA9");
  EXPECT_EQ(config.history[0].duration, 2.5);
  EXPECT_FALSE(config.history[1].bytes.has_value());
  EXPECT_EQ(config.multipart_part_size_mb, 64);
}

TEST(ConfigRecords, AbsentAndNullMembersTakeTheDefaults) {
  AppConfigRaw expected = AppConfigRaw::defaults();
  // A document holding only the version equals the defaults, so the defaults carry schema version
  // 2.
  EXPECT_EQ(read_ok(R"({"schemaVersion": 2})"), expected);
  // For each listed setting, null reads like an absent member.
  EXPECT_EQ(read_ok(R"({"schemaVersion": 2, "profiles": null, "bucketSettings": null, "favoriteBucketIDs": null,
      "recentBucketIDs": null, "history": null, "favoriteDirectories": null, "languageCode": null,
      "debugLogging": null, "previewSizeLimitBytes": null, "multipartPartSizeMB": null})"),
            expected);
  // A missing schemaVersion reads as 0, not as the defaults' 2.
  EXPECT_EQ(read_ok("{}").schema_version, 0);
}

TEST(ConfigRecords, AcceptsWhatTheFileMayHold) {
  // Upper-case ids are read and written back in lower case.
  AppConfigRaw upper = read_ok(R"({"schemaVersion": 2, "recentBucketIDs": ["9A8B7C6D-5E4F-5A3B-9C2D-1E0F9A8B7C6D"]})");
  // The id is written back in lower case.
  EXPECT_NE(written(upper).find("\"9a8b7c6d-5e4f-5a3b-9c2d-1e0f9a8b7c6d\""), std::string::npos);

  // Unknown members are skipped (and dropped by the next save).
  AppConfigRaw extra = read_ok(with_profile(kProfileMembers + R"(, "bucketNames": [], "color": {"deep": [1, {}]})"));
  ASSERT_EQ(extra.profiles.size(), 1u);
  // The unknown member and its nested value are skipped and not written.
  EXPECT_EQ(written(extra).find("color"), std::string::npos);

  // Endpoint texts are normalised; one without a scheme is kept as it is.
  AppConfigRaw endpoints = read_ok(R"({"schemaVersion": 2, "profiles": [
      {"id": "5a5b5c5d-6e6f-4a7b-9c8d-9e9fa0a1a2a3", "name": "", "endpoint": "https://h/a b", "region": "",
       "accessKeyID": "", "bucketNames": []},
      {"id": "6a5b5c5d-6e6f-4a7b-9c8d-9e9fa0a1a2a3", "name": "", "endpoint": "s3.local", "region": "",
       "accessKeyID": "", "bucketNames": []}]})");
  ASSERT_EQ(endpoints.profiles.size(), 2u);
  // The space in the path is percent-encoded.
  EXPECT_EQ(endpoints.profiles[0].endpoint, "https://h/a%20b");
  EXPECT_EQ(endpoints.profiles[1].endpoint, "s3.local");

  // Bucket settings: keys are data; a repeated one replaces the earlier entry,
  // an upper-case one is kept; displayName null is absent and not written.
  AppConfigRaw settings = read_ok(R"({"schemaVersion": 2, "bucketSettings": {
      "K": {"displayName": "first", "publicDomains": []},
      "K": {"displayName": null, "publicDomains": []},
      "ABCDEF": {"displayName": "x", "publicDomains": []}}})");
  // The repeated key "K" leaves one entry, the later one with its null display name; a repeated
  // top-level member, by contrast, is refused in the cases below.
  ASSERT_EQ(settings.bucket_settings.size(), 2u);
  EXPECT_FALSE(settings.bucket_settings.at("K").display_name.has_value());
  EXPECT_EQ(settings.bucket_settings.at("ABCDEF").display_name, "x");
  // No null is written for the absent display name.
  EXPECT_EQ(written(settings).find("null"), std::string::npos);

  // History: optional members absent stay absent; an integer duration is a float.
  AppConfigRaw history = read_ok(with_history(R"("date": 0, "duration": 3)"));
  ASSERT_EQ(history.history.size(), 1u);
  EXPECT_FALSE(history.history[0].bytes.has_value());
  // The integer 3 reads as the float 3.0.
  EXPECT_EQ(history.history[0].duration, 3.0);
  // With no bytes member read, none is written.
  EXPECT_EQ(written(read_ok(with_history(R"("date": 0)"))).find("bytes"), std::string::npos);

  // Negative numbers and lists with repeats are taken as they are.
  AppConfigRaw repeats = read_ok(R"({"schemaVersion": -7, "favoriteBucketIDs": [
      "9a8b7c6d-5e4f-5a3b-9c2d-1e0f9a8b7c6d", "9a8b7c6d-5e4f-5a3b-9c2d-1e0f9a8b7c6d"]})");
  // Stored as read, with no check of sign or range.
  EXPECT_EQ(repeats.schema_version, -7);
  EXPECT_EQ(repeats.favorite_bucket_ids.size(), 2u);
}

// One refused document: a label, the text, and the expected start of the error.
struct ErrorCase {
  const char* what;
  std::string text;
  std::string message;  // the start of the error, before its place
};

TEST(ConfigRecords, RefusesBadDocumentsWithTheReaderError) {
  const std::string long_id = "5a5b5c5d6e6f4a7b9c8d9e9fa0a1a2a3";
  // Floats are refused for integers even when whole, as 10.0 and 2e0 show, and 2^63 is one past
  // the i64 maximum. An id inside a list gives the shorter "invalid UUID string:" message, unlike
  // a single id member. Null or boolean dates match neither the number form nor the text form. 200
  // nested arrays exceed the reader's recursion limit.
  const ErrorCase cases[] = {
      {"not an object", "[]", "invalid type: sequence, expected struct AppConfigRaw"},
      {"null account", R"({"profiles": [null]})", "invalid type: null, expected struct StorageProfile"},
      {"null bucket names", with_profile(kProfileMembers + R"(, "bucketNames": null)"),
       "invalid type: null, expected a sequence"},
      {"missing bucket names", with_profile(kProfileMembers), "missing field `bucketNames`"},
      {"first missing member named", with_profile(R"("bucketNames": [])"), "missing field `id`"},
      {"repeated member", R"({"profiles": [], "profiles": []})", "duplicate field `profiles`"},
      {"text for a boolean", R"({"debugLogging": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"fraction for an integer", R"({"multipartPartSizeMB": 10.0})", "invalid type: floating point `10.0`, expected i64"},
      {"exponent for an integer", R"({"schemaVersion": 2e0})", "invalid type: floating point `2e0`, expected i64"},
      {"integer above 64 bits", R"({"previewSizeLimitBytes": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"integer below 64 bits", R"({"schemaVersion": -9223372036854775809})",
       "invalid value: integer `-9223372036854775809`, expected i64"},
      {"id without hyphens", with_profile(R"("id": ")" + long_id + "\""),
       "Attempted to decode UUID from invalid UUID string: " + long_id},
      {"id in braces", R"({"favoriteDirectories": [{"bucketID": "{5a5b5c5d-6e6f-4a7b-9c8d-9e9fa0a1a2}",
          "bucketName": "b", "prefix": ""}]})",
       "Attempted to decode UUID from invalid UUID string: {5a5b5c5d-6e6f-4a7b-9c8d-9e9fa0a1a2}"},
      {"id list without hyphens", R"({"recentBucketIDs": [")" + long_id + "\"]}", "invalid UUID string: " + long_id},
      {"number in an id list", R"({"favoriteBucketIDs": [1]})", "invalid type: integer `1`, expected a string"},
      {"endpoint with a space in its host",
       with_profile(R"("id": "5a5b5c5d-6e6f-4a7b-9c8d-9e9fa0a1a2a3", "name": "", "endpoint": "https://a b")"),
       "Invalid URL string: https://a b"},
      {"date without time", with_history(R"("date": "2024-05-01")"),
       "Expected date string to be ISO8601-formatted: 2024-05-01"},
      {"date without offset", with_history(R"("date": "2024-05-01T10:00:00")"),
       "Expected date string to be ISO8601-formatted: 2024-05-01T10:00:00"},
      {"impossible date", with_history(R"("date": "2023-02-29T10:00:00Z")"),
       "Expected date string to be ISO8601-formatted: 2023-02-29T10:00:00Z"},
      {"null date", with_history(R"("date": null)"), "data did not match any variant of untagged enum Raw"},
      {"boolean date", with_history(R"("date": true)"), "data did not match any variant of untagged enum Raw"},
      {"fractional bytes", with_history(R"("date": 0, "bytes": 1.5)"),
       "invalid type: floating point `1.5`, expected i64"},
      {"null domain flag", R"({"bucketSettings": {"k": {"publicDomains": [{"id": "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b",
          "scheme": "https", "host": "h", "hasCDNAuthKey": null}]}}})",
       "invalid type: null, expected a boolean"},
      {"settings without domains", R"({"bucketSettings": {"k": {"displayName": "x"}}})",
       "missing field `publicDomains`"},
      {"not JSON", R"({"schemaVersion": 2,})", "syntax error"},
      {"trailing text", R"({"schemaVersion": 2} x)", "syntax error"},
      {"too deep", std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  };
  for (const ErrorCase& c : cases) {
    std::string error = read_error(c.text);
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.what << ": " << error;
    // Every error also names its position.
    EXPECT_NE(error.find(" at line "), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ConfigRecords, ErrorsNameTheLineAndColumnWhereReadingStopped) {
  EXPECT_EQ(read_error("{\n  \"schemaVersion\": 2,\n  \"debugLogging\": \"no\"\n}"),
            "invalid type: string \"no\", expected a boolean at line 3 column 22");
  EXPECT_EQ(read_error("{\n  \"multipartPartSizeMB\": 1.5 }"),
            "invalid type: floating point `1.5`, expected i64 at line 2 column 28");
  EXPECT_EQ(read_error("{\"a\": 1,\n\n \"b\" 2}").substr(0, 12), "syntax error");
  EXPECT_NE(read_error("{\"a\": 1,\n\n \"b\" 2}").find("at line 3 column"), std::string::npos);
}

TEST(ConfigRecords, ReadsHistoryDates) {
  using namespace std::chrono;
  const DateTime reference{seconds(978307200)};  // 2001-01-01T00:00:00Z
  // Numbers are seconds from 2001-01-01, so -978307200 lands on the 1970 epoch and 1.5 adds 1500
  // ms. Text dates accept an offset (+02:00 turns 10:00 into 08:00 UTC), a space for T, lower-case
  // t and z, and more than nine fraction digits, cut to nanoseconds: .1234567891 gives 123456789
  // ns. Instants out of range read as DateTime{}.
  const std::pair<std::string, DateTime> cases[] = {
      {"0", reference},
      {"1.5", reference + milliseconds(1500)},
      {"-978307200", DateTime{}},
      {"-0.25", reference - milliseconds(250)},
      {"1e300", DateTime{}},  // beyond what the type holds
      {R"("2024-05-01T10:00:00+02:00")", DateTime{sys_days{2024y / 5 / 1} + hours(8)}},
      {R"("2024-05-01 10:00:00.123z")", DateTime{sys_days{2024y / 5 / 1} + hours(10) + milliseconds(123)}},
      {R"("2024-05-01t10:00:00.1234567891-01:30")",
       DateTime{sys_days{2024y / 5 / 1} + hours(11) + minutes(30) + nanoseconds(123456789)}},
      {R"("9999-12-31T23:59:59Z")", DateTime{}},  // beyond what the type holds
  };
  for (const auto& [value, instant] : cases) {
    AppConfigRaw config = read_ok(with_history("\"date\": " + value));
    ASSERT_EQ(config.history.size(), 1u) << value;
    EXPECT_EQ(config.history[0].date, instant) << value;
  }
}

// The file's dates, as text or as a number, fall back to 1970 exactly where
// DateTime (64-bit nanoseconds) ends, and read exactly up to there.
TEST(ConfigRecords, ReadsHistoryDatesUpToTheEndsOfTheRange) {
  using namespace std::chrono;
  // A text one nanosecond past either end falls back, as do year 1 and year 0 even with an offset;
  // 00:47 the next day at +01:00 is the maximum itself. For numbers, 8245064837 + 978307200 =
  // 9223372037 s, past the 9223372036.854775807 s the type holds. -10201679236.5 + 978307200 =
  // -9223372036.5 s still fits, but -9223372037 s does not.
  const std::pair<std::string, DateTime> cases[] = {
      {R"("1677-09-21T00:12:43.145224192Z")", DateTime::min()},
      {R"("1677-09-21T00:12:43.145224191Z")", DateTime{}},
      {R"("2262-04-11T23:47:16.854775807Z")", DateTime::max()},
      {R"("2262-04-12T00:47:16.854775807+01:00")", DateTime::max()},
      {R"("2262-04-11T23:47:16.854775808Z")", DateTime{}},
      {R"("0001-01-01T00:00:00Z")", DateTime{}},
      {R"("0000-01-01T00:00:00+23:59")", DateTime{}},
      {"8245064836", DateTime{seconds(9223372036)}},  // 9223372036 s after 1970
      {"8245064837", DateTime{}},
      {"-10201679236.5", DateTime{nanoseconds(-9223372036500000000)}},
      {"-10201679237", DateTime{}},
  };
  for (const auto& [value, instant] : cases) {
    AppConfigRaw config = read_ok(with_history("\"date\": " + value));
    ASSERT_EQ(config.history.size(), 1u) << value;
    EXPECT_EQ(config.history[0].date, instant) << value;
  }
  // Text that is not a valid date is refused, unlike a valid date out of range, which falls back.
  EXPECT_EQ(read_error(with_history(R"("date": "2024-13-01T00:00:00Z")")).substr(0, 66),
            "Expected date string to be ISO8601-formatted: 2024-13-01T00:00:00Z");
}

TEST(ConfigRecords, WritesDatesInWholeSeconds) {
  using namespace std::chrono;
  // Fractions are dropped toward the earlier second: 01.999 writes :01, and half a second before
  // 1970 writes 23:59:59 on the day before, not 00:00:00.
  const std::pair<DateTime, std::string> cases[] = {
      {DateTime{seconds(978307200)}, "2001-01-01T00:00:00Z"},
      {DateTime{seconds(978307201) + milliseconds(999)}, "2001-01-01T00:00:01Z"},
      {DateTime{}, "1970-01-01T00:00:00Z"},
      {DateTime{sys_days{1969y / 12 / 31} + hours(23) + minutes(59) + seconds(59) + milliseconds(500)},
       "1969-12-31T23:59:59Z"},
      {DateTime{sys_days{2024y / 2 / 29} + hours(8)}, "2024-02-29T08:00:00Z"},
  };
  for (const auto& [date, text] : cases) EXPECT_EQ(encode_history_date(date), text);
}

TEST(ConfigRecords, WritesANonFiniteDurationAsNullWhichReadsAsAbsent) {
  AppConfigRaw config;
  // An entry with 5 bytes and a NaN duration.
  config.history.push_back(OperationHistoryEntry{Uuid::random_v4(), DateTime{}, "b", "a", "d", true, 5,
                                                 std::numeric_limits<double>::quiet_NaN()});
  std::string text = written(config);
  // The writer puts a space before the colon.
  EXPECT_NE(text.find("\"duration\" : null"), std::string::npos);
  AppConfigRaw back = read_ok(text);
  ASSERT_EQ(back.history.size(), 1u);
  // Null reads as absent, so the NaN does not come back.
  EXPECT_FALSE(back.history[0].duration.has_value());
  EXPECT_EQ(back.history[0].bytes, 5);
}

// The file keeps what it stores; the steppers start from it and what uses a
// value bounds it there.
TEST(ConfigRecords, KeepsNumericSettingsAsStored) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // Negatives, values beyond 32 bits (2147483649 is 2^31 + 1) and both i64 ends are read and
  // written back unchanged, with no clamping.
  for (std::int64_t stored : {min, std::int64_t{-5}, std::int64_t{0}, std::int64_t{12}, std::int64_t{2000},
                              std::int64_t{2147483649}, max}) {
    AppConfigRaw c = read_ok(R"({"schemaVersion": 2, "multipartPartSizeMB": )" + std::to_string(stored) +
                             R"(, "previewSizeLimitBytes": )" + std::to_string(stored) + "}");
    EXPECT_EQ(c.multipart_part_size_mb, stored);
    EXPECT_EQ(c.preview_size_limit_bytes, stored);
    AppConfigRaw back = read_ok(written(c));
    EXPECT_EQ(back.multipart_part_size_mb, stored);
    EXPECT_EQ(back.preview_size_limit_bytes, stored);
  }
}

TEST(ConfigRecords, UuidTexts) {
  // Mixed-case hex is accepted.
  Result<Uuid, std::string> id = decode_uuid_text("0E1F2A3B-4c5d-4E6F-8a9b-0C1D2E3F4A5B");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(encode_uuid_text(*id), "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b");
  // Refused texts: empty, 35 and 37 characters, hyphens moved, a non-hex g, and a urn: prefix;
  // each error quotes the text.
  for (const char* bad : {"", "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5", "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5bb",
                          "0e1f2a3b4c5d-4e6f-8a9b-0c1d2e3f4a5b-", "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5g",
                          "urn:uuid:0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f"}) {
    Result<Uuid, std::string> refused = decode_uuid_text(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error(), std::string("Attempted to decode UUID from invalid UUID string: ") + bad);
  }
  // The list decoder reports the first bad element, so "x" is named and "y" is not, with a shorter
  // message than the single-id decoder.
  Result<std::vector<Uuid>, std::string> list = decode_uuid_list({"0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", "x", "y"});
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "invalid UUID string: x");
}

}  // namespace
}  // namespace ostrel
