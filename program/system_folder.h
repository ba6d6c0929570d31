#pragma once
// --system[=NAME]: the folder the system unit works in, or its instance
// NAME's, and the password key where that unit finds it. The units run under
// a user systemd makes at their start (DynamicUser), in their state folder,
// with XDG_CONFIG_HOME set so that the key lives in that folder too: root
// writes there before the first start (systemd then hands the folder over
// whole) or after it (each new file gets the folder's owner,
// core/folder_owner.h).

#include <optional>
#include <string>
#include <string_view>

#include "core/link_rule.h"

// Why name cannot be an instance's name, as the refusal says it; nothing
// when it can: 1 to 238 of the characters systemd takes in a unit name
// (letters, digits, ":_.\@-"), and not "." or "..", which would name
// another folder.
std::optional<std::string> SystemInstanceProblem(std::string_view name);

struct SystemFolder {
    std::string work;       // the unit's WorkingDirectory
    std::string configHome; // the unit's XDG_CONFIG_HOME: the key is in configHome/corvinet
};

// stateRoot stands for systemd's %S (/var/lib); instance is empty for the
// plain unit. An instance's folder lies beside the plain unit's, not in it
// (corvinet@NAME, as its unit is named), so that the plain unit's user
// cannot read its settings and key.
SystemFolder SystemFolderFor(const std::string& stateRoot, const std::string& instance);

// Where an earlier release kept the instance's folder, inside the plain
// unit's (NAME in corvinet, or in private/corvinet once systemd had moved it
// there), when it is still there and the instance's own folder is not: the
// package's upgrade moves it, and nothing is to be made in its stead.
std::optional<std::string> EarlierInstanceFolder(const std::string& stateRoot, const std::string& instance);

// Whether this build takes a stand-in for the state root from the
// environment: only one made for the tests does (CORVINET_TEST_HOOKS).
#ifdef CORVINET_TEST_HOOKS
inline constexpr bool kTestHooks = true;
#else
inline constexpr bool kTestHooks = false;
#endif

// The name of the variable that points the state root elsewhere, for the
// program's tests only.
inline constexpr const char* kTestStateRootVariable = "CORVINET_TEST_STATE_ROOT";

// Why value may not stand for the state root, nothing when it may: an
// absolute path to a folder (not a link) of this user's or root's that no
// one else may write. Anyone who could make such a folder could write into
// /var/lib as well.
std::optional<std::string> TestStateRootProblem(const std::string& value);

// Reaches the folder: made when make is set (0700), else only opened; links
// under the link rule. The unit's XDG_CONFIG_HOME is put in this process's
// environment, as the unit's Environment= line does for the service, so
// that the key is the one the service uses. The line to print when that
// fails.
std::optional<std::string> ReachSystemFolder(const std::string& instance, bool make, PathLookup& reached,
                                             std::string& folder);
