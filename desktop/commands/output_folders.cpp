#include "desktop/commands/output_folders.h"

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/locations.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

// The folders of the list text: NUL-ended absolute paths; anything else (a
// list cut short by hand) is skipped.
std::vector<fs::path> parsed(std::string_view text) {
  std::vector<fs::path> folders;
  for (std::size_t end; (end = text.find('\0')) != std::string_view::npos; text.remove_prefix(end + 1)) {
    const fs::path folder(std::string(text.substr(0, end)));
    if (folder.is_absolute()) folders.push_back(folder);
  }
  return folders;
}

std::vector<fs::path> read_list(const fs::path& list) {
  const auto text = platform::read_regular_file(list);
  return text ? parsed(*text) : std::vector<fs::path>{};
}

// folder as the list holds it: absolute, "." and ".." folded, no trailing
// separator.  Links stay as they are: the writes went through them.
std::optional<fs::path> listed_form(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec).lexically_normal();
  if (ec) return std::nullopt;
  if (absolute.filename().empty() && absolute != absolute.root_path()) absolute = absolute.parent_path();
  return absolute;
}

}  // namespace

void remember_output_folder(const fs::path& folder) {
  const auto list = platform::locations::output_folders_list_path();
  const auto entry = listed_form(folder);
  // A NUL would split the entry (and no file system path holds one).
  if (!list || !entry || entry->native().find('\0') != std::string::npos) return;
  // Most writes go where the one before went: then the list, replaced only
  // whole, already starts with the folder, and no lock is needed to see it.
  const auto listed_first = [&](const std::vector<fs::path>& folders) {
    return !folders.empty() && folders.front() == *entry;
  };
  if (listed_first(read_list(*list))) return;
  // The lock of the folder that holds the list: held by whoever reads and
  // replaces the list, so no update is lost to another made meanwhile.
  const platform::UniqueFd app(::open(list->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!app || platform::lock_exclusive(app.get()) != 0) return;
  std::vector<fs::path> folders = read_list(*list);
  if (listed_first(folders)) return;
  std::erase(folders, *entry);
  folders.insert(folders.begin(), *entry);
  if (folders.size() > kRememberedOutputFolders) folders.resize(kRememberedOutputFolders);
  std::string text;
  for (const fs::path& f : folders) {
    text += f.native();
    text += '\0';
  }
  (void)platform::replace_file(*list, text);
}

std::vector<fs::path> remembered_output_folders() {
  const auto list = platform::locations::output_folders_list_path();
  return list ? read_list(*list) : std::vector<fs::path>{};
}

}  // namespace desktop::commands
