/*
 * Packs many numbers into one binary value and reads them back. The writer fills a buffer that
 * take hands over under a subtype; of checks that subtype and views the bytes in place for at and
 * expanded.
 */
#include "platform/json_number_list.h"

#include <utility>

namespace platform::json {
namespace {

// The subtype that marks a binary value made by NumberListWriter.
constexpr std::uint64_t kNumberListSubtype = 0xf64c;

// Bytes per number: its eight bytes and its type.
constexpr std::size_t kBytesPerNumber = 9;

template <class V>
V payload(const std::uint8_t* bytes, std::size_t i) {
  V v;
  std::memcpy(&v, bytes + i * sizeof v, sizeof v);
  return v;
}

}  // namespace

std::optional<NumberList> NumberList::of(const Json& v) {
  if (!v.is_binary()) return std::nullopt;
  const auto& bytes = v.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kNumberListSubtype || bytes.size() % kBytesPerNumber != 0) {
    return std::nullopt;
  }
  return NumberList(bytes.data(), bytes.size() / kBytesPerNumber);
}

Json NumberList::at(std::size_t i) const {
  // In a list of 64, number 2 has its payload at byte 16 and its type at byte 514.
  switch (static_cast<Json::value_t>(bytes_[count_ * sizeof(double) + i])) {
    case Json::value_t::number_unsigned:
      return payload<std::uint64_t>(bytes_, i);
    case Json::value_t::number_integer:
      return payload<std::int64_t>(bytes_, i);
    // A place never set has type byte 0 (null) and is read here as 0.0.
    default:
      return payload<double>(bytes_, i);
  }
}

Json NumberList::expanded() const {
  Json out = Json::array();
  auto& elements = out.get_ref<Json::array_t&>();
  elements.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) elements.push_back(at(i));
  return out;
}

NumberListWriter::NumberListWriter(std::size_t count) : count_(count), bytes_(count * kBytesPerNumber) {}

Json NumberListWriter::take() {
  Json out = Json::binary(std::move(bytes_), kNumberListSubtype);
  // A moved-from vector has unspecified contents; clearing it matches the zero count.
  bytes_.clear();
  count_ = 0;
  return out;
}

}  // namespace platform::json
