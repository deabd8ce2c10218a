#ifndef VEXA_LLX_VBS2_WRITER_H
#define VEXA_LLX_VBS2_WRITER_H

// The object writer of the vbs2 format. It owns an arena of its own for the
// working memory of the VBS2 module builder: one pool over one allocator
// record, filled while the writer builds the object of one compile and
// returned whole by reset. Writing the object itself belongs to the code
// emission.

#include "compiler/interface/vexa_ccomp.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/MC/MCObjectWriter.h>

namespace llvm {
class Module;
} // namespace llvm

namespace vexa {

class VBS2ObjectWriter : public llvm::MCObjectWriter {
  public:
    // The VBS2 module builder: the writer, the two arguments given to
    // buildWithArena before the builder, the writer's arena, and the last.
    using ModuleBuilder = void *(*)(VBS2ObjectWriter &Writer, const llvm::Module *M, void *Value, cmpbep_pool *Arena,
                                    void *Extra);

    // The arena's chunks come from Alloc and go back through Free; it starts
    // empty.
    explicit VBS2ObjectWriter(cmpbep_alloc_fn Alloc = recordArenaAlloc, cmpbep_free_fn Free = recordArenaFree);
    // Returns every chunk still held.
    ~VBS2ObjectWriter() override;

    // Returns what the last build still held, starts the arena afresh
    // (default chunk size), calls Builder and keeps and returns its result.
    void *buildWithArena(const llvm::Module *M, void *Value, ModuleBuilder Builder, void *Extra);
    void *getBuildResult() const { return BuildResult; }
    cmpbep_pool *getArena() { return &Pool; }

    // Returns every chunk of the arena.
    void reset() override;

    void executePostLayoutBinding(llvm::MCAssembler &Asm, const llvm::MCAsmLayout &Layout) override;
    void recordRelocation(llvm::MCAssembler &Asm, const llvm::MCAsmLayout &Layout, const llvm::MCFragment *Fragment,
                          const llvm::MCFixup &Fixup, llvm::MCValue Target, uint64_t &FixedValue) override;
    uint64_t writeObject(llvm::MCAssembler &Asm, const llvm::MCAsmLayout &Layout) override;

  private:
    void releaseArena();

    cmpbep_alloc_fn AllocFn;
    cmpbep_free_fn FreeFn;
    cmpbep_allocator Allocator;
    cmpbep_pool Pool;
    void *BuildResult = nullptr;
};

} // namespace vexa

#endif
