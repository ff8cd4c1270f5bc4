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

struct RequestOptions {
  std::string user_agent;  // empty: libcurl sends none
  // Whole-request limit, from connecting until the body has been read; 0
  // means none.
  long timeout_ms = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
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

// Sends a GET for url (redirects followed), calls on_head once the final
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

// The status as "<number> <reason phrase>" ("404 Not Found"): the
// registered phrase of the code, else the phrase the server sent with it,
// else the number alone.
std::string status_text(long status, std::string_view sent_reason = {});

}  // namespace platform::http
