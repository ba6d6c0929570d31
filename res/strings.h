#pragma once
// The program's string table: the texts that the resources carry apart from
// the dialogs, under their resource numbers.

namespace res {

// 101: the About entry of the window menu.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr const char* kAboutBox = "&About Quellor...";

// 103: shown when the network library cannot start.
inline constexpr int IDS_SOCKETS_INIT_FAILED = 103;
inline constexpr const char* kSocketsInitFailed = "Windows sockets initialization failed.";

// Command id of the About entry; the window menu reserves the low four bits.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// Resource numbers of the two dialogs and the icon.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_UPDATER_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;

// The icon 128 in every size it was drawn in.
inline constexpr const char* kIconResource = ":/corvinet/icon-128.png";
inline constexpr const char* kIconSizes[] = {":/corvinet/icon-16.png", ":/corvinet/icon-32.png",
                                             ":/corvinet/icon-48.png"};

} // namespace res
