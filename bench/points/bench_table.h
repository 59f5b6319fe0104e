// The point table the point benchmarks share: 600 analog values in one
// virtual unit, built once per program.
#pragma once

namespace benchpoints {

constexpr int kPoints = 600;

// Builds the table, its objects and the retained cells on the first call.
void setUp();

}  // namespace benchpoints
