// The one place where texts cross between the program's GBK `Text` values and
// the UTF-16 strings of the wide-character Win32 functions. The conversion is
// explicit, from code page 936, so the window reads right whatever code page the
// system runs under.
#pragma once

#include <string>
#include <string_view>

#include "text/charset.h"
#include "text/text.h"

namespace velmora::win32 {

inline std::wstring ToWide(std::string_view gbk) {
  const std::u16string utf16 = GbkToUtf16(gbk);
  return std::wstring(utf16.begin(), utf16.end());
}
inline std::wstring ToWide(const Text& text) { return ToWide(text.view()); }

inline Text FromWide(std::wstring_view wide) {
  return Utf16ToGbk(std::u16string(wide.begin(), wide.end()));
}

}  // namespace velmora::win32
