#include "desktop/shell/uri_scheme.h"

#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/shell/app_origin.h"
#include "desktop/shell/content_policy.h"
#include "desktop/shell/content_type.h"
#include "desktop/shell/file_access.h"
#include "desktop/shell/gobject_ptr.h"
#include "desktop/shell/http_range.h"
#include "desktop/shell/main_thread.h"
#include "platform/regular_file.h"

namespace desktop::shell {
namespace {

const char* reason_phrase(unsigned status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Internal Server Error";
  }
}

// What a local-file request comes to, worked out off the main thread.
struct LocalAnswer {
  unsigned status = 500;
  std::string content_type = "application/octet-stream";
  std::uint64_t file_size = 0;
  ByteRange range;
  int fd = -1;        // the open file for a whole-file answer too large to read here; the stream takes it
  std::string bytes;  // the body of a range answer or of a whole file read here, or the error text
};

// Reads up to bytes.size() bytes of fd from offset on into bytes, which
// keeps what was read (less for a file that shrank or failed meanwhile).
void read_at(int fd, std::uint64_t offset, std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
}

// Takes over `headers` (may be null), as the response adopts them.  Every
// answer states its type, which is not to be second-guessed, and its policy.
void respond(WebKitURISchemeRequest* request, unsigned status, GInputStream* body, gint64 length,
             std::string_view content_type, const char* policy, SoupMessageHeaders* headers = nullptr) {
  if (headers == nullptr) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason_phrase(status));
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // Explicit headers replace the ones WebKit would derive, type included.
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Content-Security-Policy", policy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_bytes(WebKitURISchemeRequest* request, unsigned status, std::string bytes, std::string_view content_type,
                   const char* policy, SoupMessageHeaders* headers = nullptr) {
  const auto length = static_cast<gint64>(bytes.size());
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  g_bytes_unref(data);
  respond(request, status, stream.get(), length, content_type, policy, headers);
}

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

void respond_status(WebKitURISchemeRequest* request, unsigned status) {
  respond_bytes(request, status, {}, kPlainText, kDataPolicy);
}

void serve_page_file(WebKitURISchemeRequest* request, const SchemeSources& sources, std::string_view path) {
  auto contents = read_page_file(sources.page_files, path);
  if (!contents) {
    respond_status(request, 404);
    return;
  }
  respond_bytes(request, 200, std::move(*contents), content_type_for(path == "/" ? "/index.html" : path), kPagePolicy);
}

LocalAnswer answer_local_file(const FileScope& scope, const std::string& path, const std::string& range_header) {
  LocalAnswer answer;
  auto resolved = scope.resolve(path);
  if (!resolved) {
    answer.status = 403;
    answer.bytes = resolved.error();
    return answer;
  }
  // Reopened without following any link, so a folder swapped for a link
  // since the scope check cannot lead the read outside the scope.
  auto opened = platform::open_regular_file(*resolved, platform::Links::Refuse);
  struct stat info {};
  if (opened && ::fstat(opened->get(), &info) != 0) opened = std::unexpected(std::string(g_strerror(errno)));
  if (!opened) {
    answer.status = 404;
    answer.bytes = read_error(*resolved, opened.error());
    return answer;
  }
  const int fd = opened->get();
  answer.content_type = local_file_type_for(resolved->native());
  answer.file_size = static_cast<std::uint64_t>(info.st_size);
  answer.range = limit_range(parse_byte_range(range_header, answer.file_size), kMaxRangeBytes);

  switch (answer.range.kind) {
    case ByteRange::Kind::Whole:
      answer.status = 200;
      // Read here, on the background thread, the body goes to the web view
      // from memory at once; streamed from the file, each of WebKit's small
      // reads waits for a worker thread of its own and then the main loop.
      if (answer.file_size <= kWholeInMemoryBytes) {
        answer.bytes.resize(answer.file_size);
        read_at(fd, 0, answer.bytes);
      } else {
        answer.fd = opened->release();
      }
      return answer;
    case ByteRange::Kind::Unsatisfiable:
      answer.status = 416;
      break;
    case ByteRange::Kind::Partial: {
      answer.bytes.resize(answer.range.length());
      read_at(fd, answer.range.first, answer.bytes);
      // A file that shrank meanwhile: answer what is there.
      const std::size_t done = answer.bytes.size();
      if (done == 0) {
        answer.status = 416;
        break;
      }
      answer.range.last = answer.range.first + done - 1;
      answer.status = 206;
      break;
    }
  }
  return answer;
}

void send_local_answer(WebKitURISchemeRequest* request, LocalAnswer answer) {
  const std::string size = std::to_string(answer.file_size);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  // Each branch hands `headers` to the response.
  switch (answer.status) {
    case 200: {
      if (answer.fd < 0) {
        soup_message_headers_replace(headers, "Content-Length", std::to_string(answer.bytes.size()).c_str());
        respond_bytes(request, 200, std::move(answer.bytes), answer.content_type, kDataPolicy, headers);
        break;
      }
      soup_message_headers_replace(headers, "Content-Length", size.c_str());
      GObjectPtr<GInputStream> stream(g_unix_input_stream_new(answer.fd, TRUE));
      respond(request, 200, stream.get(), static_cast<gint64>(answer.file_size), answer.content_type, kDataPolicy,
              headers);
      break;
    }
    case 206: {
      const std::string range =
          "bytes " + std::to_string(answer.range.first) + "-" + std::to_string(answer.range.last) + "/" + size;
      soup_message_headers_replace(headers, "Content-Range", range.c_str());
      soup_message_headers_replace(headers, "Content-Length", std::to_string(answer.bytes.size()).c_str());
      respond_bytes(request, 206, std::move(answer.bytes), answer.content_type, kDataPolicy, headers);
      break;
    }
    case 416:
      soup_message_headers_replace(headers, "Content-Range", ("bytes */" + size).c_str());
      respond_bytes(request, 416, {}, kPlainText, kDataPolicy, headers);
      break;
    default:
      respond_bytes(request, answer.status, std::move(answer.bytes), kPlainText, kDataPolicy, headers);
      break;
  }
}

// `path` is the file's path as the request names it, already decoded.
void serve_local_file(WebKitURISchemeRequest* request, const FileScope& scope, std::string path) {
  std::string range_header;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* range = soup_message_headers_get_one(headers, "Range")) range_header = range;
  }
  auto answer = std::make_shared<LocalAnswer>();
  g_object_ref(request);
  run_in_background([answer, scope = &scope, path = std::move(path),
                     range_header] { *answer = answer_local_file(*scope, path, range_header); },
                    [answer, request] {
                      send_local_answer(request, std::move(*answer));
                      g_object_unref(request);
                    });
}

// The decoded text of a percent-encoded path; nullopt when it does not
// decode (an escape of a NUL byte, or a broken one).
std::optional<std::string> decoded(std::string_view encoded) {
  GCharPtr text(g_uri_unescape_string(std::string(encoded).c_str(), nullptr));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& sources = *static_cast<const SchemeSources*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (parsed == nullptr) {
    respond_status(request, 400);
    return;
  }
  const char* host = g_uri_get_host(parsed);
  const std::string path = g_uri_get_path(parsed);
  const bool ours = host != nullptr && std::string_view(host) == kAppHost;
  g_uri_unref(parsed);
  if (!ours) {
    respond_status(request, 404);
    return;
  }
  std::string_view rest = path;
  const FileScope* scope = nullptr;  // null for a page file
  if (rest.starts_with(kLocalFilePrefix)) {
    // The local-file prefix stands for the path's leading "/".
    rest.remove_prefix(kLocalFilePrefix.size() - 1);
    scope = sources.local_files;
  } else if (rest.starts_with(kReadFilePrefix)) {
    rest.remove_prefix(kReadFilePrefix.size());
    scope = sources.read_files;
  }
  auto text = decoded(rest);
  if (!text) {
    respond_status(request, 400);
  } else if (scope != nullptr) {
    serve_local_file(request, *scope, std::move(*text));
  } else {
    serve_page_file(request, sources, *text);
  }
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const SchemeSources* sources) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, const_cast<SchemeSources*>(sources),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace desktop::shell
