// A stand-in for the stem separator program, which cannot be installed
// here: a small shell script that takes the separator's command line
// ("--help"; ["--two-stems=vocals"] "--out" FOLDER INPUT), writes its stems
// where the separator would (FOLDER/htdemucs/<name>/<stem>.wav, <name> the
// input's file name without its last extension) and logs each call.
//
// The script is steered by environment variables of the process that
// (indirectly) starts it:
//   STAND_IN_LOG          file to which each call appends its lines:
//                         "help", or "run", then "arg <a>" per argument,
//                         "nice <niceness>", "env <NAME>=<value or unset>"
//                         for the thread and certificate variables, and
//                         "done" when the stems are written
//   STAND_IN_HELP_STATUS  exit status of "--help" (default 0)
//   STAND_IN_STATUS       exit status of a separation that fails on purpose
//   STAND_IN_SKIP         a stem not to write ("vocals", "bass", ...)
//   STAND_IN_NAME         the <name> folder to use instead of its own rule
//   STAND_IN_STEMS        a folder with <name>/<stem>.wav to copy as stems;
//                         without it each stem file holds "<stem> of <file>"
//   STAND_IN_SLEEP        seconds to wait before writing
// Any other option ("-x") makes it fail with status 2, as an unknown option
// would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Writes the script as folder/"demucs" (executable) and returns its path.
std::filesystem::path write_stand_in_separator(const std::filesystem::path& folder);

// The lines of a STAND_IN_LOG file; none when it does not exist.
std::vector<std::string> read_lines(const std::filesystem::path& file);

}  // namespace testsupport
