#include "app/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <string>
#include <string_view>
#include <utility>

#include "app/handlers.h"
#include "app/win32/clipboard.h"
#include "app/win32/win32_text.h"
#include "app/window_layout.h"
#include "app/window_thread.h"
#include "text/charset.h"

namespace velmora::win32 {

namespace {

constexpr wchar_t kClassName[] = L"VelmoraMainWindow";
constexpr UINT_PTR kSyncTimer = 1;
// The popup menu's commands are the items' positions from here on.
constexpr UINT kFirstMenuCommand = 100;

// A fixed frame with a title bar, the system menu and a minimise button; no
// maximise button and no sizing border.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_APPWINDOW;

// A text of the window's description (UTF-8), as the wide functions take it.
std::wstring FromLayout(std::string_view utf8) { return ToWide(Utf8ToGbk(std::string(utf8))); }

// The system's DPI, by which every size of the window is scaled.
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The outer rectangle around a client area of `client` for the window's style,
// at `dpi`, as the system draws its frame: Windows 10 draws a taller caption and
// a padded border, so the frame is measured, never assumed. The DPI-aware
// measure exists from Windows 10 on and is looked up at run time.
RECT FrameAround(RECT client, int dpi) {
  using ForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto forDpi = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FARPROC found = user32 ? GetProcAddress(user32, "AdjustWindowRectExForDpi") : nullptr;
    return reinterpret_cast<ForDpi>(reinterpret_cast<void*>(found));
  }();
  RECT r = client;
  if (!(forDpi && forDpi(&r, kStyle, FALSE, kExStyle, static_cast<UINT>(dpi)))) {
    r = client;
    AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  }
  return r;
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

bool StartsWithIgnoringCase(std::wstring_view text, std::wstring_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (std::towlower(text[i]) != std::towlower(start[i])) return false;
  }
  return true;
}

}  // namespace

MainWindow::MainWindow(Text listingUrl)
    : StoreWindow(std::make_unique<Win32WindowThread>()),
      calls_(static_cast<Win32WindowThread&>(Thread())),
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
  const RECT outer = FrameAround(
      {0, 0, Scaled(layout::kClientSize.width), Scaled(layout::kClientSize.height)}, dpi_);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  window_ = CreateWindowExW(kExStyle, kClassName, FromLayout(layout::kTitle).c_str(), kStyle, left,
                            top, width, height, nullptr, nullptr, instance, this);
  if (!window_) return false;
  if (!CreateControls()) {
    DestroyWindow(window_);
    return false;
  }
  calls_.Attach(window_);
  return true;
}

bool MainWindow::CreateControls() {
  auto place = [this](const layout::Rect& r) {
    return RECT{Scaled(r.left), Scaled(r.top), Scaled(r.Right()), Scaled(r.Bottom())};
  };
  // Made in focus order: Tab goes from the table to the button and back. The
  // selection shows only while the table has the focus (no LVS_SHOWSELALWAYS);
  // header clicks come as notifications and change nothing.
  table_ =
      CreateChild(WC_LISTVIEWW, L"",
                  WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA | LVS_SHAREIMAGELISTS,
                  WS_EX_CLIENTEDGE, place(layout::kTable.rect), window_, layout::kTable.id);
  label_ = CreateChild(L"STATIC", FromLayout(layout::kLabel.text),
                       SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX, 0,
                       place(layout::kLabel.rect), window_, layout::kLabel.id);
  button_ = CreateChild(L"BUTTON", FromLayout(layout::kButton.text), WS_TABSTOP | BS_PUSHBUTTON, 0,
                        place(layout::kButton.rect), window_, layout::kButton.id);
  if (!table_ || !label_ || !button_) return false;

  font_ = UserInterfaceFont();
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (HWND control : {table_, label_, button_}) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  SetWindowTextW(table_, FromLayout(layout::kTable.name).c_str());

  ListView_SetExtendedListViewStyle(
      table_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
  for (int c = 0; c < layout::kColumnCount; ++c) {
    const layout::Column& described = layout::kColumns[static_cast<std::size_t>(c)];
    std::wstring title = FromLayout(described.title);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = Scaled(described.width);
    column.pszText = title.data();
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
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  // No exception may unwind through the system's frames that called us: the
  // message's work fails (a copy puts nothing, a press starts nothing) and the
  // window goes on.
  try {
    return self->Handle(message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRunCallsMessage:
      calls_.RunCalls();
      return 0;
    case WM_TIMER:
      if (wParam == kSyncTimer) {
        View().Sync();
        return 0;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == layout::kButton.id && HIWORD(wParam) == BN_CLICKED) {
        StartCollection(*this, listingUrl_);
        return 0;
      }
      // Esc, through the dialog manager: closes, as the Close button does.
      if (LOWORD(wParam) == IDCANCEL) {
        PostMessageW(window_, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_NOTIFY:
      return Notify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_CONTEXTMENU:
      // Shift+F10 or the Menu key in the table: the same menu as a right-click,
      // at the selected row. (A right-click's own comes as NM_RCLICK.)
      if (reinterpret_cast<HWND>(wParam) == table_ && lParam == -1) {
        menuByKeyboard_ = true;
        ShowTableMenu(*this);
        menuByKeyboard_ = false;
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == label_) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const layout::Color red = layout::kLabelColor;
        SetTextColor(dc, RGB(red.red, red.green, red.blue));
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
        item.pszText[0] = L'\0';  // an empty cell, should the read fail
        View().Store().ReadCell(item.iItem, item.iSubItem,
                                [this](std::string_view bytes) { cellText_ = ToWide(bytes); });
        const std::size_t n =
            std::min(cellText_.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        cellText_.copy(item.pszText, n);
        item.pszText[n] = L'\0';
      }
      return 0;
    }
    case LVN_ODFINDITEMW: {
      const auto& find = reinterpret_cast<const NMLVFINDITEMW&>(header);
      if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz) return -1;
      return FindRow(find.lvfi.psz, find.iStart, (find.lvfi.flags & LVFI_WRAP) != 0);
    }
    case NM_RCLICK: {
      // The list view selects the row under the pointer itself; a click below
      // the last row clears the selection.
      const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
      if (click.iItem < 0) ListView_SetItemState(table_, -1, 0, LVIS_SELECTED);
      ShowTableMenu(*this);
      // Handled: the list sends no WM_CONTEXTMENU of its own after it.
      return 1;
    }
    default:
      return 0;
  }
}

int MainWindow::FindRow(const std::wstring& typed, int start, bool wrap) {
  const int rows = View().ShownRows();
  if (rows == 0) return -1;
  start = std::clamp(start, 0, rows);
  std::wstring cell;
  auto matches = [&](int row) {
    View().Store().ReadCell(row, 0, [&cell](std::string_view bytes) { cell = ToWide(bytes); });
    return StartsWithIgnoringCase(cell, typed);
  };
  for (int row = start; row < rows; ++row) {
    if (matches(row)) return row;
  }
  for (int row = 0; wrap && row < start; ++row) {
    if (matches(row)) return row;
  }
  return -1;
}

bool MainWindow::TranslateKeys(MSG& message) {
  if (!window_ || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) return false;
  if (message.message == WM_KEYDOWN) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    switch (message.wParam) {
      case VK_RETURN:
      case VK_F1:
        return true;
      case 'C':
      case VK_INSERT:
        if (control && GetFocus() == table_) {
          CopyAddress(*this);
          return true;
        }
        break;
      default:
        break;
    }
  }
  return IsDialogMessageW(window_, &message) != 0;
}

void MainWindow::Close() {
  KillTimer(window_, kSyncTimer);
  calls_.Close();
  PostQuitMessage(0);
}

void MainWindow::ResetRows(int rowCount) {
  ListView_SetItemState(table_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(table_, rowCount, 0);
}

void MainWindow::AppendRows(int, int to) {
  ListView_SetItemCountEx(table_, to, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

void MainWindow::RedrawRows(int first, int last) { ListView_RedrawItems(table_, first, last); }

bool MainWindow::ScheduleSync(std::chrono::milliseconds delay) {
  return SetTimer(window_, kSyncTimer, static_cast<UINT>(std::max<long long>(delay.count(), 1)),
                  nullptr) != 0;
}

void MainWindow::CancelSync() { KillTimer(window_, kSyncTimer); }

TableView::VisibleRows MainWindow::Visible() {
  const int first = ListView_GetTopIndex(table_);
  // The rows that fit, and one more for a row cut at the bottom.
  return {first, first + ListView_GetCountPerPage(table_) + 1};
}

int MainWindow::ViewSelectedRow() {
  return static_cast<int>(ListView_GetNextItem(table_, -1, LVNI_SELECTED));
}

void MainWindow::ShowCaption(const Text& caption) {
  SetWindowTextW(label_, ToWide(caption).c_str());
}

std::optional<std::size_t> MainWindow::RunPopupMenu(const PopupMenu& menu) {
  HMENU popup = CreatePopupMenu();
  if (!popup) return std::nullopt;
  UINT id = kFirstMenuCommand;
  for (const MenuItem& item : menu.items) {
    AppendMenuW(popup, MF_STRING, id++, ToWide(item.caption).c_str());
  }
  POINT at{};
  if (menuByKeyboard_) {
    // At the selected row, or at the list's top left when none is selected.
    RECT row{};
    const int selected = ViewSelectedRow();
    if (selected >= 0 && ListView_GetItemRect(table_, selected, &row, LVIR_BOUNDS)) {
      at = {row.left, row.bottom};
    }
    ClientToScreen(table_, &at);
  } else {
    GetCursorPos(&at);
  }
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                       at.x + 3, at.y + 3, window_, nullptr));
  DestroyMenu(popup);
  if (chosen < kFirstMenuCommand) return std::nullopt;
  return chosen - kFirstMenuCommand;
}

bool MainWindow::PutOnClipboard(const Text& text) { return win32::PutOnClipboard(window_, text); }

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
