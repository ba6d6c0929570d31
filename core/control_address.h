#pragma once
// Where the control socket of a working folder lives. The copy that works in
// the folder listens on it; a second start there asks it. Only its own user
// (and root) may reach it: a folder its service was given for itself alone,
// else a folder of the user's alone where there is one, else an abstract
// socket, which any local user could reach or take first, so that both ends
// check who is at the other end (control_socket.h).

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

struct ControlAddress {
    std::string name;      // a socket file's path, or an abstract socket's name without its leading NUL
    bool abstract = false; // no file: the name lives in the network namespace
    // A socket file reached only when this user owns it: a record of the
    // service's fixed name says nothing of whose socket it names.
    std::optional<uid_t> fileOwner;
};

// The socket's name in a runtime folder that a service manager gave one
// service alone: nothing else can be there, so the name need not tell
// folders apart.
inline constexpr std::string_view kServiceSocketName = "control";

// A socket file for the folder inside runtimeFolder; nothing when the path
// would not fit a socket address. runtimeFolder is taken as it is: the
// caller knows who may enter it.
std::optional<ControlAddress> ControlAddressIn(const std::string& runtimeFolder, const std::string& folder);

// True for a folder (not a link) that this process's user owns and no one
// else may enter.
bool IsPrivateFolder(const std::string& path);

// folder: the working folder's canonical path; runtimeFolder: the user's
// runtime folder ($XDG_RUNTIME_DIR), empty when there is none. The socket
// goes into the runtime folder when it is private to the user and the path
// fits, else it is an abstract socket. The name tells the user and the folder
// apart, so that copies in other folders or of other users never meet.
ControlAddress ControlAddressFor(const std::string& folder, const std::string& runtimeFolder);

// The socket in the runtime folder a service manager gave the copy's
// service ($RUNTIME_DIRECTORY, systemd's RuntimeDirectory=; of a list, the
// first): the fixed name there, however long the folder's path. Nothing
// when runtimeDirectories names no absolute path.
std::optional<ControlAddress> ServiceControlAddress(std::string_view runtimeDirectories);

// The address for the current working folder and $XDG_RUNTIME_DIR: where a
// caller of this environment looks first.
ControlAddress CurrentControlAddress();

// Where the copy working in the current folder listens: in its service's
// runtime folder when it was given one, and then nowhere else (never an
// abstract name another user could take); else CurrentControlAddress().
ControlAddress ListeningControlAddress();

// The current working folder's canonical path, as the address is made from.
std::string CanonicalCurrentFolder();

// How a copy writes down where it listens, so that a caller of another
// environment finds it (root for a service, whose runtime folder is the
// unit's): one line, the socket file's path or '@' and the abstract name.
std::string ControlAddressRecord(const ControlAddress& address);

// The longest record a copy writes.
inline constexpr std::size_t kControlRecordMaxBytes = 1024;

// The address a record holds, when it is one a copy working in folder (its
// canonical path, owned by folderOwner) listens on: an absolute path whose
// last name is the folder's socket name, or that name as an abstract one, or
// a path ending in the service's fixed name, then taken only as a socket
// file of folderOwner's. Anything else is nothing: a record another user
// wrote must not lead a caller to some other program's socket.
std::optional<ControlAddress> ReadControlAddressRecord(std::string_view record, const std::string& folder,
                                                       uid_t folderOwner);
