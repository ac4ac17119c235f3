// Helpers of the recogniser tests: temporary folders, test paths, and running
// the real tarnel_hw program with given input and environment.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace hwtest {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  std::string str(const std::string& name = "") const;  // as the program sees it (UTF-8)
  void write(const std::string& name, const std::string& bytes) const;

 private:
  fs::path path_;
};

// A path from the test's environment, as the program sees it ("" when unset).
std::string env_path(const char* name);

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};

// Whom the program runs as. Wine runs every program elevated: there a run
// as the user starts it with the limited twin of the test's token, as a
// user's own start would be.
enum class RunAs { User, Elevated };

// Whether this system can start the program elevated (a test running
// elevated on Windows or Wine).
bool can_run_elevated();

// Runs tarnel_hw (beside the test program) with `input` on standard input.
// `env` values are set for the run (nullopt removes the variable); `args` is
// appended to the command line.
ProgramRun run_hw(const std::string& input, const std::map<std::string, std::optional<std::string>>& env,
                  const std::string& args = "", RunAs as = RunAs::User);

// Folder of the test program (and of tarnel_hw).
std::string program_folder();

// Makes `folder` a model folder holding a copy (or link) of the runtime library.
bool add_runtime(const TempDir& folder);

std::string slurp(const fs::path& file);

}  // namespace hwtest
