// The white space that the importer trims and deletes: the ASCII blanks and the Unicode
// spaces U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF,
// recognised as UTF-8 sequences. One table for header names, number cells and time cells.
#pragma once

#include <cstddef>
#include <string_view>

namespace kvale {

// Length of the white-space character that starts at `p` (0 if none), reading at most
// `avail` bytes.
inline std::size_t whiteSpaceAt(const char* p, std::size_t avail) {
    const auto b0 = static_cast<unsigned char>(p[0]);
    if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) {
        return 1;
    }
    if (b0 == 0xC2) {
        return (avail >= 2 && static_cast<unsigned char>(p[1]) == 0xA0) ? 2 : 0;
    }
    if (avail < 3 || (b0 != 0xE1 && b0 != 0xE2 && b0 != 0xE3 && b0 != 0xEF)) {
        return 0;
    }
    const auto b1 = static_cast<unsigned char>(p[1]);
    const auto b2 = static_cast<unsigned char>(p[2]);
    bool hit = false;
    switch (b0) {
        case 0xE1:  // U+1680
            hit = b1 == 0x9A && b2 == 0x80;
            break;
        case 0xE2:  // U+2000–U+200A, U+2028, U+2029, U+202F, U+205F
            hit = (b1 == 0x80 &&
                   ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
                  (b1 == 0x81 && b2 == 0x9F);
            break;
        case 0xE3:  // U+3000
            hit = b1 == 0x80 && b2 == 0x80;
            break;
        default:  // U+FEFF
            hit = b1 == 0xBB && b2 == 0xBF;
            break;
    }
    return hit ? 3 : 0;
}

inline std::size_t whiteSpaceBefore(std::string_view s) {
    const std::size_t n = s.size();
    if (whiteSpaceAt(s.data() + n - 1, 1) == 1) {
        return 1;
    }
    if (n >= 2 && whiteSpaceAt(s.data() + n - 2, 2) == 2) {
        return 2;
    }
    if (n >= 3 && whiteSpaceAt(s.data() + n - 3, 3) == 3) {
        return 3;
    }
    return 0;
}

inline std::string_view trimWhiteSpace(std::string_view s) {
    if (!s.empty() && static_cast<unsigned char>(s.front()) > 0x20 &&
        static_cast<unsigned char>(s.front()) < 0x80 &&
        static_cast<unsigned char>(s.back()) > 0x20 &&
        static_cast<unsigned char>(s.back()) < 0x80) {
        return s;  // the usual cell: nothing to trim
    }
    while (!s.empty()) {
        const std::size_t len = whiteSpaceAt(s.data(), s.size());
        if (len == 0) {
            break;
        }
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        const std::size_t len = whiteSpaceBefore(s);
        if (len == 0) {
            break;
        }
        s.remove_suffix(len);
    }
    return s;
}

}  // namespace kvale
