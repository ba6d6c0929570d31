#pragma once
// What goes over the control socket. A request is one word on a line of its
// own; the answer is lines of text, ended by an empty line or by the close
// of the connection. Both are bounded, so that neither end can be made to
// keep reading.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A request line, its line end included.
inline constexpr std::size_t kControlRequestMaxBytes = 64;
// A whole answer, its line ends included.
inline constexpr std::size_t kControlAnswerMaxBytes = 16 * 1024;

// A second start asks the window to come forward; the window answers once
// it is in front. A copy without a window answers with no line.
inline constexpr std::string_view kRaiseRequest = "raise";
inline constexpr std::string_view kRaisedAnswer = "shown";
// A writer of config.ini asks the copy to read it again, as SIGHUP makes a
// headless one do; the copy answers once it has, or with why it could not.
inline constexpr std::string_view kReloadRequest = "reload";
inline constexpr std::string_view kReloadedAnswer = "reloaded";
// --status asks how things stand: the lines of the tray icon's tip.
inline constexpr std::string_view kStatusRequest = "status";

enum class ControlRead {
    Incomplete, // more may come
    Complete,
    Refused, // not a request or answer of this program, or over its bound
};

struct ControlRequest {
    ControlRead read = ControlRead::Incomplete;
    std::string word; // set once Complete
};

// bytes: what the caller has sent so far. A word is 1 to 32 lower-case
// letters or '-', followed by '\n'; anything after the line is not read.
ControlRequest ReadControlRequest(std::string_view bytes);

struct ControlAnswer {
    ControlRead read = ControlRead::Incomplete;
    std::vector<std::string> lines; // set once Complete, without their line ends
};

// bytes: what the copy has answered so far; closed: it closed the
// connection after them. A line cut off by the close is no answer.
ControlAnswer ReadControlAnswer(std::string_view bytes, bool closed);

// The bytes of an answer: each line and its '\n', then the empty line. A
// line is cut at a line end it holds, and an empty line ends the answer
// there: what the caller reads is never more than the lines given.
std::string ControlAnswerText(const std::vector<std::string>& lines);

// A line as a terminal may be given it: each control character (C0, DEL and
// C1, the last both as UTF-8 has them and as a byte 0x80 to 0x9F outside a
// UTF-8 character) and each control of bidirectional text becomes '?', so
// that neither a copy nor a file can send the caller's terminal commands or
// show a value in another order than it is stored. Other bytes are kept.
std::string PrintableLine(std::string_view line);
