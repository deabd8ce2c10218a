// The fragment generator's entry: one compiler pool on the caller's
// callbacks holds the builder, its type trees and the output words; the
// built shader goes through the compiler's whole pipeline, and only the
// binary's copy outlives the call.

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp.h"
#include "gfx/blit/gles1/vexa_gles1_fs.h"

namespace {

// The binary's words copied into a block of alloc; NULL for a failed run,
// a run that wrote nothing or a binary too long for a 32-bit length. A
// short binary (the buffer's allocator ran out) is no success either.
void *gles1p_hand_over(const lir_compile_result *result, const cmpbep_word_buffer *words, uint32_t *length,
                       gles1_fs_alloc_fn alloc)
{
    if (result == nullptr || result->status != 0 || !cmpbep_word_buffer_is_whole(words))
        return nullptr;
    const uint64_t count = cmpbep_word_buffer_word_count(words);
    if (count == 0 || count > UINT32_MAX / 4)
        return nullptr;
    const uint32_t bytes = uint32_t(count * 4);
    *length = bytes;
    void *out = alloc(bytes);
    if (out != nullptr)
        memcpy(out, cmpbep_word_buffer_words(words), bytes);
    return out;
}

} // namespace

void *gles1_generate_fragment_shader(const uint32_t *key, uint32_t *length, uint32_t gpu_id, const char *overrides,
                                     gles1_fs_alloc_fn alloc, gles1_fs_free_fn free)
{
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, alloc, free);
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, 0, &allocator))
        return nullptr;
    gles1_fragment_key fragment_key;
    memcpy(fragment_key.words, key, sizeof fragment_key.words);

    void *out = nullptr;
    lir_compile_result *result = nullptr;
    gles1_fs_builder *builder = gles1_fs_builder_create(&pool, &fragment_key, gpu_id, overrides);
    auto *words = static_cast<cmpbep_word_buffer *>(cmpbep_pool_alloc(&pool, sizeof(cmpbep_word_buffer)));
    if (builder != nullptr && words != nullptr && gles1_fs_build_body(builder) != 0 &&
        cmpbep_word_buffer_init(words, &pool) != 0) {
        lir_run_request run;
        memset(&run, 0, sizeof run);
        run.output = words;
        run.run_mode = LIR_COMPILE_RUN_ALL;
        result = lir_compile_run(builder->context, &run);
        out = gles1p_hand_over(result, words, length, alloc);
    }
    gles1_fs_builder_release(builder);
    lir_compile_result_free(result);
    cmpbep_pool_destroy(&pool);
    return out;
}
