#include "app/win32/clipboard.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "app/win32/win32_text.h"

namespace velmora::win32 {

namespace {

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

}  // namespace

bool PutOnClipboard(HWND owner, const Text& gbk) {
  const std::wstring wide = ToWide(gbk);
  if (!OpenClipboard(owner)) return false;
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
