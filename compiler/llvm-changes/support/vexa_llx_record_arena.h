#ifndef VEXA_LLX_RECORD_ARENA_H
#define VEXA_LLX_RECORD_ARENA_H

// The record arena of an LLVM context: the compiler memory pool from which
// the records the compiler hangs on IR are allocated, living as long as the
// context or, when the pool is lent, as long as the compile that lent it.
//
// The LLVM we link keeps no slot for it in its contexts, so every context
// that carries records is a VexaContext, made by the compiler (Clang's
// code-generation action is handed one, too), and getRecordArena finds the
// binding of any context by the context's address. A context made anywhere
// else has none.

#include "compiler/interface/vexa_ccomp.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/IR/LLVMContext.h>

#include <memory>

namespace llvm {
class MDTuple;
} // namespace llvm

namespace vexa {

// The platform's malloc and free behind a pool's allocator record; the
// 32-bit count is widened.
void *recordArenaAlloc(uint32_t Size);
void recordArenaFree(void *Block);

class RecordArenaBinding {
  public:
    cmpbep_pool *Pool = nullptr;
    cmpbep_allocator *Allocator = nullptr;
    // Set when the binding made the pool and its allocator record, and so
    // returns the chunks and deletes both with itself.
    uint8_t Owns = 0;
    // Every carrier of a record met in the context, with its record; null for
    // a carrier without one.
    llvm::DenseMap<const llvm::MDTuple *, void *> OwnedVexaMetadata;

    // A pool of its own (default chunk size) over the given callbacks. When
    // the first chunk cannot be had the pool stays without chunks and every
    // allocation from it gives null. Null only when the binding itself
    // cannot be allocated.
    static std::unique_ptr<RecordArenaBinding> createOwned(cmpbep_alloc_fn Alloc = recordArenaAlloc,
                                                           cmpbep_free_fn Free = recordArenaFree);
    // The lender's pool, on the pool's own allocator record; the pool and
    // every record in it outlive the binding.
    static std::unique_ptr<RecordArenaBinding> lend(cmpbep_pool *Pool);

    ~RecordArenaBinding();
    RecordArenaBinding(const RecordArenaBinding &) = delete;
    RecordArenaBinding &operator=(const RecordArenaBinding &) = delete;

  private:
    RecordArenaBinding() = default;
};

class VexaContext : public llvm::LLVMContext {
  public:
    // Takes the binding; without one the context makes an owned pool over
    // the platform's malloc and free.
    explicit VexaContext(std::unique_ptr<RecordArenaBinding> Binding = nullptr);
    ~VexaContext();

    RecordArenaBinding *getRecordArena() const { return Binding.get(); }

  private:
    std::unique_ptr<RecordArenaBinding> Binding;
};

// The binding of a VexaContext; null for any other context.
RecordArenaBinding *getRecordArena(const llvm::LLVMContext &Context);

// Zero-filled memory of the context's arena, 8-byte aligned; null for a
// context without an arena or when memory ran out.
void *allocateRecord(const llvm::LLVMContext &Context, size_t Size);

} // namespace vexa

#endif
