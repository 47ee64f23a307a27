// The Win32 window, read back through Win32 itself: its frame, size and place,
// the controls and their styles, the list view over the row store, the
// operations from workers (also while the popup menu's own loop runs), the
// clipboard in both its text formats, and closing while workers fetch.
#include <gtest/gtest.h>
#include <winsock2.h>

// commctrl.h builds on the types of windows.h, so that comes first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/handlers.h"
#include "app/win32/main_window.h"
#include "app/win32/win32_text.h"
#include "app/window_layout.h"
#include "app/window_thread.h"
#include "fetch/fetch_page.h"
#include "text/charset.h"
#include "text/text.h"

namespace velmora::win32 {
namespace {

using namespace std::chrono_literals;

std::wstring WideOf(std::string_view utf8) { return ToWide(Utf8ToGbk(std::string(utf8))); }

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A control's rectangle in its parent's client area.
RECT PlaceOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A rectangle as the tests compare and print it.
std::vector<LONG> Edges(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Closes the open popup menu once the workers of a test are done (or have had
// long enough); a timer runs it inside the menu's own loop.
std::atomic<int>* workersRunning = nullptr;
std::chrono::steady_clock::time_point menuOpened;
void CALLBACK CloseMenuWhenDone(HWND, UINT, UINT_PTR, DWORD) {
  if (*workersRunning == 0 || std::chrono::steady_clock::now() - menuOpened > 30s) EndMenu();
}

// The clipboard's Unicode text; empty when it has none.
std::wstring ClipboardUnicode() {
  if (!OpenClipboard(nullptr)) return L"(the clipboard could not be opened)";
  std::wstring text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window of an earlier test, destroyed with it, ended this thread's
    // loop; that is not this window's doing.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    ASSERT_TRUE(window_.Create());
    ShowWindow(window_.Handle(), SW_SHOW);
    SetForegroundWindow(window_.Handle());
    dpi_ = GetDeviceCaps(GetDC(nullptr), LOGPIXELSY);
    // A run at another scaling says which; the sizes below follow the DPI.
    if (const char* want = std::getenv("VELMORA_TEST_DPI")) {
      ASSERT_EQ(dpi_, std::atoi(want));
    }
  }

  MainWindow& Window() { return window_; }
  // Whether the loop was told to end.
  bool QuitSeen() const { return quitSeen_; }
  int Scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }
  RECT Scaled(const layout::Rect& r) const {
    return RECT{Scaled(r.left), Scaled(r.top), Scaled(r.Right()), Scaled(r.Bottom())};
  }

  // Serves the window's messages, as its loop does, until `done` holds; false
  // if it never did within the bound. The thread sleeps between messages.
  bool ServeUntil(const std::function<bool()>& done, std::chrono::seconds bound = 30s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) quitSeen_ = true;
        if (window_.TranslateKeys(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    return true;
  }

  // Rows of the test's own: the serial, the IP and the port.
  void AddRows(const std::vector<std::vector<const char*>>& rows) {
    for (const auto& cells : rows) {
      const int r = window_.InsertRow();
      for (std::size_t c = 0; c < cells.size(); ++c) {
        window_.SetCellText(r, static_cast<int>(c), Text(cells[c]));
      }
    }
    window_.View().Sync();
  }

  // What the list view shows in a cell: it asks the window for the text.
  std::wstring Shown(int row, int column) {
    wchar_t buffer[1024] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 1024;
    SendMessageW(window_.Table(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return buffer;
  }

 private:
  MainWindow window_{Text("http://127.0.0.1:1/nn/")};
  int dpi_ = 96;
  bool quitSeen_ = false;
};

// The client area is what the controls need, whatever frame the system draws
// around it (the classic frame makes the outer size 616 x 304; Windows 10's
// taller caption and padded border make it larger), and the window is centred
// by its outer size.
TEST_F(Win32Window, FrameSizeAndPlace) {
  HWND w = Window().Handle();
  EXPECT_EQ(WindowText(w), WideOf(layout::kTitle));
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, Scaled(layout::kClientSize.width));
  EXPECT_EQ(client.bottom, Scaled(layout::kClientSize.height));
  RECT outer;
  GetWindowRect(w, &outer);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
  // The frame is the one the system draws for the window's style. In the
  // default prefix at 96 DPI that is the classic frame, and the outer size the
  // description's. (That Windows 10 and 11 report their taller caption and
  // padded border to a program that declares Windows 6.1, as velmora.exe does,
  // only a real Windows confirms; under Wine the prefix's WindowMetrics stand in.)
  RECT frame = client;
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE)));
  EXPECT_EQ(outer.right - outer.left, frame.right - frame.left);
  EXPECT_EQ(outer.bottom - outer.top, frame.bottom - frame.top);
  if (std::getenv("VELMORA_TEST_FRAME")) {
    // A prefix with Windows 10's taller caption: a window of the classic outer
    // size would cut the controls.
    EXPECT_GT(outer.bottom - outer.top, Scaled(layout::kClassicOuterSize.height));
  } else if (!std::getenv("VELMORA_TEST_DPI")) {
    EXPECT_EQ(outer.right - outer.left, layout::kClassicOuterSize.width);
    EXPECT_EQ(outer.bottom - outer.top, layout::kClassicOuterSize.height);
  }

  const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX) << "no maximise button";
  EXPECT_FALSE(style & WS_THICKFRAME) << "the frame cannot be resized";
  EXPECT_EQ(GetParent(w), nullptr);
  EXPECT_EQ(GetWindow(w, GW_OWNER), nullptr);
  EXPECT_EQ(GetMenu(w), nullptr);
  // The system menu offers Close, and neither Size nor Maximize.
  HMENU system = GetSystemMenu(w, FALSE);
  ASSERT_NE(system, nullptr);
  EXPECT_FALSE(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
  // A border gives no handle to size the window by.
  RECT r;
  GetWindowRect(w, &r);
  const LRESULT hit =
      SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, (r.top + r.bottom) / 2));
  EXPECT_NE(hit, HTLEFT);
}

TEST_F(Win32Window, ControlsStandWhereTheyBelong) {
  for (const layout::Control& c : layout::kControls) {
    HWND control = GetDlgItem(Window().Handle(), c.id);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(Edges(PlaceOf(control)), Edges(Scaled(c.rect))) << c.name;
    EXPECT_EQ((GetWindowLongPtrW(control, GWL_STYLE) & WS_TABSTOP) != 0, c.takesFocus) << c.name;
  }
  EXPECT_EQ(GetDlgItem(Window().Handle(), layout::kTable.id), Window().Table());
  EXPECT_EQ(GetDlgItem(Window().Handle(), layout::kButton.id), Window().Button());

  // The table: a report list in virtual mode in a sunken frame, one row
  // selected at most, highlighted whole, grid lines, shown only with the focus.
  const LONG_PTR table = GetWindowLongPtrW(Window().Table(), GWL_STYLE);
  EXPECT_EQ(table & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(table & LVS_SINGLESEL);
  EXPECT_TRUE(table & LVS_OWNERDATA);
  EXPECT_FALSE(table & LVS_SHOWSELALWAYS);
  EXPECT_FALSE(table & (LVS_EDITLABELS | LVS_NOSORTHEADER | LVS_NOCOLUMNHEADER));
  EXPECT_TRUE(table & WS_TABSTOP);
  EXPECT_TRUE(GetWindowLongPtrW(Window().Table(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  const DWORD extended = ListView_GetExtendedListViewStyle(Window().Table());
  EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(extended & LVS_EX_GRIDLINES);
  EXPECT_FALSE(extended &
               (LVS_EX_CHECKBOXES | LVS_EX_HEADERDRAGDROP | LVS_EX_TRACKSELECT |
                LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE | LVS_EX_SUBITEMIMAGES));

  for (int c = 0; c < layout::kColumnCount; ++c) {
    const layout::Column& described = layout::kColumns[static_cast<std::size_t>(c)];
    wchar_t text[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = text;
    column.cchTextMax = 64;
    ASSERT_TRUE(SendMessageW(Window().Table(), LVM_GETCOLUMNW, static_cast<WPARAM>(c),
                             reinterpret_cast<LPARAM>(&column)))
        << c;
    EXPECT_EQ(std::wstring(text), WideOf(described.title)) << c;
    EXPECT_EQ(column.cx, Scaled(described.width)) << c;
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << c;
  }
  EXPECT_EQ(ListView_GetItemCount(Window().Table()), 0);

  // The label: one line, cut at its edge, centred vertically, no frame, empty,
  // pure red on the dialog background.
  const LONG_PTR label = GetWindowLongPtrW(Window().Label(), GWL_STYLE);
  EXPECT_EQ(label & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  EXPECT_TRUE(label & SS_CENTERIMAGE);
  EXPECT_FALSE(label & (WS_BORDER | SS_SUNKEN | WS_TABSTOP));
  EXPECT_EQ(WindowText(Window().Label()), L"");
  HDC dc = CreateCompatibleDC(nullptr);
  const LRESULT brush =
      SendMessageW(Window().Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                   reinterpret_cast<LPARAM>(Window().Label()));
  const layout::Color red = layout::kLabelColor;
  EXPECT_EQ(GetTextColor(dc), RGB(red.red, red.green, red.blue));
  EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), GetSysColorBrush(COLOR_BTNFACE));
  DeleteDC(dc);

  // The button: "刷新", an ordinary push button, not the default one.
  EXPECT_EQ(WindowText(Window().Button()), WideOf(layout::kButton.text));
  const LONG_PTR button = GetWindowLongPtrW(Window().Button(), GWL_STYLE);
  EXPECT_EQ(button & BS_TYPEMASK, BS_PUSHBUTTON);
  EXPECT_TRUE(button & WS_TABSTOP);

  // One font, the desktop's user-interface font, for every control.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  const auto font = reinterpret_cast<HFONT>(SendMessageW(Window().Table(), WM_GETFONT, 0, 0));
  LOGFONTW used{};
  ASSERT_TRUE(GetObjectW(font, sizeof used, &used));
  EXPECT_EQ(std::wstring(used.lfFaceName), std::wstring(metrics.lfMessageFont.lfFaceName));
  EXPECT_EQ(used.lfHeight, metrics.lfMessageFont.lfHeight);
  for (HWND control : {Window().Label(), Window().Button()}) {
    EXPECT_EQ(SendMessageW(control, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
  }
}

// Tab goes from the table to the button and back; Enter does nothing; Esc
// closes the window as Close does.
TEST_F(Win32Window, KeysMoveTheFocusAndEscCloses) {
  SetFocus(Window().Table());
  auto press = [this](HWND to, WPARAM key) {
    PostMessageW(to, WM_KEYDOWN, key, 0);
    ServeUntil([] {
      MSG m;
      return !PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    });
  };
  press(Window().Table(), VK_TAB);
  EXPECT_EQ(GetFocus(), Window().Button());
  press(Window().Button(), VK_TAB);
  EXPECT_EQ(GetFocus(), Window().Table());
  press(Window().Table(), VK_RETURN);
  press(Window().Table(), VK_F1);
  EXPECT_TRUE(IsWindow(Window().Handle()));
  EXPECT_FALSE(QuitSeen());
  press(Window().Table(), VK_ESCAPE);
  EXPECT_TRUE(QuitSeen()) << "Esc ends the loop";
  // As closing does: nothing reaches the window's thread any more.
  std::atomic<bool> ran = false;
  std::thread([&] {
    Window().SetLabelCaption("late");
    ran = true;
  }).join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(WindowText(Window().Label()), L"");
}

// The list reads its cells from the store: appended rows and rewritten cells
// reach it at the next sync, whatever their characters.
TEST_F(Win32Window, TheListShowsWhatTheStoreHolds) {
  AddRows({{"1", "10.0.0.1", "80"}, {"2", "10.0.0.2", "8080"}});
  const int r = Window().InsertRow();
  Window().SetCellText(r, 3, Utf8ToGbk("高匿代理 广东"));
  Window().SetCellText(0, 2, "3128");
  EXPECT_EQ(ListView_GetItemCount(Window().Table()), 2) << "the list hears of rows at a sync";
  ASSERT_TRUE(ServeUntil([&] { return ListView_GetItemCount(Window().Table()) == 3; }));
  EXPECT_EQ(Shown(2, 3), WideOf("高匿代理 广东"));
  EXPECT_EQ(Shown(0, 2), L"3128");
  EXPECT_EQ(Shown(1, 1), L"10.0.0.2");
  EXPECT_EQ(Shown(1, 7), L"");
}

// Right after a worker empties the table, before the list has heard of it, no
// row is selected and the copy finds only empty cells.
TEST_F(Win32Window, NothingIsSelectedRightAfterAWorkerEmptiesTheTable) {
  AddRows({{"1", "10.0.0.1", "80"}, {"2", "10.0.0.2", "8080"}, {"3", "10.0.0.3", "3128"}});
  ListView_SetItemState(Window().Table(), 1, LVIS_SELECTED | LVIS_FOCUSED,
                        LVIS_SELECTED | LVIS_FOCUSED);
  ASSERT_EQ(Window().SelectedRow(), 1);
  CopyAddress(Window());
  std::thread([&] { Window().DeleteAllRows(); }).join();
  EXPECT_EQ(ListView_GetItemCount(Window().Table()), 3) << "the list has not caught up";
  EXPECT_EQ(Window().SelectedRow(), -1);
  EXPECT_EQ(Window().GetCellText(1, 1), Text());
  CopyAddress(Window());
  EXPECT_EQ(ClipboardUnicode(), L":");
}

// A clipboard another program holds open is left as it stands: the copy
// fails quietly and the text copied before stays.
TEST_F(Win32Window, AClipboardHeldOpenElsewhereIsLeftAlone) {
  ASSERT_TRUE(Window().SetClipboardText(Text("10.0.0.1:80")));
  std::mutex mutex;
  std::condition_variable changed;
  int stage = 0;  // 1: the other thread holds the clipboard (-1: it could not); 2: let go
  std::thread holder([&] {
    // Held through a window of its own, as another program holds it.
    HWND own =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const bool opened = own && OpenClipboard(own);
    std::unique_lock lock(mutex);
    stage = opened ? 1 : -1;
    changed.notify_all();
    changed.wait(lock, [&] { return stage == 2; });
    if (opened) CloseClipboard();
    if (own) DestroyWindow(own);
  });
  int held = 0;
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stage != 0; });
    held = stage;
  }
  const bool put = held == 1 && Window().SetClipboardText(Text("10.0.0.2:8080"));
  {
    std::lock_guard lock(mutex);
    stage = 2;
    changed.notify_all();
  }
  holder.join();
  ASSERT_EQ(held, 1) << "the other thread could not open the clipboard";
  EXPECT_FALSE(put);
  EXPECT_EQ(ClipboardUnicode(), L"10.0.0.1:80");
}

// The address goes on the clipboard as Unicode text and as code-page-936 text
// with its locale, so every program that pastes it reads the same characters.
TEST_F(Win32Window, ClipboardHoldsUnicodeAndChineseText) {
  for (const char* utf8 : {"10.0.0.1:80", ":", "高匿:8080"}) {
    const Text gbk = Utf8ToGbk(utf8);
    ASSERT_TRUE(Window().SetClipboardText(gbk)) << utf8;
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    HANDLE ansi = GetClipboardData(CF_TEXT);
    HANDLE locale = GetClipboardData(CF_LOCALE);
    ASSERT_TRUE(unicode && ansi && locale) << utf8;
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(unicode))), WideOf(utf8));
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(ansi))), std::string(gbk.view()));
    EXPECT_EQ(*static_cast<const LCID*>(GlobalLock(locale)), 0x0804u);
    GlobalUnlock(unicode);
    GlobalUnlock(ansi);
    GlobalUnlock(locale);
    CloseClipboard();
  }
}

// While the popup menu's own loop runs on the window's thread, two workers fill
// the table and set the label, which only that thread can do; the menu is closed
// once they are done.
TEST_F(Win32Window, WorkersAreServedWhileThePopupMenuIsOpen) {
  std::atomic<int> running = 2;
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([this, &running, w] {
      for (int i = 0; i < 200; ++i) {
        const int r = Window().InsertRow();
        Window().SetCellText(r, 1, Text("10.0." + std::to_string(w) + "." + std::to_string(i)));
        if (i % 50 == 0) Window().SetLabelCaption(Utf8ToGbk(w ? "采集中......" : "采集完毕！"));
      }
      --running;
    });
  }
  workersRunning = &running;
  menuOpened = std::chrono::steady_clock::now();
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &CloseMenuWhenDone);
  Window().ShowPopupMenu(TableMenu());  // returns once the menu closes
  KillTimer(nullptr, timer);
  const bool finished = running == 0;
  for (std::thread& t : workers) t.join();
  EXPECT_TRUE(finished) << "the workers were not served while the menu was open";
  EXPECT_EQ(Window().RowCount(), 400);
  const std::wstring caption = WindowText(Window().Label());
  EXPECT_TRUE(caption == WideOf("采集中......") || caption == WideOf("采集完毕！"));
  ASSERT_TRUE(ServeUntil([&] { return ListView_GetItemCount(Window().Table()) == 400; }));
}

// A worker appends its last rows and sets the label at once: the moment the
// label says the walk is done, the list holds every row, whether the rows land
// in sight (an empty table) or below it (a full one, whose list hears of such
// rows at a slower pace). The worker asks the list right after the caption
// changed: a message sent from another thread is served before any timer.
TEST_F(Win32Window, TheLabelIsNeverAheadOfTheRows) {
  for (int before : {0, 300}) {
    Window().DeleteAllRows();
    for (int i = 0; i < before; ++i) Window().SetCellText(Window().InsertRow(), 1, "x");
    Window().View().Sync();
    std::wstring caption;
    LRESULT shown = -1;
    std::atomic<bool> done = false;
    std::thread worker([&] {
      for (int i = 0; i < 5; ++i) Window().SetCellText(Window().InsertRow(), 1, "last");
      Window().SetLabelCaption(Utf8ToGbk("采集完毕！"));
      caption = WindowText(Window().Label());
      shown = SendMessageW(Window().Table(), LVM_GETITEMCOUNT, 0, 0);
      done = true;
    });
    ASSERT_TRUE(ServeUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(caption, WideOf("采集完毕！")) << before;
    EXPECT_EQ(shown, before + 5) << before;
  }
}

// Keys as a user types them, through the system's input (under Wine on X, the
// X server's), into the focused control.
void Type(std::initializer_list<WORD> keys, std::initializer_list<WORD> held = {}) {
  std::vector<INPUT> inputs;
  auto add = [&inputs](WORD key, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  for (WORD key : held) add(key, 0);
  for (WORD key : keys) {
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
  }
  for (WORD key : held) add(key, KEYEVENTF_KEYUP);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

class Win32WindowKeyboard : public Win32Window {
 protected:
  void SetUp() override {
    Win32Window::SetUp();
    AddRows({{"1", "10.0.0.1", "80"}, {"2", "10.0.0.2", "8080"}, {"3", "10.0.0.3", "3128"}});
    ASSERT_TRUE(ServeUntil([&] { return GetForegroundWindow() == Window().Handle(); }, 10s));
    SetFocus(Window().Table());
    ListView_SetItemState(Window().Table(), 1, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_TRUE(Window().SetClipboardText(Text("before")));
  }
  // Serves the window until the clipboard holds `text`; false if it never did.
  bool ClipboardBecomes(const std::wstring& text) {
    return ServeUntil([&] { return ClipboardUnicode() == text; }, 10s);
  }
};

// A serial's first digit typed in the table selects its row, and Ctrl+C copies
// it; a letter then finds no row whose serial begins with what was typed, so the
// selection stays where it is rather than going to the first row.
TEST_F(Win32WindowKeyboard, TypedTextFindsItsRowOrKeepsTheSelection) {
  Type({'3'});
  Type({'C'}, {VK_CONTROL});
  EXPECT_TRUE(ClipboardBecomes(L"10.0.0.3:3128"));
  ASSERT_TRUE(Window().SetClipboardText(Text("before")));
  Type({'X'});
  Type({'C'}, {VK_CONTROL});
  EXPECT_TRUE(ClipboardBecomes(L"10.0.0.3:3128"));
  EXPECT_EQ(Window().SelectedRow(), 2);
}

// Once the popup menu shows, its own loop runs; a timer served there sends the
// keys that choose its item.
bool keysSentToMenu = false;
void CALLBACK ChooseFromMenu(HWND, UINT, UINT_PTR, DWORD) {
  HWND menu = FindWindowW(L"#32768", nullptr);
  if (keysSentToMenu || !menu || !IsWindowVisible(menu)) return;
  keysSentToMenu = true;
  Type({VK_DOWN, VK_RETURN});
}

// Shift+F10 opens the table's menu without a mouse; the keyboard chooses
// "复制", which copies the selected row.
TEST_F(Win32WindowKeyboard, ShiftF10OpensTheMenuThatCopies) {
  keysSentToMenu = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, &ChooseFromMenu);
  Type({VK_F10}, {VK_SHIFT});
  const bool copied = ClipboardBecomes(L"10.0.0.2:8080");
  KillTimer(nullptr, timer);
  EXPECT_TRUE(keysSentToMenu) << "no menu opened";
  EXPECT_TRUE(copied);
}

// A call carried to the window's thread that throws fails alone: its caller
// gets the empty result, and the window goes on serving the calls after it.
TEST_F(Win32Window, AThrowingCallLeavesTheWindowWorking) {
  std::atomic<bool> done = false;
  int got = -1;
  std::thread worker([&] {
    got = CallOnWindowThread(Window().Thread(), []() -> int { throw std::runtime_error("x"); });
    PostToWindowThread(Window().Thread(), [] { throw std::bad_alloc(); });
    Window().SetLabelCaption("after");
    done = true;
  });
  ASSERT_TRUE(ServeUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(WindowText(Window().Label()), L"after");
}

// Closing the window ends the program at once with status 0, while workers wait
// on a server that never answers and others wait for the window's thread.
TEST(Win32WindowDeathTest, CloseEndsTheProgramWhileWorkersFetch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A listener that takes connections and never answers.
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 16);
        int length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        const std::string url =
            "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/nn/";

        auto* window = new MainWindow(Text(url));
        if (!window->Create()) std::exit(3);
        ShowWindow(window->Handle(), SW_SHOW);
        for (int i = 0; i < 3; ++i) SendMessageW(window->Button(), BM_CLICK, 0, 0);
        // A worker that keeps waiting for the window's thread.
        std::thread([window] {
          for (;;) {
            window->SetLabelCaption("waiting");
            Sleep(1);
          }
        }).detach();
        SetTimer(window->Handle(), 77, 300, nullptr);
        PostMessageW(window->Table(), WM_KEYDOWN, VK_ESCAPE, 0);
        EndProgram(RunMessageLoop(*window), nullptr);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::win32

int main(int argc, char** argv) {
  velmora::InitializeFetch();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
