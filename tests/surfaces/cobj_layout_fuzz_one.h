#ifndef VEXA_TESTS_COBJ_LAYOUT_FUZZ_ONE_H
#define VEXA_TESTS_COBJ_LAYOUT_FUZZ_ONE_H

#include <stddef.h>
#include <stdint.h>

namespace cobj_fuzz {
// One fuzzing input for the plane layout of a valid format word; shared by
// the libFuzzer target and the bounded run in the unit tests. False when the
// result broke the layout's contract: a refusal that stored something, or a
// stored layout whose strides lost their sign, shrank, fall outside 32 bits
// or are not aligned, or whose size and offset cannot hold the plane.
bool layout_one(const uint8_t *data, size_t size);
} // namespace cobj_fuzz

#endif
