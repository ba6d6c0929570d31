#pragma once
// The name the desktop knows the window by: its menu entry, its icons and its
// software-centre entry are named after it, and the window carries it as its
// desktop file name (the app id on Wayland). Set in CMakeLists.txt.

inline constexpr const char* kApplicationId = CORVINET_APP_ID;
