#ifndef VEXA_TESTS_VBS2_FUZZ_ONE_H
#define VEXA_TESTS_VBS2_FUZZ_ONE_H

#include <stddef.h>
#include <stdint.h>

namespace vbs2test {
// One fuzzing input for the reader; shared by the libFuzzer target and the
// bounded run in the unit tests. False when a read broke the reader's
// contract: a status other than 0, 2 or 3, success without a root or with a
// reported error, or a reported error with success.
bool fuzz_one(const uint8_t *data, size_t size);
} // namespace vbs2test

#endif
