#pragma once
// Digests, random bytes and hexadecimal text, over OpenSSL's libcrypto.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Md5Digest = std::array<std::uint8_t, 16>;

std::span<const std::uint8_t> as_bytes(std::string_view text);

Sha256Digest sha256(std::span<const std::uint8_t> data);
inline Sha256Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
inline Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::string_view data) {
  return hmac_sha256(key, as_bytes(data));
}
Md5Digest md5(std::span<const std::uint8_t> data);
inline Md5Digest md5(std::string_view text) { return md5(as_bytes(text)); }

// Incremental SHA-256, for bodies streamed from files.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> data);
  void update(std::string_view text) { update(as_bytes(text)); }
  Sha256Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Incremental MD5 (Content-MD5 of batch deletes, ETag checks).
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(std::span<const std::uint8_t> data);
  Md5Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Cryptographically strong random bytes.
void random_bytes(std::span<std::uint8_t> out);
std::vector<std::uint8_t> random_bytes(std::size_t n);

// Two lower-case hexadecimal digits per byte, in order.
std::string hex_lower(std::span<const std::uint8_t> bytes);
template <std::size_t N>
std::string hex_lower(const std::array<std::uint8_t, N>& bytes) {
  return hex_lower(std::span<const std::uint8_t>(bytes.data(), N));
}

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace ostrel
