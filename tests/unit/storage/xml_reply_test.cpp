/*
 * Tests the readers that turn S3 XML reply bodies into listing pages, bucket summaries, multipart
 * upload pages and delete errors, along with their helpers for integers, RFC 3339 dates, tag text,
 * error documents and failure messages. Elements match with or without a namespace prefix. A value
 * that cannot be read falls back to zero or to an absent field instead of failing the page. Only
 * malformed XML or bad UTF-8 fails, with a StorageError of kind Xml.
 */
#include "core/storage/xml_reply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace ostrel {
namespace {

// Views the string's bytes as the unsigned span the readers take, without copying, so the string
// must outlive the span.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Only values inside Contents and CommonPrefixes count, so the root Prefix is ignored. A Contents
// without a Key is dropped, but an empty Key is kept. IsTruncated matches "true"
// case-insensitively. ETag loses its quotes after entity decoding. A non-integer Size reads as 0,
// a negative one is kept, and an unreadable LastModified is left empty. An empty Prefix is kept,
// while a CommonPrefixes with no Prefix adds nothing.
TEST(ListObjectsV2Reader, ReadsEntriesPrefixesAndPaging) {
  constexpr std::string_view kPage = R"(<?xml version="1.0" encoding="UTF-8"?>
<s3:ListBucketResult xmlns:s3="http://s3.amazonaws.com/doc/2006-03-01/">
  <s3:Name>bkt</s3:Name><s3:Prefix>top-level-ignored/</s3:Prefix><s3:KeyCount>3</s3:KeyCount>
  <s3:IsTruncated>TrUe</s3:IsTruncated>
  <s3:NextContinuationToken>tok/en==</s3:NextContinuationToken>
  <s3:Contents>
    <s3:Key>a &amp; b.txt</s3:Key><s3:Size>-12</s3:Size>
    <s3:LastModified>2025-03-01T12:00:00.500+01:00</s3:LastModified>
    <s3:ETag>&quot;abc&quot;</s3:ETag><s3:StorageClass>STANDARD</s3:StorageClass>
    <s3:Owner><s3:ID>owner</s3:ID></s3:Owner>
  </s3:Contents>
  <Contents><Key><![CDATA[c<d>]]></Key><Size>1.5</Size><ETag>"q"</ETag><LastModified>yesterday</LastModified></Contents>
  <Contents><Key></Key><Size>7</Size><ETag>plain</ETag></Contents>
  <Contents><Size>99</Size></Contents>
  <CommonPrefixes><Prefix>dir/</Prefix></CommonPrefixes>
  <CommonPrefixes><Prefix></Prefix></CommonPrefixes>
  <CommonPrefixes></CommonPrefixes>
</s3:ListBucketResult>)";
  auto page = parse_list_objects_v2(bytes(kPage));
  ASSERT_TRUE(page.ok()) << page.error().fmt();
  ASSERT_EQ(page->objects.size(), 3u);  // the entry without a key is dropped

  const auto& first = page->objects[0];
  EXPECT_EQ(first.key, "a & b.txt");
  EXPECT_EQ(first.size, -12);
  EXPECT_EQ(first.etag, "abc");
  EXPECT_EQ(first.storage_class, "STANDARD");
  using namespace std::chrono;
  // 12:00:00.500 at +01:00 is 11:00:00.500 UTC, so the offset is applied on reading.
  DateTime expected = sys_days(2025y / March / 1) + hours(11) + milliseconds(500);
  EXPECT_EQ(first.last_modified, expected);

  EXPECT_EQ(page->objects[1].key, "c<d>");
  EXPECT_EQ(page->objects[1].size, 0);
  EXPECT_EQ(page->objects[1].etag, "q");
  EXPECT_FALSE(page->objects[1].last_modified.has_value());
  EXPECT_EQ(page->objects[2].key, "");
  EXPECT_EQ(page->objects[2].etag, "plain");

  EXPECT_EQ(page->common_prefixes, (std::vector<std::string>{"dir/", ""}));
  EXPECT_TRUE(page->is_truncated);
  EXPECT_EQ(page->next_continuation_token, "tok/en==");
}

// "1" does not count as true, and an IsTruncated nested inside Contents is ignored. An empty
// NextContinuationToken gives an empty token, which is distinct from a missing one.
TEST(ListObjectsV2Reader, FlagsAndTokens) {
  struct Case {
    std::string xml;
    bool truncated;
    std::optional<std::string> token;
  } cases[] = {
      {"<R><IsTruncated>1</IsTruncated></R>", false, std::nullopt},
      {"<R><IsTruncated>false</IsTruncated><NextContinuationToken></NextContinuationToken></R>", false, ""},
      {"<R><Contents><IsTruncated>true</IsTruncated><Key>k</Key></Contents></R>", false, std::nullopt},
      {"<R/>", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    auto page = parse_list_objects_v2(bytes(c.xml));
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->is_truncated, c.truncated);
    EXPECT_EQ(page->next_continuation_token, c.token);
  }
}

// Each bucket sums every element whose name ends in "Bytes" or "Files": 100 + 20 + 3 gives 123,
// "Byte" is skipped, and the non-numeric Files adds 0. A bucket without a Name gets an empty name
// and zero totals.
TEST(BucketListReader, SumsUsageElements) {
  constexpr std::string_view kList = R"(<ListAllMyBucketsResult>
  <Owner><ID>x</ID></Owner>
  <Buckets>
    <Bucket><Name>one</Name><CreationDate>2024-01-01T00:00:00Z</CreationDate>
      <Usage><StandardBytes>100</StandardBytes><ArchiveBytes>20</ArchiveBytes><Bytes>3</Bytes><Byte>1000</Byte>
      <StandardFiles>4</StandardFiles><Files>x</Files></Usage></Bucket>
    <Bucket><CreationDate>2024-01-01T00:00:00Z</CreationDate></Bucket>
  </Buckets>
</ListAllMyBucketsResult>)";
  auto buckets = parse_bucket_list(bytes(kList));
  ASSERT_TRUE(buckets.ok());
  ASSERT_EQ(buckets->size(), 2u);
  EXPECT_EQ((*buckets)[0], (BucketSummary{"one", 123, 4}));
  EXPECT_EQ((*buckets)[1], (BucketSummary{"", 0, 0}));
}

// The usage figures come from the server: their sum saturates at the ends of
// int64 instead of wrapping, and a figure too large to read counts as 0.
TEST(BucketListReader, UsageSumsSaturate) {
  // The clamp applies to the exact total, not to each step: kMax + 3 - 10 gives kMax - 7, where
  // clamping after the 3 would give kMax - 10. A figure outside int64, like UINT64_MAX, adds
  // nothing. The last case shows nested elements count too.
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kMin = INT64_MIN;
  struct Case {
    std::string usage;
    std::int64_t bytes;
    std::int64_t files;
  } cases[] = {
      {"<ABytes>9223372036854775807</ABytes><BBytes>1</BBytes>", kMax, 0},
      {"<ABytes>9223372036854775807</ABytes><BBytes>9223372036854775807</BBytes>", kMax, 0},
      {"<AFiles>9223372036854775807</AFiles><BFiles>9223372036854775807</BFiles><CFiles>-5</CFiles>", 0, kMax},
      {"<ABytes>-9223372036854775808</ABytes><BBytes>-1</BBytes>", kMin, 0},
      {"<ABytes>9223372036854775807</ABytes><BBytes>-9223372036854775808</BBytes>", -1, 0},
      {"<ABytes>9223372036854775807</ABytes><BBytes>3</BBytes><CBytes>-10</CBytes>", kMax - 7, 0},
      {"<ABytes>18446744073709551615</ABytes><BBytes>7</BBytes>", 7, 0},  // UINT64_MAX does not parse
      {"<ABytes>9223372036854775808</ABytes><AFiles>99999999999999999999</AFiles>", 0, 0},
      {"<X><Deep><ABytes>9223372036854775000</ABytes></Deep></X><Bytes>9223372036854775000</Bytes>"
       "<Files>4</Files>",
       kMax, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    auto buckets = parse_bucket_list(bytes("<R><Buckets><Bucket><Name>n</Name>" + c.usage + "</Bucket>" +
                                           "<Bucket><Name>next</Name><Bytes>2</Bytes></Bucket></Buckets></R>"));
    ASSERT_TRUE(buckets.ok());
    ASSERT_EQ(buckets->size(), 2u);
    EXPECT_EQ((*buckets)[0], (BucketSummary{"n", c.bytes, c.files}));
    EXPECT_EQ((*buckets)[1], (BucketSummary{"next", 2, 0}));  // each bucket starts from 0
  }
}

// The second Upload has no UploadId and is dropped. An empty NextUploadIdMarker reads as absent.
TEST(MultipartUploadsReader, ReadsUploadsAndMarkers) {
  constexpr std::string_view kList = R"(<ListMultipartUploadsResult>
  <Bucket>b</Bucket><KeyMarker></KeyMarker>
  <NextKeyMarker>k2</NextKeyMarker><NextUploadIdMarker></NextUploadIdMarker>
  <IsTruncated>true</IsTruncated>
  <Upload><Key>k1</Key><UploadId>u1</UploadId><Initiated>2025-01-02T03:04:05Z</Initiated>
    <StorageClass>STANDARD</StorageClass></Upload>
  <Upload><Key>k2</Key></Upload>
</ListMultipartUploadsResult>)";
  auto page = parse_multipart_uploads(bytes(kList));
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->uploads.size(), 1u);
  EXPECT_EQ(page->uploads[0].key, "k1");
  EXPECT_EQ(page->uploads[0].upload_id, "u1");
  EXPECT_TRUE(page->uploads[0].initiated.has_value());
  EXPECT_EQ(page->uploads[0].storage_class, "STANDARD");
  EXPECT_TRUE(page->is_truncated);
  EXPECT_EQ(page->next_key_marker, "k2");
  EXPECT_FALSE(page->next_upload_id_marker.has_value());
}

// All three readers must reject each body, and the message is checked as a substring on the
// listing reader. Byte indexes count from the start of the body, so bad bytes right after "<a>"
// sit at index 3.
TEST(ReplyReaders, RejectBadInput) {
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"<a>\xff</a>", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"<a>\xe2\x82</a>", "invalid utf-8 sequence of 2 bytes from index 3"},
      {"<a>\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 3"},
      {"<a>\xed\xa0\x80</a>", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"<a>\n<b></a>", "at line 2, column"},
      {"", "No document element found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    for (auto result : {parse_list_objects_v2(bytes(c.body)).ok(), parse_bucket_list(bytes(c.body)).ok(),
                        parse_multipart_uploads(bytes(c.body)).ok()})
      EXPECT_FALSE(result);
    auto page = parse_list_objects_v2(bytes(c.body));
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().kind(), StorageError::Kind::Xml);
    EXPECT_NE(page.error().message().find(c.message), std::string::npos) << page.error().message();
  }
}

// Character references and the predefined entities still decode, as "&#x41;&lt;" becoming "A<"
// shows. References to declared entities, including the external one, stay as written.
TEST(ReplyReaders, DeclaredEntitiesAreNeverExpanded) {
  // A billion-laughs document: accepted, but its entities stay literal text
  // and nothing grows.
  std::string doc = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [
  <!ENTITY lol "lol">
  <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
  <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
  <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
  <!ENTITY ext SYSTEM "file:///etc/passwd">
]>
<ListBucketResult><Contents><Key>&lol3;&ext;&#x41;&lt;</Key></Contents></ListBucketResult>)";
  auto page = parse_list_objects_v2(bytes(doc));
  ASSERT_TRUE(page.ok()) << page.error().fmt();
  ASSERT_EQ(page->objects.size(), 1u);
  EXPECT_EQ(page->objects[0].key, "&lol3;&ext;A<");
}

// 200000 nested elements must parse successfully, and unknown elements give an empty page.
TEST(ReplyReaders, DeepNestingDoesNotExhaustTheStack) {
  std::string doc;
  for (int i = 0; i < 200000; ++i) doc += "<a>";
  for (int i = 0; i < 200000; ++i) doc += "</a>";
  auto page = parse_list_objects_v2(bytes(doc));
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page->objects.empty());
}

// Deleted entries are skipped, and an Error without a Message gets an empty message.
TEST(DeleteResultReader, ListsTheKeysNotDeleted) {
  constexpr std::string_view kReply = R"(<DeleteResult>
  <Deleted><Key>gone</Key></Deleted>
  <Error><Key>a.txt</Key><Code>AccessDenied</Code><Message>Access Denied</Message></Error>
  <Error><Key>b.txt</Key><Code>InternalError</Code></Error>
</DeleteResult>)";
  auto errors = parse_delete_errors(bytes(kReply));
  ASSERT_TRUE(errors.ok());
  EXPECT_EQ(*errors, (std::vector<DeleteError>{{"a.txt", "AccessDenied", "Access Denied"},
                                               {"b.txt", "InternalError", ""}}));
}

// The Code inside Resource does not replace the top-level one. An Error element below another root
// does not count.
TEST(ErrorDocument, RecognisesOnlyAnErrorRoot) {
  auto doc = error_document(bytes("<?xml version=\"1.0\"?><Error><Code>InternalError</Code>"
                                  "<Message>try again</Message><Resource><Code>x</Code></Resource></Error>"));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->code, "InternalError");
  EXPECT_EQ(doc->message, "try again");
  for (std::string_view other : {"", "<CopyObjectResult><ETag>x</ETag></CopyObjectResult>", "not xml",
                                 "<R><Error><Code>X</Code></Error></R>"})
    EXPECT_FALSE(error_document(bytes(other)).has_value()) << other;
}

// An error document becomes an s3_error with its entities decoded. A code longer than
// kErrorCodeChars is cut to that many characters plus an ellipsis. Any other UTF-8 body is passed
// to request_failed as text, with a trailing incomplete sequence dropped. A body that is not UTF-8
// is described only by its byte count.
TEST(ReplyFailure, CarriesOnlyAShortReadablePartOfTheBody) {
  const std::string long_code(100, 'C');
  struct Case {
    std::string name;
    std::string body;
    StorageError expected;
  } cases[] = {
      {"error document", "<Error><Code>NoSuchKey</Code><Message>The key &lt;k&gt; does not exist.</Message></Error>",
       StorageError::s3_error(404, "NoSuchKey", "The key <k> does not exist.")},
      {"error document with a message only", "<Error><Message>busy</Message></Error>",
       StorageError::s3_error(404, "", "busy")},
      {"overlong code", "<Error><Code>" + long_code + "</Code></Error>",
       StorageError::s3_error(404, std::string(kErrorCodeChars, 'C') + "…", "")},
      {"other root", "<Fault><Code>X</Code></Fault>", StorageError::request_failed(404, "<Fault><Code>X</Code></Fault>")},
      {"text cut inside a character", "caf\xc3\xa9 caf\xc3", StorageError::request_failed(404, "café caf")},
      {"not UTF-8", "ab\xff\xfe", StorageError::request_failed(404, "(binary 4 bytes)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_failure(404, bytes(c.body)), c.expected);
  }
}

// The first element with exactly that name and no attributes is used. Its text is trimmed, and
// entities are decoded once, so "&amp;lt;" gives "&lt;". A missing body, empty or blank text, an
// unclosed tag, or an element with attributes gives nothing.
TEST(XmlTagText, FindsAndDecodesTheFirstElement) {
  struct Case {
    std::optional<std::string> body;
    std::string name;
    std::optional<std::string> text;
  } cases[] = {
      {std::nullopt, "Code", std::nullopt},
      {"<Error><Code>  NoSuchKey  </Code></Error>", "Code", "NoSuchKey"},
      {"<Code></Code>", "Code", std::nullopt},
      {"<Code>   </Code>", "Code", std::nullopt},
      {"<Code>open", "Code", std::nullopt},
      {"<Code a=\"1\">x</Code>", "Code", std::nullopt},
      {"<m>&lt;a&gt; &quot;q&quot; &#39;s&apos; &amp;lt;</m>", "m", "<a> \"q\" 's' &lt;"},
      {"<Message>first</Message><Message>second</Message>", "Message", "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.value_or("(none)"));
    EXPECT_EQ(xml_tag_text(c.body, c.name), c.text);
  }
  EXPECT_EQ(xml_error_code("<Error><Code>C</Code><Message>M</Message></Error>"), "C");
  EXPECT_EQ(xml_error_message("<Error><Code>C</Code><Message>M</Message></Error>"), "M");
}

// Only an optional sign followed by digits, filling the whole text and within int64, is read.
// Anything else gives 0, including surrounding spaces, a lone sign and INT64_MAX + 1.
TEST(ReplyTexts, Numbers) {
  struct Case {
    std::string text;
    std::int64_t value;
  } cases[] = {{"42", 42},
               {"+7", 7},
               {"-5", -5},
               {"", 0},
               {"-", 0},
               {"1.5", 0},
               {"1 2", 0},
               {" 3", 0},
               {"9223372036854775807", INT64_MAX},
               {"-9223372036854775808", INT64_MIN},
               {"9223372036854775808", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_xml_integer(c.text), c.value) << c.text;
}

// Date and time may be split by "T", "t" or a space. The zone must be "Z", "z" or a "±hh:mm"
// offset, and the offset is applied: 14:30 at +02:30 is 12:00 UTC. Fractions are kept to the
// nanosecond. An impossible day, hour 24, a missing zone, an offset without a colon, an empty
// fraction and a bare date all fail.
TEST(ReplyTexts, Rfc3339Dates) {
  using namespace std::chrono;
  DateTime noon = sys_days(2025y / March / 1) + hours(12);
  EXPECT_EQ(parse_rfc3339("2025-03-01T12:00:00Z"), noon);
  EXPECT_EQ(parse_rfc3339("2025-03-01t12:00:00z"), noon);
  EXPECT_EQ(parse_rfc3339("2025-03-01 14:30:00+02:30"), noon);
  EXPECT_EQ(parse_rfc3339("2025-03-01T11:00:00-01:00"), noon);
  EXPECT_EQ(parse_rfc3339("2025-03-01T12:00:00.123456789Z"), noon + nanoseconds(123456789));
  for (std::string_view bad : {"2025-02-30T00:00:00Z", "2025-03-01T12:00:00", "2025-03-01T24:00:00Z",
                               "2025-03-01T12:00:00.Z", "2025-03-01", "2025-03-01T12:00:00+0200", ""})
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
}

// A date DateTime cannot hold must not make up an instant, nor cost the entry.
TEST(ReplyReaders, EntriesWithUnrepresentableDatesAreKeptWithoutOne) {
  // Both ends of the four-digit year range are tried. Those entries keep their key and size and
  // lose only the date, and an upload's Initiated date is handled the same way.
  auto page = parse_list_objects_v2(bytes(
      "<ListBucketResult>"
      "<Contents><Key>far</Key><Size>1</Size><LastModified>9999-12-31T23:59:59.000Z</LastModified></Contents>"
      "<Contents><Key>old</Key><Size>2</Size><LastModified>0001-01-01T00:00:00Z</LastModified></Contents>"
      "<Contents><Key>now</Key><Size>3</Size><LastModified>2025-01-02T03:04:05Z</LastModified></Contents>"
      "</ListBucketResult>"));
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->objects.size(), 3u);
  EXPECT_EQ(page->objects[0].key, "far");
  EXPECT_FALSE(page->objects[0].last_modified.has_value());
  EXPECT_EQ(page->objects[1].key, "old");
  EXPECT_FALSE(page->objects[1].last_modified.has_value());
  using namespace std::chrono;
  EXPECT_EQ(page->objects[2].last_modified, sys_days(2025y / January / 2) + hours(3) + minutes(4) + seconds(5));

  auto uploads = parse_multipart_uploads(
      bytes("<ListMultipartUploadsResult><Upload><Key>k</Key><UploadId>u</UploadId>"
            "<Initiated>9999-01-01T00:00:00Z</Initiated></Upload></ListMultipartUploadsResult>"));
  ASSERT_TRUE(uploads.ok());
  ASSERT_EQ(uploads->uploads.size(), 1u);
  EXPECT_FALSE(uploads->uploads[0].initiated.has_value());
}

// The third entry keeps its default size of 0 and still counts, so three entries sum to 12.
TEST(ObjectEntriesTotal, CountsAndSums) {
  std::vector<ObjectEntry> entries(3);
  entries[0].size = 5;
  entries[1].size = 7;
  EXPECT_EQ(object_entries_total(entries), (std::pair<std::size_t, std::int64_t>{3, 12}));
}

// Like the usage sums, the exact total is clamped once rather than at each step: kMax, 1, -2 gives
// kMax - 1.
TEST(ObjectEntriesTotal, SumSaturates) {
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kMin = INT64_MIN;
  struct Case {
    std::vector<std::int64_t> sizes;
    std::int64_t total;
  } cases[] = {
      {{}, 0},
      {{kMax}, kMax},
      {{kMax, 1}, kMax},
      {{kMax, kMax, kMax}, kMax},
      {{kMax, kMax, -5}, kMax},  // the true sum is still above the limit
      {{kMax, 1, -2}, kMax - 1},
      {{kMin, -1}, kMin},
      {{kMin, kMax}, -1},
      {{kMax / 2 + 1, kMax / 2 + 1}, kMax},
  };
  for (const auto& c : cases) {
    std::vector<ObjectEntry> entries(c.sizes.size());
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].size = c.sizes[i];
    auto [count, total] = object_entries_total(entries);
    EXPECT_EQ(count, c.sizes.size());
    EXPECT_EQ(total, c.total) << ::testing::PrintToString(c.sizes);
  }

  // Sizes as a listing reads them: one too large to parse counts as 0.
  auto page = parse_list_objects_v2(bytes("<R><Contents><Key>a</Key><Size>9223372036854775807</Size></Contents>"
                                          "<Contents><Key>b</Key><Size>18446744073709551615</Size></Contents>"
                                          "<Contents><Key>c</Key><Size>9223372036854775807</Size></Contents></R>"));
  ASSERT_TRUE(page.ok());
  // The unparsable middle size reads as 0, so the two kMax sizes clamp to kMax while the count
  // stays 3.
  EXPECT_EQ(object_entries_total(page->objects), (std::pair<std::size_t, std::int64_t>{3, kMax}));
}

}  // namespace
}  // namespace ostrel
