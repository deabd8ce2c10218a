#ifndef VEXA_BENCH_LIR_H
#define VEXA_BENCH_LIR_H

// A bare LIR module on a fragment target, in a pool over malloc, for the
// benchmarks that build their functions node by node.

#include <stdint.h>
#include <stdlib.h>

#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir.h"

namespace vexa_bench {

inline void *lir_bench_alloc(uint32_t size)
{
    return malloc(size);
}

inline void lir_bench_free(void *p)
{
    free(p);
}

struct LirModule {
    cmpbep_allocator allocator;
    cmpbep_pool pool;
    lir_context context{};
    lir_module *module = nullptr;
    lir_target target{};
    essl_compiler_options options{};

    LirModule() { cmpbep_allocator_init(&allocator, lir_bench_alloc, lir_bench_free); }
    ~LirModule() { cmpbep_pool_destroy(&pool); }
    LirModule(const LirModule &) = delete;
    LirModule &operator=(const LirModule &) = delete;

    // The module, its call graph, metadata and side-effect map in the pool,
    // which the caller has set up. false when memory runs out.
    bool init_module()
    {
        context.pool = &pool;
        module = static_cast<lir_module *>(cmpbep_pool_alloc(&pool, sizeof(lir_module)));
        if (module == nullptr)
            return false;
        module->context = &context;
        module->call_graph = cmpbep_graph_new(&pool, nullptr, nullptr, 0, 0, 1);
        target.kind = LIR_SHADER_FRAGMENT;
        target.options = &options;
        target.entry_point = 1;
        context.module = module;
        context.target = &target;
        module->target = &target;
        module->metadata = lir_metadata_new(&pool);
        module->last_side_effect = cmpbep_ptrdict_new(&pool);
        return module->call_graph != nullptr && module->metadata != nullptr && module->last_side_effect != nullptr;
    }
};

} // namespace vexa_bench

#endif
