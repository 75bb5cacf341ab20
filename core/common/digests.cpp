/*
 * Wraps libcrypto digests, HMAC and random bytes behind fixed-size arrays, and adds hex and Base64
 * encoders. The one-shot functions and the incremental Sha256 and Md5 classes share new_digest and
 * finish_digest, so each path creates, feeds and finishes an EVP context the same way. A failed
 * libcrypto call aborts the process rather than returning an error. Each class owns one context
 * from construction to destruction; callers call update any number of times, then finish.
 */
#include "core/common/digests.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>

namespace ostrel {

namespace {

// A digest context that fails loudly: a libcrypto that cannot hash is not a
// state the program can go on from.
EVP_MD_CTX* new_digest(const EVP_MD* md) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) std::abort();
  return ctx;
}

template <std::size_t N>
std::array<std::uint8_t, N> finish_digest(EVP_MD_CTX* ctx) {
  std::array<std::uint8_t, N> out{};
  unsigned int len = 0;
  // N must match the algorithm's digest size: the reported length is compared with N, and any
  // difference aborts.
  if (EVP_DigestFinal_ex(ctx, out.data(), &len) != 1 || len != N) std::abort();
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> one_shot(const EVP_MD* md, std::span<const std::uint8_t> data) {
  // One context per call, freed before returning.
  EVP_MD_CTX* ctx = new_digest(md);
  if (EVP_DigestUpdate(ctx, data.data(), data.size()) != 1) std::abort();
  auto out = finish_digest<N>(ctx);
  EVP_MD_CTX_free(ctx);
  return out;
}

}  // namespace

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Sha256Digest sha256(std::span<const std::uint8_t> data) { return one_shot<32>(EVP_sha256(), data); }

Md5Digest md5(std::span<const std::uint8_t> data) { return one_shot<16>(EVP_md5(), data); }

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Sha256Digest out{};
  unsigned int len = 0;
  // An empty span may carry a null data pointer. Pointing at a static byte gives HMAC a real
  // address while the key length passed stays 0.
  static const std::uint8_t empty = 0;
  const std::uint8_t* k = key.empty() ? &empty : key.data();
  if (HMAC(EVP_sha256(), k, static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len) == nullptr ||
      len != out.size()) {
    std::abort();
  }
  return out;
}

// Keeps the libcrypto context type out of the header; the destructor frees the context.
struct Sha256::Impl {
  EVP_MD_CTX* ctx;
};

Sha256::Sha256() : impl_(new Impl{new_digest(EVP_sha256())}) {}
Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }
void Sha256::update(std::span<const std::uint8_t> data) {
  if (EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) != 1) std::abort();
}
// Reads the digest from the constructor's context; this code does not reset it afterwards.
Sha256Digest Sha256::finish() { return finish_digest<32>(impl_->ctx); }

struct Md5::Impl {
  EVP_MD_CTX* ctx;
};

Md5::Md5() : impl_(new Impl{new_digest(EVP_md5())}) {}
Md5::~Md5() { EVP_MD_CTX_free(impl_->ctx); }
void Md5::update(std::span<const std::uint8_t> data) {
  if (EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) != 1) std::abort();
}
Md5Digest Md5::finish() { return finish_digest<16>(impl_->ctx); }

void random_bytes(std::span<std::uint8_t> out) {
  // An empty request returns before libcrypto is called.
  if (out.empty()) return;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  random_bytes(std::span<std::uint8_t>(out));
  return out;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // High nibble first, so byte 0xAB gives "ab".
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every three bytes, rounded up: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes are packed into 24 bits, then read out as four 6-bit indices from the top.
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // Leftover bytes are padded with "=": a single byte 0x4D becomes "TQ==".
  if (rest == 1) {
    std::uint32_t v = bytes[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace ostrel
