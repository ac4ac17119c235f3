/*
 * Starts the helper programs that sit beside the test program and runs the current test again
 * under other identities. ChildProcess hides a per-platform Handle: on Windows it launches
 * "<program>.exe" with CreateProcessW, and elsewhere it uses posix_spawn with this process's
 * environment. Both kill and wait_for_exit reap the child and clear the handle, so any later call
 * does nothing or returns -1. The destructor kills a child that is still running. The POSIX-only
 * helpers build shell command lines with single-quote quoting, run them through popen, and check
 * that the rerun reports one passed test and no skip.
 */
#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// The parent's environment, handed to posix_spawn so the child inherits variables such as the
// test's settings.
extern char** environ;
#endif

namespace tarnel::test {

namespace fs = std::filesystem;

#ifdef _WIN32

// running is true from a successful CreateProcessW until kill or wait_for_exit has seen the
// process end.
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

// The bytes are taken as UTF-8 through u8string, and the path object converts them to the UTF-16
// that Windows calls need.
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
  // CreateProcessW needs a writable command-line buffer, so line.data() is passed rather than a
  // constant string.
  handle_->running = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                    nullptr, &si, &handle_->pi) != 0;
}

// Killing first ensures the process has ended before its handles are closed.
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

int ChildProcess::wait_for_exit() {
  if (!handle_->running) return -1;
  WaitForSingleObject(handle_->pi.hProcess, INFINITE);
  handle_->running = false;
  DWORD code = 0;
  return GetExitCodeProcess(handle_->pi.hProcess, &code) ? static_cast<int>(code) : -1;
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
  // On failure pid stays -1, so started() reports false and kill and wait_for_exit do nothing.
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0) handle_->pid = pid;
}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::started() const { return handle_->pid > 0; }

void ChildProcess::kill() {
  if (handle_->pid <= 0) return;
  ::kill(handle_->pid, SIGKILL);
  int status = 0;
  // Waiting after SIGKILL reaps the child so that no zombie remains.
  waitpid(handle_->pid, &status, 0);
  handle_->pid = -1;
}

int ChildProcess::wait_for_exit() {
  if (handle_->pid <= 0) return -1;
  int status = 0;
  // A child ended by a signal has no exit status, so it yields -1.
  const bool ended = waitpid(handle_->pid, &status, 0) == handle_->pid;
  handle_->pid = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  // Each quote becomes '\'' so it survives the shell: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command line, its standard error with its output, and waits for it.
ChildRun run_command(const std::string& command) {
  ChildRun run;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  // Reads until end of file; pclose then waits for the command and gives its status.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The current test, run again by `command` (which ends in a copy of this test
// program), passes there, and is not skipped.
void expect_current_test_passes(const std::string& command) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const ChildRun run = run_command(command + " " + shell_quoted("--gtest_filter=" + name));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Requires the summary line for exactly one passed test, so an empty filter match does not count
  // as success.
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

}  // namespace

std::string test_program(const std::string& name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// setpriv sets the real and effective user and group to kNobody and drops the supplementary
// groups.
std::string as_nobody_command(const std::string& program) {
  const std::string id = std::to_string(kNobody);
  return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups " + shell_quoted(program);
}

ChildRun run_as_nobody(const std::string& program, const std::vector<std::string>& args) {
  std::string command = as_nobody_command(program);
  for (const std::string& a : args) command += " " + shell_quoted(a);
  return run_command(command);
}

// Only root can switch to nobody; false tells the caller to run the test body itself.
bool ran_as_ordinary_user() {
  if (::geteuid() != 0) return false;
  expect_current_test_passes(as_nobody_command(fs::read_symlink("/proc/self/exe").string()));
  return true;
}

bool ran_set_group_id() {
  if (::geteuid() != 0) return false;
  // The copy itself, when the system did not honour the bit: it must not start another.
  if (std::getenv("TARNEL_TEST_SET_GROUP_ID_COPY")) {
    ADD_FAILURE() << "the set-group-ID copy runs without the group's rights";
    return true;
  }
  // The copy belongs to nobody's group and starts with that group's rights;
  // beside the test program, on a file system that honours the bit.
  const fs::path copy = test_program("set_group_id_" + std::to_string(::getpid()));
  std::error_code ec;
  fs::copy_file("/proc/self/exe", copy, fs::copy_options::overwrite_existing, ec);
  // 02755 sets set-group-ID plus rwxr-xr-x; the owner is root and the group is kNobody.
  const bool made = !ec && ::chown(copy.c_str(), 0, kNobody) == 0 && ::chmod(copy.c_str(), 02755) == 0;
  EXPECT_TRUE(made) << copy << ": " << ec.message();
  if (made) expect_current_test_passes("TARNEL_TEST_SET_GROUP_ID_COPY=1 " + shell_quoted(copy.string()));
  // The copy is removed whether or not it could be made.
  fs::remove(copy, ec);
  return true;
}

#endif

}  // namespace tarnel::test
