#ifndef VEXA_TESTS_LIR_TEXT_CORPUS_H
#define VEXA_TESTS_LIR_TEXT_CORPUS_H

// Compiles built by hand for the token form's tests and the fuzzer's seeds:
// each case builds one module into a fresh context, and its stream is what
// the writer makes of it. Every case carries a structured-buffer
// description and only values the form keeps, so that a stream read back
// and written again is the same up to renumbered ids and labels.

#include <stdint.h>

#include <string>
#include <vector>

#include "compiler/lir/vexa_lir.h"

namespace lir_text_corpus {

void *heap_alloc(uint32_t size);
void heap_free(void *block);

// A context made as the compiler interface makes one, on heap_alloc, with
// a module holding an empty structured-buffer description.
lir_context *new_context();

struct entry {
    const char *name;
    void (*build)(lir_context *context);
};
const std::vector<entry> &cases();

// The writer's stream of the context; empty when it fails.
std::vector<uint8_t> write(lir_context *context);
// A case's stream.
std::vector<uint8_t> stream_of(const entry &c);

} // namespace lir_text_corpus

#endif
