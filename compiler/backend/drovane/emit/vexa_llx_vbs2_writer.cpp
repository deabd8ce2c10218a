#include "compiler/backend/drovane/emit/vexa_llx_vbs2_writer.h"

#include <llvm/MC/MCValue.h>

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

namespace vexa {

// The format's own writer binds, resolves and writes; this one holds only
// the record pool, so it has nothing to bind, record or write.
void VBS2ObjectWriter::executePostLayoutBinding(llvm::MCAssembler &, const llvm::MCAsmLayout &) {}

void VBS2ObjectWriter::recordRelocation(llvm::MCAssembler &, const llvm::MCAsmLayout &, const llvm::MCFragment *,
                                        const llvm::MCFixup &, llvm::MCValue, uint64_t &)
{
}

uint64_t VBS2ObjectWriter::writeObject(llvm::MCAssembler &, const llvm::MCAsmLayout &)
{
    return 0;
}

} // namespace vexa
