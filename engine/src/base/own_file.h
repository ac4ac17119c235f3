// Files and folders that must be this user's own. A file is opened without
// following a link at its name and checked on the opened handle, so nothing
// can be swapped in between the check and the use.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel {

// The refusal of a file that belongs to another user.
inline constexpr const char* kOwnedByAnotherUser = "owned by another user";

class OwnFile {
 public:
  // Check: an existing file, the handle only looked at (a file this process
  // has open through SQLite keeps its locks: closing a POSIX descriptor that
  // was opened for reading would drop them). CreatePrivate: the same, the
  // file first created when it does not exist, for this user alone (POSIX
  // 0600; on Windows its owner and SYSTEM only, nothing inherited from the
  // folder). Read: an existing file, opened for read_all. Write: as
  // CreatePrivate, opened for write_all.
  enum class Mode { Check, CreatePrivate, Read, Write };

  // Opens the file and checks on the handle that it is a regular file of this
  // user's own with one link. The failure says why it is refused: "a link",
  // "not a regular file", "owned by another user", "2 links", or the
  // system's reason.
  static Result<OwnFile> open(const std::filesystem::path& path, Mode mode);

  OwnFile(OwnFile&& other) noexcept;
  OwnFile& operator=(OwnFile&& other) noexcept;
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;
  ~OwnFile();

  // The whole content, read through this handle (Mode::Read); refused past
  // most_bytes, so a file others made decides no allocation beyond it.
  Result<std::string> read_all(size_t most_bytes);

  // Makes `bytes` the whole content, through this handle (Mode::Write), and
  // puts it on the disk.
  Status write_all(std::string_view bytes);

 private:
  OwnFile() = default;
  void close();
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Whether the file or folder belongs to the user this process runs as (its
// owner; on Windows also the owner the process gives what it creates, the
// Administrators group for an elevated administrator). False when it does
// not exist or its owner cannot be read.
bool owned_by_this_user(const std::filesystem::path& p);

// Why the file open behind the handle (a POSIX descriptor; a Windows HANDLE)
// is not this user's own regular file with one name: the reasons of
// OwnFile::open; empty when it is.
#ifdef _WIN32
std::string refusal_of_open_file(void* handle);
#else
std::string refusal_of_open_file(int fd);
#endif

// What others than this user (and the system's own accounts) may do to the
// files in a folder: nothing; only add files of their own (a sticky folder
// such as /tmp, a Windows folder where others may create files but neither
// delete nor rename those of others); or change them (also rename and remove
// them, or the folder is theirs). Change when that cannot be told.
enum class FolderSharing { Private, OthersMayAdd, OthersMayChange };
FolderSharing folder_sharing(const std::filesystem::path& folder);

// Whether somebody other than this user (and the system's own accounts) may
// create, remove or rename files in the folder.
inline bool others_can_change_files_in(const std::filesystem::path& folder) {
  return folder_sharing(folder) != FolderSharing::Private;
}

// This user's id as text (the uid; on Windows the SID), for names of folders
// that several users may each keep in one shared folder.
std::string this_user_id();

// Checks on a handle to the folder that it is this user's alone: refused when
// it is a link, not a folder, another user's, or others may add files to it.
Status check_private_folder(const std::filesystem::path& folder);

// Makes the folder for this user alone when it is missing (POSIX 0700; on
// Windows its owner and SYSTEM only), then checks it as above.
Status make_private_folder(const std::filesystem::path& folder);

}  // namespace tarnel
