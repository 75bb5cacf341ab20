#pragma once
// The one error of every storage call. Display texts are fixed English
// sentences that reach the user unchanged.

#include <cstdint>
#include <string>
#include <system_error>

#include "core/common/result.h"

namespace ostrel {

class StorageError {
 public:
  enum class Kind {
    InvalidEndpoint = 0,
    MissingSecret = 1,
    UnexpectedResponse = 2,
    RequestFailed = 3,
    Cancelled = 4,
    Network = 5,
    Xml = 6,
    Io = 7,
  };

  static StorageError invalid_endpoint() { return StorageError(Kind::InvalidEndpoint); }
  static StorageError missing_secret() { return StorageError(Kind::MissingSecret); }
  static StorageError unexpected_response() { return StorageError(Kind::UnexpectedResponse); }
  static StorageError request_failed(std::uint16_t status, std::string message);
  // RequestFailed for an S3 error document: the message is "code: message"
  // (either alone when the other is empty), and both stay readable apart.
  static StorageError s3_error(std::uint16_t status, std::string code, std::string message);
  static StorageError cancelled() { return StorageError(Kind::Cancelled); }
  static StorageError network(std::string text);
  static StorageError xml(std::string text);
  static StorageError io(std::string text);
  static StorageError io(const std::error_code& ec);

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  // RequestFailed: the HTTP status; 0 for every other kind.
  std::uint16_t status() const { return status_; }
  // RequestFailed: a short readable text of the reply (see reply_failure);
  // Network, Xml, Io: their own text.
  const std::string& message() const { return message_; }
  // RequestFailed from an S3 error document: its Code and Message; empty
  // otherwise.
  const std::string& s3_code() const { return s3_code_; }
  const std::string& s3_message() const { return s3_message_; }

  // The display text.
  std::string fmt() const;

  bool operator==(const StorageError&) const = default;

 private:
  explicit StorageError(Kind k) : kind_(k) {}
  StorageError(Kind k, std::uint16_t status, std::string message)
      : kind_(k), status_(status), message_(std::move(message)) {}

  Kind kind_;
  std::uint16_t status_ = 0;
  std::string message_;
  std::string s3_code_;
  std::string s3_message_;
};

template <class T>
using StorageResult = Result<T, StorageError>;

}  // namespace ostrel
