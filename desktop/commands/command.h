// What a command of the table is: a name, the top-level argument keys it
// reads in order, and a body that receives the shared state, the runtime and
// its typed parameters and returns the answer: a JSON value, or an error
// text that reaches the page unchanged.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "desktop/commands/args.h"
#include "desktop/commands/runtime.h"

namespace desktop::commands {

class AppState;

using Answer = std::expected<Json, std::string>;

// Sends one named event with its payload to the page; a refusal is
// dropped.  Any thread.
using EventSender = std::function<void(std::string_view name, const Json& payload)>;

// What every body may reach.  State and runtime outlive every task; events
// is empty (sends nowhere) when the caller gave none.
struct CommandContext {
  AppState& state;
  Runtime& runtime;
  EventSender events = {};
};

// Sends the event through ctx.events when there is a sender.
inline void send_event(const CommandContext& ctx, std::string_view name, const Json& payload) {
  if (ctx.events) ctx.events(name, payload);
}

// A top-level argument key (camelCase) read as T; optional when T is a
// std::optional.
template <class T>
struct Key {
  std::string_view name;
};

struct KeyInfo {
  std::string_view name;
  bool optional = false;

  friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
};

struct Command {
  std::string_view name;
  std::vector<KeyInfo> keys;  // in reading order
  // Reads the keys in order (the first failure is the answer) and runs the
  // body.  Runs on a task thread, or on the caller's when at_once.
  std::function<Answer(const CommandContext&, const Args&)> run;
  // Answered on the thread that dispatches the call, before dispatch
  // returns: only for quick bodies that must answer even while every task
  // thread is busy.
  bool at_once = false;
};

// A table entry for body(ctx, T1 v1, T2 v2, ...) reading keys k1, k2, ...
template <class... Ts, class Body>
requires std::is_invocable_r_v<Answer, Body&, const CommandContext&, Ts...> Command command(std::string_view name,
                                                                                            Body body,
                                                                                            Key<Ts>... keys) {
  Command c{name, {KeyInfo{keys.name, is_optional_v<Ts>}...}, {}};
  c.run = [name, body, keys...](const CommandContext& ctx, const Args& args) -> Answer {
    std::tuple<std::optional<Ts>...> values;
    std::string failure;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ([&] {
        auto v = args.get<Ts>(name, std::get<I>(std::tie(keys...)).name);
        if (!v) {
          failure = std::move(v.error());
          return false;
        }
        std::get<I>(values).emplace(std::move(*v));
        return true;
      }() && ...);
    }
    (std::index_sequence_for<Ts...>{});
    if (!ok) return std::unexpected(std::move(failure));
    return std::apply([&](auto&... v) { return body(ctx, std::move(*v)...); }, values);
  };
  return c;
}

// The entry c, answered at once on the dispatching thread.
inline Command at_once(Command c) {
  c.at_once = true;
  return c;
}

// Blocking work under way, waited for later on the calling task, which may
// do its own part meanwhile.  Move-only; await() once.
template <class T>
class Started {
 public:
  explicit Started(Blocking<T> pending) : pending_(std::move(pending)) {}

  // Blocks until the work is done; its value, or prefix followed by the
  // failure's text when it threw ("Thread error: boom").
  std::expected<T, std::string> await(std::string_view prefix) {
    auto result = pending_.wait();
    if (!result) return std::unexpected(std::string(prefix) + result.error().text);
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }

 private:
  Blocking<T> pending_;
};

// Starts work on the blocking pool and returns at once.
template <class F>
Started<std::invoke_result_t<F&>> start_blocking(const CommandContext& ctx, F work) {
  return Started<std::invoke_result_t<F&>>(ctx.runtime.spawn_blocking(std::move(work)));
}

// Runs work on the blocking pool and waits for it on the calling task.  A
// closure that threw is answered as prefix followed by the failure's text
// ("Thread error: boom").
template <class F>
std::expected<std::invoke_result_t<F&>, std::string> await_blocking(const CommandContext& ctx, std::string_view prefix,
                                                                    F work) {
  return start_blocking(ctx, std::move(work)).await(prefix);
}

}  // namespace desktop::commands
