// Finding the separator program and the command line it runs with.
#include "engine/analysis/demucs_program.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "engine/analysis/demucs.h"
#include "engine/analysis/worker_budget.h"
#include "platform/dirs.h"
#include "platform/unicode.h"

namespace engine {

// Each kind's fixed text, in DemucsErrorKind order; the detail follows it.
constexpr std::array<std::string_view, 4> kDemucsTexts = {
    "demucs CLI not on PATH; install with `sudo apt install pipx` and `pipx install demucs`",
    "demucs run failed: ",
    "input not found: ",
    "io: ",
};

std::string error_text(DemucsErrorKind kind, const std::string& detail) {
  return platform::prefixed_text(kDemucsTexts, kind, detail);
}

}  // namespace engine

namespace engine::demucs {
namespace fs = std::filesystem;
namespace {

// Each numeric library behind the separator sizes its own thread pool from its own variable, so
// all of them get the budget; one left out could still start a thread per core.
constexpr std::array<const char*, 4> kThreadVariables = {"OMP_NUM_THREADS", "MKL_NUM_THREADS", "OPENBLAS_NUM_THREADS",
                                                         "NUMEXPR_NUM_THREADS"};
// Written without a line end. Where certifi is not installed the import fails, python3 exits with
// a non-zero status and certifi_bundle gives nothing.
constexpr const char* kCertifiScript = "import certifi,sys; sys.stdout.write(certifi.where())";
// Debian's bundle of the system's trusted certificates.
constexpr const char* kFallbackCertificates = "/etc/ssl/certs/ca-certificates.crt";

// The separator's output is never shown or read.
platform::ProcessOptions output_discarded() {
  platform::ProcessOptions options;
  options.stdout_mode = platform::Output::Discard;
  options.stderr_mode = platform::Output::Discard;
  return options;
}

// Links are followed, and a folder that happens to be called demucs does not count. A path that
// cannot be examined counts as no file; permission to execute is not tested here.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The child runs the program by this name, so a relative one is made
// absolute here: nice would otherwise look a bare name up on PATH again.
fs::path absolute_path(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

// The order of candidates is the order of preference: the search ends at the first regular file,
// whether or not it runs.
std::optional<fs::path> first_regular(const std::vector<fs::path>& candidates) {
  for (const auto& c : candidates) {
    if (is_file(c)) return absolute_path(c);
  }
  return std::nullopt;
}

// <folder>/<entry>/bin/demucs for each entry of folder, in listing order.
void add_entries(const fs::path& folder, std::vector<fs::path>& candidates) {
  std::error_code ec;
  // A missing or unreadable folder sets ec and adds nothing; an error midway ends the listing with
  // the entries so far. Entries are not tested here, since first_regular drops those without the
  // program.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    candidates.push_back(it->path() / "bin" / "demucs");
  }
}

std::string trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The certificate bundle that python3's certifi names, when it names one.
std::optional<std::string> certifi_bundle() {
  platform::ProcessOptions options;
  options.stderr_mode = platform::Output::Discard;
  const auto run = platform::run_process({"python3", "-c", kCertifiScript}, options);
  if (!run || !run->success() || !platform::unicode::is_valid_utf8(run->stdout_text)) return std::nullopt;
  std::string path = trim(run->stdout_text);
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<fs::path> demucs_bin() {
  std::vector<fs::path> candidates;
  // Only a candidate like the rest: when it names no regular file, the search goes on to PATH.
  if (const char* bin = std::getenv("CORVANE_DEMUCS_BIN")) candidates.emplace_back(bin);
  if (const char* path = std::getenv("PATH"); path != nullptr && platform::unicode::is_valid_utf8(path)) {
    std::string_view rest(path);
    // "/a::/b" gives /a/demucs, demucs and /b/demucs: an empty entry stands for the working
    // folder, as in a shell. The last entry has no colon and must leave the loop before
    // remove_prefix, as npos + 1 wraps to 0 and would repeat it for ever.
    for (;;) {
      const auto colon = rest.find(':');
      candidates.push_back(fs::path(std::string(rest.substr(0, colon))) / "demucs");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* fixed : {"/opt/homebrew/bin/demucs", "/usr/local/bin/demucs", "/usr/bin/demucs"}) {
    candidates.emplace_back(fixed);
  }
  if (const auto home = platform::home_dir()) {
    candidates.push_back(*home / ".local/bin/demucs");
    add_entries(*home / "Library/Python", candidates);
  }
  add_entries("/Library/Frameworks/Python.framework/Versions", candidates);
  return first_regular(candidates);
}

bool is_available() {
  const auto bin = demucs_bin();
  if (!bin) return false;
  const auto run = platform::run_process({bin->string(), "--help"}, output_discarded());
  return run && run->success();
}

platform::Command polite_demucs() {
  const auto bin = demucs_bin();
  // The program comes last in argv, so that run_demucs can append the separator's arguments
  // directly after it.
  platform::Command command{platform::at_lower_priority({bin ? bin->string() : std::string("demucs")}), {}};
  const std::string threads = std::to_string(polite_thread_count());
  for (const char* name : kThreadVariables) command.extra_env[name] = threads;
  // A variable that is set but empty counts as set, and python3 is not started then.
  if (std::getenv("SSL_CERT_FILE") == nullptr) {
    std::vector<std::string> bundles;
    if (auto certifi = certifi_bundle()) bundles.push_back(std::move(*certifi));
    bundles.emplace_back(kFallbackCertificates);
    for (const auto& bundle : bundles) {
      // certifi may name a bundle that is not on disk, so its path is tested before it is
      // preferred to the system's.
      if (file_exists(bundle)) {
        command.extra_env["SSL_CERT_FILE"] = bundle;
        break;
      }
    }
  }
  return command;
}

std::expected<void, DemucsError> run_demucs(const std::vector<std::string>& args) {
  platform::Command command = polite_demucs();
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  const auto run = platform::run_command(command, output_discarded());
  // An error here means that the command could not be started. As nice is what starts, a program
  // it cannot find shows as an exit status below instead.
  if (!run) return std::unexpected(DemucsError(DemucsErrorKind::RunFailed, run.error()));
  if (!run->success())
    return std::unexpected(DemucsError(DemucsErrorKind::RunFailed, "demucs exited with status " + run->status_text()));
  return {};
}

}  // namespace engine::demucs
