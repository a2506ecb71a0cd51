#pragma once
// Big-endian (network order) integers read from a byte buffer. The caller has checked that
// the bytes are there.

#include <cstdint>

namespace hop {

inline std::uint16_t read_be16(const unsigned char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(p[0]) << 8 | p[1]);
}

inline std::uint32_t read_be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// The same four bytes as a two's-complement signed value.
inline std::int32_t read_be32_signed(const unsigned char* p) { return static_cast<std::int32_t>(read_be32(p)); }

} // namespace hop
