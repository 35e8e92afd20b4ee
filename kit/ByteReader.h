// A bounded cursor over a picture's bytes: every read is checked against the
// end, so a short file becomes an error and never an over-read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kit {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t position() const { return m_position; }
    std::size_t size() const { return m_bytes.size(); }
    std::size_t remaining() const { return m_bytes.size() - m_position; }
    bool has(std::size_t count) const { return count <= remaining(); }

    // Moves to an absolute offset; false (and no move) when it lies past the end.
    bool seek(std::size_t offset)
    {
        if (offset > m_bytes.size())
            return false;
        m_position = offset;
        return true;
    }
    bool skip(std::size_t count)
    {
        if (!has(count))
            return false;
        m_position += count;
        return true;
    }

    // Each reader returns false, and leaves the position alone, when the bytes are not there.
    bool u8(std::uint8_t& value)
    {
        if (!has(1))
            return false;
        value = m_bytes[m_position++];
        return true;
    }
    bool u16le(std::uint16_t& value) { return readLittle(value); }
    bool u32le(std::uint32_t& value) { return readLittle(value); }
    bool u16be(std::uint16_t& value) { return readBig(value); }
    bool u32be(std::uint32_t& value) { return readBig(value); }
    bool s16le(std::int16_t& value)
    {
        std::uint16_t raw;
        if (!u16le(raw))
            return false;
        value = static_cast<std::int16_t>(raw);
        return true;
    }
    bool s32le(std::int32_t& value)
    {
        std::uint32_t raw;
        if (!u32le(raw))
            return false;
        value = static_cast<std::int32_t>(raw);
        return true;
    }

    // A view of the next count bytes, consumed; empty and unconsumed when they are not there.
    bool bytes(std::size_t count, std::span<const std::uint8_t>& out)
    {
        if (!has(count))
            return false;
        out = m_bytes.subspan(m_position, count);
        m_position += count;
        return true;
    }

    std::span<const std::uint8_t> rest() const { return m_bytes.subspan(m_position); }

private:
    template<typename T> bool readLittle(T& value)
    {
        if (!has(sizeof(T)))
            return false;
        T result = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            result |= T(m_bytes[m_position + i]) << (8 * i);
        m_position += sizeof(T);
        value = result;
        return true;
    }
    template<typename T> bool readBig(T& value)
    {
        if (!has(sizeof(T)))
            return false;
        T result = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            result = T(result << 8) | m_bytes[m_position + i];
        m_position += sizeof(T);
        value = result;
        return true;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

// Little- and big-endian loads from a span the caller has already bounds-checked.
inline std::uint16_t loadU16le(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t loadU32le(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint16_t loadU16be(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t loadU32be(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

} // namespace kit
