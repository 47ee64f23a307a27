// The view's side of the row store, whatever toolkit draws the table: when the
// view hears of the store's changes, and whether the rows it shows are still
// the table's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/proxy_table_store.h"

namespace velmora {

// The view hears of changes at most this often, about 30 times a second. Every
// sync that appends rows makes the view lay out and repaint the rows it shows
// (about a millisecond), so syncing at 60 a second cost a busy machine a few
// percent of the walk for no visible gain.
inline constexpr std::chrono::milliseconds kSyncInterval{33};

// Lives on the window's thread. The toolkit's view asks it what to do when the
// store reports a change, takes the changes when it syncs, and tells the view
// of them: a reset, written cells of rows it shows, appended rows.
class ViewSync {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ViewSync(ProxyTableStore& store, Clock::duration interval = kSyncInterval);

  // The store reported a change at `now`: how long to wait before the next
  // sync (zero: sync now), or nullopt when a sync is already on its way.
  std::optional<Clock::duration> ChangeReported(Clock::time_point now = Clock::now());
  // Everything that changed since the last sync, taken now; the next sync is
  // paced from `now`, and one on its way is no longer awaited.
  ProxyTableStore::Changes Take(Clock::time_point now = Clock::now());
  // True while the rows the view shows are those of the store's present
  // generation: no emptying of the table is still on its way to the view.
  bool ShowsCurrentRows() const;

 private:
  ProxyTableStore& store_;
  const Clock::duration interval_;
  Clock::time_point lastSync_;
  bool scheduled_ = false;
  std::uint64_t shownGeneration_ = 0;
};

}  // namespace velmora
