/*
 * Runs one input through read, write and read again, and destroys each context as soon as it has
 * served.
 */
#include "tests/compiler/lir/lir_text_fuzz_one.h"

#include <stdlib.h>
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "tests/compiler/lir/lir_text_corpus.h"

namespace lir_text_fuzz {

bool fuzz_one(const uint8_t *data, size_t size)
{
    // One byte is requested for empty input, so that null means the memory ran out.
    void *copy = malloc(size > 0 ? size : 1);
    if (copy == nullptr)
        return false;
    if (size > 0)
        memcpy(copy, data, size);
    lir_context *context =
        lir_context_read_text(copy, size, lir_text_corpus::heap_alloc, lir_text_corpus::heap_free, nullptr);
    // The copy goes before the context is used, so the context has to stand without it.
    free(copy);
    // A rejected input counts as a pass.
    if (context == nullptr)
        return true;
    const std::vector<uint8_t> written = lir_text_corpus::write(context);
    lir_context_destroy(context);
    if (written.empty())
        return false;
    lir_context *again = lir_context_read_text(written.data(), written.size(), lir_text_corpus::heap_alloc,
                                               lir_text_corpus::heap_free, nullptr);
    if (again == nullptr)
        return false;
    lir_context_destroy(again);
    return true;
}

} // namespace lir_text_fuzz
