/*
 * Checks the velmora text library: Text values that stop at a zero byte, and search, case, trim,
 * replace and split functions that step through GBK text one character at a time (a lead byte and
 * the byte after it count as one character). It also checks number parsing, the zero-keeping Bytes
 * helpers, and the character-set layer built on the platform converter. Most cases are tables that
 * run in a loop, and each failure is tagged with the case's name. Conversion tests pick their
 * expected rows through kWindowsConverter, and a reference file of every GBK code is checked
 * against this build's converter (or written from it when an environment variable is set). Seeded
 * random tests check that the run-based conversions give the same result as the whole-buffer ones.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/charset.h"
#include "text/extract.h"
#if defined(VELMORA_CHARSET_BACKEND_WIN32)
#include "text/charset_win32.h"
#endif

namespace velmora {
namespace {

// GBK bytes used across the cases.
const std::string kGao = "\xB8\xDF";        // 高
const std::string kMiao = "\xC3\xEB";       // 秒
const std::string kFullSpace = "\xA1\xA1";  // full-width space
const std::string kSecondIsA = "\x81\x41";  // a two-byte character whose second byte is 'A'
const std::string kFullWidth12 = "\xA3\xB1\xA3\xB2";  // full-width "12"

// Builds Text through its string_view constructor, so the tables can hold std::string values built
// by joining the GBK constants above.
Text T(const std::string& s) { return Text(std::string_view(s)); }

// Text ends at the first zero byte, so "a\0b" of length 3 becomes "a" and a leading zero gives an
// empty Text. Bytes, by contrast, keep their zeros (see TextBytes below).
TEST(TextValue, NeverHoldsAZeroByte) {
  EXPECT_EQ(Text(std::string_view("a\0b", 3)), Text("a"));
  EXPECT_EQ(Text(std::string("\0x", 2)), Text());
  EXPECT_EQ(BytesToText(Bytes(std::string_view("a\0b", 3))), Text("a"));
  EXPECT_EQ(CharFromCode(0), Text());
  EXPECT_EQ(CharFromCode(0x41), Text("A"));
  EXPECT_EQ(BytesLength(TextToBytes("ab")), 2);
}

// Positions are 1-based and lengths count bytes, not characters. TextMid("abcde", 2, 3) starts at
// 'b' and takes three bytes, giving "bcd". A start of 0 gives an empty result, and TextMid can
// return the second byte of a character on its own.
TEST(TextPieces, CutAtTheEdges) {
  struct Case {
    const char* what;
    Text got;
    Text want;
  };
  const Case cases[] = {
      {"left", TextLeft("abc", 2), "ab"},
      {"left beyond", TextLeft("abc", 9), "abc"},
      {"left zero", TextLeft("abc", 0), ""},
      {"left negative", TextLeft("abc", -1), ""},
      {"right", TextRight("abc", 2), "bc"},
      {"right beyond", TextRight("abc", 9), "abc"},
      {"right zero", TextRight("abc", 0), ""},
      {"mid", TextMid("abcde", 2, 3), "bcd"},
      {"mid cut at end", TextMid("abc", 3, 5), "c"},
      {"mid past end", TextMid("abc", 4, 1), ""},
      {"mid start 0", TextMid("abc", 0, 2), ""},
      {"mid n 0", TextMid("abc", 1, 0), ""},
      {"join", JoinText("a", ":", "b"), "a:b"},
      {"blank", BlankText(3), "   "},
      {"blank 0", BlankText(0), ""},
      {"int", IntToText(-42), "-42"},
      {"mid splits a character", TextMid(T(kGao), 2, 1), T("\xDF")},
  };
  // Streaming c.what names the failing row, because every row shares one EXPECT.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// The result is clamped to -1, 0 or 1, and bytes compare as unsigned: 'A' (0x41) sorts before 'a'
// (0x61), and a GBK lead byte 0xB8 sorts after 'z' (0x7A).
TEST(TextCompare, UnsignedBytewise) {
  EXPECT_EQ(CompareText("a", "a"), 0);
  EXPECT_EQ(CompareText("", "a"), -1);
  EXPECT_EQ(CompareText("b", "a"), 1);
  EXPECT_EQ(CompareText("A", "a"), -1);
  EXPECT_EQ(CompareText(T(kGao), "z"), 1);  // 0xB8 sorts after ASCII
}

// start is 1-based, and zero or a negative value means the start of the text. want is the 1-based
// position of the match, or -1.
struct FindCase {
  const char* what;
  std::string text, needle;
  int start;
  bool ignoreCase;
  int want;
};

// The scan only tries positions that begin a character, so the 'A' inside kSecondIsA is never
// matched. A start that lands on a second byte is taken as a character start, so searching
// kSecondIsA + "A" from 2 matches at 2. An empty needle returns the start position (1 here),
// except on empty text or a start past the end. A lone lead byte in the last place still counts as
// a character start.
TEST(FindText, ForwardSteppingByCharacter) {
  const FindCase cases[] = {
      {"start omitted", "abcabc", "bc", 0, false, 2},
      {"start 3", "abcabc", "bc", 3, false, 5},
      {"start 7 beyond", "abcabc", "bc", 7, false, -1},
      {"negative start", "abcabc", "bc", -5, false, 2},
      {"not found", "abc", "x", 0, false, -1},
      {"second byte is not a character start", kSecondIsA, "A", 0, false, -1},
      {"after a two-byte character", kGao + "A", "A", 0, false, 3},
      {"start on a second byte begins there", kSecondIsA + "A", "A", 2, false, 2},
      {"chinese needle", "x" + kGao + kMiao, kMiao, 0, false, 4},
      {"case counts", "abc", "B", 0, false, -1},
      {"ignore case", "aBc", "bC", 0, true, 2},
      {"ignore case folds second bytes", "\x81\x61", "\x81\x41", 0, true, 1},
      {"empty needle", "abc", "", 0, false, 1},
      {"empty needle empty text", "", "", 0, false, -1},
      {"empty needle past end", "abc", "", 4, false, -1},
      {"needle longer than text", "ab", "abc", 0, false, -1},
      {"lone lead byte at end ends scan", "a\x81", "\x81", 0, false, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindText(T(c.text), T(c.needle), c.start, c.ignoreCase), c.want) << c.what;
  }
}

// With no end position the whole text is searched. An end position beyond the text is clamped, so
// 99 acts like no limit. An empty needle gives 1, and the last argument turns on case folding, so
// "AB" at 3 is found for "ab".
TEST(FindText, BackwardFindsTheLast) {
  EXPECT_EQ(FindTextBackward("a:b:c", ":"), 4);
  EXPECT_EQ(FindTextBackward("a:b:c", ":", 4), 2);  // must end before position 4
  EXPECT_EQ(FindTextBackward("a:b:c", ":", 5), 4);
  EXPECT_EQ(FindTextBackward("a:b:c", ":", 1), -1);
  EXPECT_EQ(FindTextBackward("a:b:c", ":", 99), 4);
  EXPECT_EQ(FindTextBackward("abAB", "ab", std::nullopt, true), 3);
  EXPECT_EQ(FindTextBackward(T(kSecondIsA), "A"), -1);
  EXPECT_EQ(FindTextBackward("abc", "x"), -1);
  EXPECT_EQ(FindTextBackward("abc", ""), 1);
}

// Only ASCII letters at character starts are folded, so the 'A' that serves as the second byte of
// kSecondIsA stays upper case.
TEST(TextCase, LowerCaseLeavesSecondBytes) {
  EXPECT_EQ(ToLowerCase("AbC-Z"), Text("abc-z"));
  EXPECT_EQ(ToLowerCase(T(kSecondIsA + "A")), T(kSecondIsA + "a"));
}

// Both functions treat the ASCII space and the full-width space as spaces, but not tab, CR or LF.
// TrimSpaces strips them from the ends and RemoveSpaces drops them everywhere. Both drop a lone
// lead byte at the end. In "\x81\xA1\xA1" the first two bytes pair up as one character, so the
// last 0xA1 is a lone lead byte rather than half of a full-width space.
TEST(TextSpaces, TrimAndRemove) {
  struct Case {
    const char* what;
    std::string in, trimmed, removed;
  };
  const Case cases[] = {
      {"ends", "  ab  ", "ab", "ab"},
      {"full-width space, tab kept", kFullSpace + " ab \t", "ab \t", "ab\t"},
      {"inner spaces", " a b" + kFullSpace + "c ", "a b" + kFullSpace + "c", "abc"},
      {"only spaces", kFullSpace + "  ", "", ""},
      {"empty", "", "", ""},
      {"cr lf are not spaces", "\r\na\r\n", "\r\na\r\n", "\r\na\r\n"},
      {"lone lead byte dropped", "ab\x81", "ab", "ab"},
      {"second byte A1 is not a space", "\x81\xA1\xA1", "\x81\xA1", "\x81\xA1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpaces(T(c.in)), T(c.trimmed)) << c.what;
    EXPECT_EQ(RemoveSpaces(T(c.in)), T(c.removed)) << c.what;
  }
}

// start is 1-based, a count of -1 means every match, and matches are taken left to right without
// overlap, so "aaa" with "aa" gives "ba". A lone lead byte at the end is dropped whenever a
// replacing scan runs ("ab\x81" gives "xb"). An empty old text, a start past the end, or a count
// of 0 returns the input as it is.
TEST(ReplaceText, ScansByCharacter) {
  struct Case {
    const char* what;
    std::string text, old, replacement;
    int start, count;
    bool caseSensitive;
    std::string want;
  };
  const Case cases[] = {
      {"all", "a.b.c", ".", "--", 1, -1, true, "a--b--c"},
      {"count", "a.b.c", ".", "", 1, 1, true, "ab.c"},
      {"from start", "a.b.c", ".", "", 3, -1, true, "a.bc"},
      {"case insensitive", "aXbx", "x", "_", 1, -1, false, "a_b_"},
      {"case sensitive", "aXbx", "x", "_", 1, -1, true, "aXb_"},
      {"no overlap", "aaa", "aa", "b", 1, -1, true, "ba"},
      {"second byte not replaced", kSecondIsA, "A", "x", 1, -1, true, kSecondIsA},
      {"empty text", "", "a", "b", 1, -1, true, ""},
      {"empty old keeps lone lead", "a\x81", "", "b", 1, -1, true, "a\x81"},
      {"start beyond end", "ab\x81", "a", "b", 9, -1, true, "ab\x81"},
      {"count 0", "ab\x81", "a", "b", 1, 0, true, "ab\x81"},
      {"lone lead byte dropped", "ab\x81", "a", "x", 1, -1, true, "xb"},
      {"quote marker", "#\xD2\xFD\xBA\xC5x", "#\xD2\xFD\xBA\xC5", "\"", 1, -1, true, "\"x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceText(T(c.text), T(c.old), T(c.replacement), c.start, c.count, c.caseSensitive),
              T(c.want))
        << c.what;
  }
}

// Only the empty piece after a final separator is dropped: "a," gives {"a"}, yet ",," still gives
// {"", ""}. Empty text or a maxCount of 0 gives no pieces, maxCount caps how many are returned,
// and an empty separator gives the whole text as one piece.
TEST(SplitText, PiecesAndEdges) {
  struct Case {
    const char* what;
    std::string text, separator;
    int maxCount;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"crlf lines", "a\r\n\r\nb\r\n", "\r\n", -1, {"a", "", "b"}},
      {"default comma", "a,b", ",", -1, {"a", "b"}},
      {"leading separator", ",a", ",", -1, {"", "a"}},
      {"trailing piece empty", "a,", ",", -1, {"a"}},
      {"only separators", ",,", ",", -1, {"", ""}},
      {"empty text", "", ",", -1, {}},
      {"max 0", "a,b", ",", 0, {}},
      {"max caps", "a,b,c", ",", 2, {"a", "b"}},
      {"empty separator", "a,b", "", -1, {"a,b"}},
      {"no separator", "abc", ",", -1, {"abc"}},
      {"separator only at character starts", kSecondIsA + "A", "A", -1, {kSecondIsA}},
  };
  for (const auto& c : cases) {
    TextArray got = SplitText(T(c.text), T(c.separator), c.maxCount);
    TextArray want;
    for (const auto& w : c.want) want.push_back(T(w));
    EXPECT_EQ(got, want) << c.what;
  }
  // With the separator left out, SplitText splits on a comma.
  EXPECT_EQ(SplitText("a,b"), (TextArray{"a", "b"}));
}

// Before reading a leading decimal number, ToNumber skips ASCII white space and full-width spaces.
// Full-width digits and the full-width minus are read as their ASCII forms. Reading stops at the
// first byte that cannot continue the number, so an exponent with no digits is ignored ("1e+"
// gives 1). Hex and "inf" give 0, an overflowing exponent gives infinity, and one that underflows
// gives 0.
TEST(TextNumbers, ToNumber) {
  struct Case {
    std::string in;
    double want;
  };
  const Case cases[] = {
      {"0.5" + kMiao, 0.5},
      {" 12abc", 12},
      {kMiao, 0},
      {"", 0},
      {"\t\n\v\f\r 3", 3},
      {"-2.5e2x", -250},
      {"+.5", 0.5},
      {"5.", 5},
      {".", 0},
      {"1e", 1},
      {"1e+", 1},
      {"2.9999998", 2.9999998},
      {kFullWidth12, 12},
      {kFullSpace + "7", 7},
      {"\xA3\xAD"
       "3",
       -3},  // full-width minus
      {"1e999", std::numeric_limits<double>::infinity()},
      {"1e-999", 0},
      {"0x10", 0},
      {"inf", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ToNumber(T(c.in)), c.want) << c.in;
}

// Fractions are dropped toward zero (3.9 gives 3), and values outside int32 are clamped to its
// limits, so "2147483648" gives 2147483647.
TEST(TextNumbers, ToIntegerSaturates) {
  struct Case {
    std::string in;
    std::int32_t want;
  };
  const Case cases[] = {
      {"3.9", 3},
      {" -17x", -17},
      {"+8", 8},
      {"", 0},
      {"x1", 0},
      {kFullWidth12, 12},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInteger(T(c.in)), c.want) << c.in;
}

// Bytes keep zero bytes and FindBytes compares byte by byte with no character stepping, so it
// finds the 'A' inside kSecondIsA at 2. Unlike FindText, an empty needle gives -1 here. BytesEqual
// compares lengths as well, so "x" differs from "x\0". BitOr combines every argument: 1 | 2 | 8 =
// 11.
TEST(TextBytes, Operations) {
  Bytes zeroInside(std::string_view("a\0b", 3));
  EXPECT_EQ(BytesLength(zeroInside), 3);
  EXPECT_EQ(FindBytes(zeroInside, Bytes("b")), 3);
  EXPECT_EQ(FindBytes(zeroInside, Bytes()), -1);
  EXPECT_EQ(FindBytes(Bytes("abc"), Bytes("x")), -1);
  EXPECT_EQ(FindBytes(Bytes(kSecondIsA), Bytes("A")), 2);  // no character stepping
  EXPECT_EQ(BlankBytes(2), Bytes(std::string_view("\0\0", 2)));
  EXPECT_TRUE(BlankBytes(-1).empty());
  EXPECT_EQ(BytesLeft(Bytes("abc"), 2), Bytes("ab"));
  EXPECT_TRUE(BytesLeft(Bytes("abc"), 0).empty());
  EXPECT_EQ(JoinBytes(Bytes("a"), zeroInside), Bytes(std::string_view("aa\0b", 4)));
  EXPECT_TRUE(BytesEqual(Bytes("x"), Bytes("x")));
  EXPECT_FALSE(BytesEqual(Bytes("x"), Bytes(std::string_view("x\0", 2))));
  EXPECT_EQ(ElementCount(SplitText("a,b,c")), 3);
  EXPECT_EQ(BitOr(1, 2, 8), 11);
}

// The result is the text after the first start marker, up to the next end marker found after it.
// It is empty when either marker is missing, when an end marker appears only before the start, or
// when the end marker is empty. An empty start marker reads from the beginning. The last row shows
// that the end marker "a>" is only looked for after the whole start marker.
TEST(TextBetween, Markers) {
  struct Case {
    const char* what;
    std::string text, start, end;
    bool caseSensitive;
    std::string want;
  };
  const std::string quote = "#\xD2\xFD\xBA\xC5";
  const Case cases[] = {
      {"plain", "<a>1</a>", "<a>", "</a>", false, "1"},
      {"case ignored", "<A>x</A>", "<a>", "</a>", false, "x"},
      {"case sensitive", "<A>x</A>", "<a>", "</a>", true, ""},
      {"quote marker", "href=\"u\"", "href=" + quote, quote, false, "u"},
      {"end before start only", "</a><a>x", "<a>", "</a>", false, ""},
      {"end right after start", "<a></a>", "<a>", "</a>", false, ""},
      {"start ends text", "x<a>", "<a>", "</a>", false, ""},
      {"start missing", "x</a>", "<a>", "</a>", false, ""},
      {"empty end marker", "<a>x", "<a>", "", false, ""},
      {"empty start marker", "ab;", "", ";", false, "ab"},
      {"markers not overlapping", "<a>a>", "<a>", "a>", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(T(c.text), T(c.start), T(c.end), 0, c.caseSensitive), T(c.want))
        << c.what;
  }
  // Starting the search at 4 passes the first "<a>", so the content of the second pair is
  // returned.
  EXPECT_EQ(TextBetween("<a>1</a><a>2</a>", "<a>", "</a>", 4), Text("2"));
}

// The value is whatever follows the first colon, trimmed as TrimSpaces trims, so later colons
// survive ("a:1") and a trailing tab is kept. No colon, or nothing after it, gives an empty Text.
TEST(ValueAfterColon, HeaderValues) {
  EXPECT_EQ(ValueAfterColon("Host:  a:1 "), Text("a:1"));
  EXPECT_EQ(ValueAfterColon("no colon"), Text());
  EXPECT_EQ(ValueAfterColon("X:"), Text());
  EXPECT_EQ(ValueAfterColon(T("K:" + kFullSpace + "v\t")), Text("v\t"));
}

// The character-set converter is the platform's: ICU's, or the Windows code-page
// functions. Where the two agree (every well-formed text) the rows are shared;
// where the conversion is left to the converter (invalid bytes, characters the
// target lacks, a byte-order mark) each has rows of its own. The Windows rows
// were measured under Wine 8.0; only a run on Windows itself confirms them there.
#if defined(VELMORA_CHARSET_BACKEND_WIN32)
constexpr bool kWindowsConverter = true;
#elif defined(VELMORA_CHARSET_BACKEND_ICU)
constexpr bool kWindowsConverter = false;
#else
#error "The build names no character-set backend (text/CMakeLists.txt)."
#endif

// want is std::nullopt where the conversion must fail, as it does for a charset name the converter
// does not know.
struct ConvertCase {
  const char* what;
  const char* from;
  const char* to;
  std::string in;
  std::optional<std::string> want;
};

// Each row goes through both the run-based ConvertCharset and ConvertCharsetWhole, so the two must
// agree on every shared row. SCOPED_TRACE tags the failure with the row's name.
void CheckConversions(const std::vector<ConvertCase>& cases) {
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ConvertCharset(c.in, c.from, c.to), c.want);
    EXPECT_EQ(ConvertCharsetWhole(c.in, c.from, c.to), c.want);
  }
}

const std::string kGaoUtf8 = "\xE9\xAB\x98";  // 高
const std::string kNiUtf8 = "\xE5\x8C\xBF";   // 匿

// Charset names match in any letter case and under aliases such as UTF8 and CP936. Writing
// "UTF-16" puts a little-endian byte-order mark first, and reading it follows the mark it finds.
TEST(Charset, WellFormedTextConvertsAlikeOnEveryConverter) {
  CheckConversions({
      {"empty", "UTF-8", "GBK", "", ""},
      {"ASCII with zero bytes", "UTF-8", "GBK", std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
      {"a character", "UTF-8", "GBK", kGaoUtf8, kGao},
      {"a run between ASCII", "UTF-8", "GBK", "<td>" + kGaoUtf8 + kNiUtf8 + "</td>",
       "<td>" + kGao + "\xC4\xE4</td>"},
      {"the euro sign, GBK's one single byte", "UTF-8", "GBK", "\xE2\x82\xAC", "\x80"},
      {"a character outside GB2312", "UTF-8", "GBK", "\xE4\xB8\x82", "\x81\x40"},
      {"GBK to UTF-8", "GBK", "UTF-8", "x" + kGao, "x" + kGaoUtf8},
      {"GBK to GBK", "GBK", "GBK", kGao, kGao},
      {"names in any letter case", "utf-8", "gbk", kGaoUtf8, kGao},
      {"UTF8 and CP936", "UTF8", "CP936", kGaoUtf8, kGao},
      {"GB2312", "UTF-8", "GB2312", kGaoUtf8, kGao},
      {"Big5", "UTF-8", "Big5", kGaoUtf8, "\xB0\xAA"},
      {"Shift_JIS", "UTF-8", "Shift_JIS", kGaoUtf8, "\x8D\x82"},
      {"ISO-8859-1", "UTF-8", "ISO-8859-1", "\xC3\xA9", "\xE9"},
      {"windows-1252", "windows-1252", "UTF-8", "\x80", "\xE2\x82\xAC"},
      {"US-ASCII", "US-ASCII", "UTF-8", "a", "a"},
      {"UTF-16LE", "UTF-8", "UTF-16LE", "ab", std::string("a\0b\0", 4)},
      {"UTF-16BE", "UTF-8", "UTF-16BE", kGaoUtf8, "\x9A\xD8"},
      {"UTF-16 writes a byte-order mark", "UTF-8", "UTF-16", "a",
       std::string("\xFF\xFE"
                   "a\0",
                   4)},
      {"UTF-16 reads one", "UTF-16", "UTF-8", std::string("\xFE\xFF\0a", 4), "a"},
      {"an unknown source", "no-such-charset", "GBK", "x", std::nullopt},
      {"an unknown target", "UTF-8", "no-such-charset", "x", std::nullopt},
  });
  // A 100,000-byte ASCII run ahead of one character checks that a long run passes through
  // unchanged while the tail is converted.
  std::string big(100000, 'a');
  EXPECT_EQ(ConvertCharset(big + kGaoUtf8, "UTF-8", "GBK"), std::optional<std::string>(big + kGao));
}

// Empty input gives empty output in both directions.
TEST(Charset, GbkRoundTripsThroughUnicode) {
  EXPECT_EQ(GbkToUtf16(kGao), u"\u9AD8");
  EXPECT_EQ(Utf16ToGbk(u"\u9AD8x"), T(kGao + "x"));
  EXPECT_EQ(Utf8ToGbk(kGaoUtf8), T(kGao));
  EXPECT_EQ(GbkToUtf8(kGao), kGaoUtf8);
  EXPECT_EQ(GbkToUtf16(""), u"");
  EXPECT_EQ(Utf16ToGbk(u""), Text());
}

// offsets[i] is the byte position in the GBK input where UTF-16 unit i begins.
struct OffsetsCase {
  const char* what;
  std::string gbk;
  std::u16string utf16;
  std::vector<std::int32_t> offsets;
};

void CheckOffsets(const std::vector<OffsetsCase>& cases) {
  for (const OffsetsCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The vector is seeded with 99 so the check shows that GbkToUtf16 replaces its contents rather
    // than adding to them. The call without a vector must give the same units.
    std::vector<std::int32_t> offsets = {99};
    EXPECT_EQ(GbkToUtf16(c.gbk, &offsets), c.utf16);
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(GbkToUtf16(c.gbk), c.utf16);
  }
}

// A two-byte character takes one unit, so "a" + kGao + "b" gives offsets 0, 1 and 3. The single
// bytes 0x80 and 0xFF take one unit each.
TEST(Charset, GbkToUtf16GivesEachUnitsByteOffset) {
  CheckOffsets({
      {"empty", "", u"", {}},
      {"ASCII and a character", "a" + kGao + "b", u"a\u9AD8b", {0, 1, 3}},
      {"a zero byte",
       std::string("\0"
                   "a",
                   2),
       std::u16string(u"\0a", 2),
       {0, 1}},
      {"a second byte that is ASCII", kSecondIsA + "A", u"\u4E04A", {0, 2}},
      {"single bytes 0x80 and 0xFF", "\x80\xFF", u"\u20AC\uF8F5", {0, 1}},
  });
}

// What each converter makes of GBK that breaks off or has a second byte that
// cannot follow the first: ICU gives U+FFFD and reads that byte again; Windows
// gives one "?" for both bytes, except before a zero byte.
TEST(Charset, InvalidGbkGivesTheConvertersSubstitute) {
  if (kWindowsConverter) {
    CheckOffsets({
        {"a first byte alone at the end", "a\x81", u"a?", {0, 1}},
        {"a second byte below 0x40",
         "\x81"
         "0"
         "a",
         u"?a",
         {0, 2}},
        {"second byte 0x7F", "\x81\x7F", u"?", {0}},
        {"second byte 0xFF", "\x81\xFF", u"?", {0}},
        {"a zero byte", std::string("\x81\0", 2), std::u16string(u"?\0", 2), {0, 1}},
    });
    EXPECT_EQ(GbkToUtf8("\x81"
                        "0"
                        "a"),
              "?a");
  } else {
    // As a worked case for ICU, "\x81" "0" "a" gives U+FFFD at offset 0, then '0' read again at
    // offset 1, then 'a' at 2.
    CheckOffsets({
        {"a first byte alone at the end", "a\x81", u"a\uFFFD", {0, 1}},
        {"a second byte below 0x40",
         "\x81"
         "0"
         "a",
         u"\uFFFD"
         "0a",
         {0, 1, 2}},
        {"second byte 0x7F", "\x81\x7F", u"\uFFFD\u007F", {0, 1}},
        {"second byte 0xFF", "\x81\xFF", u"\uFFFD\uF8F5", {0, 1}},
        {"a zero byte", std::string("\x81\0", 2), std::u16string(u"\uFFFD\0", 2), {0, 1}},
    });
    EXPECT_EQ(GbkToUtf8("\x81"
                        "0"
                        "a"),
              "\xEF\xBF\xBD"
              "0a");
  }
}

// UTF-8 that breaks off, is never valid, or holds a character GBK lacks, whole-
// buffer and by runs alike, and UTF-16 without a byte-order mark: what each
// converter gives. Both end a broken-off sequence at the next ASCII byte and keep
// that byte, and both write "?" for a character GBK lacks, the default-ignorable
// ones too (a soft hyphen, a byte-order mark), so that a page of them alone
// converts to something; they differ on encoded surrogates and on characters
// beyond the BMP (Windows gives a "?" for each UTF-16 unit).
TEST(Charset, BadUtf8GivesTheConvertersSubstitutes) {
  // Each row holds both backends' outputs, because converters that treat broken input differently
  // cannot share a single column.
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    std::string in;
    std::string icu;
    std::string windows;
  };
  const Case cases[] = {
      {"a byte never valid", "UTF-8", "GBK",
       "a\xFF"
       "b",
       "a?b", "a?b"},
      {"two bytes of three, then ASCII", "UTF-8", "GBK",
       "\xE9\xAB"
       "x",
       "?x", "?x"},
      {"two bytes of three at the end", "UTF-8", "GBK", "x\xE9\xAB", "x?", "x?"},
      {"a lead byte alone at the end", "UTF-8", "GBK", "x\xE9", "x?", "x?"},
      {"a lone continuation byte", "UTF-8", "GBK",
       "\x80"
       "a",
       "?a", "?a"},
      {"three continuation bytes", "UTF-8", "GBK", "\x80\x80\x80", "???", "???"},
      {"cut then a whole character", "UTF-8", "GBK", "\xE9\xAB" + kGaoUtf8, "?" + kGao, "?" + kGao},
      {"an overlong form", "UTF-8", "GBK",
       "\xC0\xAF"
       "a",
       "??a", "??a"},
      {"an encoded surrogate", "UTF-8", "GBK", "\xED\xA0\x80", "???", "??"},
      {"a character GBK lacks", "UTF-8", "GBK",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b", "a??b"},
      {"a byte-order mark", "UTF-8", "GBK",
       "x\xEF\xBB\xBF"
       "a",
       "x?a", "x?a"},
      {"a byte-order mark at the start", "UTF-8", "GBK",
       "\xEF\xBB\xBF"
       "a",
       "?a", "?a"},
      {"a soft hyphen alone", "UTF-8", "GBK", "\xC2\xAD", "?", "?"},
      {"default-ignorables alone: zero-width space, word joiner, variation selector", "UTF-8",
       "GBK", "\xE2\x80\x8B\xE2\x81\xA0\xEF\xB8\x8F", "???", "???"},
      {"a default-ignorable tag beyond the BMP", "UTF-8", "GBK", "\xF3\xA0\x80\x81", "?", "??"},
      {"UTF-16 without a mark", "UTF-16", "UTF-8", std::string("a\0", 2), "\xE6\x84\x80", "a"},
  };
  std::vector<ConvertCase> rows;
  for (const Case& c : cases) {
    // Only the column for this build's backend is kept, then the rows run through both conversion
    // functions.
    rows.push_back({c.what, c.from, c.to, c.in, kWindowsConverter ? c.windows : c.icu});
  }
  CheckConversions(rows);
}

// The characters GBK lacks: "?" from both (Windows writes one for each UTF-16
// unit of a character beyond the BMP), those Unicode calls default-ignorable
// (the byte-order mark, zero-width and format characters, variation selectors,
// Hangul fillers) included.
TEST(Charset, CharactersGbkLacksGiveTheConvertersSubstitute) {
  // A lone high surrogate is half of a pair with no other half, and it becomes "?" like any
  // character GBK lacks.
  const std::u16string lone(1, static_cast<char16_t>(0xD800));
  EXPECT_EQ(Utf16ToGbk(u"a\u30FBb"), Text("a?b"));  // no look-alike ("best fit")
  EXPECT_EQ(Utf16ToGbk(u"a" + lone + u"b"), Text("a?b"));
  // U+1F600 is two UTF-16 units, so the Windows converter writes two question marks and ICU one.
  EXPECT_EQ(Utf16ToGbk(u"a\U0001F600b"), Text(kWindowsConverter ? "a??b" : "a?b"));
  EXPECT_EQ(Utf16ToGbk(u"a\uFEFFb"), Text("a?b"));
  EXPECT_EQ(Utf16ToGbk(u"a\u200Bb"), Text("a?b"));
  EXPECT_EQ(Utf16ToGbk(u"\u00AD"), Text("?"));
}

// GBK's codes and what they stand for: ASCII, 0x80 (the euro sign) and 0xFF
// (U+F8F5) alone, and the 23,940 two-byte codes 0x81-0xFE followed by 0x40-0x7E
// or 0x80-0xFE, in tests/data/gbk_codes.txt: one line per first byte, its hex
// value, a tab, then the character of each second byte in order, in UTF-8.
// Written once from ICU's converter; every build checks its own converter against
// it, so the converters agree on all 24,070 codes and on every character GBK
// has, both ways. To write it again from this build's converter:
// VELMORA_WRITE_GBK_CODES=path text_test --gtest_filter=Charset.EveryGbkCode*
constexpr int kTrailsPerLead = 190;

// The trail bytes run from 0x40 to 0xFE except 0x7F, which is 191 - 1 = 190 values, matching
// kTrailsPerLead. With 126 lead bytes that gives the 23,940 two-byte codes.
std::vector<char16_t> TrailBytes() {
  std::vector<char16_t> trails;
  for (int t = 0x40; t <= 0xFE; ++t) {
    if (t != 0x7F) trails.push_back(static_cast<char16_t>(t));
  }
  return trails;
}

// UTF-8 of BMP characters, as the table holds them; the converter under test
// plays no part in reading it.
std::u16string DecodeUtf8(std::string_view utf8) {
  // The sequence length comes from the lead byte alone (below 0x80 one byte, below 0xE0 two,
  // otherwise three) with no checking, since the table holds only BMP characters. A sequence cut
  // off at the end yields what was read.
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : b & 0x0F;
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out += static_cast<char16_t>(c);
    i += n;
  }
  return out;
}

// A BMP unit becomes one to three bytes. For U+9AD8: 0x9AD8 >> 12 = 0x9 gives 0xE9, (0x9AD8 >> 6)
// & 0x3F = 0x2B gives 0xAB, and 0x9AD8 & 0x3F = 0x18 gives 0x98, which is kGaoUtf8.
std::string EncodeUtf8(char16_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// A negative trail gives a single-byte code, which is how the ASCII, 0x80 and 0xFF entries are
// built.
std::string GbkCode(int lead, int trail) {
  std::string code(1, static_cast<char>(lead));
  if (trail >= 0) code += static_cast<char>(trail);
  return code;
}

TEST(Charset, EveryGbkCodeMapsAsTheReferenceTableSays) {
  // In writing mode, each line is the lead in two hex digits and a tab, then the UTF-8 of each
  // trail's one unit. Any code that does not convert to exactly one unit stops the write. The test
  // is then skipped, so the check below never runs against a file being written.
  if (const char* path = std::getenv("VELMORA_WRITE_GBK_CODES")) {
    std::ofstream out(path, std::ios::binary);
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X\t", lead);
      out << hex;
      for (char16_t trail : TrailBytes()) {
        std::u16string unit = GbkToUtf16(GbkCode(lead, trail));
        ASSERT_EQ(unit.size(), 1u) << lead << " " << int{trail};
        out << EncodeUtf8(unit[0]);
      }
      out << '\n';
    }
    GTEST_SKIP() << "wrote " << path;
  }

  // Code and character, every pair the table gives.
  std::vector<std::pair<std::string, char16_t>> codes;
  // The single-byte entries go in first: the 128 ASCII codes map to themselves, then 0x80 and
  // 0xFF.
  for (int b = 0; b < 0x80; ++b) codes.emplace_back(GbkCode(b, -1), static_cast<char16_t>(b));
  codes.emplace_back("\x80", u'\u20AC');
  codes.emplace_back("\xFF", u'\uF8F5');
  std::ifstream in(VELMORA_TEST_DATA_DIR "/gbk_codes.txt", std::ios::binary);
  ASSERT_TRUE(in) << VELMORA_TEST_DATA_DIR "/gbk_codes.txt";
  const std::vector<char16_t> trails = TrailBytes();
  int expectedLead = 0x81;
  // Each line must begin with the next expected lead in hex, and its characters start at offset 3,
  // after the two digits and the tab. The size check keeps that substr in range. Ending at 0xFF
  // shows the file had exactly the 126 lines from 0x81 to 0xFE.
  for (std::string line; std::getline(in, line); ++expectedLead) {
    ASSERT_GT(line.size(), 3u);
    ASSERT_EQ(std::stoi(line.substr(0, 2), nullptr, 16), expectedLead);
    std::u16string characters = DecodeUtf8(std::string_view(line).substr(3));
    ASSERT_EQ(characters.size(), static_cast<std::size_t>(kTrailsPerLead)) << line.substr(0, 2);
    for (int k = 0; k < kTrailsPerLead; ++k) {
      codes.emplace_back(GbkCode(expectedLead, trails[k]), characters[k]);
    }
  }
  ASSERT_EQ(expectedLead, 0xFF);
  ASSERT_EQ(codes.size(), 24070u);

  // Every character that some code maps to is marked, so the sweep below can test the rest of the
  // BMP.
  std::vector<bool> mapped(0x10000);
  for (const auto& [code, character] : codes) {
    SCOPED_TRACE(::testing::PrintToString(code));
    mapped[character] = true;
    ASSERT_EQ(GbkToUtf16(code), std::u16string(1, character));
    ASSERT_EQ(GbkToUtf8(code), EncodeUtf8(character));
    // The reverse check skips character 0, because a Text cannot hold the zero code.
    if (character != 0) {
      ASSERT_EQ(Utf16ToGbk(std::u16string(1, character)), T(code));
    }
    // The whole-buffer UTF-8 to GBK path is checked on every character as well.
    ASSERT_EQ(ConvertCharsetWhole(EncodeUtf8(character), "UTF-8", "GBK"), code);
  }
  // Every other character of the BMP is one GBK lacks.
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (mapped[c] || (c >= 0xD800 && c <= 0xDFFF)) continue;
    ASSERT_EQ(Utf16ToGbk(std::u16string(1, static_cast<char16_t>(c))), Text("?"))
        << std::hex << static_cast<std::uint32_t>(c);
  }
}

#if defined(VELMORA_CHARSET_BACKEND_WIN32)
// The slow exact way GbkToUtf16 falls back on gives what the fast one gives.
TEST(Charset, WindowsCharacterByCharacterEqualsTheWholeConversion) {
  // The fixed seed makes every failure reproducible. The strings of 0 to 30 arbitrary bytes
  // include broken and lone lead bytes, and both the units and the offsets must match.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 30);
  for (int round = 0; round < 5000; ++round) {
    std::string gbk(static_cast<std::size_t>(length(random)), '\0');
    for (char& b : gbk) b = static_cast<char>(byte(random));
    std::vector<std::int32_t> fast, slow;
    std::u16string units = GbkToUtf16(gbk, &fast);
    ASSERT_EQ(charset_win32::GbkToUtf16ByCharacter(gbk, &slow), units)
        << ::testing::PrintToString(gbk);
    ASSERT_EQ(slow, fast) << ::testing::PrintToString(gbk);
  }
}
#endif

// The conversion by runs against the converter over the whole buffer, on random
// mixes of ASCII (zero bytes included), whole characters GBK has and lacks, and
// broken sequences, placed at the edges of ASCII runs and at the end.
TEST(Charset, Utf8ToGbkByRunsEqualsTheWholeBufferConversion) {
  const std::vector<std::string> pieces = {
      "a",
      std::string("\0", 1),
      "\n",
      "?",
      "<td>",
      "0.5",  // ASCII
      "\xE9\xAB\x98",
      "\xE5\x8C\xBF",
      "\xC2\xB7",
      "\xE2\x82\xAC",  // 高 匿 · €
      "\xE3\x80\x80",
      "\xEF\xBC\x91",  // full-width space and 1
      "\xF0\x9F\x98\x80",
      "\xEA\xB0\x80",
      "\xEF\xBB\xBF",
      "\xEF\xBF\xBD",  // GBK lacks these
      "\xE9\xAB",
      "\xE9",
      "\xF0\x9F\x98",
      "\xF0\x9F",  // broken off
      "\x80",
      "\xBF",
      "\xC0\xAF",
      "\xC1\x81",
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xFE",
      "\xED\xA0\x80",
      "\xE0\x80\x80",
      "\xF4\x90\x80\x80",  // never valid
  };
  // Up to 40 pieces are joined, so broken sequences land next to ASCII, next to each other, and at
  // the end. The whole-buffer conversion must never fail on any of them.
  std::mt19937 random(12);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string utf8;
    for (int k = length(random); k > 0; --k) utf8 += pieces[pick(random)];
    auto whole = ConvertCharsetWhole(utf8, "UTF-8", "GBK");
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(ConvertCharset(utf8, "UTF-8", "GBK"), whole) << ::testing::PrintToString(utf8);
  }
  // Random bytes of every value, mostly ASCII as on a page.
  std::uniform_int_distribution<int> byte(0, 255);
  // Seven bytes in ten are masked to ASCII. The rest take any value, so bytes of every kind land
  // between ASCII runs.
  std::bernoulli_distribution ascii(0.7);
  for (int round = 0; round < 20000; ++round) {
    std::string utf8(static_cast<std::size_t>(length(random)), '\0');
    for (char& b : utf8) b = static_cast<char>(ascii(random) ? byte(random) & 0x7F : byte(random));
    auto whole = ConvertCharsetWhole(utf8, "UTF-8", "GBK");
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(ConvertCharset(utf8, "UTF-8", "GBK"), whole) << ::testing::PrintToString(utf8);
  }
}

// SkipAscii returns the index of the first byte at or above 0x80 at or after from, or the size
// when there is none (high == size places no high byte). The sizes sit on either side of multiples
// of eight, and every from up to the high byte is tried.
TEST(Charset, SkipAsciiFindsTheFirstHighByte) {
  // Positions around the eight-byte steps of the scan.
  for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 40u}) {
    for (std::size_t high = 0; high <= size; ++high) {
      std::string bytes(size, 'a');
      if (high < size) bytes[high] = '\x80';
      for (std::size_t from = 0; from <= high; ++from) {
        EXPECT_EQ(SkipAscii(bytes, from), high) << size << " " << high << " " << from;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
