// What a character-set backend gives the shared conversion code (charset.cpp).
// Exactly one backend is built, chosen by text/CMakeLists.txt: charset_icu.cpp
// (ICU's converters) or charset_win32.cpp (the Windows code-page functions).
// Each backend also defines GbkToUtf16 and Utf16ToGbk of charset.h.
#pragma once

#include <string>
#include <string_view>

namespace velmora::charset_backend {

// A character set as the backend knows it. Valid, on the thread that found it,
// for as long as that thread runs.
struct Charset;

// The character set `name` stands for, as the backend names them (letter case
// does not count); null when the backend does not know the name.
const Charset* FindCharset(const char* name);

// Whether the character set is UTF-8, or GBK (code page 936), under any name.
bool IsUtf8(const Charset& charset);
bool IsGbk(const Charset& charset);

// Appends `data`, decoded whole in `from` and encoded whole in `to`, to `out`.
// Invalid input and characters `to` cannot hold become "?" as the backend's
// converter substitutes them. False, with `out` as it was, when the converter
// fails; never for bad input.
bool AppendConverted(const Charset& from, const Charset& to, std::string_view data,
                     std::string& out);

}  // namespace velmora::charset_backend
