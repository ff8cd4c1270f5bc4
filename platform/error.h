// The error value of a subsystem that reports more than one kind of failure:
// a kind its callers branch on, and the detail that the kind's fixed wording
// frames.  Callers compare kinds, never the wording of a text.
//
// Thread rules: plain values; every function here is pure.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Kind is the subsystem's enum.  Beside it the subsystem declares
//   std::string error_text(Kind kind, const std::string& detail);
// which gives each kind its fixed text (most with prefixed_text below);
// text() finds it by the enum's namespace.  The detail is what the kind carries: the system's message, a
// path or a cause; empty for a kind that carries nothing.
template <class K>
class Error {
 public:
  using Kind = K;

  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // The form the user sees: the kind's fixed text with the detail in it.
  std::string text() const { return error_text(kind_, detail_); }

  bool operator==(const Error&) const = default;

 private:
  Kind kind_;
  std::string detail_;
};

// The fixed text of kind, texts[kind] (a table in the enum's order), with
// the detail after it.
template <class K, std::size_t N>
std::string prefixed_text(const std::array<std::string_view, N>& texts, K kind, const std::string& detail) {
  return std::string(texts[static_cast<std::size_t>(kind)]) + detail;
}

}  // namespace platform
