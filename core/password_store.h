#pragma once
// The account password as config.ini keeps it: sealed with a random key that
// belongs to the user and lives outside the working folder, so that a copy of
// config.ini alone does not give the password away.

#include <optional>
#include <string>
#include <string_view>

#include "core/checked_open.h"

// $XDG_CONFIG_HOME/corvinet, or ~/.config/corvinet when that is not set.
std::string PasswordKeyFolder();
std::string PasswordKeyPath();

struct SealedPassword {
    // The stored form of the password: a versioned prefix and Base64 of nonce
    // and sealed bytes; never holds "<" or a line end. Nothing when the key
    // can be neither read nor made.
    std::optional<std::string> stored;
    // Why no key could be made, when it was another user's link on the way to
    // its folder (core/link_rule.h): that link, as a full path.
    std::string refusedLink;
    // Why the key there could not be read, when its open was refused or
    // failed (core/checked_open.h); Ok for a damaged key, Missing for none.
    CheckedOpenStatus keyStatus = CheckedOpenStatus::Ok;
    int keyError = 0;
};

// Seals password with the key, which is made (folder 0700, file 0600) on
// first use.
SealedPassword SealPassword(std::string_view password);

// SealPassword's stored form alone, for a caller that says no reason.
std::optional<std::string> ProtectPassword(std::string_view password);

// True when stored has the stored form's prefix: it is a sealed value, never
// a password written by hand.
bool IsProtectedPassword(std::string_view stored);

// The password behind a stored value. A value without the stored form's
// prefix is a password written by hand and is taken as it is. A sealed value
// this user's key cannot open (no key, another user's, damaged) gives
// nothing: logging on with the sealed text would only fail. Never makes a key.
std::optional<std::string> UnprotectPassword(std::string_view stored);
