// Registers the application's assistant server script (mcp-server/index.js,
// run by "node") as the entry "corvane" of the Claude Desktop assistant's
// configuration file, keeping everything else in that file.  The assistant's
// folder ("Library/Application Support/Claude" under home on macOS) is
// <data dir>/Claude here.
//
// Thread rules: blocking file work on the caller's thread; no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace desktop::online {

struct McpInstallInfo {
  bool installed = true;
  bool already_present = false;
  std::string config_path;
  std::string mcp_server_path;
};

// The script: <executable's folder>/../Resources/mcp-server/index.js
// (canonical), else ./mcp-server/index.js, else ../mcp-server/index.js (as
// formed).  Error: "could not locate mcp-server/index.js — install Corvane
// from the .dmg or run from the repo root", or the system's text when the
// first exists but has no canonical form.
std::expected<std::string, std::string> resolve_mcp_server_path();

// Writes the entry {"args":[script],"command":"node"} under mcpServers,
// the whole document pretty-printed with its keys sorted, replaced whole.
// Errors: "could not resolve $HOME", resolve_mcp_server_path's,
// "create config dir: {}", "read {path}: {}" (also "not valid UTF-8"),
// "parse claude config: {}", "write {path}: {}".  A document or mcpServers
// that is not an object is replaced by an empty one.  The file is replaced
// whole, keeping its permission bits; a linked file stays linked and the
// file it names is replaced.
std::expected<McpInstallInfo, std::string> install_to_claude_desktop();

}  // namespace desktop::online
