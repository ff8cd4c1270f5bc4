/*
 * Performs blocking HTTP GETs over libcurl and hands the answer to callbacks as it arrives. get()
 * sets up one handle per call and shares a Transfer with two libcurl callbacks: the header
 * callback passes over interim and followed redirect heads and reports the final one, the body
 * callback passes on each chunk. Either sink can stop the transfer, and its error then takes the
 * place of libcurl's. get_text() builds on get() to collect a whole body. The remaining functions
 * judge a URL by scheme and host and word a status code.
 */
#include "platform/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace platform::http {
namespace {

// libcurl's process-wide set-up, done once before the first handle.
void global_init() {
  // libcurl's global set-up is not thread-safe in every build, so threads making their first
  // request at once wait here for a single call.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
// Frees the whole list, so the pointer it is given must be the list's first node.
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one get() call, reached by the callbacks through their user pointer. get() fills it by
// position, so a field added or moved here must be matched there.
struct Transfer {
  CURL* handle = nullptr;
  const HeadSink* on_head = nullptr;
  const ChunkSink* on_chunk = nullptr;
  bool head_seen = false;
  ResponseHead head;
  std::string sink_error;  // set when a sink stopped the transfer
  // Of the head being read: the status line's phrase, and whether it names
  // a place to go on to (then it is a redirect's head, not the answer's).
  std::string reason;
  // Set by a Location line and cleared by the next status line, so it describes one head only.
  bool redirects = false;
  bool follows = true;  // whether libcurl goes on to a redirect's place
};

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};

// One part of url as libcurl reads it (the scheme in lower case); empty
// when url does not parse or has no such part.
std::string url_part(const std::string& url, CURLUPart part) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // With flags of 0 libcurl refuses a URL without a scheme, so a bare host name gives an empty
  // result rather than a guessed scheme.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
  // libcurl allocates the text, so it has to go back through curl_free once copied.
  const std::unique_ptr<char, CurlTextDeleter> text(raw);
  return std::string(text.get());
}

// Names are compared, not looked up, so a name other than localhost is refused even if it resolves
// to a loopback address.
bool is_loopback_host(std::string host) {
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost") return true;
  in_addr v4{};
  // The whole 127 block counts: 0x7F000001 shifted right by 24 leaves 0x7F, which is 127. Host
  // byte order is needed for the first octet to be on top.
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // libcurl keeps the brackets around an IPv6 host, while inet_pton wants the bare address:
  // "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

// Only line is lowered, so prefix must be given in lower case.
bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  }
  return true;
}

// The text after the status code in "HTTP/1.1 404 Not Found"; HTTP/2 and
// later send none.
std::string reason_of(std::string_view status_line) {
  // In "HTTP/1.1 404 Not Found" the spaces found are at 8 and 12, so the phrase starts at 13. A
  // line without a second space gives an empty phrase.
  const auto code = status_line.find(' ');
  if (code == std::string_view::npos) return {};
  const auto phrase = status_line.find(' ', code + 1);
  if (phrase == std::string_view::npos) return {};
  std::string_view rest = status_line.substr(phrase + 1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return std::string(rest);
}

// Sees the answer's head once: when its blank line arrives, or failing that
// at the first body byte (or the end of an empty body).
bool see_head(Transfer& t) {
  if (t.head_seen) return true;
  // Marked before the sink runs, so a later call cannot report the head twice. Only the call whose
  // sink refuses returns false.
  t.head_seen = true;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.head.status);
  t.head.reason = t.reason;
  // libcurl reports -1 when the length is not known; content_length then keeps its initial value.
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    t.head.content_length = static_cast<std::uint64_t>(length);
  }
  if (*t.on_head) {
    if (auto ok = (*t.on_head)(t.head); !ok) {
      t.sink_error = std::move(ok.error());
      return false;
    }
  }
  return true;
}

// Each header line in turn, status lines included; the final answer's head
// is handed over at its blank line, so that a body that then stalls or breaks
// counts as a body failure, not as an answer that never came.
size_t read_header(char* data, size_t size, size_t count, void* user) {
  // libcurl hands over lines without a terminating zero, so the length comes from size * count.
  // Returning anything but n aborts the transfer.
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line opens a new head, so what the previous one left behind is dropped.
  if (starts_with_nocase(line, "http/")) {
    t.reason = reason_of(line);
    t.redirects = false;
  } else if (starts_with_nocase(line, "location:")) {
    t.redirects = true;
  } else if (line.empty() && !t.head_seen) {
    long status = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    // 100 is interim; 302 with a Location is passed over when redirects are followed but is the
    // answer when they are not; 304 without a Location is the answer.
    const bool interim = status < 200 || (t.follows && status >= 300 && status <= 399 && t.redirects);
    if (!interim && !see_head(t)) return 0;
  }
  return n;
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Does nothing when the blank line already reported the head; otherwise the head sink still runs
  // before the first chunk.
  if (!see_head(t)) return CURL_WRITEFUNC_ERROR;
  if (*t.on_chunk) {
    if (auto ok = (*t.on_chunk)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n)); !ok) {
      t.sink_error = std::move(ok.error());
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return n;
}

}  // namespace

std::expected<ResponseHead, std::string> get(const std::string& url, const RequestOptions& options,
                                             const HeadSink& on_head, const ChunkSink& on_chunk) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(std::string("cannot create an HTTP handle"));
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : options.headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return std::unexpected(std::string("out of memory"));
    // curl_slist_append returns the same first node once the list has one, so ownership is let go
    // before reset; reset alone would free the list it is about to hold. A failed append leaves
    // the old list owned, and it is freed on return.
    headers.release();
    headers.reset(grown);
  }
  // libcurl gets this object's address, so it has to outlive curl_easy_perform. The sinks are
  // pointed to, not copied.
  Transfer t{handle.get(), &on_head, &on_chunk, false, {}, {}, {}, false, options.follow_redirects};
  // Zeroed, so an empty buffer after a failure means libcurl wrote no message of its own.
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // A request that begins on https may only be redirected to https; one that begins on http may
  // move to either. Other schemes are refused as redirect targets.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, url_part(url, CURLUPART_SCHEME) == "https" ? "https" : "http,https");
  // Keeps libcurl from using signals for its timeouts, which does not mix with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  // Limits the whole transfer, body included; 0 or less leaves libcurl's default of no limit.
  if (options.timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  // Both values must be positive to take effect: 100 bytes per second with 30 seconds ends a
  // transfer that stays below 100 for 30 seconds.
  if (options.low_speed.bytes_per_sec > 0 && options.low_speed.secs > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.low_speed.bytes_per_sec);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.low_speed.secs);
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  const CURLcode code = curl_easy_perform(h);
  // Checked before code, because a sink's refusal also makes curl_easy_perform fail, but only with
  // a generic write error.
  if (!t.sink_error.empty()) return std::unexpected(std::move(t.sink_error));
  if (code != CURLE_OK) return std::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(code)));
  // Reports the head if neither callback has done so. A status such as 404 still counts as success
  // here, since libcurl is not asked to fail on it; callers look at the status.
  if (!see_head(t)) return std::unexpected(std::move(t.sink_error));
  return t.head;
}

// Tells two failures apart: one before the head fails the call, one after it keeps status and
// reason and puts the error in body, dropping the part received.
std::expected<TextResponse, std::string> get_text(const std::string& url, const RequestOptions& options) {
  TextResponse response;
  std::string body;
  bool head_seen = false;
  const auto on_head = [&](const ResponseHead& head) -> std::expected<void, std::string> {
    head_seen = true;
    response.status = head.status;
    response.reason = head.reason;
    return {};
  };
  auto head = get(url, options, on_head, [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  });
  // head holds an error in both cases, so head_seen decides whether there was an answer to return.
  if (!head && !head_seen) return std::unexpected(std::move(head.error()));
  if (head) {
    response.body = std::move(body);
  } else {
    response.body = std::unexpected(std::move(head.error()));
  }
  return response;
}

bool is_https_or_loopback(const std::string& url) {
  // A URL that does not parse gives an empty scheme and so false. Plain http passes for localhost
  // but not for an ordinary host name.
  const std::string scheme = url_part(url, CURLUPART_SCHEME);
  return scheme == "https" || (scheme == "http" && is_loopback_host(url_part(url, CURLUPART_HOST)));
}

std::string status_text(long status, std::string_view sent_reason) {
  // The IANA registry of status codes (RFC 9110 and the RFCs it lists);
  // codes it keeps only as "(Unused)" (306, 418) have no phrase here.
  static constexpr std::pair<long, const char*> kPhrases[] = {{100, "Continue"},
                                                              {101, "Switching Protocols"},
                                                              {102, "Processing"},
                                                              {103, "Early Hints"},
                                                              {200, "OK"},
                                                              {201, "Created"},
                                                              {202, "Accepted"},
                                                              {203, "Non-Authoritative Information"},
                                                              {204, "No Content"},
                                                              {205, "Reset Content"},
                                                              {206, "Partial Content"},
                                                              {207, "Multi-Status"},
                                                              {208, "Already Reported"},
                                                              {226, "IM Used"},
                                                              {300, "Multiple Choices"},
                                                              {301, "Moved Permanently"},
                                                              {302, "Found"},
                                                              {303, "See Other"},
                                                              {304, "Not Modified"},
                                                              {305, "Use Proxy"},
                                                              {307, "Temporary Redirect"},
                                                              {308, "Permanent Redirect"},
                                                              {400, "Bad Request"},
                                                              {401, "Unauthorized"},
                                                              {402, "Payment Required"},
                                                              {403, "Forbidden"},
                                                              {404, "Not Found"},
                                                              {405, "Method Not Allowed"},
                                                              {406, "Not Acceptable"},
                                                              {407, "Proxy Authentication Required"},
                                                              {408, "Request Timeout"},
                                                              {409, "Conflict"},
                                                              {410, "Gone"},
                                                              {411, "Length Required"},
                                                              {412, "Precondition Failed"},
                                                              {413, "Content Too Large"},
                                                              {414, "URI Too Long"},
                                                              {415, "Unsupported Media Type"},
                                                              {416, "Range Not Satisfiable"},
                                                              {417, "Expectation Failed"},
                                                              {421, "Misdirected Request"},
                                                              {422, "Unprocessable Content"},
                                                              {423, "Locked"},
                                                              {424, "Failed Dependency"},
                                                              {425, "Too Early"},
                                                              {426, "Upgrade Required"},
                                                              {428, "Precondition Required"},
                                                              {429, "Too Many Requests"},
                                                              {431, "Request Header Fields Too Large"},
                                                              {451, "Unavailable For Legal Reasons"},
                                                              {500, "Internal Server Error"},
                                                              {501, "Not Implemented"},
                                                              {502, "Bad Gateway"},
                                                              {503, "Service Unavailable"},
                                                              {504, "Gateway Timeout"},
                                                              {505, "HTTP Version Not Supported"},
                                                              {506, "Variant Also Negotiates"},
                                                              {507, "Insufficient Storage"},
                                                              {508, "Loop Detected"},
                                                              {510, "Not Extended"},
                                                              {511, "Network Authentication Required"}};
  // The table's phrase wins over the server's: 404 sent with "Missing" still reads "404 Not
  // Found".
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return std::to_string(status) + " " + phrase;
  }
  // Reached for codes outside the table: 599 sent with "Custom" gives "599 Custom", and with no
  // phrase just "599".
  if (!sent_reason.empty()) return std::to_string(status) + " " + std::string(sent_reason);
  return std::to_string(status);
}

}  // namespace platform::http
