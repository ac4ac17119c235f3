#include "child_process.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tarnel::test {

namespace fs = std::filesystem;

#ifdef _WIN32

struct ChildProcess::Handle {
  PROCESS_INFORMATION pi{};
  bool running = false;
};

namespace {

fs::path own_folder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

std::wstring widen(const std::string& utf8) {
  const std::u8string u(utf8.begin(), utf8.end());
  return fs::path(u).wstring();
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
    : handle_(std::make_unique<Handle>()) {
  const std::wstring exe = (own_folder() / (program + ".exe")).wstring();
  std::wstring line = L"\"" + exe + L"\"";
  for (const std::string& a : args) line += L" \"" + widen(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  handle_->running = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                    nullptr, &si, &handle_->pi) != 0;
}

ChildProcess::~ChildProcess() {
  kill();
  if (handle_->pi.hProcess) CloseHandle(handle_->pi.hProcess);
  if (handle_->pi.hThread) CloseHandle(handle_->pi.hThread);
}

bool ChildProcess::started() const { return handle_->running; }

void ChildProcess::kill() {
  if (!handle_->running) return;
  TerminateProcess(handle_->pi.hProcess, 9);
  WaitForSingleObject(handle_->pi.hProcess, INFINITE);
  handle_->running = false;
}

#else

struct ChildProcess::Handle {
  pid_t pid = -1;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
    : handle_(std::make_unique<Handle>()) {
  const std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / program).string();
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0) handle_->pid = pid;
}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::started() const { return handle_->pid > 0; }

void ChildProcess::kill() {
  if (handle_->pid <= 0) return;
  ::kill(handle_->pid, SIGKILL);
  int status = 0;
  waitpid(handle_->pid, &status, 0);
  handle_->pid = -1;
}

#endif

}  // namespace tarnel::test
