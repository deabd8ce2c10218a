/*
 * Makes compile targets in a pool and lays out runs of evenly spaced slices on a symbol, with one
 * feature query on the target's GPU.
 */
#include "compiler/interface/support/vexa_ccomp_lir.h"

#include "compiler/lir/core/vexa_lir_symbol.h"

lir_target *lir_target_new(cmpbep_pool *pool, uint32_t kind, essl_compiler_options *options)
{
    lir_target *target = static_cast<lir_target *>(cmpbep_pool_alloc(pool, sizeof(lir_target)));
    if (target == nullptr)
        return nullptr;
    target->kind = kind;
    // Kept as a pointer, so the options must outlive the target, and later changes to them show
    // through it.
    target->options = options;
    target->layout_version = LIR_TARGET_LAYOUT_VERSION;
    target->backend = cmpbep_default_backend;
    target->entry_point = 1;
    target->params_by_reference = 1;
    return target;
}

int lir_target_has_structured_buffers(const lir_target *target)
{
    return hwfeat_has_feature(target->options->gpu.features, HWFEAT_STRUCTURED_BUFFERS);
}

int hwfeat_symbol_add_fixed_slices(lir_context *context, lir_symbol *symbol, uint32_t offset, uint32_t count,
                                   uint32_t lanes, uint32_t size_class, uint32_t location)
{
    if (count == 0)
        return 1;
    // Size classes 0, 1 and 2 give 1, 2 and 4 bytes, anything higher 8.
    uint64_t bytes = size_class < 3 ? 1u << size_class : 8u;
    uint64_t stride = static_cast<uint64_t>(lanes) * bytes;
    // Keeps the product below within 32 bits, so the 64-bit sums after it cannot wrap; zero lanes
    // would otherwise divide by zero.
    if (stride != 0 && count - 1 > UINT32_MAX / stride)
        return 0;
    uint64_t last = stride * (count - 1);
    if (offset + last > UINT32_MAX || location + last > UINT32_MAX)
        return 0;
    for (uint32_t i = 0; i < count; i++) {
        hwfeat_fixed_slice *slice =
            static_cast<hwfeat_fixed_slice *>(cmpbep_pool_alloc(context->pool, sizeof(hwfeat_fixed_slice)));
        if (slice == nullptr)
            return 0;
        slice->size_class = size_class;
        // With 4 lanes of class 2 the stride is 16, so offset 32 and count 3 give 32, 48, 64.
        slice->offset = static_cast<uint32_t>(offset + stride * i);
        slice->lanes = lanes;
        slice->fixed = 1;
        slice->location = static_cast<uint32_t>(location + stride * i);
        // Pushed at the head, so the list runs from the highest index down.
        slice->next = symbol->slices;
        symbol->slices = slice;
    }
    return 1;
}
