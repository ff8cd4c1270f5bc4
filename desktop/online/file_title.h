// A song's title from its file name.  Pure.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::online {

// The file stem (".name" taken whole) with every "_" and "-" made a blank;
// fallback when there is no stem or it is not valid UTF-8.
std::string file_title(const std::filesystem::path& path, std::string_view fallback);

}  // namespace desktop::online
