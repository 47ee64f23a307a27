// A GBK subject in UTF-16 for the engine, with where each unit came from in the
// GBK bytes: the same units and offsets as GbkToUtf16 gives, faster on pages
// that are mostly ASCII and in far less memory than an offset for every unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The byte offset of every UTF-16 unit of a subject. Runs of units widened from
// ASCII bytes are kept as one stretch each (the offset rises by one a unit);
// units from the converter, and short ASCII runs between them, are kept as a
// start offset and one small step a unit, with a fresh start every 64 units so
// that a lookup adds at most 63 steps. Less than 1.5 bytes a unit whatever
// the text, and next to nothing for long ASCII runs.
class UnitOffsets {
 public:
  // The byte offset of `unit`; the subject's length for a unit at or past the end.
  std::int32_t ByteAt(std::size_t unit) const;
  std::size_t size() const { return units_; }
  // Frees the storage (a later subject allocates it afresh).
  void Release();

 private:
  friend class UnitOffsetsBuilder;
  static constexpr std::uint32_t kWidened = UINT32_MAX;
  struct Stretch {
    std::uint32_t unitBegin;
    std::int32_t byteBegin;
    std::uint32_t stepsBegin;  // index of the step of its second unit in steps_; kWidened: ASCII
  };
  std::vector<Stretch> stretches_;
  std::vector<std::uint8_t> steps_;  // offset of a listed unit minus the one before it
  std::size_t units_ = 0;
  std::int32_t subjectLength_ = 0;
  mutable std::size_t hint_ = 0;  // the stretch of the last lookup; lookups mostly move forward
};

// `units` and `offsets` are overwritten. Their storage is reused when it is
// large enough, else freed before the larger one is made, so that the old and
// the new buffer are never held at once. True when no unit is a surrogate, so
// that the units are well-formed UTF-16 without a check.
bool SubjectToUtf16(std::string_view gbk, std::u16string& units, UnitOffsets& offsets);

}  // namespace velmora
