// A stand-in plug-in program for the status-bar tests: writes "started" to
// the file named by TARNEL_PLUGIN_MARKER and exits.
#include <windows.h>

int main() {
  wchar_t path[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"TARNEL_PLUGIN_MARKER", path, MAX_PATH)) return 1;
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  WriteFile(file, "started", 7, &written, nullptr);
  CloseHandle(file);
  return 0;
}
