#ifndef VEXA_TEST_CLCC_IL_FUZZ_ONE_H
#define VEXA_TEST_CLCC_IL_FUZZ_ONE_H

#include <stddef.h>
#include <stdint.h>

namespace clcctest {

// Edits a SPIR-V module with two kernels by the input (each three bytes: a
// word index in two bytes, a byte to xor into that word's low byte; an odd
// byte first cuts the module to a length), then checks it as a program's
// intermediate language would be at creation, and the input's own bytes
// too. True when every answer was one the runtime expects (0 with a
// module, 18 without); the sanitizers see the rest.
bool il_fuzz_one(const uint8_t *data, size_t size);

} // namespace clcctest

#endif
