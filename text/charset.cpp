#include "text/charset.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/charset_backend.h"

namespace velmora {

namespace {

using charset_backend::Charset;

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
// decoder (ICU's and Windows' alike) ends an incomplete sequence at any ASCII
// byte, whichever it is, and starts afresh after it, so every run converts
// exactly as it does inside the whole input, and a run that ends the input is
// flushed there as it would be.
// A line feed comes out of the converter only for a line feed: the GBK bytes of
// other characters and the "?" substitute are never 0x0A, so the separators cut
// the converted runs apart.
std::optional<std::string> Utf8ToGbkByRuns(std::string_view data, const Charset& from,
                                           const Charset& to) {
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
  if (!charset_backend::AppendConverted(from, to, scratch.gathered, scratch.converted)) {
    return std::nullopt;
  }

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
  const Charset* from = charset_backend::FindCharset(fromCharset);
  const Charset* to = from ? charset_backend::FindCharset(toCharset) : nullptr;
  if (!from || !to) return std::nullopt;
  if (data.empty()) return std::string();
  if (byRuns && charset_backend::IsUtf8(*from) && charset_backend::IsGbk(*to)) {
    if (auto out = Utf8ToGbkByRuns(data, *from, *to)) return out;
    // Only a failing converter gets here: let it decide on the whole input.
  }
  std::string out;
  if (!charset_backend::AppendConverted(*from, *to, data, out)) return std::nullopt;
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
