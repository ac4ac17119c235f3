// The product's web addresses, shown by the About pages and the feedback window.
#pragma once

namespace tarnel {

inline constexpr const char* kWebsiteUrl = "https://ime.tarnel.cn/";
inline constexpr const char* kForumUrl = "https://bbs.tarnel.cn/c/ime-feedback";

}  // namespace tarnel
