#include "compiler/llvm-changes/vexa_llx_vbs2_writer.h"

namespace vexa {

VBS2ObjectWriter::VBS2ObjectWriter(cmpbep_alloc_fn Alloc, cmpbep_free_fn Free) : AllocFn(Alloc), FreeFn(Free)
{
    // Empty, not uninitialised: reset and the destructor may come first.
    cmpbep_allocator_init(&Allocator, AllocFn, FreeFn);
    Pool.head = nullptr;
    Pool.chunk_size = CMPBEP_POOL_DEFAULT_CHUNK_SIZE;
    Pool.allocator = &Allocator;
}

VBS2ObjectWriter::~VBS2ObjectWriter()
{
    releaseArena();
}

void VBS2ObjectWriter::releaseArena()
{
    cmpbep_pool_destroy(&Pool);
}

void *VBS2ObjectWriter::buildWithArena(const llvm::Module *M, void *Value, ModuleBuilder Builder, void *Extra)
{
    // The chunks of an earlier build would be unreachable once the pool is
    // set up again.
    releaseArena();
    cmpbep_allocator_init(&Allocator, AllocFn, FreeFn);
    // Without a first chunk the builder's allocations give null; it reports
    // that itself.
    cmpbep_pool_init(&Pool, 0, &Allocator);
    BuildResult = Builder ? Builder(*this, M, Value, &Pool, Extra) : nullptr;
    return BuildResult;
}

void VBS2ObjectWriter::reset()
{
    releaseArena();
    MCObjectWriter::reset();
}

} // namespace vexa
