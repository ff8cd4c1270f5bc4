#include "desktop/shell/file_access.h"

#include <fcntl.h>

#include "platform/atomic_file.h"
#include "platform/beneath.h"
#include "platform/regular_file.h"

namespace desktop::shell {
namespace fs = std::filesystem;
namespace {

std::string read_error(const fs::path& path, std::string_view cause) {
  return "failed to read " + path.string() + ": " + std::string(cause);
}

std::string write_error(const fs::path& path, std::string_view cause) {
  return "failed to write " + path.string() + ": " + std::string(cause);
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
  auto contents = platform::read_regular_file(path, platform::Links::Refuse);
  if (!contents) return std::unexpected(read_error(path, contents.error()));
  return contents;
}

std::expected<void, std::string> write_whole_file(const fs::path& path, std::string_view contents) {
  // The folder is opened the way the file would be read, every component a
  // real folder, and the file is then made inside that very folder.
  auto folder = platform::open_without_links(path.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!folder) return std::unexpected(write_error(path, folder.error().message()));
  auto file = platform::AtomicFile::create_in(folder->get(), path.filename().native());
  if (!file) return std::unexpected(write_error(path, file.error()));
  if (auto written = file->write(contents); !written) return std::unexpected(write_error(path, written.error()));
  if (auto committed = file->commit(); !committed) return std::unexpected(write_error(path, committed.error()));
  return {};
}

}  // namespace desktop::shell
