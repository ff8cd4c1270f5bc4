// Fuzz target: the session file reader that every session command goes
// through.  The input is handed over as a file (a memory file named through
// /proc/self/fd).  Any input must either be refused with a "read {path}: "
// or "parse {path}: " text, or give a session whose document text reads
// back as the same document.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "session/files.h"
#include "tools/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int file = ::memfd_create("session-input", MFD_CLOEXEC);
  if (file < 0 || ::ftruncate(file, 0) != 0 || ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) {
    fuzz::broken("the input can be handed over as a file");
  }
  const std::string path = "/proc/self/fd/" + std::to_string(file);
  const auto session = session::read_session(path);
  if (!session) {
    if (!session.error().starts_with("read " + path + ": ") && !session.error().starts_with("parse " + path + ": ")) {
      fuzz::broken("a refusal names its step and the file");
    }
    return 0;
  }
  // A file holds no number that is not finite, so whatever it gave can be
  // written, and what is written reads back unchanged.
  const auto text = session->to_json();
  if (!text) fuzz::broken("a session read from a file can be written");
  const auto again = session::LyricSession::from_json(*text);
  if (!again) fuzz::broken("a written session reads back");
  const auto text_again = again->to_json();
  if (!text_again || *text_again != *text) fuzz::broken("a written session reads back as the same document");
  return 0;
}
