#include "desktop/commands/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>

namespace desktop::commands {

std::string base64_encode_bytes(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock takes an int length, so long inputs go in pieces of
  // whole three-byte groups: each piece then encodes without padding except
  // the last.
  constexpr std::size_t kPiece = 3 * (1u << 20);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    const std::size_t old = out.size();
    out.resize(old + (n + 2) / 3 * 4 + 1);  // EVP_EncodeBlock writes a final NUL
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + old), bytes.data() + at, static_cast<int>(n));
    out.resize(old + static_cast<std::size_t>(written));
  }
  return out;
}

}  // namespace desktop::commands
