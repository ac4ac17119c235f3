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

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace tarnel::test
