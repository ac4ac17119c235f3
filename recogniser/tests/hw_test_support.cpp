/*
 * Runs the built tarnel_hw program as a child process with a given standard input, environment and
 * arguments, and collects what it writes. run_hw writes the input into a fresh TempDir and sets
 * the requested variables in this process's own environment so the child inherits them. It then
 * starts the program with its standard streams redirected to files in that folder, restores the
 * saved variables, and reads back out and err. On POSIX the child goes through std::system with
 * shell redirections; on Windows it goes through CreateProcessAsUserW with inheritable file
 * handles. Because the environment changes are process-wide, runs on parallel threads would see
 * each other's variables.
 */
#include "hw_test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/hw_platform.h"

#ifdef _WIN32
#include <windows.h>

#include "child_win.h"
#else
#include <sys/wait.h>
#endif

namespace hwtest {

namespace {

// nullopt removes the variable; any value, an empty one included, sets it.
void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // A missing value is passed as an empty string, which the C runtime treats as removal, so this
  // one call covers the nullopt case.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
  if (value && value->empty()) {
    // _putenv_s with "" removes the variable: set an empty one through the API.
    SetEnvironmentVariableA(name.c_str(), "");
  }
#else
  // The third argument 1 overwrites an existing value.
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
#endif
}

// nullopt tells an unset variable apart from one set to empty, so run_hw can restore either state
// exactly.
std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Copies the UTF-8 bytes by iterators because the element type of u8string is char8_t, not char,
// in C++20.
std::string as_program_path(const fs::path& p) {
  const auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

#ifdef _WIN32
// This process's token and, when it is elevated, its limited twin.
struct Tokens {
  HANDLE own = nullptr;
  // Null when this process is not elevated or has no linked token; run_windows then falls back to
  // own.
  HANDLE limited = tarnel::testing::limited_twin_token();
  // Duplicate and assign-primary rights are the ones CreateProcessAsUserW needs on the token it is
  // given.
  Tokens() { OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &own); }
};

// Built once on first use and kept for the life of the process; neither handle is closed here.
const Tokens& tokens() {
  static const Tokens t;
  return t;
}

HANDLE inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
  // bInheritHandle is TRUE so the child, started with inheritance on, receives these handles as
  // its standard streams.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the command line with standard input and output from and to the files;
// its exit code, -1 when it could not start.
int run_windows(std::wstring command, const TempDir& io, RunAs as) {
  // in must already exist, because run_hw writes it first; out and err are created anew or
  // truncated.
  HANDLE in = inheritable_file(io.path() / "in", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable_file(io.path() / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable_file(io.path() / "err", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // RunAs::User uses the limited token only when one exists; otherwise both choices use this
  // process's own token.
  HANDLE token = as == RunAs::User && tokens().limited ? tokens().limited : tokens().own;
  const BOOL started = CreateProcessAsUserW(token, nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                            nullptr, nullptr, &si, &pi);
  // The parent's copies are closed right after the start, whether it succeeded or not; the child
  // keeps its inherited copies.
  for (HANDLE h : {in, out, err}) CloseHandle(h);
  if (!started) return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
#endif

}  // namespace

// The folder name is tarnel_hw_test_ followed by two random_device values, placed under the system
// temp folder.
TempDir::TempDir() {
  std::random_device rd;
  path_ = fs::temp_directory_path() / ("tarnel_hw_test_" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path_);
}

// The error_code form swallows failures so the destructor never throws; a folder that cannot be
// removed is left behind.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// An empty name gives the folder itself: str() names a model folder, and str("in") names the input
// file.
std::string TempDir::str(const std::string& name) const {
  return as_program_path(name.empty() ? path_ : path_ / name);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  // Binary mode writes the bytes as given, with no newline translation on Windows.
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

// Unset or empty gives "". On Windows /home/x/m.onnx becomes Z:\home\x\m.onnx.
std::string env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return {};
  std::string p = v;
#ifdef _WIN32
  if (p.starts_with("/")) p = "Z:" + p;  // a Linux path seen from Wine
  for (char& c : p)
    if (c == '/') c = '\\';
#endif
  return p;
}

std::string program_folder() {
  // When the program path is unknown, parent_folder receives an empty string.
  return tarnel::hw::parent_folder(tarnel::hw::platform::program_path().value_or(std::string()));
}

std::string slurp(const fs::path& file) {
  // A missing file gives an empty string, because the unopened buffer yields no bytes.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool add_runtime(const TempDir& folder) {
  const std::string runtime = env_path("TARNEL_HW_RUNTIME");
  // An unset, empty or missing runtime path returns false without touching the folder.
  if (runtime.empty() || !fs::exists(runtime)) return false;
  std::error_code ec;
#ifdef _WIN32
  // copy_file and create_symlink both fail when the target name already exists, which shows up as
  // false.
  fs::copy_file(runtime, folder.path() / tarnel::hw::platform::kRuntimeFile, ec);
#else
  fs::create_symlink(runtime, folder.path() / tarnel::hw::platform::kRuntimeFile, ec);
#endif
  return !ec;
}

// True only on Windows, and there only when the test process is elevated and has a linked limited
// token.
bool can_run_elevated() {
#ifdef _WIN32
  return tokens().limited != nullptr;
#else
  return false;
#endif
}

ProgramRun run_hw(const std::string& input, const std::map<std::string, std::optional<std::string>>& env,
                  const std::string& args, RunAs as) {
  // Holds in, out and err for this run only; it is removed on return, after out and err have been
  // read.
  TempDir io;
  io.write("in", input);
  std::map<std::string, std::optional<std::string>> saved;
  // Each prior value is saved before it changes, so the restore at the end brings back both set
  // and unset states.
  for (const auto& [name, value] : env) {
    saved[name] = get_env(name);
    set_env(name, value);
  }
  const std::string program = tarnel::hw::join_path(program_folder(),
#ifdef _WIN32
                                                    "tarnel_hw.exe"
#else
                                                    "tarnel_hw"
#endif
  );
  ProgramRun run;
#ifdef _WIN32
  namespace platform = tarnel::hw::platform;
  // args is appended verbatim after the quoted program path, so any quoting inside args is up to
  // the caller.
  run.status = run_windows(L"\"" + platform::widen(program) + L"\" " + platform::widen(args), io, as);
#else
  (void)as;
  const std::string cmd = "\"" + program + "\" " + args + " < \"" + io.str("in") + "\" > \"" + io.str("out") +
                          "\" 2> \"" + io.str("err") + "\"";
  const int raw = std::system(cmd.c_str());
  // A child ended by a signal gives -1, the same value a start failure gives on Windows.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  // Restored before the output is read, whatever the outcome of the run.
  for (const auto& [name, value] : saved) set_env(name, value);
  run.out = slurp(io.path() / "out");
  run.err = slurp(io.path() / "err");
  return run;
}

}  // namespace hwtest
