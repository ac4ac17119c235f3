// run_as_user PROGRAM [ARGS...]
// Runs PROGRAM as the ordinary user behind this process: when this process is
// elevated (Wine starts every program so), with the limited twin of its token,
// as a user signed in to Windows starts the programs they type in. Standard
// input and output are the program's, and its exit code is this program's.
// Ctrl-C reaches the program through its process group; this program lets it
// pass and waits for the program to end. The program ends with this process,
// also when a test runner kills this one at a timeout.
#include <windows.h>

#include <string>
#include <string_view>

#include "child_win.h"

namespace {

// Where the next argument of a raw command line starts after the one at `at`
// (the first two are a program path each: quoted whole, or up to a blank).
size_t skip_argument(std::wstring_view line, size_t at) {
  while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
  if (at < line.size() && line[at] == L'"') {
    const size_t close = line.find(L'"', at + 1);
    at = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;
  }
  return at;
}

// The program path as Windows names it: ctest and the scripts give Linux paths.
std::wstring windows_program(std::wstring_view path) {
  std::wstring out(path);
  if (out.size() >= 2 && out.front() == L'"' && out.back() == L'"') out = out.substr(1, out.size() - 2);
  if (out.starts_with(L"/")) out = L"Z:" + out;
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

// The program handles Ctrl-C itself; this process only waits for its end.
BOOL WINAPI let_ctrl_c_pass(DWORD) { return TRUE; }

void fail(const std::string& what) {
  const std::string line = "[run_as_user] " + what + " (error " + std::to_string(GetLastError()) + ")\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

int main() {
  const std::wstring_view line = GetCommandLineW();
  const size_t program_start = skip_argument(line, 0);
  const size_t program_end = skip_argument(line, program_start);
  std::wstring_view program = line.substr(program_start, program_end - program_start);
  while (!program.empty() && (program.front() == L' ' || program.front() == L'\t')) program.remove_prefix(1);
  if (program.empty()) {
    fail("usage: run_as_user PROGRAM [ARGS...]");
    return 2;
  }
  SetConsoleCtrlHandler(let_ctrl_c_pass, TRUE);
  const tarnel::testing::OwnedHandle token(tarnel::testing::limited_twin_token());
  const auto code = tarnel::testing::run_on_own_stdio(
      L"\"" + windows_program(program) + L"\"" + std::wstring(line.substr(program_end)), token.h);
  if (!code) {
    fail("cannot start the program");
    return 127;
  }
  return static_cast<int>(*code);
}
