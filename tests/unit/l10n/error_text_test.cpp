/*
 * Tests error_text, which turns storage, configuration, credential-store and unsafe-path errors
 * into display text in the current language. In English it must match each error's own fmt() text,
 * except credential-store errors, which get a neutral wrapper. In Chinese the English wrapper is
 * replaced and the carried detail is kept. Network texts of known shapes also get a Chinese
 * description with the original in parentheses. Each test sets its language through a
 * LanguageGuard. sentence_body is tested at the end.
 */
#include "app/l10n/error_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/l10n/l10n.h"
#include "core/common/local_path.h"
#include "core/config/config_file.h"
#include "core/config/credential_store.h"
#include "core/storage/storage_error.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel {
namespace {

using testing::LanguageGuard;

// Built once and shared by both language tests. It holds one of each storage error factory, plus
// network texts that do and do not match the known shapes.
const std::vector<StorageError>& every_storage_error() {
  static const std::vector<StorageError> errors = {
      StorageError::invalid_endpoint(),
      StorageError::missing_secret(),
      StorageError::unexpected_response(),
      StorageError::request_failed(403, "SignatureDoesNotMatch: The request signature we calculated does not match"),
      StorageError::request_failed(404, ""),
      StorageError::cancelled(),
      StorageError::network("Could not resolve host: s3.example.invalid"),
      StorageError::network("Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused"),
      StorageError::network("Operation timed out after 30000 milliseconds with 0 bytes received"),
      StorageError::network("connection closed"),
      StorageError::xml("no root element"),
      StorageError::io("Permission denied"),
  };
  return errors;
}

TEST(ErrorText, EnglishReadsAsTheErrorsOwnDisplayText) {
  LanguageGuard english(Language::English);
  for (const StorageError& error : every_storage_error()) EXPECT_EQ(error_text(error), error.fmt());
  // Configuration errors are checked both through the json factory and with an explicit Io kind.
  EXPECT_EQ(error_text(ConfigError::json("bad value")), ConfigError::json("bad value").fmt());
  EXPECT_EQ(error_text(ConfigError{ConfigError::Kind::Io, "No space left"}),
            (ConfigError{ConfigError::Kind::Io, "No space left"}.fmt()));
  // Our wrapper names no platform's product.
  EXPECT_EQ(error_text(KeychainError{"locked"}), "Credential store error: locked");
  for (auto reason : {UnsafeLocalPath::Reason::EmptySegment, UnsafeLocalPath::Reason::DotSegment,
                      UnsafeLocalPath::Reason::ControlChar, UnsafeLocalPath::Reason::Absolute,
                      UnsafeLocalPath::Reason::LeavesBase}) {
    // The same path text is used for every reason, so only the reason changes from case to case.
    const UnsafeLocalPath refused{reason, "a/\x01../b"};
    EXPECT_EQ(error_text(refused), refused.fmt());
    // With a count of 3, the English batch summary must equal unsafe_keys_summary.
    EXPECT_EQ(unsafe_keys_text(3, refused), unsafe_keys_summary(3, refused));
  }
}

TEST(ErrorText, ChineseWrapsTheCarriedTextUnchanged) {
  LanguageGuard chinese(Language::Chinese);
  struct Case {
    StorageError error;
    std::string expected;
  };
  // Known network shapes gain a Chinese description with the original text in full-width
  // parentheses. The 403 code and the server's message are carried over unchanged.
  const Case cases[] = {
      {StorageError::missing_secret(), "缺少访问密钥（Secret Access Key）。"},
      {StorageError::invalid_endpoint(), "Endpoint URL 无效。"},
      {StorageError::request_failed(403, "SignatureDoesNotMatch: bad signature"),
       "存储请求失败（403）。SignatureDoesNotMatch: bad signature"},
      {StorageError::network("Could not resolve host: s3.example.invalid"),
       "网络错误：无法解析服务器地址（Could not resolve host: s3.example.invalid）"},
      {StorageError::network("Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused"),
       "网络错误：无法连接到服务器（Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused）"},
      {StorageError::network("Operation timed out after 30000 milliseconds"),
       "网络错误：请求超时（Operation timed out after 30000 milliseconds）"},
      // A text the client gives for something else keeps only our prefix.
      {StorageError::network("connection closed"), "网络错误：connection closed"},
      {StorageError::network("Recv failure: Failed to connect"), "网络错误：Recv failure: Failed to connect"},
      {StorageError::io("Permission denied"), "读写错误：Permission denied"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.error), c.expected);
  EXPECT_EQ(error_text(ConfigError::json("bad value")), "配置文件格式错误：bad value");
  EXPECT_EQ(error_text(KeychainError{"locked"}), "系统凭据存储错误：locked");
  // The control character is shown escaped as \x01, and the reason follows in parentheses.
  EXPECT_EQ(error_text(UnsafeLocalPath{UnsafeLocalPath::Reason::ControlChar, "a\x01"}),
            "不是安全的本地文件名：“a\\x01”（其中含有控制字符）。");
  // No kind is left with the English wrapper.
  for (const StorageError& error : every_storage_error()) {
    const std::string text = error_text(error);
    // The whole Chinese text is searched for the English text's first eight characters, so a
    // leftover English wrapper is caught anywhere, not only at the start.
    EXPECT_EQ(text.find(error.fmt().substr(0, 8)), std::string::npos) << text;
  }
}

TEST(SentenceBody, DropsTheClosingPunctuationOnly) {
  struct Case {
    const char* text;
    const char* body;
  };
  const Case cases[] = {
      {"Config JSON error: bad value.", "Config JSON error: bad value"},
      {"配置文件格式错误：值无效。", "配置文件格式错误：值无效"},
      {"Is it? ", "Is it"},
      {"v1.2 ready", "v1.2 ready"},
      {"", ""},
      {"...", ""},
  };
  // Only trailing full stops, question marks, spaces and the full-width 。 are removed. Inner dots
  // as in "v1.2" stay, and a text of only dots becomes empty.
  for (const Case& c : cases) EXPECT_EQ(sentence_body(c.text), c.body) << c.text;
}

}  // namespace
}  // namespace ostrel
