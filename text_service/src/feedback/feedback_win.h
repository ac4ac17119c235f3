// The feedback package: a diagnostic archive on the desktop, shown in Explorer,
// and the forum page to attach it to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "feedback/zip_writer.h"

namespace tarnel {

// How write_zip opens the archive: truncating an existing file, or failing
// when the file exists (so two packages never write one file).
enum class ZipCreate { Truncate, CreateNew };

// Writes a stored ZIP archive to the path; the error of the first failed file operation.
Status write_zip(const std::string& path, const std::vector<ZipEntry>& entries, ZipCreate how = ZipCreate::Truncate);

// Starts a detached thread that builds the package, then opens the forum page
// and an Explorer window with the archive selected. Returns at once.
void start_feedback_package();

// The package's body, run on that thread.
void feedback_worker();

// Builds the archive; its path, or none when none was made.
std::optional<std::string> build_feedback_zip();

// The folder the archive goes to.
std::string desktop_dir();

// The title of the notice that tells where the package was written.
inline constexpr const wchar_t* kFeedbackNoticeTitle = L"岚舟拼音 · 反馈包";

// Tells the user where the package was written, in a message box that waits
// for OK (run on the package's own thread).
void show_package_location(const std::string& archive);

// Opens the forum page in the browser (nothing on a secure desktop).
void open_forum();

}  // namespace tarnel
