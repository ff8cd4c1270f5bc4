#include "platform/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform::http {
namespace {

// libcurl's process-wide set-up, done once before the first handle.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  CURL* handle = nullptr;
  const HeadSink* on_head = nullptr;
  const ChunkSink* on_chunk = nullptr;
  bool head_seen = false;
  ResponseHead head;
  std::string sink_error;  // set when a sink stopped the transfer
};

// The head is complete when the first body byte arrives (or the body ends
// empty); redirects' heads never reach the body callback.
bool see_head(Transfer& t) {
  if (t.head_seen) return true;
  t.head_seen = true;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.head.status);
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

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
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
    headers.release();
    headers.reset(grown);
  }
  Transfer t{handle.get(), &on_head, &on_chunk, false, {}, {}};
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (options.timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  const CURLcode code = curl_easy_perform(h);
  if (!t.sink_error.empty()) return std::unexpected(std::move(t.sink_error));
  if (code != CURLE_OK) return std::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(code)));
  if (!see_head(t)) return std::unexpected(std::move(t.sink_error));
  return t.head;
}

std::expected<TextResponse, std::string> get_text(const std::string& url, const RequestOptions& options) {
  TextResponse response;
  auto head = get(url, options, {}, [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
    response.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  });
  if (!head) return std::unexpected(std::move(head.error()));
  response.status = head->status;
  return response;
}

std::string status_text(long status) {
  static constexpr std::pair<long, const char*> kPhrases[] = {
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"}, {206, "Partial Content"},
      {301, "Moved Permanently"}, {302, "Found"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
      {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {429, "Too Many Requests"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return std::to_string(status) + " " + phrase;
  }
  return std::to_string(status);
}

}  // namespace platform::http
