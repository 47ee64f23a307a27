// The Win32 test programs run as the program does: with its manifest, so the
// controls they test are common controls 6 and the process is aware of the
// system's DPI. Without it they would test version 5 of every control.
#include <gtest/gtest.h>
// commctrl.h builds on the types of windows.h, so that comes first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <cwctype>
#include <string>

namespace velmora::win32 {
namespace {

// The file the process loaded for `module`, in lower case.
std::wstring LoadedFile(const wchar_t* module) {
  HMODULE loaded = GetModuleHandleW(module);
  if (!loaded) return L"(not loaded)";
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(loaded, path, MAX_PATH);
  std::wstring file = path;
  std::transform(file.begin(), file.end(), file.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return file;
}

TEST(Win32TestProgram, RunsWithTheProgramsManifest) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  // The program's import of comctl32.dll is resolved through the manifest's
  // dependency: to version 6 of the side-by-side assembly, not the system's
  // version 5. (Wine's version 6 reports 5.81 from DllGetVersion, so the file
  // is what tells them apart here.)
  EXPECT_NE(
      LoadedFile(L"comctl32.dll").find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."),
      std::wstring::npos)
      << LoadedFile(L"comctl32.dll");
  // Wine calls every process aware of the DPI; only a real Windows tells that
  // it is the manifest that makes it so.
  EXPECT_TRUE(IsProcessDPIAware());
}

}  // namespace
}  // namespace velmora::win32
