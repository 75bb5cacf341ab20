// The request each operation sends and how it judges the reply, against the
// fake server.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <set>

#include "core/common/digests.h"
#include "core/storage/listing_guard.h"
#include "core/storage/s3_client.h"
#include "tests/support/fake_s3_server.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::FakeS3Server;
using testing::ScratchDir;
using testing::test_credentials;

// An error document a service can send with status 200. The tests expect each operation that reads
// such a body to turn it into a failure that carries status 200 together with the document's Code
// and Message.
constexpr std::string_view kErrorInOk =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>InternalError</Code>"
    "<Message>We encountered an internal error.</Message></Error>";

// Each test gets a fresh fake server, a client, that server's bucket entry and test credentials.
// The server also records the requests it receives, so tests read back what an operation actually
// sent.
class OperationsTest : public ::testing::Test {
 protected:
  FakeS3Server server;
  StorageClient client = StorageClient::create();
  // The bucket is taken from `server`, so `server` must stay declared above it: members are
  // initialized in declaration order, whatever order the constructor lists them in.
  BucketEntry bucket = server.bucket();
  Credentials creds = test_credentials();
};

// --- batch delete ---------------------------------------------------------

TEST_F(OperationsTest, DeleteObjectsSendsBatchesOfAThousand) {
  std::vector<std::string> keys;
  // 2500 keys, k0 to k2499. In batches of 1000 they should go out as 1000, 1000 and 500.
  for (int i = 0; i < 2500; ++i) keys.push_back("k" + std::to_string(i));
  ASSERT_TRUE(client.delete_objects(bucket, creds, keys).ok());
  // The recorded requests are kept in the order they were sent, so index i is batch i.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::size_t counts[] = {1000, 1000, 500};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/?delete=");
    EXPECT_EQ(r.header("Content-Type"), "application/xml");
    // Each batch carries its own Content-MD5: the base64 of the raw MD5 digest of exactly that
    // request's body, not a hex string.
    EXPECT_EQ(r.header("Content-MD5"), base64_encode(md5(r.body)));
    std::size_t n = 0;
    // Counts each "<Object>" opening tag. The search restarts one past the last hit, so the same
    // tag is never counted twice.
    for (auto pos = r.body.find("<Object>"); pos != std::string::npos; pos = r.body.find("<Object>", pos + 1)) ++n;
    EXPECT_EQ(n, counts[i]);
  }
  // k1000 is the first key of the second batch. This shows the keys are cut into batches in order,
  // with no key repeated or skipped at the seam.
  EXPECT_NE(requests[1].body.find("<Key>k1000</Key>"), std::string::npos);
  // The last key is immediately followed by the closing tags, so the final batch of 500 ends the
  // document cleanly.
  EXPECT_NE(requests[2].body.find("<Key>k2499</Key></Object></Delete>"), std::string::npos);

  // An empty key list succeeds without sending anything: the request count stays at the 3 from the
  // call above.
  ASSERT_TRUE(client.delete_objects(bucket, creds, {}).ok());
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(OperationsTest, DeleteObjectsEscapesKeys) {
  // Keys are XML-escaped in element text: &, < and > become entities. Text that already looks
  // escaped ("&amp;") is escaped again, so the service receives the key as written. Quotes and
  // apostrophes pass through unchanged.
  ASSERT_TRUE(client.delete_objects(bucket, creds, {"a&b<c>.txt", "&amp;\"'"}).ok());
  EXPECT_EQ(server.last_request().body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet>"
            "<Object><Key>a&amp;b&lt;c&gt;.txt</Key></Object><Object><Key>&amp;amp;\"'</Key></Object></Delete>");
}

TEST_F(OperationsTest, DeleteObjectsReportsKeysTheServiceKept) {
  // A 200 reply can still list keys the service refused to delete. Any Error entry makes the whole
  // call a failure.
  server.reply(200,
               "<DeleteResult><Error><Key>a.txt</Key><Code>AccessDenied</Code><Message>Access Denied</Message>"
               "</Error></DeleteResult>");
  // 1500 keys make two batches, but the failure in the first reply must stop the second from being
  // sent.
  std::vector<std::string> keys(1500, "x");
  keys[0] = "a.txt";
  auto result = client.delete_objects(bucket, creds, keys);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), StorageError::Kind::RequestFailed);
  // The status is the HTTP status of the reply (200), even though the call failed.
  EXPECT_EQ(result.error().status(), 200);
  // The message joins key, code and message with ": ", giving "a.txt: AccessDenied: Access
  // Denied".
  EXPECT_NE(result.error().message().find("a.txt: AccessDenied: Access Denied"), std::string::npos)
      << result.error().message();
  EXPECT_EQ(server.requests().size(), 1u);  // the second batch is not sent
}

// A 2xx reply that cannot be read says nothing about which keys are gone: it
// is a failure, and no further batch is sent. A reply with nothing to read (a
// quiet delete has nothing to list when every key went) is a success. A
// well-formed document that is not a DeleteResult is no success either.
TEST_F(OperationsTest, DeleteObjectsJudgesTheSuccessReplyBody) {
  struct Case {
    std::string body;
    std::optional<std::string> xml_error;  // part of the error's message; none: success
    // Parse failures default to Xml. A well-formed document with the wrong root (an HTML gateway
    // page, or a bare Deleted element) is UnexpectedResponse. An error document is RequestFailed.
    StorageError::Kind kind = StorageError::Kind::Xml;
  } cases[] = {
      {"", std::nullopt},
      {" \r\n\t", std::nullopt},
      {"<DeleteResult/>", std::nullopt},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<DeleteResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"></DeleteResult>",
       std::nullopt},
      {"<DeleteResult><Deleted><Key>x</Key></Deleted></DeleteResult>", std::nullopt},
      {"<DeleteResult><Error><Key>x</Key>", "at line 1, column"},
      {"<DeleteResult>\n<Deleted><Key>x</Deleted>\n</DeleteResult>", "at line 2, column"},
      {"not xml at all", "No document element found"},
      {"<DeleteResult></DeleteResult>trailing<", "at line 1, column"},
      {"<DeleteResult><Error><Key>\xff</Key></Error></DeleteResult>",
       "invalid utf-8 sequence of 1 bytes from index 26"},
      {"<html><head><title>Gateway</title></head><body>OK</body></html>", "",
       StorageError::Kind::UnexpectedResponse},
      {"<Deleted><Key>x</Key></Deleted>", "", StorageError::Kind::UnexpectedResponse},
      {std::string(kErrorInOk), "InternalError: We encountered an internal error.",
       StorageError::Kind::RequestFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The fixed reply serves every later request, so both batches of one case get the same body.
    server.reply(200, c.body);
    // Requests accumulate across cases within this one test, so each case counts only the requests
    // it added.
    std::size_t sent_before = server.requests().size();
    std::vector<std::string> keys(1500, "x");
    auto result = client.delete_objects(bucket, creds, keys);
    std::size_t sent = server.requests().size() - sent_before;
    if (!c.xml_error) {
      EXPECT_TRUE(result.ok()) << result.error().fmt();
      // On success both batches go out: 1000 keys, then 500.
      EXPECT_EQ(sent, 2u);
      continue;
    }
    // The first reply is judged before the next batch is built, so a bad body stops the call after
    // a single request.
    EXPECT_EQ(sent, 1u);  // the second batch is not sent
    // Guards the checks below, which call error() and need a failed result.
    if (result.ok()) {
      ADD_FAILURE() << "a reply that does not parse counted as success";
      continue;
    }
    EXPECT_EQ(result.error().kind(), c.kind);
    // The two UnexpectedResponse cases give an empty expected text, and find("") always returns 0.
    // For them only the kind is really checked.
    EXPECT_NE(result.error().message().find(*c.xml_error), std::string::npos) << result.error().message();
  }
}

// --- copy, metadata, head ---------------------------------------------------

TEST_F(OperationsTest, CopyObjectSendsOnlyTheCopySource) {
  // A CopyObjectResult body so the copy itself counts as a success.
  server.reply(200, "<CopyObjectResult><ETag>\"e\"</ETag></CopyObjectResult>");
  // The final true asks for a move. The test expects it to show up only as "?move=true" on the
  // copy source.
  ASSERT_TRUE(client.copy_object(bucket, creds, "dir/a.txt", "dst.txt", true).ok());
  auto r = server.last_request();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/dst.txt");
  // The copy source is "/" plus the bucket name plus "/" plus the source key, with the key's slash
  // left unescaped.
  EXPECT_EQ(r.header("x-amz-copy-source"), "/bkt/dir/a.txt?move=true");
  // A plain copy sends neither a content type nor a metadata directive. It carries nothing that
  // would replace the object's metadata.
  EXPECT_FALSE(r.header("Content-Type").has_value());
  EXPECT_FALSE(r.header("x-amz-metadata-directive").has_value());

  ASSERT_TRUE(client.copy_object(bucket, creds, "a", "b", false).ok());
  // With the move flag false, no query is appended to the copy source.
  EXPECT_EQ(server.last_request().header("x-amz-copy-source"), "/bkt/a");
}

TEST_F(OperationsTest, ErrorDocumentInASuccessReplyIsAFailure) {
  server.reply(200, std::string(kErrorInOk));
  // Each result is paired with a name so a failure can be traced to its operation.
  std::vector<std::pair<std::string, StorageResult<void>>> results;
  results.emplace_back("copy", client.copy_object(bucket, creds, "a", "b", false));
  results.emplace_back("metadata", client.update_object_metadata(bucket, creds, "a", {}, "text/plain"));
  results.emplace_back("complete", client.complete_multipart_upload(bucket, creds, "a", "u", {{1, "\"e\""}}));
  for (const auto& [name, result] : results) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(result.ok());
    // The whole error must compare equal: kind, status 200, and the document's Code and Message.
    EXPECT_EQ(result.error(), StorageError::s3_error(200, "InternalError", "We encountered an internal error."));
  }
}

TEST_F(OperationsTest, UpdateMetadataReplacesEverything) {
  ASSERT_TRUE(
      client.update_object_metadata(bucket, creds, "doc.txt", {{"owner", "ann"}, {"empty", ""}}, "text/plain").ok());
  auto r = server.last_request();
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.header("x-amz-copy-source"), "/bkt/doc.txt");
  EXPECT_EQ(r.header("x-amz-metadata-directive"), "REPLACE");
  EXPECT_EQ(r.header("x-amz-meta-owner"), "ann");
}

TEST_F(OperationsTest, GetObjectMetadataReadsTheReplyHead) {
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    // get_object_metadata asks only for byte 0, so a 206 Partial Content reply counts as a
    // success.
    res.status = 206;
    res.set_header("Content-Type", "image/png");
    res.set_header("ETag", "\"abc\"");
    // Two spellings of the same metadata header. The expected map keeps one lower-cased "owner"
    // entry, holding the later value "second".
    res.set_header("X-Amz-Meta-Owner", "first");
    res.set_header("x-amz-meta-owner", "second");
    // A bare "x-amz-meta-" prefix yields a metadata entry whose name is empty. It is kept, not
    // dropped.
    res.set_header("x-amz-meta-", "nameless");
    res.set_content("x", "image/png");
  });
  ObjectEntry entry;
  entry.key = "pic.png";
  entry.size = 1234;
  entry.etag = "listed";
  auto head = client.get_object_metadata(bucket, creds, entry);
  ASSERT_TRUE(head.ok()) << head.error().fmt();
  EXPECT_EQ(server.last_request().header("Range"), "bytes=0-0");
  // The listed entry passed in comes back unchanged inside the head result.
  EXPECT_EQ(head->entry, entry);
  EXPECT_EQ(head->content_type, "image/png");
  // The ETag from the reply header replaces the listed one and keeps its quotes.
  EXPECT_EQ(head->etag, "\"abc\"");
  EXPECT_EQ(head->metadata, (ObjectMetadata{{"owner", "second"}, {"", "nameless"}}));

  // A plain 200 reply with no ETag header is also accepted. The ETag then falls back to the listed
  // value "listed".
  server.reply(200, "x", "text/plain");
  auto fallback = client.get_object_metadata(bucket, creds, entry);
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(fallback->etag, "listed");

  // A 416 reply is a failure that keeps its status.
  server.reply(416, "");
  auto refused = client.get_object_metadata(bucket, creds, entry);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().status(), 416);
}

TEST_F(OperationsTest, MetadataCopyCarriesTheStandardHeadersOfTheHead) {
  // Standard headers arrive in mixed case and mixed order, together with an x-amz header that is
  // not one of them.
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.status = 206;
    res.set_header("expires", "Thu, 01 Jan 2037 00:00:00 GMT");
    res.set_header("Content-Encoding", "gzip");
    res.set_header("cache-control", "max-age=60");
    res.set_header("Content-Disposition", "attachment; filename=\"r.txt\"");
    res.set_header("Content-Language", "de");
    res.set_header("x-amz-storage-class", "STANDARD");
    res.set_content("x", "text/plain");
  });
  ObjectEntry entry;
  entry.key = "r.txt.gz";
  auto head = client.get_object_metadata(bucket, creds, entry);
  ASSERT_TRUE(head.ok()) << head.error().fmt();
  // Expected in canonical spelling and alphabetical order. The comparison is on the whole list, so
  // order matters. x-amz-storage-class is not kept.
  const HeaderList expected = {{"Cache-Control", "max-age=60"},
                               {"Content-Disposition", "attachment; filename=\"r.txt\""},
                               {"Content-Encoding", "gzip"},
                               {"Content-Language", "de"},
                               {"Expires", "Thu, 01 Jan 2037 00:00:00 GMT"}};
  EXPECT_EQ(head->object_headers, expected);

  // Only the standard headers go along; anything else in the list is not
  // the caller's to send on a metadata copy.
  HeaderList sent = head->object_headers;
  // Two headers the metadata copy must not forward, appended after the five standard ones.
  sent.emplace_back("x-amz-acl", "public-read");
  sent.emplace_back("Content-Length", "5");
  server.reply(200, "<CopyObjectResult/>");
  ASSERT_TRUE(
      client.update_object_metadata_with_headers(bucket, creds, "r.txt.gz", {{"owner", "ann"}}, "text/plain", sent)
          .ok());
  auto r = server.last_request();
  for (const auto& [name, value] : expected) EXPECT_EQ(r.header(name), value) << name;
  EXPECT_EQ(r.header("x-amz-meta-owner"), "ann");
  EXPECT_EQ(r.header("x-amz-metadata-directive"), "REPLACE");
  EXPECT_FALSE(r.header("x-amz-acl").has_value());
  // Whatever Content-Length goes out belongs to the request itself, never the "5" from the
  // caller's list.
  EXPECT_NE(r.header("Content-Length"), "5");

  // A head without them sends none.
  server.reply(206, "x", "text/plain");
  auto bare = client.get_object_metadata(bucket, creds, entry);
  ASSERT_TRUE(bare.ok());
  // A head with none of the standard headers yields an empty list.
  EXPECT_TRUE(bare->object_headers.empty());
  server.reply(200, "<CopyObjectResult/>");
  ASSERT_TRUE(
      client.update_object_metadata_with_headers(bucket, creds, "r.txt.gz", {}, "text/plain", bare->object_headers)
          .ok());
  // With an empty list, none of the five standard headers appears on the copy request.
  for (const auto& [name, value] : expected) EXPECT_FALSE(server.last_request().header(name).has_value()) << name;
}

TEST_F(OperationsTest, GetObjectMetadataDoesNotReadAWholeObject) {
  // A server that ignores the range and starts sending 1 GiB.
  constexpr std::size_t kObject = std::size_t{1} << 30;
  // Records how far into the object the server got. It is atomic because the server thread writes
  // it while the test thread reads it.
  std::atomic<std::size_t> sent{0};
  server.set_handler([&](const httplib::Request&, httplib::Response& res) {
    // The server ignores the requested range and offers the full 1 GiB with a Content-Length.
    res.set_content_provider(kObject, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               std::string piece(65536, 'o');
                               // Stores the offset just past the piece being written, so `sent` is
                               // an upper bound on what left the server.
                               sent = offset + piece.size();
                               return sink.write(piece.data(), piece.size());
                             });
  });
  ObjectEntry entry;
  entry.key = "huge.bin";
  auto head = client.get_object_metadata(bucket, creds, entry);
  ASSERT_TRUE(head.ok()) << head.error().fmt();
  // The head must stop reading long before a quarter of the object (256 MiB) has been sent.
  EXPECT_LT(sent.load(), kObject / 4);
}

// --- multipart ---------------------------------------------------------------

TEST_F(OperationsTest, CreateMultipartUploadTakesTheIdVerbatim) {
  struct Case {
    std::string body;
    std::optional<std::string> id;
  } cases[] = {
      {"<InitiateMultipartUploadResult><UploadId> abc </UploadId></InitiateMultipartUploadResult>", " abc "},
      {"<R><UploadId>a&amp;b</UploadId></R>", "a&amp;b"},
      {"<R><Bucket>b</Bucket></R>", std::nullopt},
      {"<R></UploadId><UploadId>x</R>", std::nullopt},
      {"<R><UploadId>\xff</UploadId></R>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.reply(200, c.body);
    auto id = client.create_multipart_upload(bucket, creds, "big.bin", std::nullopt);
    if (c.id) {
      ASSERT_TRUE(id.ok());
      EXPECT_EQ(*id, *c.id);
    } else {
      ASSERT_FALSE(id.ok());
      // A reply with no UploadId, with a stray closing tag before it, or with an invalid byte
      // inside it gives unexpected_response, not an Xml error.
      EXPECT_EQ(id.error(), StorageError::unexpected_response());
    }
  }
  // Only the last case's request is checked, which is enough since every case sends the same one.
  auto r = server.last_request();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/big.bin?uploads");
  EXPECT_FALSE(r.header("Content-Type").has_value());
  // The POST carries an empty body with an explicit Content-Length of 0 and no content type.
  EXPECT_EQ(r.header("Content-Length"), "0");
}

TEST_F(OperationsTest, CompleteMultipartUploadSortsParts) {
  ASSERT_TRUE(
      client.complete_multipart_upload(bucket, creds, "k", "u/1", {{3, "\"c\""}, {2, "b1"}, {1, "a"}, {2, "b2"}}).ok());
  auto r = server.last_request();
  // The upload id goes into the query with its slash as is.
  EXPECT_EQ(r.target, "/k?uploadId=u/1");
  EXPECT_EQ(r.header("Content-Type"), "application/xml");
  EXPECT_EQ(r.body,
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>a</ETag></Part>"
            "<Part><PartNumber>2</PartNumber><ETag>b1</ETag></Part><Part><PartNumber>2</PartNumber><ETag>b2</ETag>"
            "</Part><Part><PartNumber>3</PartNumber><ETag>\"c\"</ETag></Part></CompleteMultipartUpload>");

  // An ETag is the service's text: it must not be able to add elements.
  ASSERT_TRUE(client.complete_multipart_upload(bucket, creds, "k", "u", {{1, "x</ETag><Part>&"}}).ok());
  // The ETag's tag-like text is escaped into entities, so the body still holds exactly one Part
  // with one ETag.
  EXPECT_EQ(server.last_request().body,
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>x&lt;/ETag&gt;&lt;Part&gt;&amp;</ETag>"
            "</Part></CompleteMultipartUpload>");

  ASSERT_TRUE(client.complete_multipart_upload(bucket, creds, "k", "u", {}).ok());
  // An empty part list still sends the root element, with nothing inside it.
  EXPECT_EQ(server.last_request().body, "<CompleteMultipartUpload></CompleteMultipartUpload>");
}

TEST_F(OperationsTest, AbortAndListMultipartUploads) {
  ASSERT_TRUE(client.abort_multipart_upload(bucket, creds, "k", "u1").ok());
  // Aborting is a DELETE on the key with the upload id as its query.
  EXPECT_EQ(server.last_request().method, "DELETE");
  EXPECT_EQ(server.last_request().target, "/k?uploadId=u1");

  server.reply(200, "<ListMultipartUploadsResult><Upload><Key>k</Key><UploadId>u</UploadId></Upload>"
                    "</ListMultipartUploadsResult>");
  struct Case {
    std::optional<std::string> key_marker, id_marker;
    std::string target;
  } cases[] = {
      {std::nullopt, std::nullopt, "/?uploads&max-uploads=1000"},
      {"k", std::nullopt, "/?uploads&max-uploads=1000&key-marker=k"},
      {"k", "", "/?uploads&max-uploads=1000&key-marker=k"},
      {"k", "u", "/?uploads&max-uploads=1000&key-marker=k&upload-id-marker=u"},
  };
  for (const auto& c : cases) {
    auto page = client.list_multipart_uploads(bucket, creds, c.key_marker, c.id_marker);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->uploads.size(), 1u);
    EXPECT_EQ(server.last_request().target, c.target);
  }
}

// --- listings ----------------------------------------------------------------

std::string page_xml(std::vector<std::string> keys, std::optional<std::string> token, bool truncated,
                     std::vector<std::string> prefixes = {}) {
  // Builds a minimal listing page. Keys, prefixes and the token are inserted without escaping, so
  // each test controls the exact text the client parses. Every object is given size 1.
  std::string xml = "<ListBucketResult><IsTruncated>" + std::string(truncated ? "true" : "false") + "</IsTruncated>";
  if (token) xml += "<NextContinuationToken>" + *token + "</NextContinuationToken>";
  for (const auto& k : keys) xml += "<Contents><Key>" + k + "</Key><Size>1</Size></Contents>";
  for (const auto& p : prefixes) xml += "<CommonPrefixes><Prefix>" + p + "</Prefix></CommonPrefixes>";
  return xml + "</ListBucketResult>";
}

TEST_F(OperationsTest, AllPagesFollowTheContinuationToken) {
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    // The first request carries no token. It gets key "a", prefix "p1/" and token "t/1=". The
    // second request ends the listing.
    if (!req.has_param("continuation-token")) {
      res.set_content(page_xml({"a"}, "t/1=", true, {"p1/"}), "application/xml");
    } else {
      res.set_content(page_xml({"b"}, std::nullopt, false, {"p2/"}), "application/xml");
    }
  });
  auto all = client.list_objects_all_pages(bucket, creds, "", std::string("/"));
  ASSERT_TRUE(all.ok()) << all.error().fmt();
  ASSERT_EQ(all->objects.size(), 2u);
  EXPECT_EQ(all->objects[1].key, "b");
  // Common prefixes from all pages are joined in page order.
  EXPECT_EQ(all->common_prefixes, (std::vector<std::string>{"p1/", "p2/"}));
  EXPECT_FALSE(all->is_truncated);
  // The merged result reports the listing as finished, with no token left over.
  EXPECT_FALSE(all->next_continuation_token.has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/?list-type=2&prefix=&delimiter=/");
  // The token is percent-encoded in the query: "=" becomes %3D while "/" stays.
  EXPECT_EQ(requests[1].target, "/?list-type=2&prefix=&delimiter=/&continuation-token=t/1%3D");

  // A recursive listing sends no delimiter. The same two-page handler serves it, so it also
  // returns 2 objects.
  auto recursive = client.list_objects_recursive(bucket, creds, "dir/");
  ASSERT_TRUE(recursive.ok());
  EXPECT_EQ(recursive->size(), 2u);
  // Index 2 is the recursive listing's first request, after the two requests above.
  EXPECT_EQ(server.requests()[2].target, "/?list-type=2&prefix=dir/");
}

TEST_F(OperationsTest, PagingStopsOnAServiceThatNeverAdvances) {
  // The first page is requested without a token. An empty string stands for that here.
  auto token_of = [](const httplib::Request& req) {
    return req.has_param("continuation-token") ? req.get_param_value("continuation-token") : std::string();
  };
  struct Case {
    std::string name;
    std::function<std::string(const std::string& token)> page;  // by the token sent; "" for the first page
    bool ok;
    std::size_t requests;  // of one listing
  } cases[] = {
      {"truncated without a token ends the listing", [](auto&) { return page_xml({"a"}, std::nullopt, true); }, true,
       1},
      {"empty token", [](auto&) { return page_xml({"a"}, "", true); }, false, 1},
      {"the same token again", [](auto&) { return page_xml({"a"}, "same", true); }, false, 2},
      {"tokens that come round again (A, B, A)",
       [](const std::string& t) { return page_xml({"k" + t}, t == "A" ? "B" : "A", true); }, false, 3},
      {"a new token on every page that brings nothing",
       [](const std::string& t) { return page_xml(t.empty() ? std::vector<std::string>{"a"} : std::vector<std::string>{}, t + "+", true); },
       false, 1 + ListingGuard::kEmptyPagesFollowed + 1},
      {"an empty page now and then is followed",
       [](const std::string& t) {
         // A single empty page between two pages with keys is followed normally: 3 requests and a
         // success.
         if (t.empty()) return page_xml({"a"}, "t1", true);
         if (t == "t1") return page_xml({}, "t2", true);
         return page_xml({"b"}, std::nullopt, false);
       },
       true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler holds `c` by reference. That is only valid inside this iteration, and the
    // handler is replaced at the start of the next one.
    server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
      res.set_content(c.page(token_of(req)), "application/xml");
    });
    // All three whole-prefix operations must succeed or fail alike and send the same number of
    // requests, so they share one paging guard.
    std::size_t before = server.requests().size();
    auto all = client.list_objects_all_pages(bucket, creds, "", std::nullopt);
    EXPECT_EQ(all.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(all.error(), StorageError::unexpected_response());
    }
    EXPECT_EQ(server.requests().size() - before, c.requests);
    before = server.requests().size();
    EXPECT_EQ(client.list_objects_recursive(bucket, creds, "").ok(), c.ok);
    EXPECT_EQ(server.requests().size() - before, c.requests);
    before = server.requests().size();
    EXPECT_EQ(client.total_objects(bucket, creds, "", {}).ok(), c.ok);
    EXPECT_EQ(server.requests().size() - before, c.requests);
  }
}

TEST_F(OperationsTest, WholePrefixListingsStopBetweenPagesOnTheCancelFlag) {
  // An honest listing that never ends: a key and a new token on every page.
  std::atomic<bool> cancel{false};
  std::atomic<int> pages{0};
  server.set_handler([&](const httplib::Request&, httplib::Response& res) {
    const int n = ++pages;
    // The flag is set while the third page is being served. The client must notice it after that
    // page and never ask for a fourth, so exactly 3 pages are served.
    if (n == 3) cancel = true;  // while the third page is on its way
    res.set_content(page_xml({"k" + std::to_string(n)}, "t" + std::to_string(n), true), "application/xml");
  });
  auto all = client.list_objects_all_pages(bucket, creds, "", std::string("/"), &cancel);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error(), StorageError::cancelled());
  EXPECT_EQ(pages.load(), 3);

  // Both counters are reset so the recursive listing is measured the same way.
  pages = 0;
  cancel = false;
  auto recursive = client.list_objects_recursive(bucket, creds, "", &cancel);
  ASSERT_FALSE(recursive.ok());
  EXPECT_EQ(recursive.error(), StorageError::cancelled());
  EXPECT_EQ(pages.load(), 3);
}

TEST_F(OperationsTest, MalformedListingIsAnXmlError) {
  // The Contents element is never closed, so the page does not parse and the failure is of kind
  // Xml.
  server.reply(200, "<ListBucketResult><Contents></ListBucketResult>");
  auto page = client.list_objects_page(bucket, creds, "", std::nullopt, std::nullopt);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().kind(), StorageError::Kind::Xml);
}

// --- whole-object transfers --------------------------------------------------

std::vector<std::string> leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    // Only names carrying the temporary-download marker count. The target file and any folders are
    // not leftovers.
    if (name.find(".ostreldownload-") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST_F(OperationsTest, DownloadReplacesTheTargetWhenComplete) {
  ScratchDir dir;
  std::string content(600 * 1024, '\0');
  // Fills 600 KiB with varying byte values, zeros included, so a dropped or shifted byte would
  // change the content.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  server.reply(200, content, "application/octet-stream");
  auto target = dir.write_file("file.bin", "old content");
  std::vector<std::uint64_t> reports;
  auto result = client.download_object(
      bucket, creds, "file.bin", target, [&](std::uint64_t n) { reports.push_back(n); }, nullptr);
  ASSERT_TRUE(result.ok()) << result.error().fmt();
  EXPECT_TRUE(ScratchDir::read_file(target) == content);
  // Reports are running byte totals. For 614400 bytes they come at least 262144 apart, at or after
  // 262144 and 524288, and the last one is the full size: three reports.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_GE(reports[0], 262144u);
  EXPECT_GE(reports[1], reports[0] + 262144u);
  EXPECT_EQ(reports[2], content.size());
  EXPECT_TRUE(leftovers(dir.path()).empty());

  // Parent folders that do not exist yet are created for a download that succeeds.
  auto nested = dir.path() / "a" / "b" / "new.bin";
  ASSERT_TRUE(client.download_object(bucket, creds, "x", nested, nullptr, nullptr).ok());
  EXPECT_EQ(std::filesystem::file_size(nested), content.size());
}

TEST_F(OperationsTest, FailedDownloadLeavesTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  auto target = dir.write_file("file.bin", "old content");
  struct Case {
    std::string name;
    FakeS3Server::Handler handler;
    StorageError::Kind kind;
  } cases[] = {
      {"body cut short",
       [](const httplib::Request&, httplib::Response& res) {
         // The reply announces 1 MiB, sends 300000 bytes, then fails. The connection ends with the
         // body cut short, which must be a Network error.
         res.set_content_provider(1 << 20, "application/octet-stream",
                                  [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;
                                    std::string part(300000, 'p');
                                    return sink.write(part.data(), part.size());
                                  });
       },
       StorageError::Kind::Network},
      {"not found", [](const httplib::Request&, httplib::Response& res) { res.status = 404; },
       StorageError::Kind::RequestFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_handler(c.handler);
    auto result = client.download_object(bucket, creds, "file.bin", target, nullptr, nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(ScratchDir::read_file(target), "old content");
    EXPECT_TRUE(leftovers(dir.path()).empty());
  }

  // A refused download creates no folder.
  auto result = client.download_object(bucket, creds, "k", dir.path() / "never" / "f", nullptr, nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "never"));

  server.reply(200, "data", "application/octet-stream");
  // The flag is set before the call, so the download is cancelled before any byte reaches the
  // target.
  std::atomic<bool> cancel{true};
  auto cancelled = client.download_object(bucket, creds, "k", target, nullptr, &cancel);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), StorageError::cancelled());
  EXPECT_EQ(ScratchDir::read_file(target), "old content");
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

// The body goes from the receive buffer straight into the file: a local
// write that fails, or a cancel flag set while the body arrives, ends the
// transfer there, with the old file kept and no temporary file left.
TEST_F(OperationsTest, DownloadStoppedWhileWritingKeepsTheOldFile) {
  // 4 MiB is large enough that both stops below happen well before the body ends.
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  ScratchDir dir;
  auto target = dir.write_file("file.bin", "old content");
  server.reply(200, std::string(kSize, 'd'), "application/octet-stream");
  struct Case {
    std::string name;
    rlim_t file_size_limit;
    bool cancel_on_progress;
    StorageError::Kind kind;
  } cases[] = {
      {"local write fails", 1024 * 1024, false, StorageError::Kind::Io},
      {"cancelled mid-body", RLIM_INFINITY, true, StorageError::Kind::Cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> cancel{false};
    std::vector<std::uint64_t> reports;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit lowered = before;
    // The soft limit is never raised above the hard limit, since setrlimit rejects a soft limit
    // above the hard one.
    lowered.rlim_cur = std::min(c.file_size_limit, before.rlim_max);
    // Past the limit a write fails with EFBIG instead of a signal.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    auto result = client.download_object(
        bucket, creds, "file.bin", target,
        [&](std::uint64_t n) {
          reports.push_back(n);
          if (c.cancel_on_progress) cancel = true;
        },
        &cancel);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), c.kind) << result.error().fmt();
    ASSERT_FALSE(reports.empty());
    // At least one progress report arrived, and the last one is below 4 MiB, so the transfer was
    // stopped mid-body.
    EXPECT_LT(reports.back(), kSize);
    EXPECT_EQ(ScratchDir::read_file(target), "old content");
    EXPECT_TRUE(leftovers(dir.path()).empty());
  }
}

// "." + name + ".ostreldownload-" + 32 digits adds 49 bytes: a name of more
// than 206 bytes needs a shorter temporary name, cut on a character.
TEST(DownloadTempName, FitsTheLimitAndCutsOnlyBetweenCharacters) {
  // 32 hex digits, the length the marker needs. The marker plus the leading dot makes 49 bytes.
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const std::string marker = ".ostreldownload-" + hex;
  const std::string zhong = "\xE4\xB8\xAD";  // one three-byte character
  const std::string wen = "\xE6\x96\x87";
  const struct {
    std::string name;
    std::size_t name_max;
    std::string expected;
  } cases[] = {
      {"report.pdf", 255, ".report.pdf" + marker},
      {std::string(206, 'a'), 255, "." + std::string(206, 'a') + marker},
      {std::string(207, 'a'), 255, "." + std::string(206, 'a') + marker},
      {std::string(255, 'a'), 255, "." + std::string(206, 'a') + marker},
      {std::string(200, 'a') + zhong + wen + "x", 255, "." + std::string(200, 'a') + zhong + wen + marker},
      {std::string(201, 'a') + zhong + wen, 255, "." + std::string(201, 'a') + zhong + marker},
      {std::string(202, 'a') + zhong + wen, 255, "." + std::string(202, 'a') + zhong + marker},
      {std::string(203, 'a') + zhong + wen, 255, "." + std::string(203, 'a') + zhong + marker},
      {zhong + zhong, 53, "." + zhong + marker},
      {"name", 143, ".name" + marker},  // eCryptfs-sized limit, still fits
      {"name", 40, "." + marker},  // nothing of the name fits: as short as it gets
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(download_temp_name(c.name, hex, c.name_max), c.expected);
    // Every name the builder produces must be recognised by the matcher.
    EXPECT_TRUE(is_download_temp_name(c.expected));
  }
}

TEST(DownloadTempName, OnlyOurExactPatternIsOurs) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  // Accepted: a leading dot, any name (even an empty one), the marker, and exactly 32 lowercase
  // hex digits at the very end.
  for (const std::string& name : {".a.txt.ostreldownload-" + hex, "..ostreldownload-" + hex,
                                  ".x.ostreldownload-" + std::string(32, 'f')})
    EXPECT_TRUE(is_download_temp_name(name)) << name;
  // Rejected: no leading dot, 31 or 33 digits, uppercase digits, a suffix, an underscore or a
  // different marker, no digits at all, and a plain file name.
  for (const std::string& name :
       {"a.txt.ostreldownload-" + hex, ".a.txt.ostreldownload-" + hex.substr(1),
        ".a.txt.ostreldownload-" + hex + "0", std::string(".a.txt.ostreldownload-0123456789ABCDEF0123456789abcdef"),
        ".a.txt.ostreldownload-" + hex + ".part", ".a.txt.ostreldownload_" + hex, ".a.txt.download-" + hex,
        std::string(".a.txt.ostreldownload-"), std::string(".ostreldownload-") + hex.substr(1), std::string("a.txt")})
    EXPECT_FALSE(is_download_temp_name(name)) << name;
}

// A name the file system takes downloads under it, though the temporary name
// built from it would not fit.
TEST_F(OperationsTest, NamesUpToTheFileSystemLimitDownload) {
  ScratchDir dir;
  std::string chinese;
  // 76 three-byte characters plus ".t" make 230 bytes. All three names exceed the 206 bytes a full
  // temporary name leaves room for.
  for (int i = 0; i < 76; ++i) chinese += "\xE4\xB8\xAD";
  for (const std::string& name : {chinese + ".t", std::string(255, 'n'), std::string(207, 'n')}) {
    SCOPED_TRACE(name.size());
    server.reply(200, "body of " + std::to_string(name.size()), "application/octet-stream");
    auto target = dir.path() / name;
    auto result = client.download_object(bucket, creds, "k", target, nullptr, nullptr);
    ASSERT_TRUE(result.ok()) << result.error().fmt();
    // Each body names its own length, so a stale temporary file or a wrong target would show up as
    // a mismatch.
    EXPECT_EQ(ScratchDir::read_file(target), "body of " + std::to_string(name.size()));
    EXPECT_TRUE(leftovers(dir.path()).empty());
  }
}

// What processes killed during a download left: only our exact names, only
// regular files, only a day old, only in that folder.
TEST(StaleDownloadFiles, OnlyOurOldFilesAreRemoved) {
  using namespace std::chrono_literals;
  ScratchDir dir;
  const std::filesystem::path folder = dir.path() / "dl";
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const std::string old_full = ".photo.jpg.ostreldownload-" + hex;
  // A shortened name, built from 230 characters, must still be recognised as stale.
  const std::string old_cut = download_temp_name(std::string(230, 'c'), hex, 255);
  const std::string young = ".movie.mp4.ostreldownload-" + std::string(32, 'a');
  // These entries are aged but must stay: a trailing suffix, uppercase digits, and a file the user
  // owns.
  const std::string look_alike = ".photo.jpg.ostreldownload-" + hex + ".keep";
  const std::string upper = ".photo.jpg.ostreldownload-0123456789ABCDEF0123456789ABCDEF";
  const std::string user_file = "photo.jpg";
  // A symlink and a folder with matching names. Only regular files are removed, and the link's
  // target outside the folder is untouched.
  const std::string link = ".l.ostreldownload-" + std::string(32, 'b');
  const std::string sub_folder = ".d.ostreldownload-" + std::string(32, 'c');
  std::filesystem::create_directories(folder / "nested");
  for (const std::string& name : {old_full, old_cut, young, look_alike, upper, user_file})
    dir.write_file("dl/" + name, name);
  dir.write_file("outside.txt", "outside");
  std::filesystem::create_symlink(dir.path() / "outside.txt", folder / link);
  std::filesystem::create_directory(folder / sub_folder);
  // A matching old file in a subfolder, to show the cleanup does not descend into folders.
  dir.write_file("dl/nested/" + old_full, "nested");
  for (const std::string& name : {old_full, old_cut, look_alike, upper, user_file, link, sub_folder})
    ASSERT_TRUE(testing::age_entry(folder / name, 48h)) << name;
  ASSERT_TRUE(testing::age_entry(dir.path() / "outside.txt", 48h));
  ASSERT_TRUE(testing::age_entry(folder / "nested" / old_full, 48h));
  // Matches the pattern but is only an hour old, so it stays.
  ASSERT_TRUE(testing::age_entry(folder / young, 1h));

  remove_stale_download_files(folder);
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.insert(e.path().filename().string());
  // Only the two old regular files with exact names are removed.
  EXPECT_EQ(left, (std::set<std::string>{young, look_alike, upper, user_file, link, sub_folder, "nested"}));
  EXPECT_EQ(ScratchDir::read_file(dir.path() / "outside.txt"), "outside");
  EXPECT_EQ(ScratchDir::read_file(folder / "nested" / old_full), "nested");
}

TEST_F(OperationsTest, PutObjectFileStreamsTheFileWithItsHash) {
  ScratchDir dir;
  std::string content(400000, 'r');
  auto path = dir.write_file("report.pdf", content);
  std::vector<std::uint64_t> reports;
  auto key = client.put_object_file(
      bucket, creds, std::nullopt, path, [&](std::uint64_t n) { reports.push_back(n); }, nullptr);
  ASSERT_TRUE(key.ok()) << key.error().fmt();
  EXPECT_EQ(*key, "report.pdf");
  auto r = server.last_request();
  EXPECT_EQ(r.target, "/report.pdf");
  EXPECT_EQ(r.header("Content-Length"), "400000");
  // The content type comes from the file's .pdf extension.
  EXPECT_EQ(r.header("Content-Type"), "application/pdf");
  // The payload hash is the lowercase hex SHA-256 of the whole file, so the file is read for its
  // hash before the body is sent.
  EXPECT_EQ(r.header("x-amz-content-sha256"), hex_lower(sha256(content)));
  EXPECT_TRUE(r.body == content);
  ASSERT_FALSE(reports.empty());
  // The last progress report equals the file size.
  EXPECT_EQ(reports.back(), content.size());

  auto empty = dir.write_file("empty.txt", "");
  // An explicit key is used as given. An empty file sends Content-Length 0 with the SHA-256 of
  // empty input.
  ASSERT_TRUE(client.put_object_file(bucket, creds, std::string("dir/e.txt"), empty, nullptr, nullptr).ok());
  r = server.last_request();
  EXPECT_EQ(r.target, "/dir/e.txt");
  EXPECT_EQ(r.header("Content-Length"), "0");
  EXPECT_EQ(r.header("x-amz-content-sha256"), hex_lower(sha256(std::string_view())));

  std::atomic<bool> cancel{true};
  std::size_t before = server.requests().size();
  auto cancelled = client.put_object_file(bucket, creds, std::nullopt, path, nullptr, &cancel);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), StorageError::cancelled());
  // Cancelled before the start, so no request reaches the server.
  EXPECT_EQ(server.requests().size(), before);

  auto missing = client.put_object_file(bucket, creds, std::nullopt, dir.path() / "none", nullptr, nullptr);
  ASSERT_FALSE(missing.ok());
  // A missing local file fails as Io.
  EXPECT_EQ(missing.error().kind(), StorageError::Kind::Io);
}

TEST_F(OperationsTest, FolderMarkersAndDeletes) {
  // The folder name is appended to the parent prefix with a trailing slash, giving the key
  // "docs/new/". It is written as an empty object of type application/x-directory.
  ASSERT_TRUE(client.create_folder(bucket, creds, "new", "docs/").ok());
  auto r = server.last_request();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/docs/new/");
  EXPECT_EQ(r.header("Content-Type"), "application/x-directory");
  EXPECT_EQ(r.header("Content-Length"), "0");

  ASSERT_TRUE(client.delete_object(bucket, creds, "docs/new/").ok());
  EXPECT_EQ(server.last_request().method, "DELETE");
  // A DELETE carries no Content-Length header at all.
  EXPECT_FALSE(server.last_request().header("Content-Length").has_value());

  BucketEntry hostless = bucket;
  // An endpoint without a scheme is refused as invalid_endpoint.
  hostless.endpoint = "no-scheme-host";
  auto refused = client.delete_object(hostless, creds, "k");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), StorageError::invalid_endpoint());
}

}  // namespace
}  // namespace ostrel
