// The system clipboard on Win32.
#pragma once

#include "text/text.h"

namespace velmora::win32 {

// Empties the clipboard, opened with no owner window, and puts `gbk` on it as
// Unicode text and as code-page-936 text with its locale, so every program that
// pastes reads the same characters. False when the clipboard cannot be opened
// (it is left as it was) or the memory for the text cannot be had (it is left
// empty).
bool PutOnClipboard(const Text& gbk);

}  // namespace velmora::win32
