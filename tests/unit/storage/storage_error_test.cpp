#include "core/storage/storage_error.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(StorageError, DisplayTexts) {
  struct Case {
    StorageError error;
    const char* text;
  } cases[] = {
      {StorageError::invalid_endpoint(), "Invalid endpoint URL."},
      {StorageError::missing_secret(), "Missing access secret."},
      {StorageError::unexpected_response(), "Unexpected storage response."},
      {StorageError::request_failed(404, ""), "Storage request failed (404). "},
      {StorageError::request_failed(403, "<Error/>"), "Storage request failed (403). <Error/>"},
      {StorageError::cancelled(), "Transfer cancelled."},
      {StorageError::network("timed out"), "Network error: timed out"},
      {StorageError::xml("bad tag"), "XML parse error: bad tag"},
      {StorageError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
       "I/O error: No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.fmt(), c.text);
  EXPECT_EQ(StorageError::request_failed(500, "x").status(), 500);
  EXPECT_TRUE(StorageError::cancelled().is(StorageError::Kind::Cancelled));
}

}  // namespace
}  // namespace ostrel
