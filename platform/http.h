// HTTP GET over libcurl, the body handed over chunk by chunk as it arrives,
// so that a large download is never held whole.
//
// Thread rules: every function may be called from any thread; one request
// runs wholly on the caller's thread and blocks it until the body has ended.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// A transfer that moves fewer than bytes_per_sec bytes a second for secs
// seconds in a row has stalled; zeros mean no such limit.
struct LowSpeedLimit {
  long bytes_per_sec = 0;
  long secs = 0;
};
// For downloads without a whole-request limit: below 1 KB/s for a minute.
inline constexpr LowSpeedLimit kStallLimit{1024, 60};

struct RequestOptions {
  std::string user_agent;  // empty: libcurl sends none
  // Whole-request limit, from connecting until the body has been read; 0
  // means none.
  long timeout_ms = 0;
  // A stalled transfer ends with libcurl's "Operation too slow" text.
  LowSpeedLimit low_speed{};
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  // Redirects are followed (at most 10) unless this is false; the headers
  // go along to every host on the way, so a request carrying a secret
  // follows none, and a redirect's own head is then the answer.
  bool follow_redirects = true;
};

// What the server answered before its body.
struct ResponseHead {
  long status = 0;
  std::string reason;  // the status line's phrase; empty over HTTP/2 and later
  std::optional<std::uint64_t> content_length;
};

// Receives each chunk of the body in order; answering an error text stops
// the transfer and makes that text the request's error.
using ChunkSink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;
// Sees the head once, before any chunk; answering an error text stops the
// transfer there and makes that text the request's error.
using HeadSink = std::function<std::expected<void, std::string>(const ResponseHead&)>;

// Sends a GET for url (redirects as options say; from an https address
// only to https, never down to plain http), calls on_head once the final
// answer's head is in, then on_chunk for every piece of the body.  Error:
// the sinks' own texts, or libcurl's description of a transport failure
// (also of a run-out time limit).
std::expected<ResponseHead, std::string> get(const std::string& url, const RequestOptions& options,
                                             const HeadSink& on_head, const ChunkSink& on_chunk);

// A GET whose whole body is collected as text.  Error: the answer's head
// never came (errors as get).  Once it has come, a body that cannot be read
// whole (broken connection, time limit run out) leaves the head and puts
// the description of that failure in place of the body.
struct TextResponse {
  long status = 0;
  std::string reason;  // as ResponseHead::reason
  std::expected<std::string, std::string> body;
};
std::expected<TextResponse, std::string> get_text(const std::string& url, const RequestOptions& options = {});

// Whether a request to url keeps what it carries from the network: an
// https address, or an http one whose host is a loopback address
// ("localhost", 127.0.0.0/8, [::1]).  Pure.
bool is_https_or_loopback(const std::string& url);

// The status as "<number> <reason phrase>" ("404 Not Found"): the
// registered phrase of the code, else the phrase the server sent with it,
// else the number alone.
std::string status_text(long status, std::string_view sent_reason = {});

}  // namespace platform::http
