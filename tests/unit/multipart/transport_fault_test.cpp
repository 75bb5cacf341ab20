/*
 * Tests classify_transport_fault. It turns what a curl transfer reported into a PartFailure: the
 * curl code, the OS errno, whether the name resolved and the connection opened, the proxy status,
 * and the stalled and closed flags that the transfer's own callbacks set. The stall timeout passed
 * in, 7 s here, becomes the duration of any Stalled result. The expected detail strings are the
 * text that failure summaries print after the arrow.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "core/storage/part_upload.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

TEST(TransportFaultTest, ClassifiesWhatCurlReports) {
  struct Case {
    std::string name;
    TransportFault fault;
    PartFailure expected;
  };
  // The base fault is resolved and connected, so most cases start from an established connection.
  // unconnected clears connected and sets whether the name resolved.
  auto fault = [](int code, int err = 0, std::string detail = "detail") {
    TransportFault f;
    f.curl_code = code;
    f.os_errno = err;
    f.name_resolved = true;
    f.connected = true;
    f.detail = std::move(detail);
    return f;
  };
  auto unconnected = [&](int code, bool resolved, std::string detail) {
    TransportFault f = fault(code, 0, std::move(detail));
    f.connected = false;
    f.name_resolved = resolved;
    return f;
  };
  // Copies a fault and applies one change, for the flags that fault() does not take as arguments.
  auto with = [](TransportFault f, auto change) {
    change(f);
    return f;
  };
  using K = NetworkErrorKind;
  using N = PartFailure::Network;
  // A timeout after connecting counts as a stall of the given 7 s. Before connecting it is a
  // TimedOut network error, and name_resolved picks the phase it names, resolve or connect. Send
  // and receive errors with an errno are named after it; the codes shown are the Linux errno
  // values. Only permission denied is not retried. With no errno, curl's own text is kept as an
  // unexpected EOF. A proxy status turns a receive error into a CONNECT failure. TLS failures are
  // not retried. ABORTED_BY_CALLBACK depends on the flag that was set: stalled or closed.
  const Case cases[] = {
      {"our stall detection", with(fault(CURLE_ABORTED_BY_CALLBACK), [](auto& f) { f.stalled = true; }),
       PartFailure::Stalled{7s}},
      {"time-out after connecting", fault(CURLE_OPERATION_TIMEDOUT), PartFailure::Stalled{7s}},
      {"resolve time-out", unconnected(CURLE_OPERATION_TIMEDOUT, false, "Resolving timed out after 7000 ms"),
       N{K::TimedOut, true, "curl timeout: resolve"}},
      {"connect time-out", unconnected(CURLE_OPERATION_TIMEDOUT, true, "Connection timed out after 7001 ms"),
       N{K::TimedOut, true, "curl timeout: connect"}},
      {"host not found", unconnected(CURLE_COULDNT_RESOLVE_HOST, false, "Could not resolve host: x"),
       N{K::DnsFailed, true, "curl host not found"}},
      {"connection refused", unconnected(CURLE_COULDNT_CONNECT, true, "Failed to connect"),
       N{K::CannotConnect, true, "curl connection failed"}},
      {"proxy refused the tunnel", with(fault(CURLE_RECV_ERROR, 0, "CONNECT tunnel failed, response 403"),
                                        [](auto& f) { f.proxy_status = 403; }),
       N{K::CannotConnect, true, "curl connect proxy failed: CONNECT tunnel failed, response 403"}},
      {"empty reply", fault(CURLE_GOT_NOTHING, 0, "Empty reply from server"),
       N{K::ConnectionLost, true, "curl protocol: Empty reply from server"}},
      {"malformed reply", fault(CURLE_WEIRD_SERVER_REPLY, 0, "Unsupported HTTP version in response"),
       N{K::ConnectionLost, true, "curl protocol: Unsupported HTTP version in response"}},
      {"reset while sending", fault(CURLE_SEND_ERROR, ECONNRESET),
       N{K::ConnectionLost, true, "io ConnectionReset code=104 \"Connection reset by peer\""}},
      {"broken pipe", fault(CURLE_SEND_ERROR, EPIPE), N{K::ConnectionLost, true, "io BrokenPipe code=32 \"Broken pipe\""}},
      {"network unreachable", fault(CURLE_SEND_ERROR, ENETUNREACH),
       N{K::Offline, true, "io NetworkUnreachable code=101 \"Network is unreachable\""}},
      {"timed out in the kernel", fault(CURLE_RECV_ERROR, ETIMEDOUT),
       N{K::TimedOut, true, "io TimedOut code=110 \"Connection timed out\""}},
      {"permission denied", fault(CURLE_SEND_ERROR, EACCES),
       N{K::Other, false, "io PermissionDenied code=13 \"Permission denied\""}},
      {"some other errno", fault(CURLE_RECV_ERROR, EIO), N{K::Other, true, "io Uncategorized code=5 \"Input/output error\""}},
      {"no errno", fault(CURLE_RECV_ERROR, 0, "Connection died"),
       N{K::ConnectionLost, true, "io UnexpectedEof code=- \"Connection died\""}},
      {"TLS failure", fault(CURLE_SSL_CONNECT_ERROR, 0, "TLS handshake failed"),
       N{K::Other, false, "curl TLS handshake failed"}},
      {"agent closed", with(fault(CURLE_ABORTED_BY_CALLBACK), [](auto& f) { f.closed = true; }),
       N{K::ConnectionLost, true, "curl connection closed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_transport_fault(c.fault, 7s), c.expected) << c.name;
}

}  // namespace
}  // namespace ostrel
