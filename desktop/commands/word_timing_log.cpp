#include "desktop/commands/word_timing_log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_lock.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace desktop::commands {
namespace {

// Room for any double in fixed notation: 309 integer digits, or 324
// decimals, a sign and a point.
constexpr std::size_t kNumberRoom = 400;

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// text with each character that would end a field or a line made "_".
std::string field(std::string text) {
  std::ranges::replace_if(
      text, [](char c) { return c == ',' || c == '\n' || c == '\r'; }, '_');
  return text;
}

// The shortest decimal that reads back as v, never with an exponent.
std::string shortest(double v) {
  char text[kNumberRoom];
  const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

std::string six_decimals(double v) {
  char text[kNumberRoom];
  const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6).ptr;
  return std::string(text, end);
}

template <class T, class Show>
std::string joined(const std::vector<T>& values, Show show) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += '|';
    out += show(values[i]);
  }
  return out;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string word_timing_line(const WordPreferenceChoice& choice, std::int64_t unix_secs) {
  return std::to_string(std::max<std::int64_t>(unix_secs, 0)) + ',' + std::to_string(choice.song_id) + ',' +
         field(choice.word) + ',' + shortest(choice.raw_time_secs) + ',' + field(choice.chosen_kind) + ',' +
         shortest(choice.chosen_time_secs) + ',' + joined(choice.all_kinds, field) + ',' +
         joined(choice.all_times, six_decimals) + '\n';
}

std::expected<void, std::string> append_word_timing(const std::filesystem::path& path,
                                                    const WordPreferenceChoice& choice) {
  // Only the log's own file takes the line: never what a link at the path
  // names, nor a file also known by another name (a song hard-linked
  // there), and a FIFO never holds the call.
  auto opened = platform::open_own_file_for_append(path, 0666);
  if (!opened) return std::unexpected(std::move(opened.error()));
  platform::UniqueFd fd = std::move(*opened);
  // Held until the descriptor closes: whoever finds the file empty under
  // the lock is the one who writes the header.
  if (const int refused = platform::lock_exclusive(fd.get()); refused != 0) {
    return std::unexpected(system_text(refused));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_text(errno));
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  std::string bytes = st.st_size == 0 ? kWordTimingHeader : "";
  bytes += word_timing_line(choice, now.count());
  // A full disk can take part of the bytes and refuse the rest; the file is
  // then cut back to where it ended, under the lock still, so that no row is
  // left without its line end for the next one to be glued to.  Some file
  // systems report a failed write only when the data reaches the disk,
  // hence the sync before the lock goes.
  auto appended = write_all(fd.get(), bytes);
  if (appended && ::fdatasync(fd.get()) != 0) appended = std::unexpected(system_text(errno));
  if (!appended) {
    while (::ftruncate(fd.get(), st.st_size) != 0 && errno == EINTR) {
    }
    return appended;
  }
  if (!fd.close()) return std::unexpected(system_text(errno));
  return {};
}

}  // namespace desktop::commands
