#pragma once
// The program's version text, set once in the build.

namespace korvane::settings {

inline constexpr char kProgramVersion[] = KORVANE_VERSION_TEXT;

}  // namespace korvane::settings
