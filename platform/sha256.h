// SHA-256 over OpenSSL, fed incrementally, so a file is digested in pieces
// without holding it in memory.
//
// Thread rules: one Sha256 belongs to one thread at a time; the free
// functions are safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything given so far; the object then starts afresh.
  Sha256Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The digest of the file's whole contents, read in pieces.  Only a regular
// file is read (opened as platform/regular_file opens it, so a FIFO or a
// device never blocks or streams for ever); the error is its cause text
// ("No such file or directory", "not a regular file") or the system's text
// for a failed read.
std::expected<Sha256Digest, std::string> sha256_file(const std::filesystem::path& path);

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace platform
