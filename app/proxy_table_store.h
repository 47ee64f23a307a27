// The proxy table's rows, written by any thread: the collection workers and the
// window's own thread alike. It knows no widget; the table's model follows it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/window_layout.h"
#include "text/text.h"

namespace velmora {

// Every operation takes the store's lock for itself alone, so each one is whole
// and the next call of any thread sees its effect; nothing is held between two
// calls. Rows and columns count from 0.
//
// Beside the rows the store keeps what changed since the view last looked
// (rows appended, a reset, cells written in rows that were there at that look),
// and calls `changed` outside its lock when the first change after a look is
// made, and once more for the first emptying after a look that the first call
// did not tell of, since an emptying is always in sight.
class ProxyTableStore {
 public:
  static constexpr int kColumnCount = layout::kColumnCount;

  struct Changes {
    bool reset = false;            // the table was emptied: nothing the view shows holds any more
    int rowCount = 0;              // the rows the table holds now
    int firstEdited = 0;           // the rows of the last look whose cells were written,
    int lastEdited = -1;           // first to last; none when lastEdited < firstEdited
    std::uint64_t generation = 0;  // counts the resets
  };

  explicit ProxyTableStore(std::function<void()> changed = {});

  // Removes every row; their memory is given back outside the lock.
  void Clear();
  // Appends a row of empty cells and returns its index (the row count before the
  // call); -1 when no row can be added.
  int AppendRow();
  int RowCount() const;
  // A cell that does not exist is ignored.
  void SetCell(int row, int column, const Text& text);
  // The empty text for a cell that does not exist.
  Text Cell(int row, int column) const;
  // Calls `read` with the cell's bytes under the lock (empty for a missing cell):
  // for a reader that converts them at once, without a copy.
  void ReadCell(int row, int column, const std::function<void(std::string_view)>& read) const;

  // How many times the table has been emptied so far.
  std::uint64_t Generation() const;
  // What changed since the last look, and a new start for the next one.
  Changes TakeChanges();
  // What changed since the last look, leaving it pending.
  Changes PendingChanges() const;

 private:
  // The eight cells of a row one after another in one allocation of the exact
  // size, with the end offset of every cell.
  struct Row {
    std::unique_ptr<char[]> bytes;
    std::array<std::uint32_t, kColumnCount> ends{};
  };

  bool HasCell(int row, int column) const;
  std::string_view CellBytes(int row, int column) const;
  // Notes a change; true when `changed` is to be called for it.
  bool NoteChange(bool reset = false);

  const std::function<void()> changed_;
  mutable std::mutex mutex_;
  // A deque, so that a growing table never moves its rows under the lock.
  std::deque<Row> rows_;
  Changes changes_;
  int lookedAt_ = 0;        // rows there at the last look; a newer row comes whole with its append
  bool told_ = false;       // `changed` was called for the changes now pending
  bool toldReset_ = false;  // ... and for an emptying among them
};

}  // namespace velmora
