// linger FILE [SECONDS]
// Appends a byte to FILE every 50 ms for SECONDS (60 by default): while the
// file grows, the program is alive.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  for (int i = 0; i < seconds * 20; ++i) {
    HANDLE file = CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, ".", 1, &written, nullptr);
    CloseHandle(file);
    Sleep(50);
  }
  return 0;
}
