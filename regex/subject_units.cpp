#include "regex/subject_units.h"

#include <algorithm>
#include <cstring>

#include "text/charset.h"
#include "text/lead_bytes.h"

namespace velmora {

class UnitOffsetsBuilder {
 public:
  UnitOffsetsBuilder(UnitOffsets& offsets, std::size_t subjectLength) : offsets_(offsets) {
    offsets_.stretches_.clear();
    offsets_.steps_.clear();
    offsets_.units_ = 0;
    offsets_.hint_ = 0;
    offsets_.subjectLength_ = static_cast<std::int32_t>(subjectLength);
  }

  // `count` units from the ASCII bytes starting at `byte`. A short run between
  // two converted ones goes into the listed stretch as steps of one byte: a
  // stretch of its own costs more than its steps, and text that alternates
  // between the two kinds would otherwise cost a stretch a unit.
  void Widened(std::size_t unit, std::size_t byte, std::size_t count) {
    if (count == 0) return;
    if (count < kShortRun && listedInStretch_ > 0) {
      for (std::size_t k = 0; k < count; ++k) Listed(unit + k, static_cast<std::int32_t>(byte + k));
      return;
    }
    offsets_.stretches_.push_back(
        {static_cast<std::uint32_t>(unit), static_cast<std::int32_t>(byte), UnitOffsets::kWidened});
    listedInStretch_ = 0;
    offsets_.units_ = unit + count;
  }

  // One unit from the converter, at `byte`.
  void Listed(std::size_t unit, std::int32_t byte) {
    std::int32_t step = byte - lastByte_;
    if (listedInStretch_ == 0 || listedInStretch_ == kStretchUnits || step < 0 || step > 255) {
      offsets_.stretches_.push_back({static_cast<std::uint32_t>(unit), byte,
                                     static_cast<std::uint32_t>(offsets_.steps_.size())});
      listedInStretch_ = 1;
    } else {
      offsets_.steps_.push_back(static_cast<std::uint8_t>(step));
      ++listedInStretch_;
    }
    lastByte_ = byte;
    offsets_.units_ = unit + 1;
  }

 private:
  static constexpr int kStretchUnits = 64;
  static constexpr std::size_t kShortRun = 16;
  UnitOffsets& offsets_;
  int listedInStretch_ = 0;  // 0: the last stretch is not a listed one
  std::int32_t lastByte_ = 0;
};

std::int32_t UnitOffsets::ByteAt(std::size_t unit) const {
  if (unit >= units_) return subjectLength_;
  const auto target = static_cast<std::uint32_t>(unit);
  auto contains = [&](std::size_t s) {
    return stretches_[s].unitBegin <= target &&
           (s + 1 == stretches_.size() || target < stretches_[s + 1].unitBegin);
  };
  std::size_t s = hint_ < stretches_.size() ? hint_ : 0;
  if (!contains(s)) {
    // A few steps forward cover the next group of a match; else a binary search.
    std::size_t ahead = s;
    while (ahead + 1 < stretches_.size() && ahead < s + 4 && !contains(ahead)) ++ahead;
    if (contains(ahead)) {
      s = ahead;
    } else {
      auto after = std::upper_bound(
          stretches_.begin(), stretches_.end(), target,
          [](std::uint32_t u, const Stretch& stretch) { return u < stretch.unitBegin; });
      s = static_cast<std::size_t>(after - stretches_.begin()) - 1;
    }
    hint_ = s;
  }
  const Stretch& stretch = stretches_[s];
  const std::uint32_t into = target - stretch.unitBegin;
  if (stretch.stepsBegin == kWidened) return stretch.byteBegin + static_cast<std::int32_t>(into);
  std::int32_t byte = stretch.byteBegin;
  for (std::uint32_t k = 0; k < into; ++k) byte += steps_[stretch.stepsBegin + k];
  return byte;
}

void UnitOffsets::Release() {
  std::vector<Stretch>().swap(stretches_);
  std::vector<std::uint8_t>().swap(steps_);
  units_ = 0;
  hint_ = 0;
}

namespace {

// A run of non-ASCII characters: [begin, end) in the subject, and where it starts
// in the text handed to the converter.
struct Piece {
  std::size_t begin;
  std::size_t end;
  std::size_t gathered;
};

// The converter is handed at most about this many bytes at once, so that its
// output and offsets stay small whatever the page.
constexpr std::size_t kBatchBytes = 256 * 1024;

// ASCII bytes [from, to) as units: a plain loop, which the compiler turns into
// vector code.
void Widen(const unsigned char* __restrict bytes, std::size_t from, std::size_t to,
           char16_t* __restrict units) {
  const std::size_t n = to - from;
  for (std::size_t k = 0; k < n; ++k) units[k] = static_cast<char16_t>(bytes[from + k]);
}

// Makes `units` `n` long, freeing a buffer too small before making the new one.
void Refit(std::u16string& units, std::size_t n) {
  if (units.capacity() < n) std::u16string().swap(units);
  units.resize(n);
}

}  // namespace

// The converter costs about a nanosecond a byte, and a listing page is almost all
// ASCII markup. So the non-ASCII runs are gathered, a line feed between two runs,
// and converted a batch at a time; ASCII bytes are widened here. The converter
// starts every run afresh, as it would in the whole text: a run ends only after a
// complete character (a lead byte with the byte after it, or a lone byte), and a
// lead byte without its second byte can only end the whole subject. A long run
// is cut into pieces at such an end as well.
bool SubjectToUtf16(std::string_view gbk, std::u16string& units, UnitOffsets& offsets) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
  const std::size_t n = gbk.size();
  // Scratch kept by the thread from one subject to the next; a batch at most.
  thread_local std::vector<Piece> pieces;
  thread_local std::string gathered;
  thread_local std::vector<std::int32_t> gatheredOffsets;
  pieces.clear();
  gathered.clear();

  // Every byte gives at most one unit.
  Refit(units, n);
  UnitOffsetsBuilder map(offsets, n);
  std::size_t w = 0;       // units written
  std::size_t copied = 0;  // bytes turned into units
  unsigned surrogates = 0;

  auto convertBatch = [&]() {
    if (pieces.empty()) return true;
    std::u16string converted = GbkToUtf16(gathered, &gatheredOffsets);
    if (converted.empty()) return false;
    // Nothing is written beyond the end whatever the converter gives.
    const std::size_t need = w + (pieces.back().end - copied) + converted.size();
    if (units.size() < need) units.resize(need);
    std::size_t c = 0;
    for (const Piece& piece : pieces) {
      Widen(bytes, copied, piece.begin, units.data() + w);
      map.Widened(w, copied, piece.begin - copied);
      w += piece.begin - copied;
      const auto pieceEnd = static_cast<std::int32_t>(piece.gathered + (piece.end - piece.begin));
      for (; c < converted.size() && gatheredOffsets[c] < pieceEnd; ++c, ++w) {
        units[w] = converted[c];
        map.Listed(w, gatheredOffsets[c] - static_cast<std::int32_t>(piece.gathered) +
                          static_cast<std::int32_t>(piece.begin));
      }
      if (c < converted.size() && gatheredOffsets[c] == pieceEnd)
        ++c;  // the line feed between runs
      copied = piece.end;
    }
    // Only the converter's units can be surrogates.
    for (char16_t unit : converted) surrogates |= (unit & 0xF800u) == 0xD800u;
    pieces.clear();
    gathered.clear();
    return true;
  };

  for (std::size_t i = SkipAscii(gbk, 0); i < n; i = SkipAscii(gbk, i)) {
    std::size_t j = i;
    while (j < n && bytes[j] >= 0x80 && j - i < kBatchBytes) j += IsGbkLeadByte(bytes[j]) ? 2 : 1;
    j = std::min(j, n);
    if (!pieces.empty()) gathered += '\n';
    pieces.push_back({i, j, gathered.size()});
    gathered.append(gbk.substr(i, j - i));
    i = j;
    if (gathered.size() >= kBatchBytes && !convertBatch()) break;
  }
  if (!convertBatch()) {
    // The converter failed: the whole text as it would give it.
    std::vector<std::int32_t> whole;
    units = GbkToUtf16(gbk, &whole);
    UnitOffsetsBuilder all(offsets, n);
    for (std::size_t k = 0; k < units.size(); ++k) all.Listed(k, whole[k]);
    return false;
  }
  Widen(bytes, copied, n, units.data() + w);
  map.Widened(w, copied, n - copied);
  w += n - copied;
  units.resize(w);
  return surrogates == 0;
}

}  // namespace velmora
