#ifndef VEXA_TESTS_VPB2_FUZZ_ONE_H
#define VEXA_TESTS_VPB2_FUZZ_ONE_H

#include <stddef.h>
#include <stdint.h>

namespace vpb2test {
// One fuzzing input for the program container's readers; shared by the
// libFuzzer target and the bounded run in the unit tests. False when a
// read broke its contract: a chunk reported outside the container, a
// status other than the documented ones, more bindings than counted.
bool fuzz_one(const uint8_t *data, size_t size);
} // namespace vpb2test

#endif
