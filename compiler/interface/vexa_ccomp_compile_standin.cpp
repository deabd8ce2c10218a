// Stand-in compile entry points until the compiler's phases land: they keep
// the result-array contract (allocation through the request's callbacks,
// an info log for every shader, release through entry 0's free callback)
// and compile nothing but the declaration lines of the stand-in's own
// (vexa_ccomp_standin_stage.h): the front end hands the text on as the
// intermediate form, the back end writes the stage binary.

#include <string.h>

#include <atomic>
#include <new>

#include "compiler/interface/vexa_ccomp_compile.h"
#include "compiler/interface/vexa_ccomp_standin_stage.h"

namespace {

// Compiles a batch of shaders one after another into a zeroed result array allocated through the
// request. The batch entry point publishes the array before any shader runs, so a failing call
// still leaves the caller something to release. An installed hook takes over the whole batch;
// otherwise each shader fills its own entry with a log and, on success, a binary. The
// single-shader entry point is a batch of one, and the release function walks whatever entries
// were filled.
std::atomic<cmpbep_compile_hook_fn> cmpbep_hook{nullptr};

const char cmpbep_unavailable_log[] = "0:0: L0000: The shader compiler is not available in this build\n";

} // namespace

void cmpbep_set_compile_hook(cmpbep_compile_hook_fn hook)
{
    cmpbep_hook.store(hook);
}

void *cmpbep_result_block(const cmpbe_v2_compile_request *request, const void *data, uint64_t size)
{
    // The allocation callback takes a 32-bit size, and the terminating NUL has to fit in it too.
    if (size + 1 > UINT32_MAX)
        return nullptr;
    auto *block = static_cast<char *>(request->alloc(uint32_t(size + 1)));
    if (block == nullptr)
        return nullptr;
    if (size != 0)
        memcpy(block, data, size);
    // The NUL lies outside the size callers record, so a log can be read as a C string while
    // binary_size stays exact.
    block[size] = '\0';
    return block;
}

namespace {

// One shader into its result entry: 0 compiled, 2 out of memory, 3 failed.
int cmpbep_compile_one(const cmpbe_v2_compile_request *request, const char *source, uint64_t length, uint32_t stage,
                       uint32_t phase_mask, cmpbe_v2_compilation_result *entry)
{
    std::string log;
    std::vector<uint8_t> binary;
    uint32_t outcome;
    try {
        outcome = cmpbep_standin_compile_stage(source, length, stage, &log, &binary);
    } catch (const std::bad_alloc &) {
        return 2;
    }
    if (outcome == CMPBEP_STANDIN_NOT_DECLARED)
        log.assign(cmpbep_unavailable_log, sizeof cmpbep_unavailable_log - 1);
    // The log is stored before the outcome is checked, so failed shaders carry one as well.
    entry->info_log = static_cast<char *>(cmpbep_result_block(request, log.data(), log.size()));
    if (entry->info_log == nullptr)
        return 2;
    if (outcome != CMPBEP_STANDIN_COMPILED) {
        entry->error_count = 1;
        return 3;
    }
    // Without the back end the intermediate form is the declaration text.
    const void *data = source;
    uint64_t size = length;
    // With phase mask 3 the entry gets a copy of the source text; with 7 it gets the stage binary.
    if ((phase_mask & CMPBE_PHASE_BACK_END) != 0) {
        data = binary.data();
        size = binary.size();
    }
    entry->binary = cmpbep_result_block(request, data, size);
    entry->binary_size = size;
    return entry->binary != nullptr ? 0 : 2;
}

} // namespace

int cmpbe_v2_compile_multiple_shaders(const cmpbe_v2_compile_request *request, uint32_t count,
                                      const char *const *sources, const uint64_t *lengths,
                                      const cmpbe_v2_shader_options *options, const uint32_t *stages,
                                      uint32_t phase_mask, uint32_t variant_count,
                                      const cmpbe_v2_variant_request *variants, cmpbe_v2_compilation_result **result)
{
    *result = nullptr;
    if (count == 0)
        return 3;
    auto *entries = static_cast<cmpbe_v2_compilation_result *>(
        request->alloc(uint32_t(count * sizeof(cmpbe_v2_compilation_result))));
    if (entries == nullptr)
        return 2;
    // Zeroing lets the release function skip pointers that were never filled when a compile stops
    // early.
    memset(entries, 0, count * sizeof *entries);
    entries[0].entry_count = count;
    for (uint32_t k = 0; k < count; k++)
        entries[k].free = request->free;
    *result = entries;

    cmpbep_compile_hook_fn hook = cmpbep_hook.load();
    if (hook != nullptr)
        return hook(request, count, sources, lengths, options, stages, phase_mask, variant_count, variants, entries);
    int status = 0;
    for (uint32_t k = 0; k < count; k++) {
        int shader = cmpbep_compile_one(request, sources[k], lengths[k], stages[k], phase_mask, &entries[k]);
        // Running out of memory ends the batch, while a failed shader does not: outcomes 0, 3, 0
        // compile all three and return 3.
        if (shader == 2)
            return 2;
        status = shader != 0 ? shader : status;
    }
    return status;
}

int cmpbe_v2_compile_single_shader(const cmpbe_v2_compile_request *request, const char *source, uint64_t length,
                                   const cmpbe_v2_shader_options *options, uint32_t stage, uint32_t phase_mask,
                                   uint32_t variant_count, const cmpbe_v2_variant_request *variants,
                                   cmpbe_v2_compilation_result **result)
{
    return cmpbe_v2_compile_multiple_shaders(request, 1, &source, &length, options, &stage, phase_mask, variant_count,
                                             variants, result);
}

void cmpbe_v2_free_compilation_result(cmpbe_v2_compilation_result *result)
{
    if (result == nullptr)
        return;
    // The callback is copied out first because entry 0 lives in the array that is released last,
    // after the blocks its entries point to.
    void (*release)(void *) = result[0].free;
    for (uint32_t k = 0; k < result[0].entry_count; k++) {
        if (result[k].info_log != nullptr)
            release(result[k].info_log);
        if (result[k].binary != nullptr)
            release(result[k].binary);
        if (result[k].cycle_records != nullptr)
            release(result[k].cycle_records);
    }
    release(result);
}
