// The character-set backend over the Windows code-page functions
// (MultiByteToWideChar and WideCharToMultiByte). "GBK" is code page 936. The
// functions keep no state between calls, so any thread may convert at any time.
//
// Neither direction passes MB_ERR_INVALID_CHARS or WC_ERR_INVALID_CHARS: with
// them one invalid byte or lone surrogate fails the whole call, where the
// contract wants it substituted and the rest converted. Invalid input becomes
// the code page's own substitute (for 936 "?", which takes a lead byte and the
// byte after it; for UTF-8 U+FFFD). On the way out, a character the code page
// cannot hold becomes "?": WC_NO_BEST_FIT_CHARS keeps the system from writing a
// look-alike ("best fit") instead, and "?" is given as the default character so
// that the substitute does not depend on the code page's table. UTF-8 and
// GB18030 take neither (the functions refuse them there; both hold every
// character).
#include "text/charset_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <climits>
#include <cstring>
#include <string_view>

#include "text/charset.h"
#include "text/charset_backend.h"

namespace velmora {

namespace charset_backend {

// A Windows code page, or UTF-16 in one byte order, which the code-page
// functions do not convert since it is their own wide form.
struct Charset {
  enum class Form { kCodePage, kUtf16Le, kUtf16Be, kUtf16 };
  UINT codePage;
  Form form;
};

namespace {

constexpr UINT kGbk = charset_win32::kGbkCodePage;
constexpr UINT kGb18030 = 54936;

constexpr Charset kCharsets[] = {
    {kGbk, Charset::Form::kCodePage},     {CP_UTF8, Charset::Form::kCodePage},
    {kGb18030, Charset::Form::kCodePage}, {950, Charset::Form::kCodePage},
    {932, Charset::Form::kCodePage},      {1252, Charset::Form::kCodePage},
    {28591, Charset::Form::kCodePage},    {20127, Charset::Form::kCodePage},
    {1200, Charset::Form::kUtf16},        {1200, Charset::Form::kUtf16Le},
    {1201, Charset::Form::kUtf16Be},
};

struct Name {
  std::string_view name;
  const Charset* charset;
};

// GBK under the names pages and Windows give it (Windows, like browsers, reads
// "GB2312" as GBK), UTF-8, and the other character sets pages most often declare,
// under names ICU knows them by as well.
constexpr Name kNames[] = {
    {"GBK", &kCharsets[0]},         {"GB2312", &kCharsets[0]},     {"CP936", &kCharsets[0]},
    {"windows-936", &kCharsets[0]}, {"UTF-8", &kCharsets[1]},      {"UTF8", &kCharsets[1]},
    {"GB18030", &kCharsets[2]},     {"Big5", &kCharsets[3]},       {"CP950", &kCharsets[3]},
    {"Shift_JIS", &kCharsets[4]},   {"CP932", &kCharsets[4]},      {"windows-1252", &kCharsets[5]},
    {"CP1252", &kCharsets[5]},      {"ISO-8859-1", &kCharsets[6]}, {"latin1", &kCharsets[6]},
    {"US-ASCII", &kCharsets[7]},    {"ASCII", &kCharsets[7]},      {"UTF-16", &kCharsets[8]},
    {"UTF-16LE", &kCharsets[9]},    {"UTF-16BE", &kCharsets[10]},
};

bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether this system has the code page installed, asked once per character set.
bool Installed(const Charset& charset) {
  static const auto installed = [] {
    std::array<bool, std::size(kCharsets)> result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
      result[i] = kCharsets[i].form != Charset::Form::kCodePage ||
                  IsValidCodePage(kCharsets[i].codePage) != 0;
    }
    return result;
  }();
  return installed[static_cast<std::size_t>(&charset - kCharsets)];
}

static_assert(sizeof(wchar_t) == sizeof(char16_t));

wchar_t* Wide(char16_t* units) { return reinterpret_cast<wchar_t*>(units); }
const wchar_t* Wide(const char16_t* units) { return reinterpret_cast<const wchar_t*>(units); }

// Appends `data` decoded from code page `codePage` to `wide`.
bool DecodeCodePage(UINT codePage, std::string_view data, std::u16string& wide) {
  if (data.empty()) return true;
  if (data.size() > INT_MAX) return false;
  const int size = static_cast<int>(data.size());
  const std::size_t start = wide.size();
  // No code page here gives more than one UTF-16 unit for a byte; should one,
  // the function says how many it needs.
  int units = size;
  wide.resize(start + static_cast<std::size_t>(units));
  int written =
      MultiByteToWideChar(codePage, 0, data.data(), size, Wide(wide.data() + start), units);
  if (written == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    units = MultiByteToWideChar(codePage, 0, data.data(), size, nullptr, 0);
    wide.resize(start + static_cast<std::size_t>(units > 0 ? units : 0));
    if (units > 0) {
      written =
          MultiByteToWideChar(codePage, 0, data.data(), size, Wide(wide.data() + start), units);
    }
  }
  wide.resize(start + static_cast<std::size_t>(written > 0 ? written : 0));
  return written > 0;
}

// Appends `wide` encoded in code page `codePage` to `out`.
bool EncodeCodePage(UINT codePage, std::u16string_view wide, std::string& out) {
  if (wide.empty()) return true;
  if (wide.size() > INT_MAX) return false;
  const bool substitutes = codePage != CP_UTF8 && codePage != kGb18030;
  const DWORD flags = substitutes ? WC_NO_BEST_FIT_CHARS : 0;
  const char* defaultChar = substitutes ? "?" : nullptr;
  const int units = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(codePage, flags, Wide(wide.data()), units, nullptr, 0,
                                       defaultChar, nullptr);
  if (size <= 0) return false;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(size));
  if (WideCharToMultiByte(codePage, flags, Wide(wide.data()), units, out.data() + start, size,
                          defaultChar, nullptr) != size) {
    out.resize(start);
    return false;
  }
  return true;
}

char16_t Swapped(char16_t unit) { return static_cast<char16_t>((unit >> 8) | (unit << 8)); }

// UTF-16 bytes as they stand, in the given order; an odd last byte becomes U+FFFD.
// Plain "UTF-16" reads a byte-order mark and drops it; without one it is little
// endian, Windows' own order.
void DecodeUtf16(Charset::Form form, std::string_view data, std::u16string& wide) {
  bool bigEndian = form == Charset::Form::kUtf16Be;
  if (form == Charset::Form::kUtf16 && data.size() >= 2) {
    if (data.substr(0, 2) == "\xFF\xFE")
      data.remove_prefix(2);
    else if (data.substr(0, 2) == "\xFE\xFF") {
      data.remove_prefix(2);
      bigEndian = true;
    }
  }
  const std::size_t start = wide.size();
  wide.resize(start + data.size() / 2);
  std::memcpy(wide.data() + start, data.data(), data.size() / 2 * 2);
  if (bigEndian) {
    for (std::size_t i = start; i < wide.size(); ++i) wide[i] = Swapped(wide[i]);
  }
  if (data.size() % 2) wide += u'\uFFFD';
}

// Plain "UTF-16" is written little endian after a byte-order mark.
void EncodeUtf16(Charset::Form form, std::u16string_view wide, std::string& out) {
  if (form == Charset::Form::kUtf16) out += "\xFF\xFE";
  const std::size_t start = out.size();
  out.resize(start + wide.size() * 2);
  char* write = out.data() + start;
  for (char16_t unit : wide) {
    if (form == Charset::Form::kUtf16Be) unit = Swapped(unit);
    std::memcpy(write, &unit, 2);
    write += 2;
  }
}

}  // namespace

const Charset* FindCharset(const char* name) {
  const std::string_view wanted(name);
  for (const Name& known : kNames) {
    if (SameName(known.name, wanted)) return Installed(*known.charset) ? known.charset : nullptr;
  }
  return nullptr;
}

bool IsUtf8(const Charset& charset) {
  return charset.form == Charset::Form::kCodePage && charset.codePage == CP_UTF8;
}

bool IsGbk(const Charset& charset) {
  return charset.form == Charset::Form::kCodePage && charset.codePage == kGbk;
}

bool AppendConverted(const Charset& from, const Charset& to, std::string_view data,
                     std::string& out) {
  thread_local std::u16string wide;
  wide.clear();
  if (from.form == Charset::Form::kCodePage) {
    if (!DecodeCodePage(from.codePage, data, wide)) return false;
  } else {
    DecodeUtf16(from.form, data, wide);
  }
  const std::size_t start = out.size();
  bool encoded = true;
  if (to.form == Charset::Form::kCodePage) {
    encoded = EncodeCodePage(to.codePage, wide, out);
  } else {
    EncodeUtf16(to.form, wide, out);
  }
  if (!encoded) out.resize(start);
  // A huge page's buffer is let go.
  if (wide.capacity() > (std::size_t{1} << 20)) std::u16string().swap(wide);
  return encoded;
}

}  // namespace charset_backend

namespace {

// Code page 936's lead bytes, as the converter steps over them: a lead byte takes
// the byte after it (an invalid pair gives one "?") unless that is a zero byte or
// the input ends; every step gives one UTF-16 unit.
bool OffsetsBySteps(std::string_view gbk, std::size_t units, std::vector<std::int32_t>& offsets) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
  const std::size_t n = gbk.size();
  offsets.resize(units);
  std::size_t unit = 0;
  for (std::size_t i = 0; i < n; ++unit) {
    if (unit == units) return false;
    offsets[unit] = static_cast<std::int32_t>(i);
    const bool pair = bytes[i] >= 0x81 && bytes[i] <= 0xFE && i + 1 < n && bytes[i + 1] != 0;
    i += pair ? 2 : 1;
  }
  return unit == units;
}

}  // namespace

namespace charset_win32 {

std::u16string GbkToUtf16ByCharacter(std::string_view gbk, std::vector<std::int32_t>* offsets) {
  std::u16string out;
  if (offsets) offsets->clear();
  for (std::size_t i = 0; i < gbk.size();) {
    // A character of code page 936 is one or two bytes; two bytes that give one
    // unit are one character.
    wchar_t units[4];
    int length = 1;
    const int room = static_cast<int>(std::size(units));
    if (i + 1 < gbk.size() &&
        MultiByteToWideChar(kGbkCodePage, 0, gbk.data() + i, 2, units, room) == 1) {
      length = 2;
    }
    const int produced = MultiByteToWideChar(kGbkCodePage, 0, gbk.data() + i, length, units, room);
    for (int k = 0; k < produced; ++k) {
      out += static_cast<char16_t>(units[k]);
      if (offsets) offsets->push_back(static_cast<std::int32_t>(i));
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace charset_win32

std::u16string GbkToUtf16(std::string_view gbk, std::vector<std::int32_t>* offsets) {
  std::u16string out;
  if (offsets) offsets->clear();
  if (!charset_backend::DecodeCodePage(charset_win32::kGbkCodePage, gbk, out)) return {};
  if (offsets && !OffsetsBySteps(gbk, out.size(), *offsets)) {
    return charset_win32::GbkToUtf16ByCharacter(gbk, offsets);
  }
  return out;
}

Text Utf16ToGbk(std::u16string_view utf16) {
  std::string out;
  if (!charset_backend::EncodeCodePage(charset_win32::kGbkCodePage, utf16, out)) return Text();
  return Text(std::move(out));
}

}  // namespace velmora
