#pragma once
// The program's web addresses, each in one place. The hosts are placeholders under .example
// until the project has its own.

namespace korvane::settings {

inline constexpr char kSiteUrl[] = "http://korvane.example/";
inline constexpr char kForumUrl[] = "http://forum.korvane.example/forum/index.php?showforum=35";
// Its whole content is the version text of the newest program.
inline constexpr char kVersionFileUrl[] = "http://korvane.example/version.txt";
inline constexpr char kBannerUrl[] = "http://advertiser.example/";

}  // namespace korvane::settings
