#include "core/storage/sigv4.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/storage/storage_request.h"

namespace ostrel {
namespace {

using namespace std::chrono;

// The published example account of the AWS Signature Version 4 documentation.
const Credentials kExampleCredentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
const DateTime kExampleTime = sys_days{2013y / May / 24};
constexpr std::string_view kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

StorageRequest get_request(std::string url, HeaderList headers = {}) {
  StorageRequest r;
  r.method = "GET";
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

std::string signature_of(const StorageRequest& r) {
  auto auth = r.header("Authorization");
  if (!auth) return {};
  auto pos = auth->find("Signature=");
  return pos == std::string_view::npos ? std::string() : std::string(auth->substr(pos + 10));
}

struct ReferenceCase {
  const char* name;
  std::string url;
  HeaderList headers;
  const char* signature;
};

TEST(SignRequest, MatchesPublishedReferenceSignatures) {
  const ReferenceCase cases[] = {
      {"range header", "https://examplebucket.s3.amazonaws.com/test.txt", {{"Range", "bytes=0-9"}},
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"lifecycle subresource", "https://examplebucket.s3.amazonaws.com/?lifecycle", {},
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"listing query", "https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J", {},
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& c : cases) {
    StorageRequest r = get_request(c.url, c.headers);
    ASSERT_TRUE(sign_request(r, "us-east-1", kExampleCredentials, kEmptyHash, kExampleTime).ok()) << c.name;
    EXPECT_EQ(signature_of(r), c.signature) << c.name;
  }
}

TEST(PresignQuery, MatchesPublishedReferenceSignature) {
  auto url = presign_query("GET", "https://examplebucket.s3.amazonaws.com/test.txt", "us-east-1", kExampleCredentials,
                           86400, kExampleTime);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(*url,
            "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SignRequest, SetsHeadersInOrderWithOneAuthorization) {
  StorageRequest r = get_request("https://b.example.com/k", {{"Content-Type", "text/plain"}, {"x-amz-meta-a", "1"}});
  ASSERT_TRUE(sign_request(r, "eu-west-1", kExampleCredentials, kEmptyHash, kExampleTime).ok());
  ASSERT_EQ(r.headers.size(), 6u);
  EXPECT_EQ(r.headers[0].first, "Content-Type");
  EXPECT_EQ(r.headers[1].first, "x-amz-meta-a");
  EXPECT_EQ(r.headers[2], (Header{"Host", "b.example.com"}));
  EXPECT_EQ(r.headers[3], (Header{"x-amz-date", "20130524T000000Z"}));
  EXPECT_EQ(r.headers[4], (Header{"x-amz-content-sha256", std::string(kEmptyHash)}));
  EXPECT_EQ(r.headers[5].first, "Authorization");
  EXPECT_TRUE(r.headers[5].second.starts_with(
      "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/eu-west-1/s3/aws4_request, "
      "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date;x-amz-meta-a, Signature="))
      << r.headers[5].second;
}

TEST(SignRequest, HostCarriesOnlyANonDefaultPort) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://b.minio.lan:9000/k", "b.minio.lan:9000"},
      {"http://b.minio.lan:80/k", "b.minio.lan"},
      {"https://b.minio.lan:443/k", "b.minio.lan"},
      {"https://b.minio.lan:80/k", "b.minio.lan:80"},
      {"http://user:pw@b.minio.lan:0009000/k", "b.minio.lan:9000"},
      {"http://b.minio.lan:/k", "b.minio.lan"},
      {"http://[::1]:9000/k", "[::1]:9000"},
  };
  for (const auto& c : cases) {
    StorageRequest r = get_request(c.url);
    ASSERT_TRUE(sign_request(r, "r", kExampleCredentials, kEmptyHash, kExampleTime).ok()) << c.url;
    EXPECT_EQ(r.header("Host").value_or(""), c.host) << c.url;
  }
}

TEST(SignRequest, UrlWithoutHostFailsAndLeavesRequestUnchanged) {
  for (const char* url : {"b.example.com/k", "http:///k", "/k"}) {
    StorageRequest r = get_request(url, {{"Range", "bytes=0-1"}});
    StorageRequest before = r;
    auto result = sign_request(r, "r", kExampleCredentials, kEmptyHash, kExampleTime);
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_EQ(result.error().fmt(), "Invalid endpoint URL.");
    EXPECT_EQ(r.headers, before.headers);
  }
}

TEST(SignRequest, SignatureDependsOnlyOnCanonicalHeaderValue) {
  // Runs of spaces inside a value and spaces around it do not change the
  // signature; the value sent keeps its spaces.
  auto signed_with = [](std::string value) {
    StorageRequest r = get_request("https://b.example.com/k", {{"x-amz-meta-note", value}});
    EXPECT_TRUE(sign_request(r, "r", kExampleCredentials, kEmptyHash, kExampleTime).ok());
    EXPECT_EQ(r.header("x-amz-meta-note").value_or(""), value);
    return signature_of(r);
  };
  EXPECT_EQ(signed_with("hello  world"), signed_with("hello world"));
  EXPECT_EQ(signed_with("  x   y  "), signed_with("x y"));
  EXPECT_NE(signed_with("hello world"), signed_with("helloworld"));
}

TEST(SignRequest, LaterHeaderWithSameNameWins) {
  auto sig = [](HeaderList headers) {
    StorageRequest r = get_request("https://b.example.com/k", std::move(headers));
    EXPECT_TRUE(sign_request(r, "r", kExampleCredentials, kEmptyHash, kExampleTime).ok());
    return signature_of(r);
  };
  EXPECT_EQ(sig({{"X-Amz-Meta-A", "1"}, {"x-amz-meta-a", "2"}}), sig({{"x-amz-meta-a", "2"}}));
}

TEST(CanonicalUri, EncodesEachPieceOnceAndKeepsSlashes) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/a b.jpg", "/a%20b.jpg"},
      {"/a//b/", "/a//b/"},
      {"/~tilde/+plus", "/~tilde/%2Bplus"},
      {"/\xE4\xB8\xAD", "/%E4%B8%AD"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_uri(c.path), c.expected) << c.path;
}

TEST(SignRequest, PathIsDecodedBeforeCanonicalEncoding) {
  // "%7E" and "~" name the same key; a stray "%" makes the path be taken as
  // it stands, so it signs like the fully escaped text.
  auto sig = [](std::string url) {
    StorageRequest r = get_request(std::move(url));
    EXPECT_TRUE(sign_request(r, "r", kExampleCredentials, kEmptyHash, kExampleTime).ok());
    return signature_of(r);
  };
  EXPECT_EQ(sig("https://b.example.com/%7Ea"), sig("https://b.example.com/~a"));
  EXPECT_EQ(sig("https://b.example.com/100%/a%20b"), sig("https://b.example.com/100%25/a%2520b"));
}

TEST(CanonicalQuery, SortsAndEncodesPairs) {
  struct Case {
    std::vector<QueryPair> pairs;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{QueryPair("uploads")}, "uploads="},
      {{QueryPair("delete", "")}, "delete="},
      {{QueryPair("b", "2"), QueryPair("a", "1"), QueryPair("a", "0")}, "a=0&a=1&b=2"},
      {{QueryPair("prefix", "a+b c/d")}, "prefix=a%2Bb%20c%2Fd"},
      {{QueryPair(""), QueryPair("x", "1")}, "=&x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_query(c.pairs), c.expected);
}

TEST(PresignQuery, KeepsOwnPairsFirstAndSignsThem) {
  auto url = presign_query("GET", "https://b.example.com/k?x=1", "r", kExampleCredentials, 60, kExampleTime);
  ASSERT_TRUE(url.ok());
  EXPECT_TRUE(url->starts_with("https://b.example.com/k?x=1&X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential="))
      << *url;
  auto pairs = url_query_pairs(*url);
  ASSERT_TRUE(pairs.has_value());
  std::vector<std::string> names;
  for (const auto& p : *pairs) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "X-Amz-Algorithm", "X-Amz-Credential", "X-Amz-Date",
                                             "X-Amz-Expires", "X-Amz-SignedHeaders", "X-Amz-Signature"}));
  EXPECT_EQ((*pairs)[5].value, "host");

  auto other = presign_query("GET", "https://b.example.com/k?x=2", "r", kExampleCredentials, 60, kExampleTime);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(pairs->back().value, url_query_pairs(*other)->back().value);
}

TEST(PresignQuery, SignsNegativeAndZeroExpiryAsGiven) {
  for (std::int64_t expiry : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{604801}}) {
    auto url = presign_query("GET", "https://b.example.com/k", "r", kExampleCredentials, expiry, kExampleTime);
    ASSERT_TRUE(url.ok());
    EXPECT_NE(url->find("X-Amz-Expires=" + std::to_string(expiry) + "&"), std::string::npos) << *url;
  }
}

}  // namespace
}  // namespace ostrel
