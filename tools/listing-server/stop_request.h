// Waiting, asleep, until the user asks the server to stop (Ctrl+C, or the
// system's request to end). One file per platform.
#pragma once

namespace velmora::sample {

class StopRequest {
 public:
  // Made before any other thread starts, so that the request reaches the
  // thread that waits for it.
  StopRequest();
  // Returns once a stop has been asked for.
  void Wait();
};

}  // namespace velmora::sample
