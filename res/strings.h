#pragma once
// The program's string table: the texts that the resources carry apart from
// the dialogs.

namespace res {

// The About entry of the window menu.
inline constexpr const char* kAboutBox = "&About Quellor...";

// Shown when the network library cannot start.
inline constexpr const char* kSocketsInitFailed = "Windows sockets initialization failed.";

// Command id of the About entry; the window menu reserves the low four bits.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// The program icon in every size it was drawn in.
inline constexpr const char* kIconResource = ":/corvinet/icon-128.png";
inline constexpr const char* kIconSizes[]
    = {":/corvinet/icon-16.png", ":/corvinet/icon-32.png", ":/corvinet/icon-48.png"};

} // namespace res
