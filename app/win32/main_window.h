// The program's one window on Win32: the proxy table (a list view in virtual
// mode over the row store), the red status label and the Refresh button, built
// from the window's description (app/window_layout.h).
#pragma once

#include <windows.h>

#include <string>

#include "app/store_window.h"
#include "app/win32/win32_window_thread.h"
#include "collect/listing.h"
#include "text/text.h"

namespace velmora::win32 {

// Every operation may be called from any thread and takes effect whole before it
// returns (see StoreWindow). Rows and columns count from 0.
class MainWindow final : public StoreWindow {
 public:
  // Refresh collects from the listing at `listingUrl`; the program always uses
  // the built-in address, tests their own loopback listing.
  explicit MainWindow(Text listingUrl = ListingBaseUrl());
  ~MainWindow() override;

  // Makes the window and its controls on the calling thread, which becomes the
  // window's thread, centred on the screen and hidden; false when it cannot.
  // Its client area is the description's, whatever frame the system draws.
  bool Create();
  HWND Handle() const { return window_; }
  HWND Table() const { return table_; }
  HWND Label() const { return label_; }
  HWND Button() const { return button_; }

  // Handles the window's own keys in a message the loop got before the dialog
  // manager sees it (Ctrl+C and Ctrl+Insert in the table copy the address, F1
  // does nothing), then lets the dialog manager handle the rest (Tab and
  // Shift+Tab, Esc as Cancel, Enter as OK); true when the message is done with.
  bool TranslateKeys(MSG& message);

 protected:
  void ResetRows(int rowCount) override;
  void AppendRows(int from, int to) override;
  void RedrawRows(int first, int last) override;
  bool ScheduleSync(std::chrono::milliseconds delay) override;
  void CancelSync() override;
  VisibleRows Visible() override;
  int ViewSelectedRow() override;

  void ShowCaption(const Text& caption) override;
  std::optional<std::size_t> RunPopupMenu(const PopupMenu& menu) override;
  bool PutOnClipboard(const Text& text) override;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Notify(const NMHDR& header);
  // The row the typed text finds, as an owner-data list is asked: the first
  // from `start` on whose first cell begins with `typed`, -1 for none.
  int FindRow(const std::wstring& typed, int start, bool wrap);
  bool CreateControls();
  // The window closes: nothing more reaches its thread, and its loop ends.
  void Close();
  int Scaled(int pixels) const;

  Win32WindowThread& calls_;
  Text listingUrl_;
  HWND window_ = nullptr;
  HWND table_ = nullptr;
  HWND label_ = nullptr;
  HWND button_ = nullptr;
  HFONT font_ = nullptr;
  HWND focus_ = nullptr;  // the control that had the focus when the window was left
  int dpi_ = 96;
  bool menuByKeyboard_ = false;  // the popup on its way was asked for with the keyboard
  std::wstring cellText_;        // the cell the list view asked for last, kept while it reads it
};

// Runs the message loop of `window` until it is closed; the loop's exit status.
int RunMessageLoop(MainWindow& window);

}  // namespace velmora::win32
