/*
 * Keeps the table's rows in a deque under one mutex, each row's cells packed into one exact-size
 * buffer with each cell's end offset kept cumulatively. Clear, AppendRow and SetCell change the
 * rows and the pending Changes under the lock, then call `changed` outside it when NoteChange says
 * so. TakeChanges hands the record to the view and remembers how many rows it has seen
 * (lookedAt_), so only writes to those rows count as edits. HasCell and CellBytes take no lock;
 * their callers already hold it.
 */
#include "app/proxy_table_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

namespace velmora {

ProxyTableStore::ProxyTableStore(std::function<void()> changed) : changed_(std::move(changed)) {}

bool ProxyTableStore::NoteChange(bool reset) {
  // A tell already made covers later changes, except a reset when the earlier tell was not for
  // one. Example: an append after a look tells; a Clear after it tells again; a second Clear does
  // not.
  if (told_ && (!reset || toldReset_)) return false;
  told_ = true;
  toldReset_ = reset;
  return static_cast<bool>(changed_);
}

void ProxyTableStore::Clear() {
  // The rows are swapped out here so that their memory is freed after the lock is released.
  std::deque<Row> gone;
  bool tell = false;
  {
    std::lock_guard lock(mutex_);
    gone.swap(rows_);
    changes_.reset = true;
    changes_.rowCount = 0;
    changes_.firstEdited = 0;
    changes_.lastEdited = -1;
    ++changes_.generation;
    lookedAt_ = 0;
    tell = NoteChange(true);
  }
  if (tell) changed_();
}  // `gone` is freed here, without the lock

int ProxyTableStore::AppendRow() {
  int row = -1;
  bool tell = false;
  {
    std::lock_guard lock(mutex_);
    // Row indices are ints, so the table stops at INT_MAX rows.
    if (rows_.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) return -1;
    try {
      rows_.emplace_back();
    } catch (const std::bad_alloc&) {
      return -1;
    }
    row = static_cast<int>(rows_.size()) - 1;
    changes_.rowCount = row + 1;
    tell = NoteChange();
  }
  if (tell) changed_();
  return row;
}

int ProxyTableStore::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

bool ProxyTableStore::HasCell(int row, int column) const {
  return row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 &&
         column < kColumnCount;
}

std::string_view ProxyTableStore::CellBytes(int row, int column) const {
  if (!HasCell(row, column)) return {};
  const Row& r = rows_[static_cast<std::size_t>(row)];
  const std::size_t c = static_cast<std::size_t>(column);
  // Example: ends {3,3,8,...} gives column 0 bytes 0..3, column 1 empty at 3, and column 2 bytes
  // 3..8.
  const std::uint32_t begin = c == 0 ? 0 : r.ends[c - 1];
  return {r.bytes.get() + begin, r.ends[c] - begin};
}

void ProxyTableStore::SetCell(int row, int column, const Text& text) {
  bool tell = false;
  {
    std::lock_guard lock(mutex_);
    if (!HasCell(row, column)) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    const std::size_t c = static_cast<std::size_t>(column);
    const std::uint32_t begin = c == 0 ? 0 : r.ends[c - 1];
    const std::uint32_t oldEnd = r.ends[c];
    const std::uint32_t total = r.ends[kColumnCount - 1];
    const std::size_t newLength = static_cast<std::size_t>(text.size());
    // Offsets are 32-bit; a row that would outgrow them keeps its old cell.
    const std::size_t newTotal = std::size_t{total} - (oldEnd - begin) + newLength;
    if (newTotal > std::numeric_limits<std::uint32_t>::max()) return;
    // Rebuilt at its exact size, so a finished row holds no spare bytes.
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[newTotal]);
    // A failed allocation leaves the cell as it was; only an empty row may have a null buffer.
    if (!bytes && newTotal > 0) return;
    char* out = bytes.get();
    if (begin > 0) std::memcpy(out, r.bytes.get(), begin);
    if (newLength > 0) std::memcpy(out + begin, text.view().data(), newLength);
    if (total > oldEnd)
      std::memcpy(out + begin + newLength, r.bytes.get() + oldEnd, total - oldEnd);
    r.bytes = std::move(bytes);
    // Unsigned arithmetic: begin 3, oldEnd 8 and a new length of 2 give 2^32-3, which subtracts 3
    // from each later end modulo 2^32.
    const std::uint32_t shift = begin + static_cast<std::uint32_t>(newLength) - oldEnd;
    for (std::size_t i = c; i < kColumnCount; ++i) r.ends[i] += shift;  // wraps when shorter
    // An empty range (lastEdited < firstEdited) starts at this row; otherwise the range only
    // widens.
    if (row < lookedAt_) {
      changes_.firstEdited =
          changes_.lastEdited < changes_.firstEdited ? row : std::min(changes_.firstEdited, row);
      changes_.lastEdited = std::max(changes_.lastEdited, row);
    }
    tell = NoteChange();
  }
  if (tell) changed_();
}

Text ProxyTableStore::Cell(int row, int column) const {
  std::lock_guard lock(mutex_);
  return Text(CellBytes(row, column));
}

void ProxyTableStore::ReadCell(int row, int column,
                               const std::function<void(std::string_view)>& read) const {
  std::lock_guard lock(mutex_);
  read(CellBytes(row, column));
}

std::uint64_t ProxyTableStore::Generation() const {
  std::lock_guard lock(mutex_);
  return changes_.generation;
}

ProxyTableStore::Changes ProxyTableStore::TakeChanges() {
  std::lock_guard lock(mutex_);
  Changes taken = changes_;
  changes_.reset = false;
  changes_.firstEdited = 0;
  changes_.lastEdited = -1;
  // Rows up to here are now known to the view; any later row arrives through its append.
  lookedAt_ = static_cast<int>(rows_.size());
  told_ = false;
  toldReset_ = false;
  return taken;
}

// A read-only peek: lookedAt_, told_ and the pending record stay as they are.
ProxyTableStore::Changes ProxyTableStore::PendingChanges() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

}  // namespace velmora
