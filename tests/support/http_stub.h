// A tiny HTTP/1.1 server on 127.0.0.1 for tests of the online services: it
// answers each request by its path (the part before "?") from a table of
// canned answers, one connection at a time, and keeps every request it saw.
// Unknown paths get 404 with an empty body.  An answer can also be served
// slowly, in pieces with pauses between them, or stall part-way: the
// connection then stays open, sending nothing, until the client leaves or
// the stub is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct StubAnswer {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  // Content-Length sent; the body's own length when absent.  With
  // omit_length the header is left out and the connection's end ends the body.
  std::optional<std::uint64_t> content_length;
  bool omit_length = false;
  std::vector<std::pair<std::string, std::string>> headers;  // sent after the status line
  std::size_t piece_bytes = 0;                               // 0: the body in one go; else pieces of this size...
  int pause_ms = 0;                                          // ...with this pause before each
  std::optional<std::size_t> stall_after;                    // body bytes sent before stalling
};

struct StubRequest {
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in order sent
};

class HttpStub {
 public:
  HttpStub();
  ~HttpStub();
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base() const;
  void answer(const std::string& path, StubAnswer a);
  // Answers path with each answer in turn, the last one repeated.
  void answer_in_turn(const std::string& path, std::vector<StubAnswer> answers);
  std::vector<StubRequest> requests() const;

 private:
  void serve();
  void send_body(int fd, const StubAnswer& a);

  std::atomic<bool> stopping_{false};
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<StubAnswer>> answers_;
  std::map<std::string, std::size_t> served_;
  std::vector<StubRequest> requests_;
  std::thread thread_;
};

}  // namespace testsupport
