// Another program holding a user database in a write transaction, as the
// sqlite3 shell or a database browser does while editing: engine_db_writer
// beside the test program, for a number of seconds.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "host_driver.h"

namespace tsf_host {

class UserDbLock {
 public:
  explicit UserDbLock(int seconds) : seconds_(seconds) {}
  UserDbLock(const UserDbLock&) = delete;
  UserDbLock& operator=(const UserDbLock&) = delete;

  // Starts the holder and waits until it has the lock; false when it never does.
  bool start(const std::wstring& user_db) {
    ready_ = user_db + L".lock_state";
    std::wstring line = L"\"" + exe_dir() + L"\\engine_db_writer.exe\" hold \"" + user_db + L"\" writers " +
                        std::to_wstring(seconds_) + L" \"" + ready_ + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi_))
      return false;
    for (int i = 0; i < 1500; ++i) {
      if (state() == "locked") {
        ends_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool held_now() const { return ends_ && std::chrono::steady_clock::now() < *ends_; }
  // Waits until the holder has let go (it says so as it does); false when it never does.
  bool wait_released() const {
    for (int i = 0; i < 1500; ++i) {
      std::ifstream in{std::filesystem::path(ready_)};
      for (std::string line; std::getline(in, line);)
        if (line == "released") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits for the holder to let go and end.
  ~UserDbLock() {
    if (!pi_.hProcess) return;
    WaitForSingleObject(pi_.hProcess, INFINITE);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(ready_), ignored);
  }

 private:
  std::string state() const {
    std::ifstream in{std::filesystem::path(ready_)};
    std::string word;
    in >> word;
    return word;
  }

  int seconds_;
  PROCESS_INFORMATION pi_{};
  std::wstring ready_;
  std::optional<std::chrono::steady_clock::time_point> ends_;
};

}  // namespace tsf_host
