/*
 * Listens on a loopback port and serves it from one background thread, which reads a request,
 * records it, picks its answer, sends that and closes before accepting the next connection. The
 * test's thread and the server thread share the answers, their counters and the recorded requests
 * under mutex_, while stopping_ is atomic and read without it. An answer must be set before the
 * client asks, or the request gets the 404.
 */
#include "tests/support/http_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace testsupport {
namespace {

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has hung
// up into an error return instead of a SIGPIPE that would end the test process.
void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

HttpStub::HttpStub() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error("http stub: cannot listen");
  }
  // The port was left at 0, so the system picked a free one; this reads it back for base().
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpStub::~HttpStub() {
  // Set first, so that send_body's loops end at their next check. The shutdown then wakes a
  // waiting accept4, and the join comes before the members that the thread uses are destroyed.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  thread_.join();
}

std::string HttpStub::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpStub::answer(const std::string& path, StubAnswer a) { answer_in_turn(path, {std::move(a)}); }

void HttpStub::answer_in_turn(const std::string& path, std::vector<StubAnswer> answers) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answers);
  // Setting a path again starts its new answers from the first.
  served_[path] = 0;
}

std::vector<StubRequest> HttpStub::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpStub::serve() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string in;
    char buf[4096];
    // The header block may arrive in several reads. If the client closes early, what came so far
    // is still parsed and recorded.
    while (in.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
    StubRequest request;
    const auto line_end = in.find("\r\n");
    const std::string first = in.substr(0, line_end);
    const auto sp1 = first.find(' ');
    const auto sp2 = first.rfind(' ');
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1"; a line with fewer than two spaces leaves the target
    // empty.
    if (sp1 != std::string::npos && sp2 > sp1) request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end == std::string::npos ? in.size() : line_end + 2;
    while (pos < in.size()) {
      const auto end = in.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;
      const std::string h = in.substr(pos, end - pos);
      const auto colon = h.find(':');
      if (colon != std::string::npos) {
        std::size_t v = colon + 1;
        while (v < h.size() && h[v] == ' ') ++v;
        request.headers.emplace_back(h.substr(0, colon), h.substr(v));
      }
      pos = end + 2;
    }
    const std::string path = request.target.substr(0, request.target.find('?'));
    StubAnswer a{404, "Not Found", "", std::nullopt, false};
    {
      std::lock_guard lock(mutex_);
      // Recorded before anything is sent, so a client that has its answer will find its request in
      // requests().
      requests_.push_back(request);
      if (auto it = answers_.find(path); it != answers_.end() && !it->second.empty()) {
        std::size_t& i = served_[path];
        // The index stops at the last answer: two answers are served as 0, 1, 1, 1. The copy lets
        // the lock go before a slow send.
        a = it->second[std::min(i, it->second.size() - 1)];
        ++i;
      }
    }
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason + "\r\nConnection: close\r\n";
    // A content_length given in the answer is sent as it stands, even when the body's size
    // differs.
    if (!a.omit_length) out += "Content-Length: " + std::to_string(a.content_length.value_or(a.body.size())) + "\r\n";
    for (const auto& [name, value] : a.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    send_all(fd, out);
    send_body(fd, a);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

void HttpStub::send_body(int fd, const StubAnswer& a) {
  // A body of 10 bytes with stall_after 6 and pieces of 4 goes out as 4 and 2 bytes, then stalls.
  const std::size_t sent = std::min(a.body.size(), a.stall_after.value_or(a.body.size()));
  const std::size_t piece = a.piece_bytes == 0 ? std::max<std::size_t>(sent, 1) : a.piece_bytes;
  for (std::size_t at = 0; at < sent && !stopping_; at += piece) {
    if (a.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.pause_ms));
    send_all(fd, a.body.substr(at, std::min(piece, sent - at)));
  }
  if (!a.stall_after) return;
  // Holds the connection until the client hangs up or the stub ends.
  char buf[512];
  while (!stopping_) {
    pollfd p{fd, POLLIN, 0};
    // The 50 ms limit lets the loop look at stopping_ again while the client is silent.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
  }
}

}  // namespace testsupport
