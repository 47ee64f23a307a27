// What the Windows character-set backend shows its tests beyond charset.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::charset_win32 {

inline constexpr unsigned kGbkCodePage = 936;

// GBK bytes to UTF-16 one character at a time, each unit with the byte offset of
// its character: slow, and exact whatever the converter does with a byte pair.
// GbkToUtf16 falls back to it when the converter's steps are not the expected ones.
std::u16string GbkToUtf16ByCharacter(std::string_view gbk, std::vector<std::int32_t>* offsets);

}  // namespace velmora::charset_win32
