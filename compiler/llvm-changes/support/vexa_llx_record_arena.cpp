#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <mutex>
#include <new>
#include <stdlib.h>

using namespace llvm;

namespace vexa {

namespace {

// Contexts by address, so that code holding only an LLVMContext reaches its
// binding. Compiles run on several threads at once, each in contexts of its
// own; the lock covers only the table.
struct ContextTable {
    std::mutex Lock;
    DenseMap<const LLVMContext *, RecordArenaBinding *> Bindings;
};

ContextTable &contextTable()
{
    // Never destroyed: a context may end during the exit of the process.
    static ContextTable *Table = new ContextTable;
    return *Table;
}

} // namespace

void *recordArenaAlloc(uint32_t Size)
{
    return malloc(static_cast<size_t>(Size));
}

void recordArenaFree(void *Block)
{
    free(Block);
}

std::unique_ptr<RecordArenaBinding> RecordArenaBinding::createOwned(cmpbep_alloc_fn Alloc, cmpbep_free_fn Free)
{
    std::unique_ptr<RecordArenaBinding> Binding(new (std::nothrow) RecordArenaBinding);
    if (!Binding)
        return nullptr;
    Binding->Allocator = new (std::nothrow) cmpbep_allocator;
    Binding->Pool = new (std::nothrow) cmpbep_pool;
    Binding->Owns = 1;
    if (!Binding->Allocator || !Binding->Pool)
        return nullptr;
    cmpbep_allocator_init(Binding->Allocator, Alloc, Free);
    // A failed first chunk leaves the pool empty and the allocator's sticky
    // flag set: allocations then give null, and the context still works.
    cmpbep_pool_init(Binding->Pool, 0, Binding->Allocator);
    return Binding;
}

std::unique_ptr<RecordArenaBinding> RecordArenaBinding::lend(cmpbep_pool *Pool)
{
    if (!Pool)
        return nullptr;
    std::unique_ptr<RecordArenaBinding> Binding(new (std::nothrow) RecordArenaBinding);
    if (!Binding)
        return nullptr;
    Binding->Pool = Pool;
    Binding->Allocator = cmpbep_pool_get_allocator(Pool);
    return Binding;
}

RecordArenaBinding::~RecordArenaBinding()
{
    if (!Owns)
        return;
    if (Pool && Allocator)
        cmpbep_pool_destroy(Pool);
    delete Pool;
    delete Allocator;
}

VexaContext::VexaContext(std::unique_ptr<RecordArenaBinding> Given) : Binding(std::move(Given))
{
    if (!Binding)
        Binding = RecordArenaBinding::createOwned();
    if (!Binding)
        return;
    ContextTable &Table = contextTable();
    std::lock_guard<std::mutex> Guard(Table.Lock);
    Table.Bindings[this] = Binding.get();
}

VexaContext::~VexaContext()
{
    {
        ContextTable &Table = contextTable();
        std::lock_guard<std::mutex> Guard(Table.Lock);
        Table.Bindings.erase(this);
    }
    // The records go with an owned pool here, before LLVM frees the nodes
    // that carried them; nothing in LLVM reads a record.
    Binding.reset();
}

RecordArenaBinding *getRecordArena(const LLVMContext &Context)
{
    ContextTable &Table = contextTable();
    std::lock_guard<std::mutex> Guard(Table.Lock);
    auto It = Table.Bindings.find(&Context);
    return It == Table.Bindings.end() ? nullptr : It->second;
}

void *allocateRecord(const LLVMContext &Context, size_t Size)
{
    RecordArenaBinding *Binding = getRecordArena(Context);
    return Binding && Binding->Pool ? cmpbep_pool_alloc(Binding->Pool, Size) : nullptr;
}

} // namespace vexa
