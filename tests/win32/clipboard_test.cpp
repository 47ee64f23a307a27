// The clipboard as the Win32 window writes it: owned by the window that wrote
// it, and kept when that window is gone.
//
// Windows documents that a clipboard opened with no window and then emptied has
// no owner, and that SetClipboardData fails then; Wine writes it all the same.
// Only a real Windows shows that a write without the window would fail; here the
// test checks what makes it succeed there: the owner is our window.
#include "app/win32/clipboard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "app/win32/win32_text.h"
#include "text/charset.h"
#include "text/text.h"

namespace velmora::win32 {
namespace {

// A clipboard format's text as the clipboard holds it now, read with no
// window, as every program that pastes may; "(none)" when it has none.
std::string ClipboardBytes(UINT format) {
  if (!OpenClipboard(nullptr)) return "(the clipboard could not be opened)";
  std::string bytes = "(none)";
  if (HANDLE data = GetClipboardData(format)) {
    if (const void* at = GlobalLock(data)) {
      bytes.assign(static_cast<const char*>(at), GlobalSize(data));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return bytes;
}

std::string Terminated(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()),
                     (text.size() + 1) * sizeof(wchar_t));
}

TEST(Win32Clipboard, OurWindowOwnsTheTextAndTheTextOutlivesIt) {
  // A top-level window of this thread, as the program's main window is; never
  // shown.
  HWND owner = CreateWindowExW(0, L"STATIC", L"Velmora", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  const Text gbk = Utf8ToGbk("高匿:8080");
  ASSERT_TRUE(PutOnClipboard(owner, gbk));
  EXPECT_EQ(GetClipboardOwner(), owner);
  EXPECT_TRUE(DestroyWindow(owner));

  // Memory handed to the clipboard may be rounded up; the text ends at its
  // terminating zero.
  std::string unicode = ClipboardBytes(CF_UNICODETEXT);
  const std::string wantUnicode = Terminated(ToWide(gbk));
  EXPECT_EQ(unicode.substr(0, wantUnicode.size()), wantUnicode) << "the Unicode text";
  std::string ansi = ClipboardBytes(CF_TEXT);
  EXPECT_EQ(ansi.substr(0, gbk.view().size() + 1), std::string(gbk.view()) + '\0')
      << "the code-page-936 text";
}

// Another program empties the clipboard while this window owns it: Windows sends
// the owner WM_DESTROYCLIPBOARD and the other program waits, with the clipboard
// open, until the owner's thread answers. A copy made in that moment (as when a
// clipboard manager takes the clipboard just then) waits for the clipboard and
// answers the message meanwhile, and so gets it once the other program is done.
TEST(Win32Clipboard, ACopyWaitsForAnotherProgramThatEmptiesTheClipboard) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"Velmora", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  ASSERT_TRUE(PutOnClipboard(owner, Text("10.0.0.1:80")));

  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool emptied = false;
  // The other program: a window of another thread that opens the clipboard and
  // empties it, which sends this thread's window WM_DESTROYCLIPBOARD.
  std::thread other([&] {
    HWND own =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const bool open = own && OpenClipboard(own);
    SetEvent(opened);
    if (open) {
      emptied = EmptyClipboard() != 0;
      CloseClipboard();
    }
    if (own) DestroyWindow(own);
  });
  // This thread answers no message until it copies.
  WaitForSingleObject(opened, INFINITE);
  const bool put = PutOnClipboard(owner, Text("10.0.0.2:8080"));
  other.join();
  CloseHandle(opened);
  EXPECT_TRUE(emptied);
  EXPECT_TRUE(put);
  EXPECT_EQ(GetClipboardOwner(), owner);
  EXPECT_EQ(ClipboardBytes(CF_TEXT).substr(0, 14), std::string("10.0.0.2:8080") + '\0');
  DestroyWindow(owner);
}

}  // namespace
}  // namespace velmora::win32
