#include "text/charset.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace velmora {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Which side of a conversion a converter serves: the same name may stand on both.
enum class Side { kSource, kTarget };

// This thread's converter for a character-set name, reset and ready; null when
// ICU does not know the name.
UConverter* ThreadConverter(const char* name, Side side) {
  thread_local std::map<std::string, ConverterPtr, std::less<>> converters[2];
  auto& cache = converters[side == Side::kSource ? 0 : 1];
  auto it = cache.find(std::string_view(name));
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    ucnv_setSubstChars(converter.get(), "?", 1, &status);
    it = cache.emplace(name, std::move(converter)).first;
  }
  ucnv_reset(it->second.get());
  return it->second.get();
}

UConverter* Gbk(Side side) { return ThreadConverter("GBK", side); }

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk, std::vector<std::int32_t>* offsets) {
  std::u16string out;
  UConverter* converter = Gbk(Side::kSource);
  if (!converter || gbk.empty()) {
    if (offsets) offsets->clear();
    return out;
  }
  // A GBK byte gives at most one UTF-16 unit, so this size is always enough.
  out.resize(gbk.size());
  if (offsets) offsets->resize(gbk.size());
  UChar* target = out.data();
  const char* source = gbk.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, out.data() + out.size(), &source, gbk.data() + gbk.size(),
                 offsets ? offsets->data() : nullptr, true, &status);
  std::size_t produced = static_cast<std::size_t>(target - out.data());
  out.resize(U_FAILURE(status) ? 0 : produced);
  if (offsets) offsets->resize(out.size());
  return out;
}

Text Utf16ToGbk(std::u16string_view utf16) {
  UConverter* converter = Gbk(Side::kTarget);
  if (!converter || utf16.empty()) return Text();
  std::string out(static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(
                      static_cast<int32_t>(utf16.size()), ucnv_getMaxCharSize(converter))),
                  '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                   utf16.data(), static_cast<int32_t>(utf16.size()), &status);
  if (U_FAILURE(status)) return Text();
  out.resize(static_cast<std::size_t>(length));
  return Text(std::move(out));
}

namespace {

// Appends `data` converted by `from` and `to` to `out`, straight from one
// converter to the other through a UTF-16 pivot buffer; `out` grows as needed.
// The converters must have been reset; the input is flushed at its end.
bool AppendConverted(UConverter* to, UConverter* from, std::string_view data, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + data.size() * 2 + 16);
  char* target = out.data() + start;
  const char* source = data.data();
  UErrorCode status = U_ZERO_ERROR;
  UChar pivot[4096];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  for (;;) {
    status = U_ZERO_ERROR;
    ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, data.data() + data.size(),
                   pivot, &pivotSource, &pivotTarget, pivot + std::size(pivot), false, true,
                   &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    std::size_t written = static_cast<std::size_t>(target - out.data());
    out.resize(out.size() * 2);
    target = out.data() + written;
  }
  out.resize(U_FAILURE(status) ? start : static_cast<std::size_t>(target - out.data()));
  return U_SUCCESS(status);
}

bool IsGbk(UConverter* converter) {
  UConverter* gbk = Gbk(Side::kTarget);
  UErrorCode a = U_ZERO_ERROR;
  UErrorCode b = U_ZERO_ERROR;
  return gbk && std::strcmp(ucnv_getName(converter, &a), ucnv_getName(gbk, &b)) == 0 &&
         U_SUCCESS(a) && U_SUCCESS(b);
}

// Scratch of one thread, kept between calls; a huge page's buffers are let go.
struct RunScratch {
  std::string gathered;
  std::string converted;
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [begin, end) in the input

  void Release() {
    constexpr std::size_t kKeep = std::size_t{1} << 20;
    if (gathered.capacity() > kKeep || converted.capacity() > kKeep) *this = RunScratch();
  }
};

// UTF-8 to GBK, where both map every ASCII byte to itself. ASCII runs are copied
// as they stand; the runs of other bytes are gathered and converted in one call,
// each followed by a line feed when an ASCII byte follows it in the input. The
// decoder ends an incomplete sequence at any ASCII byte, whichever it is, and
// starts afresh after it, so every run converts exactly as it does inside the
// whole input, and a run that ends the input is flushed there as it would be.
// A line feed comes out of the converter only for a line feed: the GBK bytes of
// other characters and the "?" substitute are never 0x0A, so the separators cut
// the converted runs apart.
std::optional<std::string> Utf8ToGbkByRuns(std::string_view data, UConverter* to,
                                           UConverter* from) {
  thread_local RunScratch scratch;
  scratch.gathered.clear();
  scratch.converted.clear();
  scratch.runs.clear();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t asciiBytes = n;
  for (std::size_t i = SkipAscii(data, 0); i < n; i = SkipAscii(data, i)) {
    std::size_t j = i + 1;
    while (j < n && bytes[j] >= 0x80) ++j;
    scratch.runs.emplace_back(i, j);
    scratch.gathered.append(data.substr(i, j - i));
    if (j < n) scratch.gathered += '\n';
    asciiBytes -= j - i;
    i = j;
  }
  if (scratch.runs.empty()) return std::string(data);
  if (!AppendConverted(to, from, scratch.gathered, scratch.converted)) return std::nullopt;

  const std::size_t separators = scratch.gathered.size() - (n - asciiBytes);
  std::string out;
  out.resize(asciiBytes + scratch.converted.size() - separators);
  char* w = out.data();
  std::string_view converted = scratch.converted;
  std::size_t copied = 0;
  for (const auto& [begin, end] : scratch.runs) {
    std::memcpy(w, data.data() + copied, begin - copied);
    w += begin - copied;
    std::size_t piece = end < n ? converted.find('\n') : converted.size();
    // Never expected; if the separators went astray, the converter alone decides.
    if (piece == std::string_view::npos) return std::nullopt;
    std::memcpy(w, converted.data(), piece);
    w += piece;
    converted.remove_prefix(std::min(piece + 1, converted.size()));
    copied = end;
  }
  std::memcpy(w, data.data() + copied, n - copied);
  w += n - copied;
  if (static_cast<std::size_t>(w - out.data()) != out.size()) return std::nullopt;
  scratch.Release();
  return out;
}

// `byRuns`: from UTF-8 to GBK, ASCII runs are copied and only the rest converted.
std::optional<std::string> Convert(std::string_view data, const char* fromCharset,
                                   const char* toCharset, bool byRuns) {
  UConverter* from = ThreadConverter(fromCharset, Side::kSource);
  UConverter* to = from ? ThreadConverter(toCharset, Side::kTarget) : nullptr;
  if (!from || !to) return std::nullopt;
  if (data.empty()) return std::string();
  if (byRuns && ucnv_getType(from) == UCNV_UTF8 && IsGbk(to)) {
    if (auto out = Utf8ToGbkByRuns(data, to, from)) return out;
    // Only a failing converter gets here: let it decide on the whole input.
    ucnv_reset(from);
    ucnv_reset(to);
  }
  std::string out;
  if (!AppendConverted(to, from, data, out)) return std::nullopt;
  return out;
}

}  // namespace

std::size_t SkipAscii(std::string_view bytes, std::size_t from) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = from;
  // Eight bytes at a time: a word without a high bit set is all ASCII.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, b + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < n && b[i] < 0x80) ++i;
  return i;
}

std::optional<std::string> ConvertCharset(std::string_view data, const char* fromCharset,
                                          const char* toCharset) {
  return Convert(data, fromCharset, toCharset, true);
}

std::optional<std::string> ConvertCharsetWhole(std::string_view data, const char* fromCharset,
                                               const char* toCharset) {
  return Convert(data, fromCharset, toCharset, false);
}

Text Utf8ToGbk(std::string_view utf8) {
  return Text(ConvertCharset(utf8, "UTF-8", "GBK").value_or(std::string()));
}

std::string GbkToUtf8(std::string_view gbk) {
  return ConvertCharset(gbk, "GBK", "UTF-8").value_or(std::string());
}

}  // namespace velmora
