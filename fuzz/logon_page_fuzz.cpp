// The page a logon gets back: only the logged-on marker past the page's
// very start counts as a logon.

#include "core/service_pages.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Text page(reinterpret_cast<const char*>(data), size);
    const int marker = page.find("<tr><td><a href=addzone.php ", 0);
    FUZZ_CHECK(IsLoggedOnPage(page) == (marker >= 2));
    return 0;
}
