// The address-check page: whatever a portal, a proxy or a changed site sends.

#include "core/check_page.h"
#include "core/ipv4.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Text page(reinterpret_cast<const char*>(data), size);
    const auto address = CutCheckPageAddress(page);
    if (address) {
        // Only a dotted quad of 6 to 19 characters standing right after the
        // tag and its label, and right before the closing tag, is taken.
        FUZZ_CHECK(address->length() >= 6 && address->length() <= 19);
        FUZZ_CHECK(IsDottedQuad(*address));
        const int start = page.find("<body>", 0) + 26;
        FUZZ_CHECK(page.mid(start, address->length()) == *address);
        FUZZ_CHECK(page.find("</body>", 0) == start + address->length());
    }
    return 0;
}
