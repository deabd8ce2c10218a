#ifndef VEXA_TEST_CLCC_CONTAINER_FUZZ_ONE_H
#define VEXA_TEST_CLCC_CONTAINER_FUZZ_ONE_H

#include <stddef.h>
#include <stdint.h>

#include <utility>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"

namespace clcctest {

// Two compiled variants of one kernel for a seed: the default one and one
// of factor 2 in x, each with its own code.
std::vector<clcc::binary_target_view::variant_binary> fuzz_seed_variants();

// The bounded runs' inputs, the same for every run of `seed`: mostly
// single-bit edits (three bytes each), every fifth input with a cut.
std::vector<std::vector<uint8_t>> fuzz_edit_inputs(int count, uint64_t seed);

// The byte ranges of the bitcode inside a container's "LLVM" chunks.
std::vector<std::pair<size_t, size_t>> bitcode_ranges(const std::vector<uint8_t> &bytes);

// `seed` edited by the input as container_fuzz_one describes, the bytes in
// `bitcode` left alone.
std::vector<uint8_t> container_fuzz_edit(const std::vector<uint8_t> &seed,
                                         const std::vector<std::pair<size_t, size_t>> &bitcode, const uint8_t *data,
                                         size_t size);

// Edits a container with modules, binaries and a library record by the
// input (each three bytes: a position in two bytes, a byte to xor there,
// positions inside the bitcode itself skipped; an odd byte first cuts the
// container to a length), then opens it and runs every lookup and module
// parse over it. True when nothing went wrong that
// the caller can see; the sanitizers see the rest.
bool container_fuzz_one(const uint8_t *data, size_t size);

} // namespace clcctest

#endif
