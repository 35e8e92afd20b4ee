// The preview's own random numbers: a linear congruential generator whose
// sequence is fixed, so the sprite comes out the same on every platform and
// with every C library.
#pragma once

#include <cstdint>

class PreviewRandom {
public:
    // The largest value Next returns.
    static constexpr int kMax = 32767;

    // state = state × 214013 + 2531011 (mod 2^32); the value is bits 16-30 of
    // the new state. From the starting state 1 the first values are 41,
    // 18467, 6334 and 26500.
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return int((m_state >> 16) & 0x7FFF);
    }

private:
    std::uint32_t m_state = 1;
};
