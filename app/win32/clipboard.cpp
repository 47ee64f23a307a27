#include "app/win32/clipboard.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>

#include "app/win32/win32_text.h"

namespace velmora::win32 {

namespace {

// How long a copy waits for a clipboard another program holds open, and how
// often it tries again meanwhile.
constexpr std::chrono::milliseconds kClipboardWait{200};
constexpr DWORD kClipboardRetryMilliseconds = 10;

// Hands `size` bytes at `data` to the clipboard as `format`; the clipboard owns
// the memory once it has taken it.
bool SetData(UINT format, const void* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return false;
  void* at = GlobalLock(memory);
  if (!at) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(at, data, size);
  GlobalUnlock(memory);
  if (!SetClipboardData(format, memory)) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

// Opens the clipboard with `owner`, waiting up to kClipboardWait while another
// program holds it open. That program may be emptying it: Windows then sends
// WM_DESTROYCLIPBOARD to the owner, which is this thread's window after an
// earlier copy, and the program keeps the clipboard open until this thread
// answers. So the wait answers the messages sent to this thread, and only those
// (nothing posted runs here). No event tells when the clipboard comes free; the
// thread sleeps between tries.
bool OpenClipboardWhenFree(HWND owner) {
  const auto end = std::chrono::steady_clock::now() + kClipboardWait;
  while (!OpenClipboard(owner)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, kClipboardRetryMilliseconds, QS_SENDMESSAGE,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  return true;
}

}  // namespace

bool PutOnClipboard(HWND owner, const Text& gbk) {
  const std::wstring wide = ToWide(gbk);
  if (!OpenClipboardWhenFree(owner)) return false;
  EmptyClipboard();
  const LCID chinese = MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT);
  const bool put = SetData(CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)) &&
                   SetData(CF_TEXT, gbk.c_str(), static_cast<std::size_t>(gbk.size()) + 1) &&
                   SetData(CF_LOCALE, &chinese, sizeof chinese);
  if (!put) EmptyClipboard();
  CloseClipboard();
  return put;
}

}  // namespace velmora::win32
