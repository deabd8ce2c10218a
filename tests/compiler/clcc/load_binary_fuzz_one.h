#ifndef VEXA_TEST_CLCC_LOAD_BINARY_FUZZ_ONE_H
#define VEXA_TEST_CLCC_LOAD_BINARY_FUZZ_ONE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace clcctest {

// The binary the edits start from.
const std::vector<uint8_t> &load_binary_fuzz_seed();

// Edits a program binary for a 64-bit compiler (kernels with compiled
// variants, a kernel of the program module, a library record) by the input
// as container_fuzz_one does, then loads it into a new compiler object and,
// when that succeeds, writes the program out again. True when nothing went
// wrong that the caller can see; the sanitizers see the rest.
bool load_binary_fuzz_one(const uint8_t *data, size_t size);

} // namespace clcctest

#endif
