/*
 * Splits, rebuilds and percent-encodes URLs for storage requests. split_url cuts a URL into a path
 * plus optional scheme, authority, query and fragment views, and join_url_parts puts such parts
 * back together; the host, port, query-pair and path-segment helpers all work through that pair.
 * Encoding uses constexpr byte sets, each made of the unreserved characters plus extras. A set is
 * applied either always, escaping every byte outside it, or keeping escapes already present.
 * build_object_url and the named URL builders compose bucket-host URLs from a BucketEntry endpoint
 * and then normalize them.
 */
#include "core/storage/url.h"

#include <array>

#include "core/common/text.h"

namespace ostrel {

namespace {

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
constexpr bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// A byte set: unreserved characters plus the listed extra ones.
class ByteSet {
 public:
  // Runs at compile time for each constant below; bytes are indexed as unsigned char, so values
  // from 128 up land in 128..255 rather than at negative indices.
  constexpr explicit ByteSet(std::string_view extra) : bits_{} {
    for (int c = 0; c < 256; ++c) {
      if (is_unreserved(static_cast<char>(c))) bits_[c] = true;
    }
    for (char c : extra) bits_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool has(char c) const { return bits_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> bits_;
};

constexpr ByteSet kAuthoritySet("!$&'()*+,;=:%[]@");
constexpr ByteSet kPathSet("!$&'()*+,;=:@/");
constexpr ByteSet kQuerySet("!$&'()*+,;=:@/?");
// "+" is escaped in query pairs although RFC 3986 allows it: S3 services read
// a raw "+" in a query as a space, while the signature covers "%2B".
constexpr ByteSet kPairSet("!$'()*,/:;?@");
constexpr ByteSet kSegmentSet("!$&'()*+,;=:@");
// Unreserved characters only: every other byte, "/" included, is escaped.
constexpr ByteSet kStrictSet("");

void append_escape(std::string& out, unsigned char b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[b >> 4];
  out += digits[b & 0x0F];
}

// Bytes outside the set become escapes; every "%" is escaped.
std::string encode_always(std::string_view text, const ByteSet& set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The "%" test matters only for a set that contains "%": it keeps a literal "%" from passing
    // through unescaped and being read later as the start of an escape.
    if (c != '%' && set.has(c)) {
      out += c;
    } else {
      append_escape(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

// True when text[i] is "%" followed by two hexadecimal digits.
bool valid_escape_at(std::string_view text, std::size_t i) {
  // i + 2 < size requires both digits to exist, so "%4" at the end of the text is not a valid
  // escape.
  return i + 2 < text.size() && text[i] == '%' && is_hex(text[i + 1]) && is_hex(text[i + 2]);
}

// Bytes outside the set become escapes; a valid escape is kept as it is, any
// other "%" becomes "%25".
std::string encode_keeping_escapes(std::string_view text, const ByteSet& set) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Keeping a valid escape lets already-encoded text pass through unchanged: "a%20b" stays
      // "a%20b", while "100%" becomes "100%25".
      if (valid_escape_at(text, i)) {
        out.append(text.substr(i, 3));
        i += 2;
      } else {
        out += "%25";
      }
    } else if (set.has(c)) {
      out += c;
    } else {
      append_escape(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}


std::string write_pairs(const std::vector<QueryPair>& pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += '&';
    out += encode_query_component(pairs[i].name);
    // A pair without a value is written as its name alone, while an empty value keeps the "=", as
    // in "uploads" versus "delete=".
    if (pairs[i].value) {
      out += '=';
      out += encode_query_component(*pairs[i].value);
    }
  }
  return out;
}

}  // namespace

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  std::string_view rest = url;

  std::size_t colon = url.find(':');
  // A scheme is taken only when the text before the first colon starts with a letter and holds
  // only letters, digits, "+", "-" and "."; otherwise the whole URL is left for the authority and
  // path steps.
  if (colon != std::string_view::npos && colon > 0 && is_alpha(url[0])) {
    bool scheme_chars = true;
    for (std::size_t i = 0; i < colon; ++i) {
      char c = url[i];
      if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
        scheme_chars = false;
        break;
      }
    }
    if (scheme_chars) {
      parts.scheme = url.substr(0, colon);
      rest = url.substr(colon + 1);
    }
  }

  if (rest.starts_with("//")) {
    std::string_view after = rest.substr(2);
    // The authority ends at the first "/", "?" or "#". When none of these follows it, the
    // authority runs to the end, the path is empty, and no query or fragment is set.
    std::size_t end = after.find_first_of("/?#");
    parts.authority = after.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : after.substr(end);
  }

  // The fragment is cut off before the query is searched, so a "?" after "#" stays in the
  // fragment.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }

  std::size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    parts.query = rest.substr(q + 1);
    parts.path = rest.substr(0, q);
  } else {
    parts.path = rest;
  }
  return parts;
}

std::string join_url_parts(std::optional<std::string_view> scheme, std::optional<std::string_view> authority,
                           std::string_view path, std::optional<std::string_view> query,
                           std::optional<std::string_view> fragment) {
  std::string out;
  // An absent part adds neither its text nor its separator, whereas a present but empty query
  // still writes a lone "?".
  if (scheme) {
    out += *scheme;
    out += ':';
  }
  if (authority) {
    out += "//";
    out += *authority;
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::optional<std::string> normalize_endpoint_url(std::string_view url) {
  if (url.empty()) return std::nullopt;
  UrlParts p = split_url(url);
  // Any authority byte outside the unreserved characters and the authority extras, such as a
  // space, rejects the whole URL.
  if (p.authority) {
    for (char c : *p.authority) {
      if (!kAuthoritySet.has(c)) return std::nullopt;
    }
  }
  std::string path = encode_keeping_escapes(p.path, kPathSet);
  std::optional<std::string> query, fragment;
  if (p.query) query = normalize_query_text(*p.query);
  if (p.fragment) fragment = normalize_query_text(*p.fragment);
  return join_url_parts(p.scheme, p.authority, path, query ? std::optional<std::string_view>(*query) : std::nullopt,
                        fragment ? std::optional<std::string_view>(*fragment) : std::nullopt);
}

HostAndPort url_host_and_port(std::string_view url) {
  HostAndPort hp;
  UrlParts p = split_url(url);
  if (!p.authority) return hp;
  std::string_view a = *p.authority;
  // User information is dropped up to the last "@", so "user@host:9000" gives host "host" and port
  // "9000".
  std::size_t at = a.rfind('@');
  if (at != std::string_view::npos) a = a.substr(at + 1);
  // A bracketed host is returned without its brackets. A missing "]" yields neither host nor port,
  // and the port is read only from a ":" right after the "]".
  if (a.starts_with('[')) {
    std::size_t close = a.find(']', 1);
    if (close == std::string_view::npos) return hp;
    std::string_view host = a.substr(1, close - 1);
    if (!host.empty()) hp.host = host;
    if (close + 1 < a.size() && a[close + 1] == ':') hp.port = a.substr(close + 2);
    return hp;
  }
  // Outside brackets the last colon splits host from port: ":80" gives a port with no host, and
  // "h:" gives host "h" with an empty port.
  std::size_t colon = a.rfind(':');
  if (colon == std::string_view::npos) {
    if (!a.empty()) hp.host = a;
    return hp;
  }
  if (colon > 0) hp.host = a.substr(0, colon);
  hp.port = a.substr(colon + 1);
  return hp;
}

std::optional<std::string_view> url_host(std::string_view url) { return url_host_and_port(url).host; }

std::optional<std::uint16_t> url_port(std::string_view url) {
  HostAndPort hp = url_host_and_port(url);
  if (!hp.port || hp.port->empty()) return std::nullopt;
  std::string_view digits = *hp.port;
  // A leading "+" is dropped before the digits are read, so "+8080" gives 8080; a port that is
  // empty or only "+" gives nothing.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string> url_host_header(std::string_view url) {
  auto host = url_host(url);
  if (!host) return std::nullopt;
  std::string out;
  // url_host_and_port strips the brackets, so a colon left in the host marks an IPv6 address that
  // needs them back.
  if (host->find(':') != std::string_view::npos) {
    out = "[" + std::string(*host) + "]";
  } else {
    out = std::string(*host);
  }
  auto port = url_port(url);
  if (port) {
    std::string scheme = ascii_lower(split_url(url).scheme.value_or(""));
    bool is_default = (scheme == "http" && *port == 80) || (scheme == "https" && *port == 443);
    if (!is_default) out += ":" + std::to_string(*port);
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // A "%" not followed by two hex digits, or a decoded result that is not valid UTF-8, fails
      // the whole text; "+" is not turned into a space.
      if (!valid_escape_at(text, i)) return std::nullopt;
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<std::vector<QueryPair>> url_query_pairs(std::string_view url) {
  UrlParts p = split_url(url);
  if (!p.query) return std::nullopt;
  std::vector<QueryPair> pairs;
  std::string_view q = *p.query;
  // No "?" gives nullopt while a bare "?" gives an empty list, so callers can tell the two apart.
  if (q.empty()) return pairs;
  auto decode_or_raw = [](std::string_view s) { return percent_decode(s).value_or(std::string(s)); };
  std::size_t start = 0;
  while (true) {
    std::size_t amp = q.find('&', start);
    std::string_view item = q.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    std::size_t eq = item.find('=');
    // An item without "=" becomes a name-only pair, and the empty item between "&&" becomes a pair
    // with an empty name.
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode_or_raw(item));
    } else {
      pairs.emplace_back(decode_or_raw(item.substr(0, eq)), decode_or_raw(item.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::string set_url_query_pairs(std::string_view url, const std::vector<QueryPair>& pairs) {
  UrlParts p = split_url(url);
  // The URL's existing query is replaced, not merged. The query is always written, so an empty
  // list leaves a trailing "?".
  std::string query = write_pairs(pairs);
  return join_url_parts(p.scheme, p.authority, p.path, std::string_view(query), p.fragment);
}

std::string append_url_query_pairs(std::string_view url, const std::vector<QueryPair>& pairs) {
  // Existing pairs are decoded and then re-encoded together with the new ones, so their spelling
  // may change: a raw "+" in "?a=b+c" comes back as "b%2Bc".
  std::vector<QueryPair> all = url_query_pairs(url).value_or(std::vector<QueryPair>{});
  all.insert(all.end(), pairs.begin(), pairs.end());
  return set_url_query_pairs(url, all);
}

void push_url_path_segment(std::string& url, std::string_view segment) {
  UrlParts p = split_url(url);
  std::string path(p.path);
  if (!path.ends_with('/')) path += '/';
  // Unlike a key path, a "/" inside the segment is escaped, so the segment stays one path step.
  path += encode_always(segment, kSegmentSet);
  url = join_url_parts(p.scheme, p.authority, path, p.query, p.fragment);
}

std::string encode_query_component(std::string_view text) { return encode_always(text, kPairSet); }

std::string normalize_query_text(std::string_view text) { return encode_keeping_escapes(text, kQuerySet); }

std::string uri_encode(std::string_view text) { return encode_always(text, kStrictSet); }

std::string encode_key_path(std::string_view key) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = key.find('/', start);
    // Each piece between slashes is encoded on its own and the slashes are kept, empty pieces
    // included: "a b//c" becomes "a%20b//c".
    out += uri_encode(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

StorageResult<std::string> build_object_url(const BucketEntry& bucket, std::string_view key,
                                            const std::optional<std::vector<QueryPair>>& pairs) {
  HostAndPort hp = url_host_and_port(bucket.endpoint);
  UrlParts p = split_url(bucket.endpoint);
  if (!hp.host || !p.scheme) return fail(StorageError::invalid_endpoint());
  std::string port;
  // The port is copied whenever the endpoint states one, a default port included.
  if (auto n = url_port(bucket.endpoint)) port = ":" + std::to_string(*n);
  // These characters would move the bucket name out of the host when the URL is split again.
  if (bucket.bucket_name.find_first_of("/?#@:") != std::string::npos) return fail(StorageError::invalid_endpoint());

  std::string url;
  url.reserve(bucket.endpoint.size() + bucket.bucket_name.size() + key.size() * 3 + 8);
  url += *p.scheme;
  url += "://";
  url += bucket.bucket_name;
  url += '.';
  url += *hp.host;
  url += port;
  url += '/';
  if (!key.empty()) url += encode_key_path(key);

  // Normalizing rechecks the authority byte by byte and leaves the already escaped key as it is,
  // because encode_keeping_escapes keeps valid escapes.
  auto normalized = normalize_endpoint_url(url);
  if (!normalized) return fail(StorageError::invalid_endpoint());
  if (pairs) return set_url_query_pairs(*normalized, *pairs);
  return std::move(*normalized);
}

StorageResult<std::string> object_url(const BucketEntry& bucket, std::string_view key) {
  return build_object_url(bucket, key, std::nullopt);
}

StorageResult<std::string> object_url_with_query(const BucketEntry& bucket, std::string_view key,
                                                 const std::vector<QueryPair>& pairs) {
  auto url = object_url(bucket, key);
  if (!url) return url;
  return append_url_query_pairs(*url, pairs);
}

std::string copy_source(std::string_view bucket_name, std::string_view key, bool move) {
  std::string out = "/";
  out += bucket_name;
  out += '/';
  if (!key.empty()) out += encode_key_path(key);
  if (move) out += "?move=true";
  return out;
}

StorageResult<std::string> create_multipart_upload_url(const BucketEntry& bucket, std::string_view key) {
  return build_object_url(bucket, key, std::vector<QueryPair>{QueryPair("uploads")});
}

StorageResult<std::string> upload_part_url(const BucketEntry& bucket, std::string_view key, std::uint32_t part_number,
                                           std::string_view upload_id) {
  return build_object_url(bucket, key,
                          std::vector<QueryPair>{QueryPair("partNumber", std::to_string(part_number)),
                                                 QueryPair("uploadId", std::string(upload_id))});
}

StorageResult<std::string> delete_objects_url(const BucketEntry& bucket) {
  return build_object_url(bucket, "", std::vector<QueryPair>{QueryPair("delete", "")});
}

StorageResult<std::string> list_multipart_uploads_url(const BucketEntry& bucket,
                                                      const std::optional<std::string>& key_marker,
                                                      const std::optional<std::string>& upload_id_marker,
                                                      std::uint32_t max_uploads) {
  // max-uploads is always sent; an empty marker is treated like a missing one and left out.
  std::vector<QueryPair> pairs{QueryPair("uploads"), QueryPair("max-uploads", std::to_string(max_uploads))};
  if (key_marker && !key_marker->empty()) pairs.emplace_back("key-marker", *key_marker);
  if (upload_id_marker && !upload_id_marker->empty()) pairs.emplace_back("upload-id-marker", *upload_id_marker);
  return build_object_url(bucket, "", pairs);
}

StorageResult<std::string> list_objects_v2_url(const BucketEntry& bucket, const std::optional<std::string>& prefix,
                                               const std::optional<std::string>& delimiter,
                                               const std::optional<std::string>& continuation_token) {
  // prefix is always sent, empty when absent, whereas an empty delimiter is still sent as
  // "delimiter=".
  std::vector<QueryPair> pairs{QueryPair("list-type", "2"), QueryPair("prefix", prefix.value_or(""))};
  if (delimiter) pairs.emplace_back("delimiter", *delimiter);
  if (continuation_token) pairs.emplace_back("continuation-token", *continuation_token);
  return build_object_url(bucket, "", pairs);
}

}  // namespace ostrel
