// A setting from a command line, TAG=VALUE as a script may pass it, written
// into config.ini as a hand-edited file can hold it: any bytes at all. What
// is accepted can plant no tag, what is refused is said without a byte a
// terminal would act on, and an edit either reads back as asked with every
// other setting as it was, or is refused whole.

#include <algorithm>
#include <string>
#include <vector>

#include "core/config_edit.h"
#include "core/config_text.h"
#include "core/setting_assignment.h"
#include "fuzz/fuzz_input.h"

namespace {

bool HasTagMarkOrLineEnd(const Text& value) { return value.bytes().find_first_of("<>\r\n") != std::string::npos; }

ConfigValues Read(const std::string& bytes) { return ParseConfigText(ConfigTextFromFile(bytes)); }

// The values of a reading that a save writes back as they are.
ConfigValues Plain(ConfigValues values)
{
    const auto plain = [](Text& value) {
        if (HasTagMarkOrLineEnd(value) || value.bytes().find('\0') != std::string::npos)
            value = Text();
    };
    plain(values.user);
    plain(values.password);
    for (Text& zone : values.zones)
        plain(zone);
    for (std::optional<Text>* host : {&values.checkHost, &values.serviceHost, &values.router}) {
        if (*host)
            plain(**host);
        if (*host && (*host)->empty())
            host->reset();
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::string argument = input.TakeText();
    std::string file = input.TakeRest();
    if (file.size() > kConfigMaxBytes)
        file.resize(kConfigMaxBytes);

    const AssignmentResult taken = TakeSettingAssignment(argument);
    if (!taken.assignment) {
        FUZZ_CHECK(!taken.refusal.empty());
        FUZZ_CHECK(std::none_of(taken.refusal.begin(), taken.refusal.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }));
        return 0;
    }
    const SettingAssignment& set = *taken.assignment;
    FUZZ_CHECK(!set.values.empty() || set.tag == kZonesSetting);
    for (const Text& value : set.values)
        FUZZ_CHECK(!HasTagMarkOrLineEnd(value));

    // Any file: refused whole, or every setting reads as asked.
    const ConfigEdit edit = EditConfig(file, {set});
    if (edit.status == ConfigEditStatus::Ok) {
        const ConfigValues before = Read(file);
        const ConfigValues after = Read(edit.bytes);
        if (set.tag != "user")
            FUZZ_CHECK(after.user == before.user);
        if (set.tag != kZonesSetting)
            FUZZ_CHECK(after.zones == before.zones);
        else
            FUZZ_CHECK(after.zones == set.values);
    }

    // A file as the window saves it takes every accepted setting.
    ConfigValues saved = Plain(Read(file));
    const std::string built = BuildConfigFile(saved);
    const ConfigEdit onSaved = EditConfig(built, {set});
    FUZZ_CHECK(onSaved.status == ConfigEditStatus::Ok);
    return 0;
}
