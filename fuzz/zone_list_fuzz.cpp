// The zone list page: the names end up in the zone list and, after a save,
// in config.ini and in every zone request.

#include "core/service_pages.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const int maxNames = in.TakeByte() % 32;
    const Text page(in.TakeRest());
    const auto names = CutZoneList(page, maxNames);
    if (!names) {
        FUZZ_CHECK(page.empty() || page.find("<form method=\"post\" action=\"logon.php\">", 0) >= 0
                   || page.find("<tr><td><a href=edit.php?zone=", 0) < 0);
        return 0;
    }
    FUZZ_CHECK(page.find("<form method=\"post\" action=\"logon.php\">", 0) < 0);
    FUZZ_CHECK(static_cast<int>(names->size()) <= maxNames);
    // Each name is the text between a row marker and the next ">", in page order.
    int from = 0;
    for (const Text& name : *names) {
        FUZZ_CHECK(!name.empty());
        FUZZ_CHECK(name.find(">", 0) < 0);
        FUZZ_CHECK(name.find("<", 0) < 0);
        const Text row = Text("<tr><td><a href=edit.php?zone=") + name + ">";
        const int at = page.find(row, from);
        FUZZ_CHECK(at >= from);
        from = at + row.length() - 1;
    }
    return 0;
}
