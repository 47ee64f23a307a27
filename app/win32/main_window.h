// The program's one window on Win32: the proxy table (a list view in virtual
// mode over the row store), the red status label and the Refresh button, and the
// operations the handlers and the collection workers use on them.
#pragma once

#include <windows.h>

#include "app/proxy_table_store.h"
#include "app/view_sync.h"
#include "app/win32/win32_window_thread.h"
#include "app/window_operations.h"
#include "collect/listing.h"
#include "text/text.h"

namespace velmora::win32 {

// The window's outer size, frame and title bar included, and the controls'
// places in its client area, at 96 dots per inch; all are scaled by the
// system's DPI.
inline constexpr int kOuterWidth = 616;
inline constexpr int kOuterHeight = 304;
inline constexpr RECT kTableRect{4, 4, 4 + 596, 4 + 236};
inline constexpr RECT kLabelRect{4, 244, 4 + 304, 244 + 28};
inline constexpr RECT kButtonRect{524, 244, 524 + 76, 244 + 28};
inline constexpr int kColumnCount = ProxyTableStore::kColumnCount;
inline constexpr int kColumnWidths[kColumnCount] = {40, 100, 50, 100, 50, 65, 65, 110};

// Control identifiers, for WM_COMMAND and WM_NOTIFY.
inline constexpr int kTableId = 1001;
inline constexpr int kLabelId = 1002;
inline constexpr int kButtonId = 1003;

// Every operation may be called from any thread and takes effect whole before it
// returns. The table's rows live in a store that every thread writes directly;
// the list view hears of them from the window's thread at most 30 times a
// second. The label, the selection, the menu and the clipboard are the window's
// thread's, and a call from another thread is carried out there while the
// caller waits. Rows and columns count from 0.
class MainWindow final : public StoreWindow {
 public:
  // Refresh collects from the listing at `listingUrl`; the program always uses
  // the built-in address, tests their own loopback listing.
  explicit MainWindow(Text listingUrl = ListingBaseUrl());
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  // Makes the window and its controls on the calling thread, which becomes the
  // window's thread, centred on the screen and hidden; false when it cannot.
  bool Create();
  HWND Handle() const { return window_; }
  HWND Table() const { return table_; }
  HWND Label() const { return label_; }
  HWND Button() const { return button_; }

  // Handles the window's own keys in a message the loop got (Esc closes, Tab
  // moves the focus, Enter and F1 do nothing, Ctrl+C and Ctrl+Insert in the
  // table copy the address); true when the message is done with.
  bool TranslateKeys(const MSG& message);
  // Tells the list view of every change to the rows so far, now.
  void Sync();

  int SelectedRow() override;
  void SetLabelCaption(const Text& text) override;
  void ShowPopupMenu(const PopupMenu& menu) override;
  bool SetClipboardText(const Text& text) override;

 protected:
  ProxyTableStore& Rows() override { return store_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Notify(const NMHDR& header);
  bool CreateControls();
  // The window closes: nothing more reaches its thread, and its loop ends.
  void Close();
  // On the window's thread, for a change the store reported.
  void ChangeReported();
  int Scaled(int pixels) const;

  Win32WindowThread thread_;
  ProxyTableStore store_;
  ViewSync sync_{store_};
  Text listingUrl_;
  HWND window_ = nullptr;
  HWND table_ = nullptr;
  HWND label_ = nullptr;
  HWND button_ = nullptr;
  HFONT font_ = nullptr;
  HWND focus_ = nullptr;  // the control that had the focus when the window was left
  int dpi_ = 96;
  int shownRows_ = 0;      // the rows the list view has been told of
  std::wstring cellText_;  // the cell the list view asked for last, kept while it reads it
};

// Runs the message loop of `window` until it is closed; the loop's exit status.
int RunMessageLoop(MainWindow& window);

}  // namespace velmora::win32
