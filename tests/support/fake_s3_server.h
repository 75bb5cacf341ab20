#pragma once
// An in-process HTTP server on loopback standing in for an S3 service, for
// replies a real server will not give on demand (5xx, broken bodies, stalls,
// malformed XML). It records every request it receives.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/types.h"

namespace ostrel::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  httplib::Headers headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
  std::size_t header_count(const std::string& name) const;
};

class FakeS3Server {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Answers 200 with an empty body until a handler is set.
  FakeS3Server();
  ~FakeS3Server();
  FakeS3Server(const FakeS3Server&) = delete;
  FakeS3Server& operator=(const FakeS3Server&) = delete;

  void set_handler(Handler handler);
  // Every request answered with this status, content type and body.
  void reply(int status, std::string body, std::string content_type = "application/xml");

  int port() const { return port_; }
  // "http://localhost:PORT": virtual-hosted names below localhost reach it.
  std::string endpoint() const;
  BucketEntry bucket(std::string name = "bkt") const;

  std::vector<RecordedRequest> requests() const;
  RecordedRequest last_request() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex lock_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
};

inline Credentials test_credentials() { return Credentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"}; }

}  // namespace ostrel::testing
