// The catalogue's text functions: locale-independent numbers and sexagesimal angles, name
// upper-casing, and the word and line splitting that both catalogue parsers share.
// Used by the lookup, the two parsers and (for positions) the recording's source metadata.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads a whole text as one decimal number: optional sign, digits with an optional '.' fraction, an
// optional exponent with 'e', 'E', 'd' or 'D'; white space around it is allowed, nothing else.
// Only '.' is a decimal point, whatever the user's locale. The value must lie strictly between
// -1e300 and 1e300. Writes `value` only on success.
bool AtnfParseNumber(std::string text, double& value);

// Reads "hh:mm:ss.s" (hours = true, RAJ) or "[-]dd:mm:ss.s" (hours = false, DECJ); minutes and
// seconds may be left out. On success `packed` = sign x (|first| x 10000 + minutes x 100 + seconds),
// the form of the SIGPROC src_raj/src_dej values; on failure `packed` is not written.
bool AtnfParseSexagesimal(const std::string& text, bool hours, double& packed);

// A catalogue name with a-z upper-cased and every other byte unchanged.
std::string AtnfUpperName(const std::string& text);

namespace TessoralAtnf {

// "%.17g" in the C locale: 17 significant digits, '.' as decimal point, whatever the user's locale.
std::string FormatDouble(double value);

// White space of the classic locale: blank, TAB, LF, vertical tab, form feed, CR.
inline bool IsCatalogueSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next run of non-white-space bytes at or after `pos` (empty when none); `pos` moves past it.
std::string_view NextCatalogueWord(std::string_view text, std::size_t& pos);

// The next LF-ended line at `pos` without its LF (a CR before it stays); false when the text is used
// up. Text after the last LF is a last line.
bool NextCatalogueLine(std::string_view text, std::size_t& pos, std::string_view& line);

} // namespace TessoralAtnf
