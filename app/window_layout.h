// The program's window as it is created, whatever toolkit draws it: its title and
// sizes, its three controls, the table's columns and the label's colour. Both
// shells build their window from this, and their tests compare what the toolkit
// made with it. Sizes are pixels at 96 dots per inch; positions are measured from
// the top left of the window's client area. Texts are UTF-8.
#pragma once

#include <array>
#include <string_view>

namespace velmora::layout {

struct Size {
  int width;
  int height;
};

struct Rect {
  int left;
  int top;
  int width;
  int height;

  constexpr int Right() const { return left + width; }
  constexpr int Bottom() const { return top + height; }
};

inline constexpr std::string_view kTitle = "Velmora";

// The client area the controls need; the frame the desktop draws comes around it.
inline constexpr Size kClientSize{610, 279};
// The outer size on a classic frame (3 pixels of fixed border on each side, a
// 19-pixel title bar) around that client area. Where the toolkit cannot measure
// its frame before the window is shown, the window is centred by this size.
inline constexpr Size kClassicOuterSize{616, 304};

struct Control {
  std::string_view name;  // the control's name, which tests and tools find it by
  std::string_view text;  // its text at start
  Rect rect;
  int id;           // the identifier a toolkit with numbered controls gives it
  bool takesFocus;  // Tab stops on it
};

// In the order Tab visits them (the label takes no focus).
inline constexpr Control kTable{"超级列表框1", "", {4, 4, 596, 236}, 1001, true};
inline constexpr Control kLabel{"标签1", "", {4, 244, 304, 28}, 1002, false};
inline constexpr Control kButton{"按钮1", "刷新", {524, 244, 76, 28}, 1003, true};
inline constexpr std::array<Control, 3> kControls{kTable, kLabel, kButton};

// The name a screen reader gives the table.
inline constexpr std::string_view kTableAccessibleName = "代理列表";

// Every column is left-aligned, its header as well as its cells.
struct Column {
  std::string_view title;
  int width;
};

inline constexpr std::array<Column, 8> kColumns{{
    {"序号", 40},
    {"IP", 100},
    {"端口", 50},
    {"位置", 100},
    {"类型", 50},
    {"速度", 65},
    {"连接时间", 65},
    {"验证时间", 110},
}};
inline constexpr int kColumnCount = static_cast<int>(kColumns.size());
inline constexpr int kIpColumn = 1;
inline constexpr int kPortColumn = 2;

// The label's captions are drawn in pure red.
struct Color {
  int red;
  int green;
  int blue;
};
inline constexpr Color kLabelColor{255, 0, 0};

}  // namespace velmora::layout
