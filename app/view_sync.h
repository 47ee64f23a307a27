// The pace at which a toolkit's view hears of the row store's changes, and
// whether the rows it shows are still the table's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/proxy_table_store.h"

namespace velmora {

// Rows that land where the user sees them reach the view at most this long
// after they were written, and the view hears of changes at most this often,
// about 30 times a second.
inline constexpr std::chrono::milliseconds kSyncInterval{33};
// Rows appended below what the view shows change nothing in sight but the
// scroll bar, so the view hears of them at this slower pace: while pages
// trickle in (a round trip each), several share one sync, and the scroll bar
// follows the table within a second.
inline constexpr std::chrono::milliseconds kBelowViewInterval{1000};
// The first change after a quiet spell waits this long before its sync, so the
// rest of the page that the worker is still writing comes with it.
inline constexpr std::chrono::milliseconds kSettleDelay{4};

// The intervals a ViewSync keeps.
struct SyncPace {
  std::chrono::steady_clock::duration inView = kSyncInterval;
  std::chrono::steady_clock::duration belowView = kBelowViewInterval;
  std::chrono::steady_clock::duration settle = kSettleDelay;
};

// Lives on the window's thread. The view driver asks it when to sync after the
// store reported a change, and takes the changes through it when it syncs.
class ViewSync {
 public:
  using Clock = std::chrono::steady_clock;

  using Pace = SyncPace;

  explicit ViewSync(ProxyTableStore& store, Pace pace = {});

  // A change was reported at `now`; `inView` when it shows where the user looks
  // (rows landing in the visible area, written cells of visible rows, an
  // emptying). How long to wait before the next sync, or nullopt when one is
  // already due soon enough. Waits after the last sync at least the interval of
  // the change's kind and after `now` at least the settle delay.
  std::optional<Clock::duration> ChangeReported(bool inView, Clock::time_point now = Clock::now());
  // Everything that changed since the last sync, taken now; the next sync is
  // paced from `now`, and one on its way is no longer awaited.
  ProxyTableStore::Changes Take(Clock::time_point now = Clock::now());
  // True while the rows the view shows are those of the store's present
  // generation: no emptying of the table is still on its way to the view.
  bool ShowsCurrentRows() const;

 private:
  ProxyTableStore& store_;
  const Pace pace_;
  Clock::time_point lastSync_;
  std::optional<Clock::time_point> due_;  // when the sync on its way is due
  std::uint64_t shownGeneration_ = 0;
};

}  // namespace velmora
