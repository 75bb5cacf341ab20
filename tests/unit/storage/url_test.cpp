/*
 * Covers the URL helpers behind S3 requests: splitting a URL, normalising a typed endpoint,
 * reading host and port, percent and query encoding, and building object and listing URLs from a
 * BucketEntry. Most tests run a table of cases and stream the input as the failure message. An
 * absent part and an empty part compare as different optionals.
 */
#include "core/storage/url.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Opt = std::optional<std::string>;
// Copies a view-valued optional into an owning one so gtest can compare and print it; an empty
// optional stays empty.
Opt opt(std::optional<std::string_view> v) { return v ? Opt(std::string(*v)) : std::nullopt; }

TEST(SplitUrl, FindsTheFiveParts) {
  struct Case {
    const char* url;
    Opt scheme, authority;
    std::string path;
    Opt query, fragment;
  } cases[] = {
      {"https://h.example.com:9000/a/b?x=1#f", "https", "h.example.com:9000", "/a/b", "x=1", "f"},
      {"https://h", "https", "h", "", std::nullopt, std::nullopt},
      {"https://h?", "https", "h", "", "", std::nullopt},
      {"https://h#", "https", "h", "", std::nullopt, ""},
      {"https://", "https", "", "", std::nullopt, std::nullopt},
      {"//h/p", std::nullopt, "h", "/p", std::nullopt, std::nullopt},
      {"host.example.com", std::nullopt, std::nullopt, "host.example.com", std::nullopt, std::nullopt},
      {"host.example.com:9000", "host.example.com", std::nullopt, "9000", std::nullopt, std::nullopt},
      {"1http://h", std::nullopt, std::nullopt, "1http://h", std::nullopt, std::nullopt},
      {":x", std::nullopt, std::nullopt, ":x", std::nullopt, std::nullopt},
      {"p?b#c?d", std::nullopt, std::nullopt, "p", "b", "c?d"},
      {"", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    UrlParts p = split_url(c.url);
    EXPECT_EQ(opt(p.scheme), c.scheme) << c.url;
    EXPECT_EQ(opt(p.authority), c.authority) << c.url;
    EXPECT_EQ(std::string(p.path), c.path) << c.url;
    EXPECT_EQ(opt(p.query), c.query) << c.url;
    EXPECT_EQ(opt(p.fragment), c.fragment) << c.url;
  }
}

// Valid input comes back as typed, keeping case, port and dot segments. Only characters that may
// not appear are escaped, and a "%" without two hex digits becomes "%25". Empty input is rejected,
// and so is a host holding a space, quote, backslash, brace, control byte or non-ASCII byte.
TEST(NormalizeEndpointUrl, KeepsWhatTheUserTypedAndEscapesTheRest) {
  struct Case {
    const char* in;
    Opt out;
  } cases[] = {
      {"", std::nullopt},
      {"HTTPS://S3.Example.COM:443/", "HTTPS://S3.Example.COM:443/"},
      {"https://s3.example.com", "https://s3.example.com"},
      {"s3.example.com", "s3.example.com"},
      {"https://h/a b/\xC3\xA9", "https://h/a%20b/%C3%A9"},
      {"https://h/a%20b/100%", "https://h/a%20b/100%25"},
      {"https://h/%zz", "https://h/%25zz"},
      {"https://h/p?q=a b&%41#frag ment", "https://h/p?q=a%20b&%41#frag%20ment"},
      {"https://h/./../x", "https://h/./../x"},
      {"https://user:pw@[::1]:9000/", "https://user:pw@[::1]:9000/"},
      {"https://h st/", std::nullopt},
      {"https://h\"/", std::nullopt},
      {"https://h\\x/", std::nullopt},
      {"https://h\xC3\xA9/", std::nullopt},
      {"https://h\x01/", std::nullopt},
      {"https://h{}/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_endpoint_url(c.in), c.out) << c.in;
    // Normalising must give the same result twice, so existing escapes like "%20" and "%41" are
    // never escaped again.
    if (c.out) {
      EXPECT_EQ(normalize_endpoint_url(*c.out), c.out) << "normalising twice: " << c.in;
    }
  }
}

// User information up to the last "@" is dropped, so "a@b@h:2" gives host "h". The port is kept as
// raw text, while url_port yields only a number that fits uint16: "+80" and "00080" read as 80,
// but "-1", "65536", "8a" and "" give none. Brackets are stripped, and an unclosed one yields no
// host. Without brackets the port follows the last colon, so "::1" gives host ":".
TEST(UrlHostAndPort, DropsUserInformationAndReadsPorts) {
  struct Case {
    const char* url;
    Opt host, port;
    std::optional<std::uint16_t> number;
  } cases[] = {
      {"https://h.example.com", "h.example.com", std::nullopt, std::nullopt},
      {"https://h.example.com:9000/x", "h.example.com", "9000", 9000},
      {"https://u:p@h:1", "h", "1", 1},
      {"https://a@b@h:2", "h", "2", 2},
      {"https://h:", "h", "", std::nullopt},
      {"https://h:+80", "h", "+80", 80},
      {"https://h:+", "h", "+", std::nullopt},
      {"https://h:-1", "h", "-1", std::nullopt},
      {"https://h:65535", "h", "65535", 65535},
      {"https://h:65536", "h", "65536", std::nullopt},
      {"https://h:99999999999999999999", "h", "99999999999999999999", std::nullopt},
      {"https://h:00080", "h", "00080", 80},
      {"https://h:8a", "h", "8a", std::nullopt},
      {"https://[::1]:9000", "::1", "9000", 9000},
      {"https://[::1]", "::1", std::nullopt, std::nullopt},
      {"https://[::1", std::nullopt, std::nullopt, std::nullopt},
      {"https://[]:80", std::nullopt, "80", 80},
      {"https://::1", ":", "1", 1},
      {"https://:80", std::nullopt, "80", 80},
      {"https://", std::nullopt, std::nullopt, std::nullopt},
      {"h.example.com", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    HostAndPort hp = url_host_and_port(c.url);
    EXPECT_EQ(opt(hp.host), c.host) << c.url;
    EXPECT_EQ(opt(hp.port), c.port) << c.url;
    EXPECT_EQ(url_port(c.url), c.number) << c.url;
  }
}

// Escapes decode with hex digits in either case, and "+" stays literal. A truncated or non-hex
// escape, or decoded bytes that are not valid UTF-8 such as "%FF", make the whole result empty.
TEST(PercentDecode, DecodesValidEscapesToUtf8) {
  struct Case {
    const char* in;
    Opt out;
  } cases[] = {
      {"a%20b", "a b"}, {"%e4%B8%ad", "\xE4\xB8\xAD"}, {"a+b", "a+b"}, {"", ""},
      {"%", std::nullopt}, {"%2", std::nullopt}, {"%zz", std::nullopt}, {"%FF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

// No "?" gives no list, while a bare "?" gives an empty one. Pairs split on "&" and the first "=",
// and a name without "=" has no value. "&&" yields a pair with an empty name. A component that
// percent_decode rejects stays raw, and the fragment is left out.
TEST(UrlQueryPairs, ReadsPairsAndKeepsUndecodableTextRaw) {
  EXPECT_FALSE(url_query_pairs("https://h/p").has_value());
  EXPECT_EQ(url_query_pairs("https://h/p?"), std::vector<QueryPair>{});
  EXPECT_EQ(url_query_pairs("https://h/?uploads&delete=&a=1=2&&x%2Fy=%41%zz#frag"),
            (std::vector<QueryPair>{QueryPair("uploads"), QueryPair("delete", ""), QueryPair("a", "1=2"),
                                    QueryPair(""), QueryPair("x/y", "%41%zz")}));
}

// The query is replaced but the fragment is kept, and an empty list still leaves a bare "?". The
// characters "&", "=", "#", "%", space and "+" are escaped, while ":", "/", "?" and "@" stay.
// Appending re-encodes the existing pairs too, so "%2F" comes back as "/".
TEST(SetUrlQueryPairs, EncodesNamesAndValuesWithThePairSet) {
  EXPECT_EQ(set_url_query_pairs("https://h/p?old=1#f", {}), "https://h/p?#f");
  EXPECT_EQ(set_url_query_pairs("https://h/p", {QueryPair("uploads"), QueryPair("delete", "")}),
            "https://h/p?uploads&delete=");
  // A continuation token's "=" padding and a "+" must survive the trip to the
  // service; "/" and ":" stay readable.
  EXPECT_EQ(set_url_query_pairs("https://h/", {QueryPair("continuation-token", "ab+c/d==")}),
            "https://h/?continuation-token=ab%2Bc/d%3D%3D");
  EXPECT_EQ(encode_query_component("a&b=c#d%e f:g?h@i"), "a%26b%3Dc%23d%25e%20f:g?h@i");
  EXPECT_EQ(append_url_query_pairs("https://h/p?a=%2F", {QueryPair("b", "2")}), "https://h/p?a=/&b=2");
  EXPECT_EQ(append_url_query_pairs("https://h/p", {QueryPair("b", "2")}), "https://h/p?b=2");
}

// The segment goes before any query and fragment, and a slash is added only if the path does not
// already end with one. "/" and "?" are escaped so the text stays a single segment.
TEST(PushUrlPathSegment, AddsOneEscapedSegment) {
  struct Case {
    const char* url;
    const char* segment;
    const char* out;
  } cases[] = {
      {"https://h", "a", "https://h/a"},
      {"https://h/", "a b", "https://h/a%20b"},
      {"https://h/x?q=1#f", "a/b?c", "https://h/x/a%2Fb%3Fc?q=1#f"},
      {"https://h/x/", "+=&:@", "https://h/x/+=&:@"},
      {"https://h", "100%", "https://h/100%25"},
  };
  for (const auto& c : cases) {
    std::string url = c.url;
    push_url_path_segment(url, c.segment);
    EXPECT_EQ(url, c.out) << c.url << " + " << c.segment;
  }
}

// Fixes the region so that only the endpoint and bucket name vary; the name defaults to "photos".
BucketEntry bucket(std::string endpoint, std::string name = "photos") {
  BucketEntry b;
  b.bucket_name = std::move(name);
  b.endpoint = std::move(endpoint);
  b.region = "us-east-1";
  return b;
}

// The bucket name is put in front of the endpoint host, and the endpoint's user information, path,
// query and fragment are dropped. A numeric port is rewritten plainly, as "09000" becomes "9000",
// and an empty or non-numeric port is dropped. Slashes in the key are kept even when repeated,
// while space, "+", "?", "#", "&", "=" and "%" are escaped.
TEST(ObjectUrl, BuildsVirtualHostedUrls) {
  struct Case {
    const char* endpoint;
    const char* key;
    const char* out;
  } cases[] = {
      {"https://s3.example.com", "a.jpg", "https://photos.s3.example.com/a.jpg"},
      {"https://s3.example.com/ignored/path?q=1#f", "a.jpg", "https://photos.s3.example.com/a.jpg"},
      {"http://u:p@s3.example.com:09000", "a", "http://photos.s3.example.com:9000/a"},
      {"http://s3.example.com:+80", "a", "http://photos.s3.example.com:80/a"},
      {"http://s3.example.com:", "a", "http://photos.s3.example.com/a"},
      {"http://s3.example.com:port", "a", "http://photos.s3.example.com/a"},
      {"https://[::1]:9000", "a", "https://photos.::1:9000/a"},
      {"https://s3.example.com", "", "https://photos.s3.example.com/"},
      {"https://s3.example.com", "my dir/a b+c.txt", "https://photos.s3.example.com/my%20dir/a%20b%2Bc.txt"},
      {"https://s3.example.com", "//a//b/", "https://photos.s3.example.com///a//b/"},
      {"https://s3.example.com", "100%.txt", "https://photos.s3.example.com/100%25.txt"},
      {"https://s3.example.com", "\xE4\xB8\xAD\xE6\x96\x87.txt",
       "https://photos.s3.example.com/%E4%B8%AD%E6%96%87.txt"},
      {"https://s3.example.com", "a?b#c&d=e", "https://photos.s3.example.com/a%3Fb%23c%26d%3De"},
  };
  for (const auto& c : cases) {
    auto url = object_url(bucket(c.endpoint), c.key);
    ASSERT_TRUE(url.ok()) << c.endpoint << " " << c.key;
    EXPECT_EQ(*url, c.out) << c.endpoint << " " << c.key;
  }
}

// Every case fails with the same message, whether the endpoint lacks a scheme or host or the
// bucket name holds a character unusable in a host name. The listing builder must refuse them too.
TEST(ObjectUrl, RefusesUnusableEndpointsAndBucketNames) {
  struct Case {
    const char* endpoint;
    const char* bucket;
  } cases[] = {
      {"s3.example.com", "photos"},          // no scheme
      {"s3.example.com:9000", "photos"},     // read as a scheme and a path
      {"https://", "photos"},                // no host
      {"https://u@", "photos"},
      {"", "photos"},
      {"https://s3.example.com", "a/b"},
      {"https://s3.example.com", "a?b"},
      {"https://s3.example.com", "a#b"},
      {"https://s3.example.com", "a@b"},
      {"https://s3.example.com", "a:b"},
      {"https://s3.example.com", "a b"},
      {"https://s3.example.com", "a\"b"},
      {"https://s3.example.com", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    auto url = object_url(bucket(c.endpoint, c.bucket), "k");
    ASSERT_FALSE(url.ok()) << c.endpoint << " " << c.bucket;
    EXPECT_EQ(url.error().fmt(), "Invalid endpoint URL.");
    EXPECT_FALSE(list_objects_v2_url(bucket(c.endpoint, c.bucket), std::nullopt, std::nullopt, std::nullopt).ok());
  }
}

// Pairs keep the order each call writes them. In the multipart listing, an absent key marker and
// an empty upload-id marker are both left out. list_objects_v2 always writes "prefix=", and writes
// empty delimiter and token strings as empty values.
TEST(RequestTargets, WritePairsInOrder) {
  BucketEntry b = bucket("https://s3.example.com");
  const std::string root = "https://photos.s3.example.com/";
  EXPECT_EQ(*create_multipart_upload_url(b, "big.bin"), root + "big.bin?uploads");
  EXPECT_EQ(*upload_part_url(b, "big.bin", 3, "id+/="), root + "big.bin?partNumber=3&uploadId=id%2B/%3D");
  EXPECT_EQ(*object_url_with_query(b, "big.bin", {QueryPair("uploadId", "u1")}), root + "big.bin?uploadId=u1");
  EXPECT_EQ(*delete_objects_url(b), root + "?delete=");
  EXPECT_EQ(*list_multipart_uploads_url(b, std::nullopt, std::string(""), 1000), root + "?uploads&max-uploads=1000");
  EXPECT_EQ(*list_multipart_uploads_url(b, std::string("k 1"), std::string("u"), 5),
            root + "?uploads&max-uploads=5&key-marker=k%201&upload-id-marker=u");
  EXPECT_EQ(*list_objects_v2_url(b, std::nullopt, std::nullopt, std::nullopt), root + "?list-type=2&prefix=");
  EXPECT_EQ(*list_objects_v2_url(b, std::string("a b/"), std::string("/"), std::string("tok+en==")),
            root + "?list-type=2&prefix=a%20b/&delimiter=/&continuation-token=tok%2Ben%3D%3D");
  EXPECT_EQ(*list_objects_v2_url(b, std::string(""), std::string(""), std::string("")),
            root + "?list-type=2&prefix=&delimiter=&continuation-token=");
}

// Slashes in the key survive while space and "+" are escaped. The bucket name goes in unescaped,
// and the move flag adds "?move=true".
TEST(CopySource, EncodesKeyPiecesAndMoveFlag) {
  EXPECT_EQ(copy_source("photos", "a b//c+d/", false), "/photos/a%20b//c%2Bd/");
  EXPECT_EQ(copy_source("photos", "x", true), "/photos/x?move=true");
  EXPECT_EQ(copy_source("photos", "", false), "/photos/");
  EXPECT_EQ(copy_source("a b", "k", false), "/a b/k");
}

// The port is dropped only when it is the scheme's default, with the scheme matched
// case-insensitively, so http with 443 keeps it. An empty host gives no header.
TEST(UrlHeaderHost, AddsOnlyNonDefaultPorts) {
  EXPECT_EQ(url_host_header("HTTP://h:80/"), "h");
  EXPECT_EQ(url_host_header("http://h:443/"), "h:443");
  EXPECT_EQ(url_host_header("http://h/"), "h");
  EXPECT_EQ(url_host_header("http:///"), std::nullopt);
}

}  // namespace
}  // namespace ostrel
