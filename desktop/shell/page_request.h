// One request of the page as the bridge script posts it: the JSON text of
// an object {"op": ..., ...}, read on the window's thread by skimming (see
// platform/json_scan.h), so a request of any size or depth costs that
// thread one linear pass and a little stack.  No value is parsed here: the
// command arguments reach the command handler as the very text the page
// sent, and the few small fields the shell reads itself are decoded one by
// one with the readers below.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/shell/dialogs.h"

namespace desktop::shell {

// The members of a request the shell knows, each as the raw JSON text of
// its value; empty when absent.  Other members are stepped over.
struct PageRequest {
  std::string_view op;
  std::string_view name;          // invoke: the command's name
  std::string_view args;          // invoke: the command's argument value
  std::string_view path;          // file reads and writes
  std::string_view contents;      // write_text_file: the text
  std::string_view base64;        // write_file: the bytes in base64
  std::string_view default_path;  // dialogs: "defaultPath"
  std::string_view title;         // dialogs
  std::string_view filter;        // save dialog: {"name": ..., "extensions": [...]}
  std::string_view recursive;     // mkdir: also make missing parents
  std::string_view message;       // message boxes: the text shown
  std::string_view kind;          // message boxes: "info", "warning" or "error"
};

// The request that `message` holds; nullopt when the message is not one
// delimited JSON object, or gives a key twice (compared as decoded, so
// "op" and "\u006fp" are one key): which of two values counts would be a
// guess.  The views point into `message`.  Pure.
std::optional<PageRequest> skim_request(std::string_view message);

// A field that holds a broken value; the bridge answers such a request
// "malformed bridge request".
struct Malformed {};

template <class T>
using Field = std::expected<T, Malformed>;

// A field read as text: nullopt when it is absent or holds no string.
Field<std::optional<std::string>> text_field(std::string_view raw);

// A field read as a flag: false when it is absent or not a boolean.  Pure.
bool flag_field(std::string_view raw);

// The argument text handed to the command: the page's own text, or "{}"
// when the field is absent or null.  Its content is not checked here; the
// command handler parses it.
std::string_view args_field(std::string_view raw);

// The save dialog's filter: nullopt when absent or not an object; a
// missing or non-text name reads as "", extensions that are not texts are
// left out.
Field<std::optional<FileFilter>> filter_field(std::string_view raw);

}  // namespace desktop::shell
