// What a caller of the control socket sends a copy, and what a copy answers
// a caller: either end may be another program, or one that went wrong. And
// what a lock file says of where the copy listens, which its folder's owner
// may have written.

#include <optional>
#include <string>
#include <string_view>

#include "core/control_address.h"
#include "core/control_lines.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const bool closed = in.TakeByte() % 2 == 1;
    const std::string bytes = in.TakeRest();

    const ControlRequest request = ReadControlRequest(bytes);
    if (request.read == ControlRead::Complete) {
        FUZZ_CHECK(!request.word.empty() && request.word.size() <= 32);
        FUZZ_CHECK(request.word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos);
        FUZZ_CHECK(bytes.compare(0, request.word.size() + 1, request.word + "\n") == 0);
    } else {
        FUZZ_CHECK(request.word.empty());
    }
    // More bytes never turn a refusal into a request.
    if (request.read == ControlRead::Refused)
        FUZZ_CHECK(ReadControlRequest(bytes + "a\n").read == ControlRead::Refused);

    // A record is taken only as this program writes one.
    if (const std::optional<ControlAddress> recorded
        = ReadControlAddressRecord(bytes, "/var/lib/private/corvinet", 61234)) {
        FUZZ_CHECK(ControlAddressRecord(*recorded) == bytes);
        FUZZ_CHECK(recorded->abstract || recorded->name.front() == '/');
        // A socket by the service's fixed name is reached only as the folder owner's.
        FUZZ_CHECK(recorded->abstract || recorded->name.ends_with(".sock") || recorded->fileOwner == 61234u);
        FUZZ_CHECK(recorded->name.find_first_of(std::string("\n\0", 2)) == std::string::npos);
    }
    // What a terminal gets of a line holds no control character, neither as
    // UTF-8 nor as a lone C1 byte, and no control of bidirectional text.
    const std::string printable = PrintableLine(bytes);
    FUZZ_CHECK(printable.size() <= bytes.size());
    const auto at = [&printable](std::size_t i) { return static_cast<unsigned char>(printable[i]); };
    for (std::size_t i = 0; i < printable.size(); ++i) {
        const unsigned char byte = at(i);
        FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
        FUZZ_CHECK(!(byte == 0xC2 && i + 1 < printable.size() && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F));
        // A byte 0x80 to 0x9F only inside a character: after a lead or another continuation byte.
        if (byte >= 0x80 && byte <= 0x9F)
            FUZZ_CHECK(i > 0 && at(i - 1) >= 0x80);
        if (byte == 0xE2 && i + 2 < printable.size()) {
            FUZZ_CHECK(!(at(i + 1) == 0x80 && at(i + 2) >= 0xAA && at(i + 2) <= 0xAE));
            FUZZ_CHECK(!(at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9));
        }
    }
    // What is printable once stays as it is.
    FUZZ_CHECK(PrintableLine(printable) == printable);

    const ControlAnswer answer = ReadControlAnswer(bytes, closed);
    if (answer.read != ControlRead::Complete) {
        FUZZ_CHECK(answer.lines.empty());
        return 0;
    }
    std::size_t total = 0;
    for (const std::string& line : answer.lines) {
        FUZZ_CHECK(!line.empty() && line.find('\n') == std::string::npos);
        total += line.size() + 1;
    }
    FUZZ_CHECK(total < kControlAnswerMaxBytes);
    FUZZ_CHECK(std::string_view(bytes).substr(0, total)
               == std::string_view(ControlAnswerText(answer.lines)).substr(0, total));
    // Written again, the answer reads as the same lines.
    const ControlAnswer again = ReadControlAnswer(ControlAnswerText(answer.lines), false);
    FUZZ_CHECK(again.read == ControlRead::Complete && again.lines == answer.lines);
    return 0;
}
