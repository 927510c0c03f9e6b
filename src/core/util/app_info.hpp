#pragma once
// The product's identity, shown in the title bar and the About window.

namespace tallyloom {

inline constexpr const char* APP_NAME = "Tallyloom";
inline constexpr const char* APP_SLUG = "Tallyloom";
inline constexpr const char* APP_VERSION = "1.0";
inline constexpr const char* TAGLINE = "Weave projects, work packages, tasks and activities into one plan.";
inline constexpr const char* COPYRIGHT = "Copyright (c) 2026 The Tallyloom developers";
inline constexpr const char* APP_WEBSITE = "https://tallyloom.org";

}  // namespace tallyloom
