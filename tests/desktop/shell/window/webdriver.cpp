/*
 * Speaks the WebDriver protocol over HTTP to a driver server on this machine. The public calls
 * build a path and, where needed, a JSON body, and hand both to request, which returns the "value"
 * of the answer or a line of error text. new_session stores the session id that the page and
 * window calls rely on, so it must succeed before them; wait_until_ready needs no session.
 * delete_session forgets the id, which makes a repeated call, such as the destructor's, do
 * nothing.
 */
#include "tests/desktop/shell/window/webdriver.h"

#include <curl/curl.h>

#include <memory>
#include <thread>

#include "tests/desktop/shell/window/event_limit.h"

namespace shell_test {
namespace {

// A page script may run as long as any other wait of a window test; a
// request waits a little longer, so that the driver's own answer to a
// script that hangs comes first and fails its test instead of the run.
constexpr auto kScriptLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kEventLimit);
// With the event limit at 90 seconds this comes to 120.
constexpr long kRequestTimeoutSeconds = kEventLimit.count() + 30;

// libcurl may hand over one response in several pieces, so each is appended. Returning a count
// other than the one received would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

WebDriver::WebDriver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

WebDriver::~WebDriver() {
  // Ending the session sends a request, so it must come before libcurl is shut down, and the
  // driver server must still be running.
  delete_session();
  curl_global_cleanup();
}

std::expected<Json, std::string> WebDriver::request(const char* method, const std::string& path, const Json* body) {
  // A new handle for each request keeps options from carrying over, and the deleter frees it on
  // every return path.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("curl_easy_init failed"));
  const std::string url = base_ + path;
  // libcurl does not copy the data given as CURLOPT_POSTFIELDS, so this string has to live until
  // the transfer is over. The header list has the same need and is freed only after it.
  const std::string payload = body ? body->dump() : std::string();
  std::string response;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  // The "*" turns proxies off for all hosts; a proxy set in the environment would otherwise
  // receive these loopback requests.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
  if (body) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  const CURLcode code = curl_easy_perform(curl.get());
  curl_slist_free_all(headers);
  // This covers transport failures only. An HTTP error status still yields CURLE_OK and is handled
  // below, where the driver's own message can be read.
  if (code != CURLE_OK) return std::unexpected(std::string(method) + " " + path + ": " + curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // Exceptions are turned off, so malformed text gives a discarded value instead of a throw.
  Json parsed = Json::parse(response, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("value")) {
    return std::unexpected(std::string(method) + " " + path + ": unexpected answer " + response);
  }
  if (status != 200) {
    const Json& value = parsed["value"];
    // The driver puts an error code and a message inside "value", so "no such window" with the
    // message "closed" becomes "no such window: closed".
    return std::unexpected(value.value("error", std::string("error")) + ": " + value.value("message", std::string()));
  }
  return parsed["value"];
}

bool WebDriver::wait_until_ready(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // A refused connection is expected while the server starts, and is treated like an answer that
    // says it is not ready.
    auto status = request("GET", "/status", nullptr);
    if (status && status->value("ready", false)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::expected<void, std::string> WebDriver::new_session(const std::string& binary) {
  // The argument list is made with Json::array to state that it is an array, since nested braces
  // can also be read as an object. The script limit is sent in milliseconds: 90 seconds becomes
  // 90000.
  const Json body = {{"capabilities",
                      {{"alwaysMatch",
                        {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", Json::array({"--automation"})}}},
                         {"timeouts", {{"script", kScriptLimit.count()}}}}}}}};
  auto value = request("POST", "/session", &body);
  if (!value) return std::unexpected(value.error());
  session_ = value->value("sessionId", std::string());
  if (session_.empty()) return std::unexpected("no session id in " + value->dump());
  return {};
}

void WebDriver::delete_session() {
  if (session_.empty()) return;
  (void)request("DELETE", session_path(""), nullptr);
  // The id is cleared even if the request failed, so the same session is not asked to end twice.
  session_.clear();
}

std::expected<void, std::string> WebDriver::navigate(const std::string& url) {
  const Json body = {{"url", url}};
  auto value = request("POST", session_path("/url"), &body);
  if (!value) return std::unexpected(value.error());
  return {};
}

std::expected<Json, std::string> WebDriver::url() { return request("GET", session_path("/url"), nullptr); }

std::expected<Json, std::string> WebDriver::execute(const std::string& script, const Json& args) {
  const Json body = {{"script", script}, {"args", args}};
  return request("POST", session_path("/execute/sync"), &body);
}

// The answer comes only when the script calls the callback passed as its last argument, as
// Harness::page does. Otherwise the script limit set in new_session ends the wait with an error.
std::expected<Json, std::string> WebDriver::execute_async(const std::string& script, const Json& args) {
  const Json body = {{"script", script}, {"args", args}};
  return request("POST", session_path("/execute/async"), &body);
}

std::expected<void, std::string> WebDriver::press_keys(const std::vector<std::string>& keys) {
  Json steps = Json::array();
  // Each key is released before the next goes down, so "a", "b" gives a down, a up, b down, b up;
  // keys are never held together.
  for (const std::string& key : keys) {
    steps.push_back({{"type", "keyDown"}, {"value", key}});
    steps.push_back({{"type", "keyUp"}, {"value", key}});
  }
  const Json body = {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}})}};
  auto value = request("POST", session_path("/actions"), &body);
  if (!value) return std::unexpected(value.error());
  return {};
}

std::expected<Json, std::string> WebDriver::window_rect() {
  return request("GET", session_path("/window/rect"), nullptr);
}

std::expected<Json, std::string> WebDriver::set_window_rect(int width, int height) {
  // Only the size is sent, so the request asks for no change of position.
  const Json body = {{"width", width}, {"height", height}};
  return request("POST", session_path("/window/rect"), &body);
}

}  // namespace shell_test
