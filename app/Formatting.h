// Number texts that every subsystem shares: the reader of typed and stored numbers, FormatFloat with the
// user's regional decimal separator, and byte counts in B, KiB, MiB and GiB (powers of 1024).
// No state; the regional separator is the process-wide one (platform/RegionalSettings.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A text that is not a number. The message quotes the text: "'abc' is not a valid floating point value".
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text without leading and trailing blanks and control characters.
std::string Trim(const std::string& text);

// Trims blanks and control characters, takes ',' and '.' alike as the decimal point and converts an
// optional sign, digits and an optional exponent ("1308,5", " 1308.5 ", "1.3085E3" all give 1308.5).
// Throws ConversionError on anything else: empty text, "inf", "nan", hex, junk, or a value beyond double.
// Independent of the C locale.
double ParseFloatInvariant(const std::string& text);

// A whole signed 64-bit decimal number, blanks around it allowed (the toolkit's StrToInt without its hex
// forms); throws ConversionError ("'x' is not a valid integer value") otherwise. Independent of the locale.
std::int64_t ParseInt64Text(const std::string& text);
// The same within 32 bits, as the toolkit's StrToInt reads an edit: same message beyond that range.
std::int32_t ParseInt32Text(const std::string& text);

// The toolkit's FormatFloat for the patterns this program uses: '0' digits, optionally '.' and '0'
// decimals, then literal text ("0.000", "0.00 KiB"). Rounds half away from zero after rounding to 15
// significant digits, no thousands separator, the user's regional decimal separator.
// Throws std::invalid_argument on another kind of pattern.
std::string FormatFloat(const std::string& pattern, double value);

// "512 B", "1.50 KiB", "2.00 MiB", "1.00 GiB" (regional decimal separator).
std::string FormatByteSizeShort(std::uint64_t byteCount);

// "1000 bytes", "1.500 GiB (1610612736 bytes)" (regional decimal separator, exact count).
std::string FormatByteCountExact(std::uint64_t byteCount);
