#include <windows.h>

#include <string>

#include "app/thread_name.h"

namespace velmora {

// SetThreadDescription came with Windows 10 (1607); on older systems the
// program runs with unnamed threads, so the function is looked up, not linked.
void SetThreadName(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto setDescription = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetDescription>(reinterpret_cast<void*>(found));
  }();
  if (!setDescription) return;
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  setDescription(GetCurrentThread(), wide.c_str());
}

}  // namespace velmora
