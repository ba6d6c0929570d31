#pragma once
// Splits one fuzzer input into the several values a target needs: numbers
// from fixed-size chunks, texts with a two-byte length before them, and the
// rest. Inputs that run out give zeros and empty texts, never a failure.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::int32_t TakeInt32()
    {
        std::uint32_t value = 0;
        const std::size_t n = m_size - m_at < 4 ? m_size - m_at : 4;
        for (std::size_t i = 0; i < n; ++i)
            value |= static_cast<std::uint32_t>(m_data[m_at + i]) << (8 * i);
        m_at += n;
        return static_cast<std::int32_t>(value);
    }

    std::uint8_t TakeByte() { return m_at < m_size ? m_data[m_at++] : 0; }

    // Every byte has been taken.
    bool Done() const { return m_at >= m_size; }

    // A text of at most 65535 bytes: a little-endian length, then the bytes.
    std::string TakeText()
    {
        std::size_t length = TakeByte();
        length |= static_cast<std::size_t>(TakeByte()) << 8;
        if (length > m_size - m_at)
            length = m_size - m_at;
        std::string text(reinterpret_cast<const char*>(m_data + m_at), length);
        m_at += length;
        return text;
    }

    std::string TakeRest()
    {
        std::string text(reinterpret_cast<const char*>(m_data + m_at), m_size - m_at);
        m_at = m_size;
        return text;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Stops the run with a message the fuzzer shows beside the input that broke
// the rule; unlike assert it stays on in release builds.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);                               \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
