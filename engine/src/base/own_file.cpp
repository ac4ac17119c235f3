/*
 * Opens files and checks folders so that each belongs to the user this process runs as. Windows
 * compares SIDs from the process token against security descriptors; POSIX compares the effective
 * uid against stat. OwnFile::open opens the name without following a link, then judges the opened
 * handle with refusal or refusal_of_open_file, so read_all and write_all work on the very file
 * that was checked. New files get a private descriptor or mode 0600, new folders one of their own
 * or 0700. make_private_folder creates a folder and then runs check_private_folder, which on
 * Windows also asks folder_sharing; token_sids caches the SIDs once for every later comparison.
 */
#include "base/own_file.h"

#include <algorithm>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tarnel {

namespace {

// Text of the refusal for a file with other than one name; a count of 2 gives "2 links".
std::string links_text(unsigned long long links) { return std::to_string(links) + " links"; }

// Shifts by 20 to whole MiB, rounding down: a limit of 1,572,864 bytes reads "more than 1 MiB".
std::string more_than(size_t most_bytes) { return "more than " + std::to_string(most_bytes >> 20) + " MiB"; }

}  // namespace

#ifdef _WIN32

namespace {

// Owns a buffer that a Windows call allocated with LocalAlloc and frees it at scope exit; a move
// leaves the source null, so the buffer is freed once.
struct LocalMemory {
  HLOCAL p = nullptr;
  LocalMemory() = default;
  LocalMemory(LocalMemory&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  ~LocalMemory() { LocalFree(p); }
};

// Closes the handle at scope exit; INVALID_HANDLE_VALUE and null are both skipped.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
};

// The process's user and the owner it gives new objects (an elevated
// administrator's files belong to the Administrators group).
struct TokenSids {
  // Raw SID bytes, compared byte for byte; empty when the token could not be read.
  std::string user, owner;  // SID bytes
};

// The first call, with no buffer, only reports the size needed; the second fills a buffer of that
// size. Empty when either step fails, and callers take empty as unknown.
std::string token_info(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) return {};
  return buffer;
}

// Copies the SID's own length of bytes, so two SIDs can be compared as strings; empty for a null
// or invalid SID.
std::string sid_bytes(PSID sid) {
  if (!sid || !IsValidSid(sid)) return {};
  return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

// Filled once, on first use, under the C++ rules for function-local statics. If the token cannot
// be opened, both fields stay empty and no SID matches afterwards.
const TokenSids& token_sids() {
  static const TokenSids sids = [] {
    TokenSids out;
    Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h)) return out;
    const std::string user = token_info(token.h, TokenUser);
    const std::string owner = token_info(token.h, TokenOwner);
    if (!user.empty()) out.user = sid_bytes(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    if (!owner.empty()) out.owner = sid_bytes(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
    return out;
  }();
  return sids;
}

// Empty bytes never match, so an unreadable SID, or an empty cache, counts as another user's.
bool is_this_user(PSID sid) {
  const std::string bytes = sid_bytes(sid);
  const TokenSids& mine = token_sids();
  return !bytes.empty() && (bytes == mine.user || bytes == mine.owner);
}

// Accounts that may change any file anyway.
bool is_system_account(PSID sid) {
  for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid})
    if (IsWellKnownSid(sid, type)) return true;
  // The SID is parsed from its string on each call and freed again; a failed parse counts as no
  // system account.
  PSID installer = nullptr;
  if (!ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer))
    return false;
  const bool same = EqualSid(sid, installer) != 0;
  LocalFree(installer);
  return same;
}

// This user's SID in its S-1-5-... text form, for SDDL and for this_user_id; empty when the SID is
// unknown.
std::wstring user_sid_text() {
  LPWSTR user = nullptr;
  const std::string& sid = token_sids().user;
  if (sid.empty() || !ConvertSidToStringSidW(const_cast<char*>(sid.data()), &user)) return {};
  std::wstring text = user;
  LocalFree(user);
  return text;
}

// A security descriptor that gives the file to this user and SYSTEM alone,
// protected from the folder's inherited entries. All rights but running it
// (0x1f01df): Wine maps the user's rights onto the Unix owner's and group's
// bits, and so makes no program of it. A folder also lets them pass through
// it (0x1f01ff) and gives what is made in it the rights of a file.
LocalMemory private_descriptor(bool folder = false) {
  LocalMemory sd;
  const std::wstring user = user_sid_text();
  // Without a user SID no descriptor is made and sd.p stays null; every caller treats that as a
  // failure.
  if (user.empty()) return sd;
  std::wstring text = L"O:" + user + L"D:P";
  // One allow entry for each account, this user first and then SYSTEM. A folder gets a second,
  // inherit-only entry that passes to the files and folders made inside it.
  for (const std::wstring& who : {user, std::wstring(L"SY")}) {
    text += folder ? L"(A;;0x1f01ff;;;" + who + L")(A;OICIIO;0x1f01df;;;" + who + L")" : L"(A;;0x1f01df;;;" + who + L")";
  }
  // A failed conversion also leaves sd.p null; the caller then reports GetLastError.
  ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &sd.p, nullptr);
  return sd;
}

// Turns a Windows error code into the system's message in UTF-8, with trailing line breaks and
// spaces cut; "error N" when there is no message.
std::string system_error(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring wide = text ? text : L"";
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
  // The first call measures the UTF-8 length and the second converts; an n of 0 leaves out empty.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out.empty() ? "error " + std::to_string(code) : out;
}

// Why the file behind the handle is not this user's own regular file.
std::string refusal(HANDLE h) {
  // Cheapest checks first: the device type, then attributes and link count from a single info
  // call, then the owner SID.
  if (GetFileType(h) != FILE_TYPE_DISK) return "not a regular file";
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return system_error(GetLastError());
  // The handle was opened on the reparse point itself, so a link at the name shows up here instead
  // of being followed.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a link";
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "not a regular file";
  // Any other count is refused, e.g. "2 links": the same content would also be reachable under
  // another name.
  if (info.nNumberOfLinks != 1) return links_text(info.nNumberOfLinks);
  PSID owner = nullptr;
  LocalMemory descriptor;
  // An owner that cannot be read is refused the same way as another user's.
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      reinterpret_cast<PSECURITY_DESCRIPTOR*>(&descriptor.p)) != ERROR_SUCCESS ||
      !is_this_user(owner))
    return kOwnedByAnotherUser;
  return {};
}

}  // namespace

Result<OwnFile> OwnFile::open(const std::filesystem::path& path, Mode mode) {
  const bool creates = mode == Mode::CreatePrivate || mode == Mode::Write;
  // Creating modes need the private descriptor before the open; without one, no file is made.
  const LocalMemory descriptor = creates ? private_descriptor() : LocalMemory();
  if (creates && !descriptor.p)
    return Result<OwnFile>::failure("no private security descriptor: " + system_error(GetLastError()));
  // bInheritHandle is FALSE, so child processes do not receive the handle.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.p, FALSE};
  // The link itself is opened, never what it points at.
  Handle h;
  const bool create = mode == Mode::CreatePrivate || mode == Mode::Write;
  // Check and CreatePrivate ask only for the rights to read attributes and the owner. Write adds
  // write access but does not truncate: the content is emptied only in write_all, after the check.
  const DWORD access = mode == Mode::Read    ? GENERIC_READ
                       : mode == Mode::Write ? GENERIC_WRITE | READ_CONTROL | FILE_READ_ATTRIBUTES
                                             : READ_CONTROL | FILE_READ_ATTRIBUTES;
  // With OPEN_ALWAYS the descriptor applies only when the file is created; an existing file keeps
  // its own descriptor and is judged by refusal.
  h.h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    create ? &attributes : nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h.h == INVALID_HANDLE_VALUE) return Result<OwnFile>::failure(system_error(GetLastError()));
  // The opened handle is judged, not the name, so a swap after CreateFileW cannot pass. On
  // refusal, the Handle guard closes it.
  if (std::string why = refusal(h.h); !why.empty()) return Result<OwnFile>::failure(why);
  OwnFile file;
  // Taken out of the guard, so the guard's destructor no longer closes it.
  file.handle_ = std::exchange(h.h, INVALID_HANDLE_VALUE);
  return Result<OwnFile>::success(std::move(file));
}

void OwnFile::close() {
  // May run more than once: afterwards handle_ is null and nothing is closed again.
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}

Result<std::string> OwnFile::read_all(size_t most_bytes) {
  std::string data;
  if (LARGE_INTEGER size{}; GetFileSizeEx(handle_, &size) && size.QuadPart >= 0)
    data.reserve(std::min(static_cast<unsigned long long>(size.QuadPart), static_cast<unsigned long long>(most_bytes)));
  char buffer[65536];
  for (DWORD got = 0;; data.append(buffer, got)) {
    // The limit is checked before each read, so the data can pass most_bytes by up to one buffer
    // before it is refused. With most_bytes 100 and a 200-byte file, the first read appends 200
    // bytes and the next pass fails.
    if (data.size() > most_bytes) return Result<std::string>::failure(more_than(most_bytes));
    if (!ReadFile(handle_, buffer, sizeof buffer, &got, nullptr)) return Result<std::string>::failure(system_error(GetLastError()));
    if (got == 0) return Result<std::string>::success(std::move(data));
  }
}

Status OwnFile::write_all(std::string_view bytes) {
  LARGE_INTEGER start{};
  // Truncated through the same handle that was checked, so the emptied file is the checked one. A
  // failed write afterwards leaves it partly written.
  if (!SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_))
    return Status::failure(system_error(GetLastError()));
  while (!bytes.empty()) {
    DWORD wrote = 0;
    // At most 1 MiB per call, so the count fits a DWORD; a short write moves on by only what was
    // written.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(handle_, bytes.data(), chunk, &wrote, nullptr)) return Status::failure(system_error(GetLastError()));
    bytes.remove_prefix(wrote);
  }
  // Success therefore means the bytes reached the disk, not only the cache.
  if (!FlushFileBuffers(handle_)) return Status::failure(system_error(GetLastError()));
  return Status::success();
}

OwnFile::OwnFile(OwnFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

OwnFile& OwnFile::operator=(OwnFile&& other) noexcept {
  // A self-move changes nothing; otherwise the current handle is closed before the other's is
  // taken.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool owned_by_this_user(const std::filesystem::path& p) {
  PSID owner = nullptr;
  LocalMemory descriptor;
  return GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                               nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(&descriptor.p)) == ERROR_SUCCESS &&
         owner && is_this_user(owner);
}

// Gives a HANDLE held elsewhere the same reasons for refusal as open.
std::string refusal_of_open_file(void* handle) { return refusal(handle); }

FolderSharing folder_sharing(const std::filesystem::path& folder) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory descriptor;
  // A descriptor that cannot be read, or an owner other than this user or a system account, gets
  // the most open answer.
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr,
                            reinterpret_cast<PSECURITY_DESCRIPTOR*>(&descriptor.p)) != ERROR_SUCCESS)
    return FolderSharing::OthersMayChange;
  // The owner may always give itself any right.
  if (!owner || !(is_this_user(owner) || is_system_account(owner))) return FolderSharing::OthersMayChange;
  if (!dacl) return FolderSharing::OthersMayChange;  // no list at all: everybody may do everything
  // Rights to remove, rename or re-permission what is inside count as change; rights to create
  // files or folders count as add.
  constexpr ACCESS_MASK kAdd = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
  constexpr ACCESS_MASK kChange = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  FolderSharing sharing = FolderSharing::Private;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return FolderSharing::OthersMayChange;
    // Deny entries and inherit-only entries grant nothing on the folder itself, so only allow
    // entries that apply to it are weighed.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
    const PSID sid = const_cast<DWORD*>(&ace->SidStart);
    if (is_this_user(sid) || is_system_account(sid)) continue;
    // One changing entry ends the scan at once; an adding entry only lowers Private to
    // OthersMayAdd, and the scan goes on.
    if (ace->Mask & kChange) return FolderSharing::OthersMayChange;
    if (ace->Mask & kAdd) sharing = FolderSharing::OthersMayAdd;
  }
  return sharing;
}

std::string this_user_id() {
  const std::wstring sid = user_sid_text();
  return std::string(sid.begin(), sid.end());  // S-1-5-...: ASCII
}

Status make_private_folder(const std::filesystem::path& folder) {
  const LocalMemory descriptor = private_descriptor(true);
  if (!descriptor.p) return Status::failure("no private security descriptor: " + system_error(GetLastError()));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.p, FALSE};
  // A new folder gets the private descriptor; an existing one keeps its own, so in both cases the
  // check that follows decides.
  if (!CreateDirectoryW(folder.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
    return Status::failure(system_error(GetLastError()));
  return check_private_folder(folder);
}

Status check_private_folder(const std::filesystem::path& folder) {
  Handle h;
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all; FILE_FLAG_OPEN_REPARSE_POINT
  // keeps a link at the name from being followed.
  h.h = CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h.h == INVALID_HANDLE_VALUE) return Status::failure(system_error(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.h, &info)) return Status::failure(system_error(GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Status::failure("a link");
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::failure("not a folder");
  PSID owner = nullptr;
  LocalMemory owner_descriptor;
  if (GetSecurityInfo(h.h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      reinterpret_cast<PSECURITY_DESCRIPTOR*>(&owner_descriptor.p)) != ERROR_SUCCESS ||
      !is_this_user(owner))
    return Status::failure(kOwnedByAnotherUser);
  // Only Private passes: a folder where others may merely add files is refused too.
  if (folder_sharing(folder) != FolderSharing::Private) return Status::failure("others may add files to it");
  return Status::success();
}

#else

Result<OwnFile> OwnFile::open(const std::filesystem::path& path, Mode mode) {
  // O_EXCL with O_NOFOLLOW creates only a missing file, with mode 0600. When a file or link is
  // already there, this open fails and is passed over; the open below judges whatever is at the
  // name.
  if (mode == Mode::CreatePrivate) {
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) ::close(made);  // new: nothing of this process holds it
  }
  // A path handle reads the link itself, never what it points at, and its
  // close drops no lock; a reading one refuses a link and is non-blocking, so
  // that a FIFO in the file's place cannot hold the open.
  // A writing one is made for this user alone when missing, and emptied only
  // once checked.
  const int flags = mode == Mode::Read    ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                    : mode == Mode::Write ? O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                                          : O_PATH | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags, 0600);
  // O_NOFOLLOW reports a link at the final name as ELOOP, so the refusal names it a link.
  if (fd < 0) return Result<OwnFile>::failure(errno == ELOOP ? "a link" : std::strerror(errno));
  OwnFile file;
  // Stored before the check, so a refusal closes fd through the destructor.
  file.fd_ = fd;
  if (std::string why = refusal_of_open_file(fd); !why.empty()) return Result<OwnFile>::failure(why);
  return Result<OwnFile>::success(std::move(file));
}

// Judged on fstat of the open descriptor. Under O_PATH with O_NOFOLLOW a symlink is itself opened,
// and S_ISLNK catches it.
std::string refusal_of_open_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "a link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return kOwnedByAnotherUser;
  if (st.st_nlink != 1) return links_text(st.st_nlink);
  return {};
}

void OwnFile::close() {
  // May run more than once: afterwards fd_ is -1 and nothing is closed again.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::string> OwnFile::read_all(size_t most_bytes) {
  std::string data;
  if (struct stat st{}; ::fstat(fd_, &st) == 0 && st.st_size > 0)
    data.reserve(std::min(static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(most_bytes)));
  char buffer[65536];
  for (;;) {
    if (data.size() > most_bytes) return Result<std::string>::failure(more_than(most_bytes));
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Result<std::string>::failure(std::strerror(errno));
    if (got == 0) return Result<std::string>::success(std::move(data));
    data.append(buffer, static_cast<size_t>(got));
  }
}

Status OwnFile::write_all(std::string_view bytes) {
  // Truncating, then pwrite from offset 0, makes the result independent of the file position.
  if (::ftruncate(fd_, 0) != 0) return Status::failure(std::strerror(errno));
  for (off_t at = 0; !bytes.empty();) {
    const ssize_t wrote = ::pwrite(fd_, bytes.data(), bytes.size(), at);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes is a failure, so the loop cannot spin without progress.
    if (wrote <= 0) return Status::failure(wrote < 0 ? std::strerror(errno) : "nothing written");
    bytes.remove_prefix(static_cast<size_t>(wrote));
    at += wrote;
  }
  // Success therefore means the data reached the disk.
  if (::fsync(fd_) != 0) return Status::failure(std::strerror(errno));
  return Status::success();
}

OwnFile::OwnFile(OwnFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OwnFile& OwnFile::operator=(OwnFile&& other) noexcept {
  // A self-move changes nothing; otherwise the current descriptor is closed before the other's is
  // taken.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool owned_by_this_user(const std::filesystem::path& p) {
  struct stat st {};
  // stat follows a link at the name, unlike open and check_private_folder.
  return ::stat(p.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

FolderSharing folder_sharing(const std::filesystem::path& folder) {
  struct stat st {};
  // A folder that cannot be stat'ed counts as open to change.
  if (::stat(folder.c_str(), &st) != 0) return FolderSharing::OthersMayChange;
  // root may change any file anyway.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return FolderSharing::OthersMayChange;
  // Group write stands for every user the group or an access list names.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return FolderSharing::Private;
  // In a sticky folder only a file's owner may remove or rename it.
  return (st.st_mode & S_ISVTX) ? FolderSharing::OthersMayAdd : FolderSharing::OthersMayChange;
}

// The effective uid in decimal, e.g. "1000".
std::string this_user_id() { return std::to_string(::geteuid()); }

Status make_private_folder(const std::filesystem::path& folder) {
  // A missing folder is made with 0700, narrowed further by the umask; on EEXIST the check below
  // decides for the existing folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Status::failure(std::strerror(errno));
  return check_private_folder(folder);
}

Status check_private_folder(const std::filesystem::path& folder) {
  // A path handle looks at the name itself: a link planted there is refused.
  const int fd = ::open(folder.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::failure(std::strerror(errno));
  struct stat st {};
  const int got = ::fstat(fd, &st);
  ::close(fd);
  if (got != 0) return Status::failure(std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return Status::failure("a link");
  if (!S_ISDIR(st.st_mode)) return Status::failure("not a folder");
  if (st.st_uid != ::geteuid()) return Status::failure(kOwnedByAnotherUser);
  // Any group or other write bit is refused, sticky or not, so a folder of OthersMayAdd never
  // passes here.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return Status::failure("others may add files to it");
  return Status::success();
}

#endif

// A moved-from object holds no handle, so its destruction closes nothing.
OwnFile::~OwnFile() { close(); }

}  // namespace tarnel
