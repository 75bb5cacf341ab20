#pragma once
// For tests of generated links: a link text cut into its lines, one query
// pair of a URL, and a plain GET of a URL by the curl program.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/url.h"

namespace ostrel::testing {

// The lines of `text` split at each "\n"; a text without one is one line,
// and a final "\n" gives a last empty line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

// The value of a query pair of a URL ("" for a pair without "="), none when
// it has no such pair or no readable query.
inline std::optional<std::string> query_value(const std::string& url, std::string_view name) {
  auto pairs = url_query_pairs(url);
  if (!pairs) return std::nullopt;
  for (const auto& p : *pairs)
    if (p.name == name) return p.value.value_or("");
  return std::nullopt;
}

// A plain GET by the curl program: the HTTP status it got ("000" when it
// could not connect), the body written to `body`.
inline std::string curl_get(const std::string& url, const std::filesystem::path& body) {
  // Single-quoted for the shell; a presigned URL is percent-encoded and
  // never holds a quote itself.
  EXPECT_EQ(url.find('\''), std::string::npos);
  const std::string command = "curl -s -o '" + body.string() + "' -w '%{http_code}' '" + url + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[64];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace ostrel::testing
