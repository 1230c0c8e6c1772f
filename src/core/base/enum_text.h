// Enumerations kept as their stored texts: each has one table of rows, and this one
// lookup finds a row by any of its fields, so a value and its text never drift apart.
#pragma once

#include <array>
#include <cstddef>

namespace kvale {

/// The first row of `table` whose `field` equals `key`, or null.
template <typename Row, std::size_t N, typename Field, typename Key>
constexpr const Row* findRow(const std::array<Row, N>& table, Field Row::*field, const Key& key) {
    for (const Row& row : table) {
        if (row.*field == key) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace kvale
