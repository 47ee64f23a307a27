#include "app/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "app/handlers.h"
#include "app/win32/clipboard.h"
#include "app/win32/win32_text.h"
#include "app/window_thread.h"
#include "text/charset.h"

namespace velmora::win32 {

namespace {

constexpr wchar_t kClassName[] = L"VelmoraMainWindow";
constexpr UINT_PTR kSyncTimer = 1;
// The popup menu's commands are the items' positions from here on.
constexpr UINT kFirstMenuCommand = 100;

const char* const kHeaders[kColumnCount] = {"序号", "IP",   "端口",     "位置",
                                            "类型", "速度", "连接时间", "验证时间"};

// The system's DPI, by which every size of the window is scaled.
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The desktop's user-interface font: the one message boxes and dialogs use.
HFONT UserInterfaceFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

bool RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(instance, kClassName, &wc)) return true;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  // The program's icon is resource 1; a test program without it gets the
  // system's default.
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  return RegisterClassExW(&wc) != 0;
}

HWND CreateChild(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                 const RECT& at, HWND parent, int id) {
  return CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, at.left,
                         at.top, at.right - at.left, at.bottom - at.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)),
                         nullptr);
}

}  // namespace

MainWindow::MainWindow(Text listingUrl)
    : store_([this] { PostToWindowThread(thread_, [this] { ChangeReported(); }); }),
      listingUrl_(std::move(listingUrl)) {}

MainWindow::~MainWindow() {
  if (window_) DestroyWindow(window_);
  if (font_) DeleteObject(font_);
}

int MainWindow::Scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

bool MainWindow::Create() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!RegisterWindowClass(instance, &MainWindow::Procedure)) return false;
  dpi_ = SystemDpi();
  const int width = Scaled(kOuterWidth);
  const int height = Scaled(kOuterHeight);
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // A fixed frame with a title bar, the system menu and a minimise button; no
  // maximise button and no sizing border.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  window_ = CreateWindowExW(WS_EX_APPWINDOW, kClassName, L"Velmora", style, left, top, width,
                            height, nullptr, nullptr, instance, this);
  if (!window_) return false;
  if (!CreateControls()) {
    DestroyWindow(window_);
    return false;
  }
  thread_.Attach(window_);
  return true;
}

bool MainWindow::CreateControls() {
  auto scaled = [this](const RECT& r) {
    return RECT{Scaled(r.left), Scaled(r.top), Scaled(r.right), Scaled(r.bottom)};
  };
  // Made in focus order: Tab goes from the table to the button and back. The
  // selection shows only while the table has the focus (no LVS_SHOWSELALWAYS);
  // header clicks come as notifications and change nothing.
  table_ =
      CreateChild(WC_LISTVIEWW, L"",
                  WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA | LVS_SHAREIMAGELISTS,
                  WS_EX_CLIENTEDGE, scaled(kTableRect), window_, kTableId);
  label_ = CreateChild(L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX, 0,
                       scaled(kLabelRect), window_, kLabelId);
  button_ = CreateChild(L"BUTTON", ToWide(Utf8ToGbk("刷新")), WS_TABSTOP | BS_PUSHBUTTON, 0,
                        scaled(kButtonRect), window_, kButtonId);
  if (!table_ || !label_ || !button_) return false;

  font_ = UserInterfaceFont();
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (HWND control : {table_, label_, button_}) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  SetWindowTextW(table_, ToWide(Utf8ToGbk("超级列表框1")).c_str());
  SetWindowTextW(label_, L"");

  ListView_SetExtendedListViewStyle(
      table_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
  for (int c = 0; c < kColumnCount; ++c) {
    std::wstring header = ToWide(Utf8ToGbk(kHeaders[c]));
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = Scaled(kColumnWidths[c]);
    column.pszText = header.data();
    column.iSubItem = c;
    if (SendMessageW(table_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c),
                     reinterpret_cast<LPARAM>(&column)) != c) {
      return false;
    }
  }
  focus_ = table_;
  return true;
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->Handle(message, wParam, lParam)
              : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRunCallsMessage:
      thread_.RunCalls();
      return 0;
    case WM_TIMER:
      if (wParam == kSyncTimer) {
        Sync();
        return 0;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
        StartCollection(*this, listingUrl_);
        return 0;
      }
      break;
    case WM_NOTIFY:
      return Notify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == label_) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(255, 0, 0));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_ACTIVATE:
      // The control that had the focus gets it back when the window does.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focused = GetFocus();
        if (focused == table_ || focused == button_) focus_ = focused;
      } else if (focus_ && !HIWORD(wParam)) {
        SetFocus(focus_);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (focus_) SetFocus(focus_);
      return 0;
    case WM_CLOSE:
      // Closing ends the program: the loop ends and the process with it, which
      // takes the window along. Destroying it first would only cost time (a
      // window manager is asked to withdraw it and answered), and the workers
      // may still write its table to the end.
      Close();
      return 0;
    case WM_DESTROY:
      Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT MainWindow::Notify(const NMHDR& header) {
  if (header.hwndFrom != table_) return 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
      if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        store_.ReadCell(item.iItem, item.iSubItem,
                        [this](std::string_view bytes) { cellText_ = ToWide(bytes); });
        const std::size_t n =
            std::min(cellText_.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        cellText_.copy(item.pszText, n);
        item.pszText[n] = L'\0';
      }
      return 0;
    }
    case NM_RCLICK: {
      // The list view selects the row under the pointer itself; a click below
      // the last row clears the selection.
      const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
      if (click.iItem < 0) ListView_SetItemState(table_, -1, 0, LVIS_SELECTED);
      ShowTableMenu(*this);
      return 0;
    }
    default:
      return 0;
  }
}

bool MainWindow::TranslateKeys(const MSG& message) {
  if (message.message != WM_KEYDOWN || !window_ ||
      (message.hwnd != window_ && !IsChild(window_, message.hwnd))) {
    return false;
  }
  const bool control = GetKeyState(VK_CONTROL) < 0;
  switch (message.wParam) {
    case VK_ESCAPE:
      PostMessageW(window_, WM_CLOSE, 0, 0);
      return true;
    case VK_TAB: {
      const bool back = GetKeyState(VK_SHIFT) < 0;
      if (HWND next = GetNextDlgTabItem(window_, GetFocus(), back)) SetFocus(next);
      return true;
    }
    case VK_RETURN:
    case VK_F1:
      return true;
    case 'C':
    case VK_INSERT:
      if (control && GetFocus() == table_) {
        CopyAddress(*this);
        return true;
      }
      return false;
    default:
      return false;
  }
}

void MainWindow::Close() {
  KillTimer(window_, kSyncTimer);
  thread_.Close();
  PostQuitMessage(0);
}

void MainWindow::ChangeReported() {
  const std::optional<ViewSync::Clock::duration> wait = sync_.ChangeReported();
  if (!wait) return;
  if (*wait == ViewSync::Clock::duration::zero()) {
    Sync();
  } else {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
    SetTimer(window_, kSyncTimer, static_cast<UINT>(ms), nullptr);
  }
}

void MainWindow::Sync() {
  KillTimer(window_, kSyncTimer);
  const ProxyTableStore::Changes changes = sync_.Take();
  if (changes.reset) {
    ListView_SetItemState(table_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    shownRows_ = changes.rowCount;
    ListView_SetItemCountEx(table_, shownRows_, 0);
    return;
  }
  // Written cells of rows the list shows; appended rows are read whole when it
  // is told of them.
  if (changes.firstEdited <= changes.lastEdited) {
    ListView_RedrawItems(table_, changes.firstEdited, changes.lastEdited);
  }
  if (changes.rowCount > shownRows_) {
    shownRows_ = changes.rowCount;
    ListView_SetItemCountEx(table_, shownRows_, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  }
}

int MainWindow::SelectedRow() {
  return CallOnWindowThread(thread_, [this] {
    // Rows the table no longer holds are not selected, even before the list
    // has heard that the table was emptied.
    if (!sync_.ShowsCurrentRows()) return -1;
    return static_cast<int>(ListView_GetNextItem(table_, -1, LVNI_SELECTED));
  });
}

void MainWindow::SetLabelCaption(const Text& text) {
  CallOnWindowThread(thread_, [this, &text] { SetWindowTextW(label_, ToWide(text).c_str()); });
}

void MainWindow::ShowPopupMenu(const PopupMenu& menu) {
  CallOnWindowThread(thread_, [this, &menu] {
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    UINT id = kFirstMenuCommand;
    for (const MenuItem& item : menu.items) {
      AppendMenuW(popup, MF_STRING, id++, ToWide(item.caption).c_str());
    }
    POINT at{};
    GetCursorPos(&at);
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                         at.x + 3, at.y + 3, window_, nullptr));
    DestroyMenu(popup);
    if (chosen < kFirstMenuCommand || chosen - kFirstMenuCommand >= menu.items.size()) return;
    // The item's command runs later, as an event of its own, not inside this
    // call.
    PostToWindowThread(thread_, [this, command = menu.items[chosen - kFirstMenuCommand].command] {
      RunMenuCommand(*this, command);
    });
  });
}

bool MainWindow::SetClipboardText(const Text& text) {
  return CallOnWindowThread(thread_, [this, &text] { return PutOnClipboard(window_, text); });
}

int RunMessageLoop(MainWindow& window) {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    if (window.TranslateKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace velmora::win32
