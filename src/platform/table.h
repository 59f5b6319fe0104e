// Lookups in the constant tables the code keeps as data.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

// The first row of table that match accepts; null when none does.
template <class Row, size_t N, class Match>
const Row* findRow(const Row (&table)[N], Match match) {
    for (const Row& row : table)
        if (match(row)) return &row;
    return nullptr;
}

// The first row whose field key holds value; null when none does. A text
// key is compared by its characters (a row without one matches nothing)
// and value must then be a text, not null.
template <class Row, size_t N, class Field, class Value>
const Row* findRow(const Row (&table)[N], Field Row::*key, const Value& value) {
    return findRow(table, [&](const Row& row) {
        if constexpr (std::is_convertible<const Field&, const char*>::value)
            return row.*key && std::strcmp(row.*key, value) == 0;
        else
            return row.*key == value;
    });
}
