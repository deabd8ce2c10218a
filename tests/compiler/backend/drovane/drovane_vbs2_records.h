/*
 * Fills a VBS2 record tree in memory for a streamer to complete, and parses a written binary back
 * into the same kind of tree. drovane_test_records() lays out the fixed records at once and
 * registers callbacks on the assembly state; code, offsets and fix-ups arrive only when those run.
 * The callbacks allocate from the pool, so it has to outlive them. DrovaneVbs2ReadBack stands
 * apart: it owns what the reader allocates and gives access to the entry binaries and the symbol.
 */
#ifndef TESTS_DROVANE_VBS2_RECORDS_H
#define TESTS_DROVANE_VBS2_RECORDS_H

// A small builder of the VBS2 records a compile would carry, with the
// completions the metadata emission registers, and the reading back of a
// written binary.

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_assembly_state.h"
#include "compiler/vbs2/vexa_vbs2.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/MC/MCContext.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

// The records a test compile fills: one compute stage, one entry binary per
// entry function, one uniform symbol "g" whose fix-ups the completions
// write.
struct DrovaneTestRecords {
    cmpbe_chunk_VBS2 *Root = nullptr;
    cmpbe_chunk_EBIN *Binary = nullptr;
    cmpbe_chunk_SYMB *Symbol = nullptr;
};

// Casts raw pool memory and runs no constructor, so T has to be a plain record.
template <typename T> inline T *drovane_pool_new(cmpbep_pool *Pool, size_t N = 1)
{
    return static_cast<T *>(cmpbep_pool_alloc(Pool, sizeof(T) * N));
}

inline cmpbe_chunk_STRI drovane_pool_string(cmpbep_pool *Pool, const char *Text)
{
    const size_t N = std::strlen(Text);
    auto *Data = static_cast<u8 *>(cmpbep_pool_alloc(Pool, N + 1));
    // The terminator is copied but not counted: "g" takes two bytes and has size 1.
    std::memcpy(Data, Text, N + 1);
    return {static_cast<u32>(N), Data};
}

// Builds the records in the state's pool and registers the completions the
// metadata emission would, for the entry functions and the symbol "g".
inline DrovaneTestRecords drovane_test_records(MCVBS2AssemblyState &State, cmpbep_pool *Pool, llvm::MCContext &Ctx,
                                               std::initializer_list<const char *> Entries)
{
    DrovaneTestRecords R;
    R.Root = drovane_pool_new<cmpbe_chunk_VBS2>(Pool);
    R.Root->version = VBS2_FORMAT_VERSION;
    R.Root->vehw.core = static_cast<cmpbe_chunk_VEHW_core>(3);
    auto *Compute = drovane_pool_new<cmpbe_chunk_CCOM>(Pool);
    Compute->cmmn.vela.lang = static_cast<cmpbe_chunk_VELA_lang>(1);
    Compute->kern.name = drovane_pool_string(Pool, "k");
    auto *Type = drovane_pool_new<cmpbe_chunk_TPGE>(Pool);
    R.Symbol = drovane_pool_new<cmpbe_chunk_SYMB>(Pool);
    R.Symbol->name = drovane_pool_string(Pool, "g");
    R.Symbol->type.tpge = Type;
    Compute->cmmn.suni.count = 1;
    Compute->cmmn.suni.symb = R.Symbol;
    R.Binary = drovane_pool_new<cmpbe_chunk_EBIN>(Pool, Entries.size());
    Compute->cmmn.nof_ebin = static_cast<u32>(Entries.size());
    Compute->cmmn.ebin = R.Binary;
    R.Root->ccom = Compute;

    // The callbacks run after this function has returned, so they capture the pointer by value and
    // not R, which is a local.
    cmpbe_chunk_SYMB *Symbol = R.Symbol;
    for (size_t N = 0; N < Entries.size(); ++N) {
        llvm::MCSymbol *F = Ctx.getOrCreateSymbol(Entries.begin()[N]);
        cmpbe_chunk_EBIN *Binary = R.Binary + N;
        State.addCodeCompletion(F, [Binary, Pool](const char *Bytes, uint32_t Length) {
            // Copied into the pool so that the record does not depend on how long Bytes stays
            // valid.
            auto *Copy = static_cast<u8 *>(cmpbep_pool_alloc(Pool, Length));
            std::memcpy(Copy, Bytes, Length);
            Binary->objc = {Length, Copy};
        });
        State.addDataOffsetCompletion(F, [Binary](uint64_t V) { Binary->data_section_offset = static_cast<u32>(V); });
        State.addRelocationCompletion(F, [Binary, Pool](const MCVBS2AbsoluteFixups &List) {
            auto *Table = drovane_pool_new<cmpbe_chunk_GREL>(Pool);
            Table->nof_global_relo = static_cast<u32>(List.size());
            Table->relo = drovane_pool_new<cmpbe_chunk_RELO>(Pool, List.size());
            for (size_t I = 0; I < List.size(); ++I) {
                Table->relo[I].offset = static_cast<u32>(List[I].Offset);
                Table->relo[I].kind = static_cast<cmpbe_chunk_RELO_kind>(List[I].Flag == 0 ? 4 : 3);
                Table->relo[I].section_idx = static_cast<u8>(Binary->rt_num);
            }
            Binary->grel = Table;
        });
    }
    // lookupSymbol() creates nothing: without a "g" in the context by now, no fix-ups are
    // recorded. An entry named "g" counts too, as the loop above has just created its symbol.
    if (llvm::MCSymbol *G = Ctx.lookupSymbol("g"))
        State.addSymbolFixupCompletion(G, [Symbol, Pool](const MCVBS2ExternalReferences &List) {
            Symbol->nof_fixp = static_cast<u32>(List.size());
            Symbol->fixp = drovane_pool_new<cmpbe_chunk_FIXP>(Pool, List.size());
            for (size_t I = 0; I < List.size(); ++I)
                Symbol->fixp[I] = {List[I].Kind, List[I].Offset, List[I].Addend, List[I].HighPart != 0};
        });
    return R;
}

// A binary read back; the tree lives until the reader goes.
struct DrovaneVbs2ReadBack {
    std::vector<void *> Blocks;
    cmpbe_chunk_VBS2 *Root = nullptr;
    // Starts non-zero, so that it does not read as success before vbs2_read_binary() has set it.
    u32 Status = 1;

    explicit DrovaneVbs2ReadBack(const llvm::SmallVectorImpl<char> &Bytes)
    {
        vbs2_stream S;
        std::memset(&S, 0, sizeof S);
        S.user_data = this;
        vbs2_stream_init_reader(
            &S,
            [](void *User, size_t Size) {
                // calloc() may return null for size 0, so an empty request takes one byte. The
                // block is noted in Blocks because the release callback below does nothing and the
                // destructor frees them.
                void *P = std::calloc(1, Size == 0 ? 1 : Size);
                static_cast<DrovaneVbs2ReadBack *>(User)->Blocks.push_back(P);
                return P;
            },
            [](void *, void *) {}, nullptr, Bytes.data(), static_cast<u32>(Bytes.size()));
        // Set again so that the allocator finds this object during the read even if the init call
        // changed the field.
        S.user_data = this;
        Status = vbs2_read_binary(&S, &Root);
    }
    ~DrovaneVbs2ReadBack()
    {
        for (void *P : Blocks)
            std::free(P);
    }
    // N is not checked against nof_ebin and Root is not checked for null, so a test looks at
    // Status and Root first.
    const cmpbe_chunk_EBIN &binary(size_t N = 0) const { return Root->ccom->cmmn.ebin[N]; }
    const cmpbe_chunk_SYMB &symbol() const { return Root->ccom->cmmn.suni.symb[0]; }
};

#endif
