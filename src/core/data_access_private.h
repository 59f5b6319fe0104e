// Helpers shared by the sources of the data access layer, and by nothing
// else.
#pragma once

#include <cstdint>

#include "core/data_access.h"
#include "core/point_table.h"

namespace dal {

// What a function gives back for a bad index or argument: it changed
// nothing.
constexpr int32_t kRefused = -1;

// The record of a valid object index, else null.
inline obj_data_t* point(int32_t i) { return getObjPtr(i); }

// The chn_cfg element of a valid index; null otherwise. Call it with
// cfg's tree lock held and use what it gives only while holding it.
Element* channel(int32_t i);

inline value_kind_t kindOf(const obj_data_t* p) { return objectValueType(static_cast<uint32_t>(p->bac_type.load())); }

// The kinds whose present value the Sedona side sees as an unsigned
// integer converted to float.
inline bool integerKind(value_kind_t kind) { return kind == VALUE_BINARY || kind == VALUE_UNSIGNED; }

// Copies text into buf of len characters, cutting it to len - 1; the
// length copied. Nothing is written when len is below 1.
int32_t copyOut(char* buf, int32_t len, const char* text);

}  // namespace dal
