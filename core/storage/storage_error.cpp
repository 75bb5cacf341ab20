/*
 * Builds each kind of StorageError and turns it into display text: the factory functions fix the
 * kind and the status, and fmt joins a fixed sentence with the stored message.
 */
#include "core/storage/storage_error.h"

namespace ostrel {

StorageError StorageError::request_failed(std::uint16_t status, std::string message) {
  return StorageError(Kind::RequestFailed, status, std::move(message));
}
// Example: code "NoSuchKey" with message "Gone" gives "NoSuchKey: Gone"; an empty message gives
// "NoSuchKey" alone, and an empty code gives "Gone" alone. The kind is RequestFailed, so fmt shows
// the status before this text.
StorageError StorageError::s3_error(std::uint16_t status, std::string code, std::string message) {
  std::string text = code.empty() ? message : message.empty() ? code : code + ": " + message;
  StorageError error(Kind::RequestFailed, status, std::move(text));
  error.s3_code_ = std::move(code);
  error.s3_message_ = std::move(message);
  return error;
}
StorageError StorageError::network(std::string text) { return StorageError(Kind::Network, 0, std::move(text)); }
StorageError StorageError::xml(std::string text) { return StorageError(Kind::Xml, 0, std::move(text)); }
StorageError StorageError::io(std::string text) { return StorageError(Kind::Io, 0, std::move(text)); }
StorageError StorageError::io(const std::error_code& ec) { return io(ec.message()); }

std::string StorageError::fmt() const {
  switch (kind_) {
    case Kind::InvalidEndpoint:
      return "Invalid endpoint URL.";
    case Kind::MissingSecret:
      return "Missing access secret.";
    case Kind::UnexpectedResponse:
      return "Unexpected storage response.";
    case Kind::RequestFailed:
      return "Storage request failed (" + std::to_string(status_) + "). " + message_;
    case Kind::Cancelled:
      return "Transfer cancelled.";
    case Kind::Network:
      return "Network error: " + message_;
    case Kind::Xml:
      return "XML parse error: " + message_;
    case Kind::Io:
      return "I/O error: " + message_;
  }
  // Reached only by a Kind value outside the listed enumerators.
  return {};
}

}  // namespace ostrel
