/*
 * Looks up one text setting, leaving with the caller's fallback at the first step that fails.
 */
#include "desktop/online/online_settings.h"

#include "platform/json.h"
#include "platform/locations.h"
#include "platform/regular_file.h"

namespace desktop::online {

std::string setting(std::string_view key, std::string_view fallback) {
  const auto folder = platform::locations::app_config_folder();
  if (!folder) return std::string(fallback);
  const auto text = platform::read_regular_file(*folder / "online.json");
  if (!text) return std::string(fallback);
  const auto doc = platform::json::parse(*text);
  if (!doc || !doc->is_object()) return std::string(fallback);
  const auto it = doc->find(key);
  if (it == doc->end() || !it->is_string()) return std::string(fallback);
  // An empty text in the file still counts as a value: it is returned as it is, not replaced by
  // fallback.
  return it->get<std::string>();
}

}  // namespace desktop::online
