// The note a recovery leaves beside a damaged user database it could not
// recover yet: what it says survives the file (written now or by an older
// version), reading it costs no more than a note whatever was planted at its
// name, and writing it never follows a link put in its place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#endif

#include "db/data_folder.h"
#include "db/recovery_pending.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

struct NoteCase {
  const char* reason;
  PendingCause cause;
  std::optional<uint64_t> free_kib, needed_kib, most_mib;
  bool recovered_later;
};

const NoteCase kNotes[] = {
    {"the disk is full (40 KiB free, 312 KiB needed)", PendingCause::DiskFull, 40, 312, std::nullopt, true},
    {"the disk is full", PendingCause::DiskFull, std::nullopt, std::nullopt, std::nullopt, true},
    {"more than 256 MiB", PendingCause::TooLarge, std::nullopt, std::nullopt, 256, false},
    {"/d/ciku.user.db-wal: its log makes it hold more than 256 MiB", PendingCause::TooLarge, std::nullopt,
     std::nullopt, 256, false},
    {"out of memory to read it", PendingCause::OutOfMemory, std::nullopt, std::nullopt, std::nullopt, true},
    {"the fresh file cannot be written (disk I/O error)", PendingCause::FreshFile, std::nullopt, std::nullopt,
     std::nullopt, true},
    {"Permission denied", PendingCause::Other, std::nullopt, std::nullopt, std::nullopt, true},
};

// A data folder with a live user database in it, for the dictionary dir/ciku.db.
struct Folder {
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path user = data / "ciku.user.db";
  fs::path pending = data / "ciku.user.db.recovery-pending";
  ScopedEnv env{"TARNEL_IME_DATA", data.string().c_str()};
  Folder() {
    fs::create_directories(data);
    write_text(user, "not a database");
  }
  fs::path dict() const { return dir.path() / "ciku.db"; }
};

}  // namespace

TEST(RecoveryPending, SaysWhyAndWhetherALaterLoadRecoversItWrittenNowOrByAnOlderVersion) {
  for (const NoteCase& c : kNotes) {
    for (const bool older : {false, true}) {
      Folder f;
      if (older)
        write_text(f.pending, std::string(c.reason) + "\n");
      else
        ASSERT_TRUE(write_recovery_pending(f.user, c.reason).ok()) << c.reason;
      const std::optional<DamagedUserDb> found = find_damaged_user_db(f.dict());
      ASSERT_TRUE(found && found->pending) << c.reason << (older ? " (older)" : "");
      const PendingRecovery& p = *found->pending;
      const std::string what = std::string(c.reason) + (older ? " (older)" : "");
      EXPECT_EQ(p.cause, c.cause) << what;
      EXPECT_EQ(p.free_kib, c.free_kib) << what;
      EXPECT_EQ(p.needed_kib, c.needed_kib) << what;
      EXPECT_EQ(p.most_mib, c.most_mib) << what;
      EXPECT_EQ(p.recovered_later, c.recovered_later) << what;
      EXPECT_EQ(p.reason, c.reason) << what;
      EXPECT_TRUE(found->set_aside.empty()) << what;
      // --status's words: the file, the reason, and what becomes of it.
      const std::string text = damaged_user_db_text(*found);
      EXPECT_NE(text.find(f.user.string() + " damaged, its words not recovered yet (" + c.reason + ")"),
                std::string::npos)
          << text;
      EXPECT_EQ(text.find("recovered at a later load") != std::string::npos, c.recovered_later) << text;
      EXPECT_EQ(text.find("no load recovers it") != std::string::npos, !c.recovered_later) << text;
    }
  }
}

TEST(RecoveryPending, SaysNothingOnceItsDamagedFileIsGoneAndNameEveryFileSetAside) {
  Folder f;
  ASSERT_TRUE(write_recovery_pending(f.user, "the disk is full").ok());
  fs::remove(f.user);
  EXPECT_FALSE(find_damaged_user_db(f.dict()).has_value());
  EXPECT_FALSE(damaged_user_db_note(f.dict()).has_value());
  write_text(f.data / "ciku.user.db.damaged", "x");
  write_text(f.data / "ciku.user.db.damaged.2", "x");
  const std::optional<DamagedUserDb> found = find_damaged_user_db(f.dict());
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->pending.has_value());
  EXPECT_EQ(found->set_aside,
            (std::vector<fs::path>{f.data / "ciku.user.db.damaged", f.data / "ciku.user.db.damaged.2"}));
}

// A note of 1 GiB (an older version's plain reason, or this version's
// format, followed by anything): read no further than a note goes, in no
// time, and its reason still told.
TEST(RecoveryPending, APlantedHugeNoteIsReadOnlyAsFarAsANoteGoes) {
  const std::string reason = "the disk is full (40 KiB free, 312 KiB needed)";
  for (const bool older : {true, false}) {
    Folder f;
    if (older)
      write_text(f.pending, reason);
    else
      ASSERT_TRUE(write_recovery_pending(f.user, reason).ok());
    fs::resize_file(f.pending, uintmax_t{1} << 30);  // the rest reads as zero bytes
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> note = damaged_user_db_note(f.dict());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(note.has_value()) << older;
    EXPECT_LT(note->size(), kMostPendingNoteBytes + 512) << older;
    EXPECT_NE(note->find("not recovered yet (" + reason), std::string::npos) << note->substr(0, 300);
    EXPECT_LT(took, std::chrono::milliseconds(500)) << older;
    const std::optional<DamagedUserDb> found = find_damaged_user_db(f.dict());
    ASSERT_TRUE(found && found->pending);
    EXPECT_EQ(found->pending->cause, PendingCause::DiskFull) << older;
    EXPECT_EQ(found->pending->needed_kib, 312u) << older;
  }
}

TEST(RecoveryPending, IsNeverWrittenThroughALinkAtItsName) {
  Folder f;
  const fs::path victim = f.dir.path() / "victim";
  write_text(victim, "victim");
  for (const bool dangling : {false, true}) {
    const fs::path target = dangling ? f.dir.path() / "made by a link" : victim;
    std::error_code ec;
    fs::remove(f.pending, ec);
    fs::create_symlink(target, f.pending, ec);
    if (ec) GTEST_SKIP() << "no links can be made here: " << ec.message();
    EXPECT_FALSE(write_recovery_pending(f.user, "the disk is full").ok()) << dangling;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.pending))) << dangling;
  }
  EXPECT_EQ(file_bytes(victim), "victim");
  EXPECT_FALSE(fs::exists(f.dir.path() / "made by a link"));
#ifndef _WIN32
  // A link swapped in between a look at the name and an open by name: the
  // name and a link to the victim beside it change places over and over
  // while notes are written.
  const fs::path link_beside = f.data / "link";
  fs::remove(f.pending);
  write_text(f.pending, "note");
  fs::create_symlink(victim, link_beside);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done) ::renameat2(AT_FDCWD, f.pending.c_str(), AT_FDCWD, link_beside.c_str(), RENAME_EXCHANGE);
  });
  // Through a link, the victim is written within a few thousand notes.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
       std::chrono::steady_clock::now() < until && file_bytes(victim) == "victim";)
    (void)write_recovery_pending(f.user, "the disk is full");
  done = true;
  swapper.join();
  EXPECT_EQ(file_bytes(victim), "victim");
#endif
}
