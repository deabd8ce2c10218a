#ifndef VEXA_TESTS_LIR_TEXT_FUZZ_ONE_H
#define VEXA_TESTS_LIR_TEXT_FUZZ_ONE_H

#include <stddef.h>
#include <stdint.h>

namespace lir_text_fuzz {
// One fuzzing input for the token form's reader, shared by the libFuzzer
// target and the bounded run in the unit tests. The input is copied into a
// block of exactly its size, so that a read past it shows under the
// sanitizers. False when the reader broke its contract: an accepted stream
// that the writer cannot write, or whose written stream does not read back.
bool fuzz_one(const uint8_t *data, size_t size);
} // namespace lir_text_fuzz

#endif
