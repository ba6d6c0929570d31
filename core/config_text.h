#pragma once
// config.ini as text: reading the tagged values out of it and building the
// bytes that a save writes. No widgets here.

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

// The text between the first opening tag <name> and the first closing tag
// </name>, both searched from the start of text.
Text GetTagValue(const Text& text, const Text& name);

// The C library's atoi: leading white space, an optional sign, digits up to
// the first other character; no digits give 0. Numbers beyond the 32-bit
// bounds stop at the nearer bound.
int ReadInteger(const Text& value);

struct ConfigValues {
    Text user;
    Text password; // as stored: protected or plain
    int checkMinutes = 0;
    int notifySeconds = 0;
    int hide = 0;
    int logSizeKb = 0;
    std::vector<Text> zones;         // at most 20 when read
    std::optional<Text> checkHost;   // present only when set to something
    std::optional<Text> serviceHost; // present only when set to something
    std::optional<int> watch;        // present only when the element is there
    std::optional<Text> router;      // present only when set to something
};

inline constexpr int kConfigMaxZones = 20;
// The name that stands for the whole zone list (zone0, zone1 ... in the file).
inline constexpr const char* kZonesSetting = "zones";

// The file's lines, each without its line end (LF or CR LF), each followed
// by "\n": the text the values are read from.
Text ConfigTextFromFile(const std::string& bytes);

// Every value of the text. The zones run from zone0 up to the first number
// whose element is missing, and stop after zone19.
ConfigValues ParseConfigText(const Text& text);

// The tag of the first value two readings of config.ini do not agree on,
// in the file's order ("zones" for the zone list); nothing when they agree.
// A writer compares what it asked for with what its bytes read back as.
std::optional<std::string> FirstDifferingTag(const ConfigValues& a, const ConfigValues& b);

// The bytes a save writes: the six value lines, one line per zone numbered
// from 0, then the host, watch and router lines that are present; lines end
// in CR LF and the last has no line end.
std::string BuildConfigFile(const ConfigValues& values);

enum class ConfigReadStatus {
    Ok,
    Missing,    // nothing at the path
    Folder,     // a folder in the file's place
    CannotOpen, // the open was refused (no permission, a broken path): error says why
    NotRegular, // a pipe, a socket or a device in the file's place
    TooLarge,   // more than kConfigMaxBytes
    ReadFailed, // a read failed part way: error says why
};

struct ConfigRead {
    ConfigReadStatus status = ConfigReadStatus::Ok;
    int error = 0; // the errno of CannotOpen and ReadFailed
};

// A settings file is a few hundred bytes; anything far larger is no settings
// file, and reading it would overrun the text's offsets.
constexpr std::size_t kConfigMaxBytes = 1024 * 1024;

// Reads the whole file at path, a regular file of at most kConfigMaxBytes.
ConfigRead ReadConfigFile(const std::string& path, std::string& bytes);

// The same for the file name in the folder open at folderFd, never through
// a link in name's place (core/locked_file_write.h reaches both).
ConfigRead ReadConfigFileIn(int folderFd, const std::string& name, std::string& bytes);
