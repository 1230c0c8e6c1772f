#include "core/data/text_decoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace kvale {
namespace {

using Byte = unsigned char;

constexpr char32_t replacement = 0xFFFD;

std::size_t utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

char* putUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Length of the well-formed UTF-8 sequence at `p`, or 0 when it is malformed. When
// malformed, `subpart` receives the length of its maximal subpart (at least 1): the
// bytes that one U+FFFD replaces before decoding resumes.
std::size_t sequenceAt(const Byte* p, const Byte* end, std::size_t& subpart) {
    const Byte lead = *p;
    std::size_t need;
    Byte lo = 0x80;
    Byte hi = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) {
            lo = 0xA0;  // overlong below
        } else if (lead == 0xED) {
            hi = 0x9F;  // surrogates above
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) {
            lo = 0x90;
        } else if (lead == 0xF4) {
            hi = 0x8F;  // nothing past U+10FFFF
        }
    } else {
        subpart = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (p + i == end || p[i] < lo || p[i] > hi) {
            subpart = i;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

bool isAscii16(const Byte* p) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & 0x8080808080808080ULL) == 0;
}

// Offset of the first malformed sequence, or the size when there is none.
std::size_t validUtf8Prefix(std::string_view s) {
    const Byte* const begin = reinterpret_cast<const Byte*>(s.data());
    const Byte* const end = begin + s.size();
    const Byte* p = begin;
    while (p != end) {
        if (end - p >= 16 && isAscii16(p)) {
            p += 16;
        } else if (*p < 0x80) {
            ++p;
        } else {
            std::size_t subpart = 0;
            const std::size_t n = sequenceAt(p, end, subpart);
            if (n == 0) {
                return static_cast<std::size_t>(p - begin);
            }
            p += n;
        }
    }
    return s.size();
}

// Decodes UTF-8 with replacements, first measuring the output and then writing it, so
// the result is allocated once at its exact size.
std::string repairUtf8(std::string_view s, std::size_t validPrefix) {
    const Byte* const begin = reinterpret_cast<const Byte*>(s.data());
    const Byte* const end = begin + s.size();
    auto walk = [&](auto&& emitBytes, auto&& emitReplacement) {
        const Byte* p = begin + validPrefix;
        while (p != end) {
            const Byte* run = p;
            std::size_t subpart = 0;
            std::size_t n = 0;
            while (p != end && (n = sequenceAt(p, end, subpart)) != 0) {
                p += n;
            }
            emitBytes(run, p);
            if (p != end) {
                emitReplacement();
                p += subpart;
            }
        }
    };
    std::size_t size = validPrefix;
    walk([&](const Byte* a, const Byte* b) { size += static_cast<std::size_t>(b - a); },
         [&] { size += 3; });
    std::string out(size, '\0');
    std::memcpy(out.data(), s.data(), validPrefix);
    char* o = out.data() + validPrefix;
    walk(
        [&](const Byte* a, const Byte* b) {
            std::memcpy(o, a, static_cast<std::size_t>(b - a));
            o += b - a;
        },
        [&] { o = putUtf8(o, replacement); });
    return out;
}

// UTF-16 after its byte-order mark: pairs of surrogates combine, a lone surrogate and
// an odd trailing byte become U+FFFD.
std::string decodeUtf16(std::string_view s, bool bigEndian) {
    const Byte* const b = reinterpret_cast<const Byte*>(s.data());
    const std::size_t units = s.size() / 2;
    auto unitAt = [&](std::size_t i) -> char32_t {
        const Byte x = b[2 * i];
        const Byte y = b[2 * i + 1];
        return bigEndian ? (char32_t{x} << 8 | y) : (char32_t{y} << 8 | x);
    };
    auto walk = [&](auto&& emit) {
        for (std::size_t i = 0; i < units; ++i) {
            const char32_t u = unitAt(i);
            if (u < 0xD800 || u > 0xDFFF) {
                emit(u);
            } else if (u <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 &&
                       unitAt(i + 1) <= 0xDFFF) {
                emit(0x10000 + ((u - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
                ++i;
            } else {
                emit(replacement);
            }
        }
        if (s.size() % 2 != 0) {
            emit(replacement);
        }
    };
    std::size_t size = 0;
    walk([&](char32_t c) { size += utf8Length(c); });
    std::string out(size, '\0');
    char* o = out.data();
    walk([&](char32_t c) { o = putUtf8(o, c); });
    return out;
}

bool startsWith(const std::string& s, std::string_view prefix) {
    return std::string_view(s).substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string decodeText(std::string bytes) {
    return decodeText(std::move(bytes), std::stop_token());
}

std::string decodeText(std::string bytes, const std::stop_token& stop) {
    if (startsWith(bytes, "\xFF\xFE")) {
        return decodeUtf16(std::string_view(bytes).substr(2), false);
    }
    if (startsWith(bytes, "\xFE\xFF")) {
        return decodeUtf16(std::string_view(bytes).substr(2), true);
    }
    const std::size_t bom = startsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0;
    const std::string_view body = std::string_view(bytes).substr(bom);
    // Checked in pieces, so that a stop asked meanwhile is heard within milliseconds.
    // Each piece starts where a sequence starts: one cut short at a piece's end (the
    // last three bytes at most) is checked again at the start of the next.
    constexpr std::size_t piece = std::size_t{16} << 20;
    std::size_t valid = 0;
    while (valid < body.size()) {
        if (stop.stop_requested()) {
            return {};
        }
        const std::size_t length = std::min(piece, body.size() - valid);
        const std::size_t good = validUtf8Prefix(body.substr(valid, length));
        valid += good;
        const bool cutShort = valid < body.size() && length == piece && length - good < 4;
        if (good != length && !cutShort) {
            break;  // a malformed sequence
        }
    }
    if (valid != body.size()) {
        return repairUtf8(body, valid);
    }
    bytes.erase(0, bom);
    return bytes;
}

}  // namespace kvale
