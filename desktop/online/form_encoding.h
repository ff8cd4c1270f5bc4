// Form encoding, the encoding of HTML form data in a URL query: a blank
// becomes "+", ASCII letters and digits and the given marks stay, and every
// other byte of the UTF-8 text becomes "%" and two upper-case hexadecimal
// digits.  Pure.
#pragma once

#include <string>
#include <string_view>

namespace desktop::online {

// The marks the catalogue search keeps ("-._~") and those the cloud phrase
// search keeps ("*-._").
inline constexpr std::string_view kCatalogueMarks = "-._~";
inline constexpr std::string_view kCloudMarks = "*-._";

std::string form_encode(std::string_view text, std::string_view kept_marks);

}  // namespace desktop::online
