// tarnel_tsfsvc --version and --about as a console user sees them, with and
// without a VERSION.txt beside a copy of the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "win_test_util.h"

namespace tarnel {
namespace {

using testing::bin_file;
using testing::quoted;
using testing::run_process;

// A copy of the program in a folder of its own, with a parent folder to hold a VERSION.txt.
struct ProgramCopy {
  // root is the parent folder, bin holds the program copy exe, and a VERSION.txt can be written
  // into either folder.
  std::wstring root, bin, exe;
  ProgramCopy() {
    CreateDirectoryW(L"C:\\Temp", nullptr);
    // The process id keeps the folders of runs that happen at the same time apart.
    root = L"C:\\Temp\\tarnel_version_" + std::to_wstring(GetCurrentProcessId());
    bin = root + L"\\bin";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(bin.c_str(), nullptr);
    exe = bin + L"\\tarnel_tsfsvc.exe";
    // FALSE lets the copy replace one left behind by an earlier run that had the same process id.
    CopyFileW(bin_file(L"tarnel_tsfsvc.exe").c_str(), exe.c_str(), FALSE);
  }
  // Both VERSION.txt files go before the folders, since RemoveDirectoryW fails on a folder that is
  // not empty.
  ~ProgramCopy() {
    DeleteFileW(exe.c_str());
    DeleteFileW((bin + L"\\VERSION.txt").c_str());
    DeleteFileW((root + L"\\VERSION.txt").c_str());
    RemoveDirectoryW(bin.c_str());
    RemoveDirectoryW(root.c_str());
  }
  void write(const std::wstring& dir, const std::string& text) const {
    std::ofstream((dir + L"\\VERSION.txt").c_str(), std::ios::binary) << text;
  }
  // Only the first line of --version output is compared, and the run must exit with 0.
  std::string first_line() const {
    const auto r = run_process(testing::quoted(exe) + L" --version");
    EXPECT_EQ(r.exit_code, 0u);
    return r.out.substr(0, r.out.find('\n'));
  }
};

TEST(InfoCommands, VersionFromTheFileBesideOrAbove) {
  ProgramCopy p;
  // The word after --version is ignored, and with no VERSION.txt the output shows 0.7.0 and
  // (unknown).
  const auto plain = run_process(testing::quoted(p.exe) + L" --version ignored");
  ASSERT_EQ(plain.exit_code, 0u);
  EXPECT_EQ(plain.out.rfind("tarnel_tsfsvc 0.7.0 (unknown) (T10 + WTS 真消息循环 + hidden HWND)\ncrate: tarnelagent_ime\n", 0),
            0u)
      << plain.out;
  EXPECT_NE(plain.out.find("\n\n更多：关于 / 隐私政策 / 使用条款 / 开放 API / 问题反馈 — "), std::string::npos);
  // The output uses bare \n line ends and writes nothing to standard error.
  EXPECT_EQ(plain.out.find('\r'), std::string::npos);
  EXPECT_TRUE(plain.err.empty());

  // The file beside has no PRIMARY_VERSION, so the version comes from the file above and the
  // channel stays empty, which leaves two spaces.
  p.write(p.root, "PRIMARY_VERSION=1.2.3\n");
  p.write(p.bin, "RELEASE_CHANNEL=beta\r\n");
  EXPECT_EQ(p.first_line(), "tarnel_tsfsvc 1.2.3  (T10 + WTS 真消息循环 + hidden HWND)");
  // The BOM stays part of the first key, so the file beside still gives no version and 1.2.3
  // holds.
  p.write(p.bin, "\xEF\xBB\xBFPRIMARY_VERSION=9.9\n");  // the BOM hides the key
  EXPECT_EQ(p.first_line(), "tarnel_tsfsvc 1.2.3  (T10 + WTS 真消息循环 + hidden HWND)");
  // The # line is skipped and the spaces around key and value are trimmed, giving 2.0.1 stable.
  p.write(p.bin, "# PRIMARY_VERSION=0\nPRIMARY_VERSION = 2.0.1 \nRELEASE_CHANNEL=stable\n");
  EXPECT_EQ(p.first_line(), "tarnel_tsfsvc 2.0.1 stable (T10 + WTS 真消息循环 + hidden HWND)");
}

TEST(InfoCommands, AboutPagesAndUnknownKeys) {
  const std::wstring program = testing::quoted(bin_file(L"tarnel_tsfsvc.exe"));
  const auto all = run_process(program + L" --about");
  ASSERT_EQ(all.exit_code, 0u);
  EXPECT_EQ(all.out.rfind("说明页 — 可选 key: about | privacy | terms | openapi | feedback\n用法: tarnel_tsfsvc --about <key>\n"
                          "不传 key 时列出全部说明段。\n\n========== 关于 ==========\n",
                          0),
            0u)
      << all.out;
  EXPECT_NE(all.out.find("\n\n========== 问题反馈 ==========\n"), std::string::npos);
  // The full listing ends with an empty line after its last page.
  EXPECT_EQ(all.out.substr(all.out.size() - 2), "\n\n");

  const auto one = run_process(program + L" --about privacy more");
  ASSERT_EQ(one.exit_code, 0u);
  EXPECT_EQ(one.out.rfind("========== 隐私政策 ==========\n", 0), 0u);
  EXPECT_EQ(one.out.find("\n\n", one.out.size() - 2), std::string::npos) << "no empty line after one page";

  // Keys are matched case-sensitively: Terms gives exit 1, empty standard output and the accepted
  // keys on standard error.
  const auto bad = run_process(program + L" --about Terms");
  EXPECT_EQ(bad.exit_code, 1u);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_EQ(bad.err,
            "[about] 未知 key: Terms\n[about] 接受: about | privacy | terms | openapi | feedback  （旧名 "
            "copyright/contact 仍兼容）\n");
}

}  // namespace
}  // namespace tarnel
