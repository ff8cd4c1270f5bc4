/*
 * Registers the bundled server script in the assistant's JSON configuration. The script is located
 * first, then the existing document is read, one entry in it is set, and the file is replaced with
 * the complete new text. Each failure before that last step returns with the old configuration
 * file unchanged.
 */
#include "desktop/online/assistant_registration.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/regular_file.h"
#include "platform/unicode.h"

namespace desktop::online {
namespace fs = std::filesystem;
namespace {

// Goes through decoding and encoding so that the path can be put into JSON, whose dump throws on
// invalid UTF-8.
std::string lossy(const fs::path& path) {
  return platform::unicode::encode_utf8(platform::unicode::decode_utf8(path.string()));
}

// Follows links, so a dangling one counts as absent, and so does a path whose status cannot be
// read.
bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

constexpr const char* kScript = "mcp-server/index.js";

// Where the new document goes: a configuration kept elsewhere and linked
// here stays linked, and the file the link names is replaced (keeping that
// file's permission bits); a dangling link is replaced by the file.
fs::path written_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(file, ec))) return file;
  const fs::path target = fs::canonical(file, ec);
  return ec ? file : target;
}

}  // namespace

// Tries the folder beside the executable's own, then the working directory, then its parent; the
// first hit wins. For /opt/app/bin/x the first candidate is
// /opt/app/bin/../Resources/mcp-server/index.js, returned as
// /opt/app/Resources/mcp-server/index.js. If the executable's path cannot be read, the search goes
// on with the working directory.
std::expected<std::string, std::string> resolve_mcp_server_path() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const fs::path bundled = exe.parent_path() / "../Resources" / kScript;
    if (exists_at(bundled)) {
      const fs::path canonical = fs::canonical(bundled, ec);
      if (ec) return std::unexpected(ec.message());
      return lossy(canonical);
    }
  }
  const fs::path cwd = fs::current_path(ec);
  if (!ec) {
    if (exists_at(cwd / kScript)) return lossy(cwd / kScript);
    if (cwd.has_parent_path() && exists_at(cwd.parent_path() / kScript)) return lossy(cwd.parent_path() / kScript);
  }
  return std::unexpected(std::string(
      "could not locate mcp-server/index.js \u2014 install Corvane from the .dmg or run from the repo root"));
}

std::expected<McpInstallInfo, std::string> install_to_claude_desktop() {
  const auto data = platform::data_dir();
  if (!data) return std::unexpected(std::string("could not resolve $HOME"));
  const fs::path folder = *data / "Claude";
  const fs::path file = folder / "claude_desktop_config.json";
  auto script = resolve_mcp_server_path();
  if (!script) return std::unexpected(std::move(script.error()));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("create config dir: " + ec.message());

  // Sorted keys at every level: nlohmann::json keeps objects in a std::map.
  nlohmann::json doc = nlohmann::json::object();
  // A missing or blank file starts from an empty object. One that cannot be read or parsed stops
  // the installation, so its contents are not overwritten.
  if (exists_at(file)) {
    const auto text = platform::read_regular_file(file);
    if (!text) return std::unexpected("read " + lossy(file) + ": " + text.error());
    if (!platform::unicode::is_valid_utf8(*text)) return std::unexpected("read " + lossy(file) + ": not valid UTF-8");
    if (!platform::unicode::trim_white_space(*text).empty()) {
      try {
        doc = nlohmann::json::parse(*text);
      } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string("parse claude config: ") + e.what());
      }
      // Valid JSON such as [] or null cannot hold named members, so an empty object takes its
      // place.
      if (!doc.is_object()) doc = nlohmann::json::object();
    }
  }
  // Indexing adds a null member when the key is missing, which the next check turns into an
  // object. Other servers and other top-level settings stay as they were.
  auto& servers = doc["mcpServers"];
  if (!servers.is_object()) servers = nlohmann::json::object();
  // Must be asked before the assignment below, which creates the key.
  const bool already = servers.contains("corvane");
  // The entry is replaced whole, so extra fields in an earlier one are dropped. The explicit array
  // keeps args a list although it holds one string.
  servers["corvane"] = nlohmann::json{{"command", "node"}, {"args", nlohmann::json::array({*script})}};
  std::string out;
  try {
    out = doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("serialize: ") + e.what());
  }
  if (auto w = platform::replace_file(written_file(file), out); !w) {
    return std::unexpected("write " + lossy(file) + ": " + w.error());
  }
  return McpInstallInfo{true, already, lossy(file), *script};
}

}  // namespace desktop::online
