#pragma once
// Program start, before the dialog.

#include <functional>

// The network library's global start-up, in place of the sockets start-up.
bool StartNetworkLibrary();

// Runs startup (StartNetworkLibrary by default); when it fails, says so in a
// warning box (string 103) and gives false: the program then ends.
bool InitNetwork(const std::function<bool()>& startup = StartNetworkLibrary);
