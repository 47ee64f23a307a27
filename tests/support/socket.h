// The few socket calls the tests' own loopback servers make, over the platform's
// socket interface: BSD sockets and poll (socket_posix.cpp) or Winsock and
// WSAPoll (socket_win32.cpp), chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::test_support {

// A socket handle of either platform; kNoSocket when there is none.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening TCP socket on 127.0.0.1 at a free port; sets `port`. Throws when
// nothing can listen.
Socket ListenOnLoopback(int& port);
// A port on 127.0.0.1 that nothing listened on a moment ago.
int FreePort();
// A connection to 127.0.0.1:`port` whose reads wait for data and whose small
// writes go out at once (no Nagle delay); kNoSocket when it cannot be made.
Socket ConnectToLoopback(int port);
// The next connection on `listener`, set not to block; kNoSocket on failure.
Socket Accept(Socket listener);
void CloseSocket(Socket socket);

// Bytes read (0: the peer closed; negative: failure or nothing there yet).
long Receive(Socket socket, char* buffer, std::size_t size);
// Writes what fits without blocking: bytes written, 0 when nothing fits now,
// negative when the connection failed. Never raises a signal.
long SendSome(Socket socket, const char* bytes, std::size_t size);

// Waits until `socket` can be read (or written, with `writing`) or `stop` becomes
// readable, at most `timeoutMs` (-1: no limit). True when `socket` is ready and
// `stop` is not.
bool WaitFor(Socket socket, bool writing, Socket stop, int timeoutMs = -1);
// True when `socket` becomes readable within `timeoutMs`.
bool Readable(Socket socket, int timeoutMs);

// A handle that becomes readable, for good, once Raise() is called: it wakes
// every WaitFor given it as `stop`.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  Socket handle() const { return readEnd_; }
  void Raise();

 private:
  Socket readEnd_ = kNoSocket;
  Socket writeEnd_ = kNoSocket;
};

}  // namespace velmora::test_support
