#include "session/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/unicode.h"

namespace session {
namespace {

std::string system_text(int error) { return os_error_text(std::error_code(error, std::system_category())); }

// The cause for a text past the limit, read or written.
std::string too_large() { return "larger than " + std::to_string(kMaxSessionFileBytes) + " bytes"; }

// The whole file as text, or the cause in the words of "read {}: {}".
std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
  // Non-blocking, so that opening a pipe cannot wait for a writer; the
  // file type is checked before anything is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(system_text(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(system_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxSessionFileBytes) return std::unexpected(too_large());

  std::string text;
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  // One byte of room past the limit tells a file that grew since fstat.
  for (;;) {
    if (filled == text.size()) {
      if (text.size() > kMaxSessionFileBytes) return std::unexpected(too_large());
      text.resize(std::min(kMaxSessionFileBytes + 1, text.size() * 2 + 4096));
    }
    const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  if (text.size() > kMaxSessionFileBytes) return std::unexpected(too_large());
  if (!platform::unicode::is_valid_utf8(text)) return std::unexpected(std::string("not valid UTF-8"));
  return text;
}

// The name under which edits of one file share a lock: the entry's folder
// resolved, and the entry's own name.  A link at the entry is not followed,
// since a write replaces the link itself.
std::string lock_key(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return path.lexically_normal().string();
  const auto folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
  if (ec) return absolute.string();
  return (folder / absolute.filename()).string();
}

}  // namespace

std::expected<std::string, std::string> read_session_text(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return std::unexpected("read " + platform::unicode::excerpt(path.string()) + ": " + text.error());
  return text;
}

std::expected<LyricSession, std::string> read_session(const std::filesystem::path& path) {
  auto text = read_session_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto session = LyricSession::from_json(*text);
  if (!session)
    return std::unexpected("parse " + platform::unicode::excerpt(path.string()) + ": " + session.error().text());
  return std::move(*session);
}

std::expected<void, std::string> write_session(const std::filesystem::path& path, const LyricSession& session) {
  const auto text = session.to_json();
  if (!text) return std::unexpected("serialize: " + text.error().detail());
  if (text->size() > kMaxSessionFileBytes) {
    return std::unexpected("write " + platform::unicode::excerpt(path.string()) + ": " + too_large());
  }
  if (auto written = platform::replace_file(path, *text); !written) {
    return std::unexpected("write " + platform::unicode::excerpt(path.string()) + ": " + written.error());
  }
  return {};
}

SessionFileLocks::Hold::Hold(SessionFileLocks& owner, std::string key, Entry& entry)
    : owner_(owner), key_(std::move(key)), entry_(entry) {}

SessionFileLocks::Hold::~Hold() {
  entry_.mutex.unlock();
  const std::lock_guard table(owner_.table_mutex_);
  if (--entry_.users == 0) owner_.table_.erase(key_);
}

SessionFileLocks::Hold SessionFileLocks::lock(const std::filesystem::path& path) {
  std::string key = lock_key(path);
  Entry* entry = nullptr;
  {
    const std::lock_guard table(table_mutex_);
    auto& slot = table_[key];
    if (!slot) slot = std::make_unique<Entry>();
    ++slot->users;
    entry = slot.get();
  }
  entry->mutex.lock();
  return Hold(*this, std::move(key), *entry);
}

std::expected<void, std::string> edit_session_file(
    SessionFileLocks& locks, const std::filesystem::path& path,
    const std::function<std::expected<void, std::string>(LyricSession&)>& change) {
  const auto hold = locks.lock(path);
  auto session = read_session(path);
  if (!session) return std::unexpected(std::move(session.error()));
  if (auto changed = change(*session); !changed) return changed;
  return write_session(path, *session);
}

}  // namespace session
