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

/// True when row i of `table` holds the enumerated value i in `field`: the guard of a
/// table read by value, to be checked in a static_assert beside the table.
template <typename Row, std::size_t N, typename Enum>
constexpr bool rowsInEnumOrder(const std::array<Row, N>& table, Enum Row::*field) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].*field != static_cast<Enum>(i)) {
            return false;
        }
    }
    return true;
}

/// True when value i of `values` is the enumerated value i.
template <typename Enum, std::size_t N>
constexpr bool valuesInEnumOrder(const std::array<Enum, N>& values) {
    for (std::size_t i = 0; i < N; ++i) {
        if (values[i] != static_cast<Enum>(i)) {
            return false;
        }
    }
    return true;
}

}  // namespace kvale
