// The folder the import commands download songs into.
#pragma once

#include <expected>
#include <string>

namespace desktop::commands {

// The imports folder of platform::locations::imports_folder() as text,
// invalid UTF-8 replaced by U+FFFD: <data dir>/com.corvane.app/imports, not
// created here (the download creates it); without a data dir the folder
// "corvane-imports" of the temp dir (platform::owned_temp_dir), made then.
// Error: the cause when that folder cannot be made.  Caller's thread.
std::expected<std::string, std::string> get_imports_dir();

}  // namespace desktop::commands
