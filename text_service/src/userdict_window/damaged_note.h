// What the word manager says of a damaged user database, in its own words
// (Chinese), and the lines that note is drawn in: the whole of it, each file
// and the reason named, wrapped to the window's width.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "user_folders/user_folders.h"

namespace tarnel {

// The note: one paragraph on the files set aside, one on a live file whose
// words are not recovered yet (why, and whether a later load recovers it),
// separated by a line break.
std::string damaged_user_db_words(const DamagedUserDb& damaged);

// The text's lines at most `width` wide by `measure` (the width of a piece of
// text): each paragraph broken between Chinese characters, after a space or
// a path separator, never before closing punctuation, and inside a piece
// only where it is wider than a whole line. Nothing of the text is left out.
std::vector<std::string> wrap_note(std::string_view text, int width,
                                   const std::function<int(std::string_view)>& measure);

}  // namespace tarnel
