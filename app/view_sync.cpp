/*
 * Works out when the next sync is due from the last sync's time and the kind of change; Take
 * clears that due time and records which store generation the view shows.
 */
#include "app/view_sync.h"

#include <algorithm>

namespace velmora {

ViewSync::ViewSync(ProxyTableStore& store, Pace pace)
    : store_(store), pace_(pace), lastSync_(Clock::now() - std::max(pace.inView, pace.belowView)) {}

std::optional<ViewSync::Clock::duration> ViewSync::ChangeReported(bool inView,
                                                                  Clock::time_point now) {
  const Clock::time_point due =
      std::max(lastSync_ + (inView ? pace_.inView : pace_.belowView), now + pace_.settle);
  // A sync already due no later keeps its timer, so this returns nullopt.
  if (due_ && *due_ <= due) return std::nullopt;
  due_ = due;
  return due - now;
}

ProxyTableStore::Changes ViewSync::Take(Clock::time_point now) {
  due_.reset();
  lastSync_ = now;
  ProxyTableStore::Changes changes = store_.TakeChanges();
  shownGeneration_ = changes.generation;
  return changes;
}

bool ViewSync::ShowsCurrentRows() const { return store_.Generation() == shownGeneration_; }

}  // namespace velmora
