// Starting a helper program of the test build and killing it the hard way
// (SIGKILL; TerminateProcess on Windows), as a crash or the task manager would.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarnel::test {

class ChildProcess {
 public:
  // Starts `program` from the folder of the running test program.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
  // Kills the process without letting it clean up, and waits until it is gone.
  void kill();
  // Waits until the process ends by itself; its exit code (-1 when it was
  // never started or did not end normally).
  int wait_for_exit();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

#ifndef _WIN32
// The user id of nobody: an ordinary user, for the cases that root, who
// writes read-only files and folders alike, cannot show.
inline constexpr unsigned kNobody = 65534;

struct ChildRun {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs `program` (a path) as nobody through setpriv and waits for it.
ChildRun run_as_nobody(const std::string& program, const std::vector<std::string>& args);

// The path of a program of the test build, beside the running test program.
std::string test_program(const std::string& name);

// Run as root, runs the current test again in a copy of this test program
// as nobody, reports its failures here and returns true: the caller then
// returns. False for any other user, who runs the case itself.
bool ran_as_ordinary_user();

// Run as root, runs the current test again in a copy of this test program
// started set-group-ID (with the rights of nobody's group, beside root's),
// reports its failures here and returns true. False for any other user, who
// cannot give a program another group's rights.
bool ran_set_group_id();
#endif

}  // namespace tarnel::test
