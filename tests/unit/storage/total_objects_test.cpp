// Counting a bucket page by page: every page is summed, the listing has no
// delimiter, and a server that never ends its listing is refused.

#include <gtest/gtest.h>

#include <string>

#include "core/storage/s3_client.h"
#include "tests/support/fake_s3_server.h"

namespace ostrel {
namespace {

using testing::FakeS3Server;
using testing::test_credentials;

std::string page_xml(std::vector<std::pair<std::string, std::int64_t>> objects, std::optional<std::string> next) {
  std::string xml = "<?xml version=\"1.0\"?><ListBucketResult><Name>bkt</Name><IsTruncated>";
  xml += next ? "true" : "false";
  xml += "</IsTruncated>";
  if (next) xml += "<NextContinuationToken>" + *next + "</NextContinuationToken>";
  for (auto& [key, size] : objects)
    xml += "<Contents><Key>" + key + "</Key><Size>" + std::to_string(size) + "</Size></Contents>";
  return xml + "</ListBucketResult>";
}

// Pages by continuation token: "" is the first.
void serve_pages(FakeS3Server& server, std::map<std::string, std::string> pages) {
  server.set_handler([pages](const httplib::Request& req, httplib::Response& res) {
    const std::string token = req.has_param("continuation-token") ? req.get_param_value("continuation-token") : "";
    auto it = pages.find(token);
    if (it == pages.end()) {
      res.status = 400;
      return;
    }
    res.set_content(it->second, "application/xml");
  });
}

TEST(TotalObjects, SumsEveryPageFolderMarkersIncluded) {
  FakeS3Server server;
  serve_pages(server, {{"", page_xml({{"a", 10}, {"dir/", 0}}, "t1")},
                       {"t1", page_xml({{"dir/b", 5000000000}}, "t2")},
                       {"t2", page_xml({{"dir/c", 1}}, std::nullopt)}});
  StorageClient client = StorageClient::create();
  auto totals = client.total_objects(server.bucket(), test_credentials(), "", {});
  ASSERT_TRUE(totals.ok()) << totals.error().fmt();
  EXPECT_EQ(*totals, (ObjectTotals{4, 5000000011}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_NE(r.target.find("list-type=2"), std::string::npos) << r.target;
    EXPECT_EQ(r.target.find("delimiter"), std::string::npos) << r.target;
  }
}

TEST(TotalObjects, SumsSaturateInsteadOfWrapping) {
  constexpr std::int64_t kMax = INT64_MAX;
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::int64_t>> objects;
    std::uint64_t bytes;
  } cases[] = {
      {"two of the largest size", {{"a", kMax}, {"b", kMax}}, static_cast<std::uint64_t>(kMax)},
      {"past the top on a later page", {{"a", kMax - 1}, {"b", 1}, {"c", 1}}, static_cast<std::uint64_t>(kMax)},
      {"a negative size counts as nothing", {{"a", 5}, {"b", -3}}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeS3Server server;
    // One object per page, so the sum crosses pages.
    std::map<std::string, std::string> pages;
    for (std::size_t i = 0; i < c.objects.size(); ++i) {
      const bool last = i + 1 == c.objects.size();
      pages[i == 0 ? "" : "t" + std::to_string(i)] =
          page_xml({c.objects[i]}, last ? std::nullopt : std::optional<std::string>("t" + std::to_string(i + 1)));
    }
    serve_pages(server, pages);
    StorageClient client = StorageClient::create();
    auto totals = client.total_objects(server.bucket(), test_credentials(), "", {});
    ASSERT_TRUE(totals.ok()) << totals.error().fmt();
    EXPECT_EQ(*totals, (ObjectTotals{c.objects.size(), c.bytes}));
  }
}

TEST(TotalObjects, StopsOnRequestOnARepeatedTokenAndOnAFailedPage) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> pages;
    int stop_after;  // keep_going answers false once this many pages were asked for; -1 never
    StorageError::Kind expected;
    std::size_t requests;
  } cases[] = {
      {"stopped", {{"", page_xml({{"a", 1}}, "t1")}, {"t1", page_xml({{"b", 1}}, std::nullopt)}}, 1,
       StorageError::Kind::Cancelled, 1},
      {"same token again", {{"", page_xml({{"a", 1}}, "t1")}, {"t1", page_xml({{"b", 1}}, "t1")}}, -1,
       StorageError::Kind::UnexpectedResponse, 2},
      {"failed page", {{"", page_xml({{"a", 1}}, "t9")}}, -1, StorageError::Kind::RequestFailed, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeS3Server server;
    serve_pages(server, c.pages);
    StorageClient client = StorageClient::create();
    int asked = 0;
    auto totals = client.total_objects(server.bucket(), test_credentials(), "", [&] {
      return c.stop_after < 0 || asked++ < c.stop_after;
    });
    ASSERT_FALSE(totals.ok());
    EXPECT_EQ(totals.error().kind(), c.expected) << totals.error().fmt();
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

}  // namespace
}  // namespace ostrel
