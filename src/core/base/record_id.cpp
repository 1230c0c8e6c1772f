/*
 * Builds record identities from a prefix, eight base-36 characters taken from a random word, and a
 * millisecond time in base 36. The random word comes from a per-thread generator that is seeded
 * once from the system's entropy source, so threads share no generator state.
 */
#include "core/base/record_id.h"

#include <chrono>
#include <random>

namespace kvale {

namespace {

constexpr std::string_view base36 = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int randomChars = 8;

std::uint64_t randomWord() {
    // The generator is seeded on first use in each thread. If random_device throws, only the clock
    // seeds it.
    static thread_local std::mt19937_64 engine = [] {
        std::uint64_t entropy[4] = {};
        try {
            std::random_device device;
            for (auto& word : entropy) {
                word = (std::uint64_t{device()} << 32) ^ device();
            }
        } catch (...) {
            // Without an entropy source the clock still keeps two runs apart.
            entropy[0] = static_cast<std::uint64_t>(
                std::chrono::high_resolution_clock::now().time_since_epoch().count());
        }
        std::seed_seq seed{entropy[0] >> 32, entropy[0], entropy[1] >> 32, entropy[1],
                           entropy[2] >> 32, entropy[2], entropy[3] >> 32, entropy[3]};
        return std::mt19937_64(seed);
    }();
    return engine();
}

std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string makeId(std::string_view prefix, std::uint64_t random, std::int64_t millis) {
    std::string id(prefix);
    // The characters use the word's base-36 digits, lowest first. Since 36^8 is far below 2^64,
    // only the word modulo 36^8 matters.
    for (int i = 0; i < randomChars; ++i) {
        id += base36[random % 36];
        random /= 36;
    }
    // Unsigned magnitude so that the most negative value has one too.
    std::uint64_t magnitude = static_cast<std::uint64_t>(millis);
    if (millis < 0) {
        id += '-';
        // Unsigned negation: -5 becomes 5, and the most negative int64 becomes 2^63.
        magnitude = 0 - magnitude;
    }
    // At most 13 base-36 digits fit a 64-bit value. They are gathered lowest first and then
    // appended in reverse. For example, 100 = 2 × 36 + 28 gives "2s".
    char digits[16];
    int count = 0;
    do {
        digits[count++] = base36[magnitude % 36];
        magnitude /= 36;
    } while (magnitude != 0);
    while (count > 0) {
        id += digits[--count];
    }
    return id;
}

std::string newRecordId(std::string_view prefix) {
    return makeId(prefix, randomWord(), nowMillis());
}

}  // namespace kvale
