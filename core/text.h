#pragma once
// The program's text: a byte string in Windows-1251, the fixed code page of
// everything the engine reads, writes and compares. Lengths and offsets count
// bytes, which in this code page are characters.

#include <string>
#include <string_view>

class Text {
public:
    Text() = default;
    Text(const char* bytes) : m_bytes(bytes ? bytes : "") {}
    Text(std::string bytes) : m_bytes(std::move(bytes)) {}
    Text(std::string_view bytes) : m_bytes(bytes) {}
    Text(const char* bytes, std::size_t length) : m_bytes(bytes, length) {}

    int length() const { return static_cast<int>(m_bytes.size()); }
    bool empty() const { return m_bytes.empty(); }
    const std::string& bytes() const { return m_bytes; }
    const char* c_str() const { return m_bytes.c_str(); }

    // Index of the first occurrence of pattern at or after from; -1 when there
    // is none or from lies beyond the end. A negative from counts as 0.
    int find(const Text& pattern, int from = 0) const;

    // The part starting at first, count bytes long. Negative first or count
    // count as 0; a first beyond the end gives an empty text; a part running
    // past the end is cut at the end.
    Text mid(int first, int count) const;

    // printf-style building, as the program's formats ("%s", "%i") expect.
    // A Text passes to "%s" through c_str(); embedded zero bytes end it there.
    static Text format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    Text& operator+=(const Text& other)
    {
        m_bytes += other.m_bytes;
        return *this;
    }
    friend Text operator+(Text a, const Text& b)
    {
        a += b;
        return a;
    }
    friend bool operator==(const Text& a, const Text& b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const Text& a, const Text& b) { return !(a == b); }
    friend bool operator<(const Text& a, const Text& b) { return a.m_bytes < b.m_bytes; }

private:
    std::string m_bytes;
};

// A Text from a UTF-8 literal of the source code, for the program's own
// Russian texts ("Ваш IP:"). Characters missing from Windows-1251 become "?".
Text Ansi(std::string_view utf8);
