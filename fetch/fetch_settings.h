// Internal knobs of the page fetch. The program never changes them; tests do, to
// trust a test CA and to shorten the waits. Change them only while no fetch runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace velmora::fetch_internal {

class SocketWait;  // fetch/socket_wait.h

// How long a connection (TCP, TLS and any proxy tunnel) may take to set up.
inline constexpr std::chrono::milliseconds kConnectTimeout{60'000};
// How long an exchange may go on without a byte arriving or leaving. There is no
// other time limit: a server that keeps sending, however slowly, is read to the end.
inline constexpr std::chrono::milliseconds kStallTimeout{60'000};
// The largest body a fetch keeps: the transfer ends there and the body holds the
// bytes up to it, whether or not its length was announced as larger.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

struct FetchSettings {
  std::string caFile;  // a PEM file trusted besides the system's CA store; empty: none
  std::chrono::milliseconds connectTimeout = kConnectTimeout;
  std::chrono::milliseconds stallTimeout = kStallTimeout;
  std::size_t maxBodyBytes = kMaxBodyBytes;
  // The transfer loop's wait on its sockets (fetch/socket_wait.h); null: the
  // platform's. The loop's tests give their own to watch and steer it.
  SocketWait* socketWait = nullptr;
  // Run each transfer with curl_easy_perform instead of the loop: bench/walk
  // measures the two side by side. The stall clock then restarts only when a
  // whole header line or a piece of the body is handed over, not at every byte.
  bool curlPerform = false;
};

FetchSettings& Settings();

// Empties the process-wide cookie store of the automatic cookie handling.
void ClearSharedCookies();

}  // namespace velmora::fetch_internal
