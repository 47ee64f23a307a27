// The system clipboard on Win32.
#pragma once

#include <windows.h>

#include "text/text.h"

namespace velmora::win32 {

// Empties the clipboard and puts `gbk` on it as Unicode text and as
// code-page-936 text with its locale, so every program that pastes reads the
// same characters. The clipboard is opened with `owner`, a window of the calling
// thread, which becomes the clipboard's owner: Windows lets SetClipboardData
// fail when the clipboard was emptied with no window. The text is no delayed
// rendering, so it stays when the owner is gone. False when the clipboard cannot
// be opened within 0.2 s (it is left as it was; meanwhile the thread answers the
// messages sent to it, which the program holding the clipboard may wait for)
// or the memory for the text cannot be had (it is left empty).
bool PutOnClipboard(HWND owner, const Text& gbk);

}  // namespace velmora::win32
