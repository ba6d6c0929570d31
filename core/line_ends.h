#pragma once
// The engine's texts end their lines in CR LF; widgets and terminals use LF.

#include <string>
#include <string_view>

// Every CR LF becomes LF; a CR on its own stays.
std::string CrLfToLf(std::string_view text);

// Every LF becomes CR LF, as a file written in text mode gets them.
std::string LfToCrLf(std::string_view text);
