#include "platform/json_number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform::json {
namespace {

// Writes a number given as its significant digits (no leading or trailing
// zeros, or the one digit "0") and the decimal exponent of the first digit;
// returns the end.  At most 24 bytes for a double's 17 digits (a sign, the
// digits, a point, "e-" and 3 digits), 19 for a float's 9 ("-" and
// "1234567890000000.0").
char* write_decimal(char* o, bool negative, const char* digits, int count, int exponent) {
  if (negative) *o++ = '-';
  const char* const digits_end = digits + count;
  const int point = exponent + 1;  // digits before the decimal point
  if (exponent >= -4 && exponent <= 15) {
    if (point <= 0) {
      *o++ = '0';
      *o++ = '.';
      o = std::fill_n(o, -point, '0');
      o = std::copy(digits, digits_end, o);
    } else if (point < count) {
      o = std::copy(digits, digits + point, o);
      *o++ = '.';
      o = std::copy(digits + point, digits_end, o);
    } else {
      o = std::copy(digits, digits_end, o);
      o = std::fill_n(o, point - count, '0');
      *o++ = '.';
      *o++ = '0';
    }
    return o;
  }
  *o++ = digits[0];
  if (count > 1) {
    *o++ = '.';
    o = std::copy(digits + 1, digits_end, o);
  }
  *o++ = 'e';
  *o++ = exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) *o++ = '0';
  return std::to_chars(o, o + 3, magnitude).ptr;
}

// The exponent written after the 'e' at e (sign optional); 0 when e is end.
int exponent_after(const char* e, const char* end) {
  if (e == end) return 0;
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
  return exponent;
}

}  // namespace

void append_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shortest digits that read back, in scientific form: [-]d[.ddd]e±x.
  char sci[32];
  const char* const end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const bool negative = sci[0] == '-';
  const char* const at = sci + (negative ? 1 : 0);
  const char* const e = std::find(at, end, 'e');
  char digits[24];
  char* digits_end = digits;
  *digits_end++ = *at;
  if (e - at > 1) digits_end = std::copy(at + 2, e, digits_end);
  char buf[32];
  out.append(buf, write_decimal(buf, negative, digits, static_cast<int>(digits_end - digits), exponent_after(e, end)));
}

char* write_number(char* out, float v) {
  if (!std::isfinite(v)) return std::copy_n("null", 4, out);
  // The plain shortest form, whichever of fixed and scientific is shorter,
  // is written as it stands where it already has the notation: a fixed form
  // with a point ("0.25", "-0.001"), a fixed form without one once ".0" is
  // added ("440" and the digits of a large integer, "123456790528"), and a
  // scientific form whose exponent lies outside -4 … 15 ("1e-05",
  // "3.4028235e+38": the same digits, sign and two-digit exponent).  Only a
  // scientific form inside that range ("1e+06", "1e-04") is rewritten.
  char* const end = std::to_chars(out, out + kFloatTextMax, v).ptr;
  char* const e = std::find(out, end, 'e');
  if (e == end) {
    if (std::find(out, end, '.') != end) return end;
    end[0] = '.';
    end[1] = '0';
    return end + 2;
  }
  const int exponent = exponent_after(e, end);
  if (exponent < -4 || exponent > 15) return end;
  // [-]d[.ddd]e±x: its digits placed by the exponent.
  const bool negative = out[0] == '-';
  const char* const at = out + (negative ? 1 : 0);
  char digits[16];
  char* digits_end = digits;
  *digits_end++ = *at;
  if (e - at > 1) digits_end = std::copy(at + 2, static_cast<const char*>(e), digits_end);
  return write_decimal(out, negative, digits, static_cast<int>(digits_end - digits), exponent);
}

}  // namespace platform::json
