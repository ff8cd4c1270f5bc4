// Standard Base64 (RFC 4648: A-Z, a-z, 0-9, "+", "/", "=" padding to a
// multiple of four characters), through OpenSSL.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace desktop::commands {

// The Base64 text of bytes; "" for no bytes.  Pure; never fails.
std::string base64_encode_bytes(std::span<const std::uint8_t> bytes);

}  // namespace desktop::commands
