#include <algorithm>
#include <cstdint>
#include <string_view>

#include "display/text.h"

// The number in the answer to a prompt, read as the line editor's caller expects it.

namespace {

constexpr size_t fieldLimit = 22;
constexpr std::string_view leadingBlanks = " \t";
constexpr std::string_view fieldEnds = " \t,\r\n";
// Magnitudes stop growing here: one past INT32_MAX still tells INT32_MIN from overflow.
constexpr int64_t magnitudeCap = int64_t(INT32_MAX) + 1;
constexpr int32_t hexBase = 16;
constexpr int32_t octalBase = 8;
constexpr int32_t binaryBase = 2;
constexpr int32_t decimalBase = 10;
constexpr int32_t halfDigit = 5;
constexpr int32_t firstLetterDigit = 10;  // the value of A in hexadecimal

int32_t digitValue(char c, int32_t base) {
  int32_t value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + firstLetterDigit;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + firstLetterDigit;
  }
  return value < base ? value : -1;
}

struct DigitRun {
  int64_t magnitude = 0;  // saturated at magnitudeCap
  size_t end = 0;         // index after the last digit
};

DigitRun readDigits(std::string_view field, size_t start, int32_t base) {
  DigitRun run{0, start};
  while (run.end < field.size()) {
    int32_t digit = digitValue(field[run.end], base);
    if (digit < 0) {
      break;
    }
    run.magnitude = std::min(run.magnitude * base + digit, magnitudeCap);
    ++run.end;
  }
  return run;
}

// Numbers beyond 32 bits saturate to INT32_MIN or INT32_MAX rather than wrap. Hexadecimal,
// octal and binary digits are read as a magnitude too, so &HFFFFFFFF gives INT32_MAX, not -1.
int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

struct SignedStart {
  int64_t sign = 1;
  size_t digits = 0;  // index of the first character after the sign
};

SignedStart readSign(std::string_view field) {
  if (!field.empty() && (field[0] == '-' || field[0] == '+')) {
    return {field[0] == '-' ? -1 : 1, 1};
  }
  return {};
}

// Whether the fraction digits from `start` on take the magnitude up: above a half, or
// exactly a half with an odd magnitude (ties go to the even neighbour).
bool roundsUp(std::string_view field, size_t start, int64_t magnitude) {
  size_t end = start;
  while (end < field.size() && digitValue(field[end], decimalBase) >= 0) {
    ++end;
  }
  if (end == start) {
    return false;
  }
  int32_t first = field[start] - '0';
  bool restNonZero =
      field.substr(start + 1, end - start - 1).find_first_not_of('0') != std::string_view::npos;
  return first > halfDigit || (first == halfDigit && (restNonZero || magnitude % 2 != 0));
}

int32_t parseDecimalFraction(std::string_view field) {
  SignedStart sign = readSign(field);
  DigitRun whole = readDigits(field, sign.digits, decimalBase);
  int64_t magnitude = whole.magnitude;
  if (whole.end < field.size() && field[whole.end] == '.' &&
      roundsUp(field, whole.end + 1, magnitude)) {
    ++magnitude;
  }
  return saturate(sign.sign * magnitude);
}

int32_t prefixBase(char letter) {
  switch (letter) {
    case 'H':
    case 'h':
      return hexBase;
    case 'O':
    case 'o':
      return octalBase;
    case 'B':
    case 'b':
      return binaryBase;
    default:
      return 0;
  }
}

int32_t parseWholeNumber(std::string_view field) {
  int32_t base = field.size() >= 2 && field[0] == '&' ? prefixBase(field[1]) : 0;
  if (base != 0) {
    return saturate(readDigits(field, 2, base).magnitude);
  }
  SignedStart sign = readSign(field);
  return saturate(sign.sign * readDigits(field, sign.digits, decimalBase).magnitude);
}

}  // namespace

int32_t parseInteger(std::string_view line) {
  size_t start = line.find_first_not_of(leadingBlanks);
  if (start == std::string_view::npos) {
    return 0;
  }
  std::string_view field = line.substr(start);
  field = field.substr(0, std::min(field.find_first_of(fieldEnds), fieldLimit));
  if (field.find('.') != std::string_view::npos) {
    return parseDecimalFraction(field);
  }
  return parseWholeNumber(field);
}
