/*
 * Console events such as Ctrl+C set a manual-reset event from the handler's thread, and Wait
 * sleeps on that event until it is signalled.
 */
#include <windows.h>

#include "tools/listing-server/stop_request.h"

namespace velmora::sample {

namespace {

HANDLE stopEvent = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
  SetEvent(stopEvent);
  return TRUE;
}

}  // namespace

StopRequest::StopRequest() {
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

void StopRequest::Wait() {
  if (stopEvent) WaitForSingleObject(stopEvent, INFINITE);
}

}  // namespace velmora::sample
