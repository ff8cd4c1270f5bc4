// Named events with JSON payloads, sent from the native side to the page.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace desktop::shell {

// The script that hands event `name` with `payload_json` to the page's
// listeners.  The payload is parsed and written out again, so no text can
// break out of the call.  Error: "invalid event payload: not valid JSON".
// Pure.
std::expected<std::string, std::string> event_script(std::string_view name, std::string_view payload_json);

// Whatever runs event scripts in the page(s): the shell.  Main thread only.
class EventTarget {
 public:
  virtual ~EventTarget() = default;
  virtual void run_script(const std::string& script) = 0;
};

// A copyable handle for sending events to the page from any thread.  Events
// are delivered on the main thread; those sent from one thread arrive in the
// order sent.  Once the shell is gone they are dropped.
class EventSink {
 public:
  EventSink() = default;  // sends nowhere
  explicit EventSink(std::weak_ptr<EventTarget> target) : target_(std::move(target)) {}

  // Queues event `name` with `payload_json` (a JSON text) and returns at
  // once.  Errors: those of event_script.  Any thread.
  std::expected<void, std::string> emit(std::string_view name, std::string_view payload_json) const;

 private:
  std::weak_ptr<EventTarget> target_;
};

}  // namespace desktop::shell
