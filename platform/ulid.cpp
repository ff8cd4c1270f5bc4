#include "platform/ulid.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace platform {
namespace {

constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int kChars = 26;

UlidRandom draw_random() {
  UlidRandom bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Without the system source (a kernel before 3.17) the library's device
  // still gives distinct ids.
  if (got < bytes.size()) {
    std::random_device device;
    for (std::size_t i = got; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(device());
  }
  return bytes;
}

}  // namespace

std::string format_ulid(std::uint64_t unix_millis, const UlidRandom& random) {
  // The 128 bits as two halves: 48 bits of time and the first 16 random
  // bits, then the other 64 random bits.
  const std::uint64_t time = unix_millis & ((std::uint64_t{1} << 48) - 1);
  std::uint64_t high = (time << 16) | (std::uint64_t{random[0]} << 8) | random[1];
  std::uint64_t low = 0;
  for (std::size_t i = 2; i < random.size(); ++i) low = (low << 8) | random[i];
  // 26 characters of 5 bits hold 130 bits: the first character carries the
  // top 3 bits of the 128.
  std::string out(kChars, '0');
  for (int i = kChars - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kCrockford[low & 31];
    low = (low >> 5) | (high << 59);
    high >>= 5;
  }
  return out;
}

std::string new_ulid(std::chrono::system_clock::time_point now) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return format_ulid(millis < 0 ? 0 : static_cast<std::uint64_t>(millis), draw_random());
}

}  // namespace platform
