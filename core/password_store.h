#pragma once
// The account password as config.ini keeps it: sealed with a random key that
// belongs to the user and lives outside the working folder, so that a copy of
// config.ini alone does not give the password away.

#include <optional>
#include <string>
#include <string_view>

// $XDG_CONFIG_HOME/corvinet, or ~/.config/corvinet when that is not set.
std::string PasswordKeyFolder();
std::string PasswordKeyPath();

// Makes every missing folder of path, each readable by its owner only; true
// when path is a folder afterwards.
bool MakePrivateFolders(const std::string& path);

// The stored form of password: a versioned prefix and Base64 of nonce and
// sealed bytes; never holds "<" or a line end. Makes the key (folder 0700,
// file 0600) on first use. Nothing when the key can be neither read nor made.
std::optional<std::string> ProtectPassword(std::string_view password);

// The password behind a stored value. A value that is not a protected value
// sealed with this user's key (a password written by hand, a value from
// another user, a damaged value) is taken as the password itself. Never
// makes a key.
std::string UnprotectPassword(std::string_view stored);
