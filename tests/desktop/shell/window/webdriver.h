// A small W3C WebDriver client over HTTP (libcurl), enough to drive the
// shell's window through WebKitWebDriver: sessions, navigation, scripts,
// the keyboard and window rectangles.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell_test {

using Json = nlohmann::json;

// W3C WebDriver key codes.
inline constexpr const char* kTab = "\uE004";
inline constexpr const char* kReturn = "\uE006";
inline constexpr const char* kEscape = "\uE00C";

class WebDriver {
 public:
  explicit WebDriver(int port);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Polls GET /status until the driver is ready or `timeout` passes.
  bool wait_until_ready(std::chrono::milliseconds timeout);

  // Starts a session running `binary --automation`.
  std::expected<void, std::string> new_session(const std::string& binary);
  void delete_session();
  bool has_session() const { return !session_.empty(); }

  std::expected<void, std::string> navigate(const std::string& url);
  std::expected<Json, std::string> url();
  // Runs `script` (a function body; `arguments` holds `args`) and answers
  // its return value.
  std::expected<Json, std::string> execute(const std::string& script, const Json& args = Json::array());
  // As execute, for a body that calls its last argument with the result.
  std::expected<Json, std::string> execute_async(const std::string& script, const Json& args = Json::array());
  // Presses and releases each key in turn on the keyboard, as a user
  // would, to whatever has focus; a key is one character or a W3C key
  // code (kTab, kEscape, kReturn).
  std::expected<void, std::string> press_keys(const std::vector<std::string>& keys);
  std::expected<Json, std::string> window_rect();
  std::expected<Json, std::string> set_window_rect(int width, int height);

 private:
  // One request; answers the "value" member, or the error text of a
  // failure ("<error>: <message>").
  std::expected<Json, std::string> request(const char* method, const std::string& path, const Json* body);
  std::string session_path(const std::string& rest) const { return "/session/" + session_ + rest; }

  std::string base_;
  std::string session_;
};

}  // namespace shell_test
