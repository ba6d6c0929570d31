#include "core/ipv4.h"

bool IsDottedQuad(const Text& text)
{
    const std::string& s = text.bytes();
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        int value = 0;
        int digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            value = value * 10 + (s[i] - '0');
            if (++digits > 3)
                return false;
            ++i;
        }
        if (digits == 0 || value > 255)
            return false;
        if (++parts == 4)
            return i == s.size();
        if (i >= s.size() || s[i] != '.')
            return false;
        ++i;
    }
}
