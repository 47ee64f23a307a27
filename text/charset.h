// Character-set conversion through the platform's converter: ICU's converters,
// or the Windows code-page functions on Windows (the build chooses). "GBK" is code
// page 936 on both. Invalid input and characters the target cannot hold become
// "?" (on the way to UTF-16, the converter's substitute); nothing valid is dropped.
// On well-formed text the converters agree exactly; on invalid bytes, unmappable
// characters and a byte-order mark each may substitute in its own way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace velmora {

// GBK bytes to UTF-16. When `offsets` is given it receives, for every UTF-16
// unit, the byte offset in `gbk` of the character it came from.
std::u16string GbkToUtf16(std::string_view gbk, std::vector<std::int32_t>* offsets = nullptr);
Text Utf16ToGbk(std::u16string_view utf16);

// Source code holds its Chinese texts in UTF-8; this gives them in GBK.
Text Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

// `data` decoded whole in `fromCharset` and encoded whole in `toCharset`, as the
// converter names its character sets, letter case aside; nullopt when either name
// is unknown. Both converters know "UTF-8", "GBK", "CP936", "GB2312" (GBK on
// Windows, GBK without its additions in ICU), "Big5", "Shift_JIS", "ISO-8859-1",
// "windows-1252", "US-ASCII", "UTF-16" (written with a byte-order mark),
// "UTF-16LE" and "UTF-16BE". From UTF-8 to GBK, runs of ASCII bytes are copied as
// they stand and only the other runs go through the converter: the result is
// byte for byte what the converter gives for the whole input, "?" substitutes
// included.
std::optional<std::string> ConvertCharset(std::string_view data, const char* fromCharset,
                                          const char* toCharset);
// The same, every byte through the converter, whatever the character sets.
std::optional<std::string> ConvertCharsetWhole(std::string_view data, const char* fromCharset,
                                               const char* toCharset);

// The position of the first byte of 0x80 or above at or after `from`, else the
// size: where the ASCII run that starts at `from` ends.
std::size_t SkipAscii(std::string_view bytes, std::size_t from);

}  // namespace velmora
