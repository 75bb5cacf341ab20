#pragma once
// The libcurl settings every storage request shares, whichever agent sends it.

#include <curl/curl.h>

namespace ostrel {

// `url` and `error_buffer` must outlive the transfer.
inline void apply_storage_curl_options(CURL* easy, const char* url, long connect_timeout_ms, CURLSH* share,
                                       char* error_buffer) {
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keys may hold "." and ".." segments: the path goes out exactly as signed.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // Through a proxy, its CONNECT reply must not be taken for the service's.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
}

}  // namespace ostrel
