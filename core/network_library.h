#pragma once
// Starting and stopping the network library, once per process, before the
// first session and after the last.

// False when libcurl cannot start; nothing can be fetched then.
bool StartNetworkLibrary();
void StopNetworkLibrary();
