// A zone's edit page from the hosting service, or whatever came instead.

#include "core/ipv4.h"
#include "core/service_pages.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Text page(reinterpret_cast<const char*>(data), size);
    const auto record = CutZoneRecord(page);
    if (record) {
        // Only a dotted quad that stands at its fixed distance from the
        // selector and three characters before the button is taken.
        FUZZ_CHECK(IsDottedQuad(*record));
        const int start = page.find("<option selected>A</option>", 0) + 276;
        FUZZ_CHECK(page.mid(start, record->length()) == *record);
        FUZZ_CHECK(page.find("<input type=submit", start) == start + record->length() + 3);
    }
    return 0;
}
