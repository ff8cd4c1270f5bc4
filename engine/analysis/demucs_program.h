// Finding and running the stem separator, the outside program "demucs":
// where the program is, whether it runs, and the command line and
// environment it runs with (a lower scheduling priority and the worker
// budget).  engine/analysis/demucs.h keeps its stems in the cache.
//
// Thread rules: every function runs on the caller's thread; is_available and
// run_demucs block until the child process has ended.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/process.h"

namespace engine {

// Why a separation gave no stems.  A plain value; text() is what reaches the
// user:
//   NotAvailable  "demucs CLI not on PATH; install with `sudo apt install pipx` and `pipx install demucs`"
//   RunFailed     "demucs run failed: {}"  with the start error's text, or how the run ended
//   InputNotFound "input not found: {}"    with the input path
//   Io            "io: {}"                 with the system's text for the failed folder, lock or move
enum class DemucsErrorKind { NotAvailable, RunFailed, InputNotFound, Io };

// The fixed text of kind with detail in it (platform::Error's text()).
std::string error_text(DemucsErrorKind kind, const std::string& detail);

using DemucsError = platform::Error<DemucsErrorKind>;

namespace demucs {

// The separator program as an absolute path, first hit wins:
//  1. $CORVANE_DEMUCS_BIN, when it names a regular file (links followed);
//  2. "demucs" in each folder of $PATH, in order;
//  3. /opt/homebrew/bin, /usr/local/bin, /usr/bin, ~/.local/bin, then the
//     bin folder of each entry of ~/Library/Python and of
//     /Library/Frameworks/Python.framework/Versions (listing order).
// Nothing when none is found.
std::optional<std::filesystem::path> demucs_bin();

// True when the program is found and "--help" exits with status 0 (output
// discarded).  Runs the program at every call.
bool is_available();

// The separator's command before its own arguments: "nice" "-n" "10" and the
// program (the bare name "demucs" when none is found), with
// OMP_NUM_THREADS, MKL_NUM_THREADS, OPENBLAS_NUM_THREADS and
// NUMEXPR_NUM_THREADS set to the worker budget.  When this process has no
// SSL_CERT_FILE, the child gets the first that exists of: the path that
// python3's certifi names, /etc/ssl/certs/ca-certificates.crt (none when
// neither exists); a SSL_CERT_FILE of this process is passed on unchanged.
platform::Command polite_demucs();

// Runs polite_demucs() with args after it, its output discarded.  Errors:
// RunFailed with the start error's text or "demucs exited with status {}".
std::expected<void, DemucsError> run_demucs(const std::vector<std::string>& args);

}  // namespace demucs
}  // namespace engine
