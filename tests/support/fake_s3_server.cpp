/*
 * Serves a loopback HTTP server whose every request, of any method and path, goes through handle.
 * The constructor binds a free port, runs the server on its own thread, and returns only once it
 * is running, so tests can send at once. handle records each request under lock_ and then answers
 * with a copy of the current handler. Tests can read the record while requests still arrive, and
 * can swap the handler between requests. The destructor stops the server and then joins its
 * thread.
 */
#include "tests/support/fake_s3_server.h"

#include <chrono>

namespace ostrel::testing {

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::size_t RecordedRequest::header_count(const std::string& name) const { return headers.count(name); }

FakeS3Server::FakeS3Server() {
  // Every method on every path goes to handle, so each request is recorded, whatever its target.
  auto route = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(".*", route);
  server_.Put(".*", route);
  server_.Post(".*", route);
  server_.Delete(".*", route);
  server_.Patch(".*", route);
  server_.Options(".*", route);
  // httplib gives up on a socket after 5 s without progress: a test process
  // starved that long on a busy machine would see a cut body or request.
  server_.set_read_timeout(std::chrono::seconds(60));
  server_.set_write_timeout(std::chrono::seconds(60));
  // The port is chosen when binding and stored before the thread starts, so endpoint() and
  // bucket() are valid once the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeS3Server::~FakeS3Server() {
  // stop makes listen_after_bind return on the server thread; without it the join below would wait
  // forever.
  server_.stop();
  thread_.join();
}

void FakeS3Server::set_handler(Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handler_ = std::move(handler);
}

void FakeS3Server::reply(int status, std::string body, std::string content_type) {
  set_handler([status, body = std::move(body), content_type = std::move(content_type)](const httplib::Request&,
                                                                                     httplib::Response& res) {
    res.status = status;
    res.set_content(body, content_type.c_str());
  });
}

std::string FakeS3Server::endpoint() const { return "http://localhost:" + std::to_string(port_); }

BucketEntry FakeS3Server::bucket(std::string name) const {
  BucketEntry entry;
  entry.bucket_name = std::move(name);
  entry.endpoint = endpoint();
  entry.region = "us-east-1";
  entry.access_key_id = test_credentials().access_key_id;
  return entry;
}

std::vector<RecordedRequest> FakeS3Server::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

RecordedRequest FakeS3Server::last_request() const {
  std::lock_guard<std::mutex> guard(lock_);
  // With nothing received yet, this gives a RecordedRequest whose fields are all empty, rather
  // than failing.
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void FakeS3Server::handle(const httplib::Request& req, httplib::Response& res) {
  Handler handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(RecordedRequest{req.method, req.target, req.headers, req.body});
    // The handler is copied under the lock and run after releasing it, so a slow handler does not
    // hold up recording, and a handler that calls set_handler does not deadlock.
    handler = handler_;
  }
  if (handler) {
    handler(req, res);
  } else {
    // With no handler set, the answer is 200 with an empty body.
    res.status = 200;
  }
}

}  // namespace ostrel::testing
