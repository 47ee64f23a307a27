#include "app/view_sync.h"

namespace velmora {

ViewSync::ViewSync(ProxyTableStore& store, Clock::duration interval)
    : store_(store), interval_(interval), lastSync_(Clock::now() - interval) {}

std::optional<ViewSync::Clock::duration> ViewSync::ChangeReported(Clock::time_point now) {
  if (scheduled_) return std::nullopt;
  const Clock::duration since = now - lastSync_;
  if (since >= interval_) return Clock::duration::zero();
  scheduled_ = true;
  return interval_ - since;
}

ProxyTableStore::Changes ViewSync::Take(Clock::time_point now) {
  scheduled_ = false;
  lastSync_ = now;
  ProxyTableStore::Changes changes = store_.TakeChanges();
  shownGeneration_ = changes.generation;
  return changes;
}

bool ViewSync::ShowsCurrentRows() const { return store_.Generation() == shownGeneration_; }

}  // namespace velmora
