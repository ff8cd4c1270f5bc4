/*
 * Splits a bridge request into raw value views in one pass, then decodes single fields on demand.
 * skim_request fills the views and the readers take them one at a time, so an absent field arrives
 * as an empty view and gets its reader's default. The views borrow from the message, which must
 * outlive them.
 */
#include "desktop/shell/page_request.h"

#include <string>
#include <unordered_set>

#include "platform/json_scan.h"

namespace desktop::shell {
namespace {

using platform::json::decode_string;
using platform::json::is_string;

struct KnownField {
  std::string_view key;
  // A pointer to member lets one loop in skim_request fill whichever view a key names.
  std::string_view PageRequest::*field;
};

constexpr KnownField kFields[] = {
    {"op", &PageRequest::op},
    {"name", &PageRequest::name},
    {"args", &PageRequest::args},
    {"path", &PageRequest::path},
    {"contents", &PageRequest::contents},
    {"base64", &PageRequest::base64},
    {"defaultPath", &PageRequest::default_path},
    {"title", &PageRequest::title},
    {"filter", &PageRequest::filter},
    {"recursive", &PageRequest::recursive},
    {"message", &PageRequest::message},
    {"kind", &PageRequest::kind},
};

bool is_object(std::string_view raw) { return !raw.empty() && raw.front() == '{'; }
bool is_array(std::string_view raw) { return !raw.empty() && raw.front() == '['; }

}  // namespace

std::optional<PageRequest> skim_request(std::string_view message) {
  PageRequest request;
  // Holds unknown keys too, so repeating a key the shell ignores also rejects the request.
  std::unordered_set<std::string> keys;
  bool repeated = false;
  const bool whole = platform::json::skim_members(message, [&](std::string_view key, std::string_view value) {
    if (!keys.emplace(key).second) repeated = true;
    for (const KnownField& known : kFields) {
      if (key == known.key) request.*known.field = value;
    }
  });
  if (!whole || repeated) return std::nullopt;
  return request;
}

Field<std::optional<std::string>> text_field(std::string_view raw) {
  if (!is_string(raw)) return std::nullopt;
  auto text = decode_string(raw);
  if (!text) return std::unexpected(Malformed{});
  return text;
}

// The raw text of the string "true" still has its quotes, so it reads as false.
bool flag_field(std::string_view raw) { return raw == "true"; }

// The "{}" is a literal, so that view stays valid without the message.
std::string_view args_field(std::string_view raw) { return raw.empty() || raw == "null" ? "{}" : raw; }

Field<std::optional<FileFilter>> filter_field(std::string_view raw) {
  if (!is_object(raw)) return std::nullopt;
  std::string_view name;
  std::string_view extensions;
  if (!platform::json::skim_members(raw, [&](std::string_view key, std::string_view value) {
        if (key == "name") name = value;
        if (key == "extensions") extensions = value;
      })) {
    return std::unexpected(Malformed{});
  }
  FileFilter filter;
  const auto name_text = text_field(name);
  if (!name_text) return std::unexpected(Malformed{});
  filter.name = name_text->value_or("");
  if (!is_array(extensions)) return filter;
  // The callback returns nothing, so a string that fails to decode is noted here and rejects the
  // whole filter after the scan. Other types are just skipped: ["png", 7] gives only png.
  bool broken = false;
  if (!platform::json::skim_elements(extensions,
                                     [&](std::string_view element) {
                                       auto extension = text_field(element);
                                       if (!extension) broken = true;
                                       if (extension && *extension) filter.extensions.push_back(std::move(**extension));
                                     }) ||
      broken) {
    return std::unexpected(Malformed{});
  }
  return filter;
}

}  // namespace desktop::shell
