// The symbol-derived parts of the stage records: the symbol sets and their
// filters, the uniform buffer sizes, the render-target types of a fragment
// stage and its entries' preload records, and the transform-feedback layout.

#include "compiler/backend/drovane/emit/vexa_drovane_metadata_emitter.h"

#include <llvm/IR/Function.h>
#include <llvm/MC/MCContext.h>

#include <algorithm>
#include <cstring>

using namespace llvm;

namespace {

constexpr uint32_t DROVANE_MAX_UNIFORM_BUFFERS = 50;

// A symbol without a symd record gets ~0, which equals none of the space numbers tested here, so
// the size sums and the space-specific steps pass it over.
uint32_t addressSpace(const cmpbe_chunk_SYMB &S)
{
    return S.symd != nullptr ? S.symd->addressspace : ~0u;
}

uint32_t byteSize(const cmpbe_chunk_SYMB &S)
{
    return S.symd != nullptr ? S.symd->size : 0;
}

// Peels array types until one is not an array, so a float[2][3] gives the float type. The argument
// must not be null, and neither is the result.
const cmpbe_chunk_TYPE *innermost(const cmpbe_chunk_TYPE *T)
{
    while (T->tpar != nullptr)
        T = &T->tpar->element_type;
    return T;
}

// The block a symbol of this type is, or is an array of.
const cmpbe_chunk_TPIB *blockOrArrayOfBlocks(const cmpbe_chunk_TYPE &T)
{
    if (T.tpib != nullptr)
        return T.tpib;
    return T.tpar != nullptr ? T.tpar->element_type.tpib : nullptr;
}

// A member the program uses, in the block or any block nested in it.
bool hasUsedMember(const cmpbe_chunk_TPIB &Block)
{
    for (uint32_t I = 0; Block.tpse != nullptr && I < Block.nof_members; ++I) {
        const cmpbe_chunk_TPSE &Member = Block.tpse[I];
        if ((Member.flags & 0x4) != 0)
            return true;
        // Arrays around a nested block are peeled first, so a used member inside an array of
        // blocks counts as well. A block with a null member list has no used member.
        const cmpbe_chunk_TYPE *Inner = innermost(&Member.type);
        if (Inner->tpib != nullptr && hasUsedMember(*Inner->tpib))
            return true;
    }
    return false;
}

// The widening goes one way: asking for 109 also accepts symbols in 105, and asking for 111
// accepts those in 104, but asking for 105 does not bring in 109.
bool inSpace(const cmpbe_chunk_SYMB &S, uint32_t Space)
{
    const uint32_t Own = addressSpace(S);
    return Own == Space || (Space == 109 && Own == 105) || (Space == 111 && Own == 104);
}

// The running place of a transform-feedback walk over one output's type.
struct DrovaneFeedbackWalk {
    cmpbe_chunk_CXFE *Entries;
    uint32_t Count;
    // Kept in 64 bits so that adding 32-bit offsets and strides to a start near the top of the
    // range stays past Count and does not wrap round to a low entry.
    uint64_t Index;
    uint32_t Buffer;
    uint32_t Offset;

    void vector(const cmpbe_chunk_TPGE &G)
    {
        // An index past the outputs' size names no entry.
        if (Index < Count)
            Entries[Index] = {static_cast<u16>(Buffer), static_cast<u16>(Offset)};
        // scalar_size is used as a shift: a vector of 3 with scalar_size 2 moves the offset by 3
        // << 2 = 12. The mask keeps the shift below the width of the type, where C++ defines it.
        Offset += static_cast<uint32_t>(G.vector_size) << (G.scalar_size & 31);
        Index += G.stride;
    }

    void walk(const cmpbe_chunk_TYPE &T)
    {
        if (T.tpge != nullptr) {
            vector(*T.tpge);
        } else if (T.tpma != nullptr) {
            for (uint32_t C = 0; C < T.tpma->nof_columns; ++C)
                vector(T.tpma->column_type);
        } else if (T.tpar != nullptr) {
            const cmpbe_chunk_TYPE &Element = T.tpar->element_type;
            // Once the index has passed Count nothing more can be written, so the test on Index
            // ends the loop early for a very large array_size.
            for (uint32_t E = 0; E < T.tpar->array_size && Index < Count; ++E) {
                walk(Element);
                // Each element of an array of blocks goes to the next buffer. The block branch
                // puts Offset back when it finishes, so three blocks starting at buffer 1, offset
                // 16 land in buffers 1, 2 and 3, each at offset 16.
                if (Element.tpib != nullptr)
                    ++Buffer;
            }
        } else if (T.tpst != nullptr) {
            for (uint32_t I = 0; T.tpst->tpse != nullptr && I < T.tpst->nof_members; ++I)
                walk(T.tpst->tpse[I].type);
        } else if (T.tpib != nullptr) {
            // Member positions in a block are relative to its start, so both bases are saved
            // before the members move them.
            const uint64_t BaseIndex = Index;
            const uint32_t BaseOffset = Offset;
            for (uint32_t I = 0; T.tpib->tpse != nullptr && I < T.tpib->nof_members; ++I) {
                const cmpbe_chunk_TPSE &Member = T.tpib->tpse[I];
                // A skipped member leaves its entries at the 0xFFFF pair that buildFeedback stored
                // beforehand.
                if ((Member.flags & 0x400) == 0)
                    continue;
                Index = BaseIndex + Member.offset;
                Offset = BaseOffset + Member.xfb_offset;
                walk(Member.type);
            }
            // The index moves by the whole block stride, whichever members were captured: a block
            // at index 16 with stride 32 leaves the walk at 48.
            Index = BaseIndex + T.tpib->stride;
            Offset = BaseOffset;
        }
    }
};

} // namespace

// Names are compared in full and the first match in Symbols order wins; null means there is no
// such symbol, which buildRenderTargets turns into a compile failure.
const cmpbe_chunk_SYMB *DrovaneMetadataEmitter::findSymbol(StringRef Name) const
{
    for (const cmpbe_chunk_SYMB *S : Symbols)
        if (drovane_record_text(S->name) == Name)
            return S;
    return nullptr;
}

// Kind 3 takes symbols whose innermost type is a block of kind 1, kind 0 goes through the usage
// filters below, and other kinds keep all symbols. buildSet calls this twice per symbol and relies
// on equal answers, so it must not depend on state that filling changes.
bool DrovaneMetadataEmitter::keepSymbol(const cmpbe_chunk_SYMB &S, uint32_t Kind) const
{
    if (Kind == 3) {
        const cmpbe_chunk_TYPE *Inner = innermost(&S.type);
        return Inner->tpib != nullptr && Inner->tpib->kind == 1;
    }
    if (Kind != 0)
        return true;
    if (const cmpbe_chunk_TPIB *Block = blockOrArrayOfBlocks(S.type)) {
        if ((S.flags & 0x200) != 0)
            return false;
        // A block of a layout that keeps every member stays whole.
        if ((Block->layout & 1) == 0)
            return true;
        if (!hasUsedMember(*Block))
            return false;
    }
    // Reached by non-block symbols and by blocks with a used member. A gl_ name is dropped only
    // when it also has no address; one that was given an address stays in the set.
    return !(drovane_record_text(S.name).startswith("gl_") && S.address == DROVANE_NO_ADDRESS);
}

// Out is a slot in the final pool list. Its address is captured by the fix-up action registered at
// the end, so the list must not be moved or copied afterwards.
void DrovaneMetadataEmitter::fillSymbol(cmpbe_chunk_SYMB &Out, const cmpbe_chunk_SYMB &S, uint32_t Kind, uint32_t Index,
                                        bool *SharedFlag)
{
    Out.address = S.address;
    Out.binding = S.binding;
    Out.location = S.location;
    Out.semantics = S.semantics;
    // The flag is raised before it is tested, so a symbol with semantics 1 or 2 keeps its own
    // address, as do the symbols filled after it. With the flag still down, a kind 3 symbol loses
    // its address.
    if (SharedFlag != nullptr) {
        if (S.semantics == 1 || S.semantics == 2)
            *SharedFlag = true;
        if (Kind == 3 && !*SharedFlag)
            Out.address = DROVANE_NO_ADDRESS;
    }
    const cmpbe_chunk_TYPE *Own = &S.type;
    // With flag 0x8 the outermost array level is left out of the record: an array of four vectors
    // is recorded as one vector. Further levels stay.
    if ((S.flags & 0x8) != 0 && S.type.tpar != nullptr)
        Own = &S.type.tpar->element_type;
    Out.type = *Own;
    const cmpbe_chunk_TYPE *Inner = innermost(Own);

    // The mask passes some front-end bits through but clears 0x2, 0x4 and 0x80, which are worked
    // out again below.
    uint32_t Flags = S.flags & 0xC79;
    if (S.location != 0xFFFF)
        Flags |= 0x2;
    // Tests Out.address, not S.address, so a symbol whose address was taken away above does not
    // get 0x4 through its address.
    if (Out.address != DROVANE_NO_ADDRESS || (Inner->tpac != nullptr && (S.flags & 0x20) != 0))
        Flags |= 0x4;
    if ((S.flags & 0xA0) == 0xA0 && addressSpace(S) == 107)
        Flags |= 0x80;
    Out.flags = static_cast<cmpbe_chunk_symbol_flags>(Flags);

    // A block with a non-empty named_name is recorded under that name. The fix-up lookup below
    // still uses the symbol's own name.
    StringRef Name = drovane_record_text(S.name);
    if (Inner->tpib != nullptr && S.symd != nullptr && S.symd->named_name != nullptr && S.symd->named_name->size != 0)
        Name = drovane_record_text(*S.symd->named_name);
    if (!copyString(Out.name, Name))
        return;

    if (addressSpace(S) == 100 && S.rloc != nullptr && S.nof_rloc != 0) {
        auto *List = make<cmpbe_chunk_RLOC>(S.nof_rloc);
        if (List == nullptr)
            return;
        // sym_idx has to name the symbol's place in the new set, not in Symbols: if the filter
        // drops the first of three symbols, the third gets index 1. The entries are copied because
        // they are changed here.
        for (uint32_t I = 0; I < S.nof_rloc; ++I) {
            List[I] = S.rloc[I];
            List[I].sym_idx = static_cast<u16>(Index);
        }
        Out.nof_rloc = S.nof_rloc;
        Out.rloc = List;
    }
    if (S.sini != nullptr) {
        Out.sini = S.sini;
        if (S.relo != nullptr) {
            Out.nof_relo = S.nof_relo;
            Out.relo = S.relo;
        }
    }
    Out.symd = S.symd;

    // Only a symbol some code refers to has fix-ups to receive.
    if (MCSymbol *Key = Ctx.lookupSymbol(drovane_record_text(S.name))) {
        // The action runs after this call has returned, so it holds plain pointers to the slot,
        // the context and the pool, all of which must still be alive when the fix-ups are known.
        cmpbe_chunk_SYMB *Target = &Out;
        MCContext *Context = &Ctx;
        cmpbep_pool *P = Pool;
        State.addSymbolFixupCompletion(Key, [Target, Context, P](const MCVBS2ExternalReferences &List) {
            auto *Fixups =
                List.empty()
                    ? nullptr
                    : static_cast<cmpbe_chunk_FIXP *>(cmpbep_pool_alloc(P, sizeof(cmpbe_chunk_FIXP) * List.size()));
            // An empty list also gives a null pointer but is no failure; it is stored as a count
            // of zero.
            if (Fixups == nullptr && !List.empty()) {
                Context->reportError(SMLoc(), outOfMemoryText());
                return;
            }
            for (size_t I = 0; I < List.size(); ++I)
                Fixups[I] = {List[I].Kind, List[I].Offset, List[I].Addend, List[I].HighPart != 0};
            Target->nof_fixp = static_cast<u32>(List.size());
            Target->fixp = Fixups;
        });
    }
}

void DrovaneMetadataEmitter::buildSet(cmpbe_chunk_SSYM &Set, uint32_t Kind, uint32_t Space, bool *SharedFlag)
{
    if (Failed)
        return;
    uint32_t Count = 0;
    for (const cmpbe_chunk_SYMB *S : Symbols)
        if (inSpace(*S, Space) && keepSymbol(*S, Kind))
            ++Count;
    // A count of zero gives null without failing, so Failed is tested here and not the pointer.
    auto *List = make<cmpbe_chunk_SYMB>(Count);
    if (Failed)
        return;
    uint32_t N = 0;
    // The same test in the same order as the counting pass, so N ends at Count and no slot past
    // the list is written.
    for (const cmpbe_chunk_SYMB *S : Symbols)
        if (inSpace(*S, Space) && keepSymbol(*S, Kind)) {
            fillSymbol(List[N], *S, Kind, N, SharedFlag);
            ++N;
        }
    Set.count = Count;
    Set.symb = List;
}

// An address holds the buffer in its upper 16 bits and the offset in its lower 16. A loose uniform
// at 0x00020010 with size 8 means buffer 2 must hold at least 16 + 8 = 24 bytes.
void DrovaneMetadataEmitter::buildBufferSizes(cmpbe_chunk_UBUF &Buffers)
{
    if (Failed)
        return;
    std::array<uint64_t, DROVANE_MAX_UNIFORM_BUFFERS> Sizes{};
    int64_t Highest = -1;
    for (const cmpbe_chunk_SYMB *S : Symbols) {
        if (addressSpace(*S) != 100 || S->address == DROVANE_NO_ADDRESS)
            continue;
        const uint64_t Buffer = S->address >> 16;
        const uint64_t Offset = S->address & 0xFFFF;
        const uint64_t Size = byteSize(*S);
        if (S->type.tpar != nullptr && S->type.tpar->element_type.tpib != nullptr) {
            const uint64_t Elements = S->type.tpar->array_size;
            if (Elements == 0)
                continue;
            // Past the last buffer the sizes stay as the front end left them.
            if (Buffer + Elements > DROVANE_MAX_UNIFORM_BUFFERS)
                return;
            // An array of blocks takes one buffer per element, each with the symbol's size: four
            // elements from buffer 3 fill buffers 3 to 6.
            for (uint64_t E = 0; E < Elements; ++E)
                Sizes[Buffer + E] = Size;
            Highest = std::max<int64_t>(Highest, static_cast<int64_t>(Buffer + Elements - 1));
            continue;
        }
        if (Buffer >= DROVANE_MAX_UNIFORM_BUFFERS)
            return;
        // A block sets the size of its buffer outright, while loose uniforms share one and raise
        // it to the furthest end seen.
        if (S->type.tpib != nullptr)
            Sizes[Buffer] = Size;
        else
            Sizes[Buffer] = std::max(Sizes[Buffer], Offset + Size);
        Highest = std::max<int64_t>(Highest, static_cast<int64_t>(Buffer));
    }
    if (Highest < 0) {
        Buffers.count = 0;
        Buffers.sizes = nullptr;
        return;
    }
    const uint32_t Count = static_cast<uint32_t>(Highest + 1);
    auto *List = make<u32>(Count);
    if (List == nullptr)
        return;
    // Sizes are rounded up to a multiple of 4, so 13 becomes 16, and capped at the largest such
    // multiple 32 bits can hold. Buffers below the highest that no symbol uses are listed with
    // size 0.
    for (uint32_t I = 0; I < Count; ++I)
        List[I] = static_cast<u32>(std::min<uint64_t>((Sizes[I] + 3) & ~uint64_t(3), 0xFFFFFFFCu));
    Buffers.count = Count;
    Buffers.sizes = List;
}

void DrovaneMetadataEmitter::buildRenderTargets()
{
    const cmpbe_chunk_MOMD &Options = *Record->momd;
    if (Options.syms == nullptr || Options.sym_rt == nullptr)
        return;
    for (uint32_t I = 0; I < Options.nof_syms; ++I) {
        const StringRef Name = drovane_record_text(Options.syms[I]);
        const cmpbe_chunk_SYMB *S = findSymbol(Name);
        if (S == nullptr) {
            fail("render target output '" + Name + "' has no symbol");
            return;
        }
        // Targets past the eighth are ignored, and when two outputs name the same target the later
        // one wins.
        if (Options.sym_rt[I] < TargetSymbols.size())
            TargetSymbols[Options.sym_rt[I]] = S;
    }
    for (size_t N = 0; N < TargetSymbols.size();) {
        if (TargetSymbols[N] == nullptr) {
            ++N;
            continue;
        }
        const cmpbe_chunk_TYPE *T = &TargetSymbols[N]->type;
        // An array output covers as many render targets as it has elements.
        const size_t Covered = T->tpar != nullptr ? std::max<uint32_t>(T->tpar->array_size, 1) : 1;
        // The array type itself is stored in each slot; buildFragmentPreload peels it. An array of
        // 3 at target 1 fills slots 1 to 3, and the walk goes on at 4, so symbols set for 2 or 3
        // are not looked at.
        for (size_t K = 0; K < Covered && N + K < TargetTypes.size(); ++K)
            TargetTypes[N + K] = T;
        N += std::min(Covered, TargetTypes.size());
    }
}

// Expects Binary.bfre and its spdf to be set already, and buildRenderTargets to have run, since
// the types come from TargetTypes.
void DrovaneMetadataEmitter::buildFragmentPreload(cmpbe_chunk_EBIN &Binary, const Function &F,
                                                  const cmpbe_chunk_EBIN &Source)
{
    auto *Preload = make<cmpbe_chunk_BFRE>();
    auto *Fragment = make<cmpbe_chunk_SPDf>();
    if (Failed)
        return;
    *Preload = *Binary.bfre;
    *Fragment = *Binary.bfre->spdf;
    Preload->spdf = Fragment;
    Binary.bfre = Preload;

    if (drovane_is_graphics_code(Stage))
        Fragment->preload_fragment |= PreloadFragment;
    if ((Binary.fsha.flags & 0x100) != 0 || (Binary.fsha.flags & 0x20000000) != 0) {
        Fragment->rt_count = 0;
        return;
    }
    const uint32_t Count = Fragment->rt_count;
    if (Stage == 1 || Record->momd == nullptr || Record->momd->nof_syms == 0 || Count == 0)
        return;

    // The arrays are filled here, so they are the pool's own.
    auto *Returns = make<u32>(Count);
    auto *Types = make<cmpbe_chunk_TPGE_scalar_type>(Count);
    if (Failed)
        return;
    // The existing values are the starting point, so a type that no render target replaces below
    // is kept. Both source arrays must hold at least rt_count elements.
    if (Fragment->return_addr != nullptr)
        std::memcpy(Returns, Fragment->return_addr, sizeof(u32) * Count);
    if (Fragment->type != nullptr)
        std::memcpy(Types, Fragment->type, sizeof(*Types) * Count);
    Fragment->return_addr = Returns;
    Fragment->type = Types;

    const cmpbe_chunk_FNMD *Details = Source.fnmd;
    // The function's own symbol is the point from which the label distances are measured.
    MCSymbol *Key = Ctx.getOrCreateSymbol(F.getName());
    for (uint32_t I = 0; I < Count; ++I) {
        StringRef Label;
        if (Details != nullptr && Details->ret_labels != nullptr && I < Details->nof_rt)
            Label = drovane_record_text(Details->ret_labels[I]);
        if (Label.empty()) {
            Returns[I] = 0xFFFFFFFFu;
            continue;
        }
        // Points into the pool array, not at a local, because the distance is written after
        // layout, when this function has long returned.
        u32 *Slot = Returns + I;
        State.addLabelDistanceCompletion(Key, Ctx.getOrCreateSymbol(Label),
                                         [Slot](uint64_t Offset) { *Slot = static_cast<u32>(Offset); });
    }
    for (uint32_t J = 0; J < Count && Fragment->rt_index != nullptr; ++J) {
        const uint32_t Target = Fragment->rt_index[J];
        if (Target >= TargetTypes.size() || TargetTypes[Target] == nullptr)
            continue;
        const cmpbe_chunk_TYPE *Inner = innermost(TargetTypes[Target]);
        if (Inner->tpge != nullptr)
            Types[J] = Inner->tpge->scalar_type;
    }
}

// Must run after the output set in Common.sout is built, because the walk reads the addresses,
// bindings and flags of that set. The front end's cxfb supplies the strides until the new record
// replaces it at the end.
void DrovaneMetadataEmitter::buildFeedback(cmpbe_chunk_CMMN &Common)
{
    if (Common.cxfb == nullptr)
        return;
    uint64_t Total = 0;
    for (const cmpbe_chunk_SYMB *S : Symbols)
        if (addressSpace(*S) == 105)
            Total += byteSize(*S);
    if (Total == 0)
        return;
    const uint32_t Count = static_cast<uint32_t>(std::min<uint64_t>(Total, 0xFFFFFFFFu));
    auto *Feedback = make<cmpbe_chunk_CXFB>();
    auto *Entries = make<cmpbe_chunk_CXFE>(Count);
    if (Failed)
        return;
    Feedback->stride_0 = Common.cxfb->stride_0;
    Feedback->stride_1 = Common.cxfb->stride_1;
    Feedback->stride_2 = Common.cxfb->stride_2;
    Feedback->stride_3 = Common.cxfb->stride_3;
    // The pair marks an index that no captured output covers; the walks below overwrite the
    // others.
    for (uint32_t I = 0; I < Count; ++I)
        Entries[I] = {0xFFFF, 0xFFFF};
    for (uint32_t I = 0; Common.sout.symb != nullptr && I < Common.sout.count; ++I) {
        const cmpbe_chunk_SYMB &Out = Common.sout.symb[I];
        if ((Out.flags & 0x400) == 0)
            continue;
        // The binding packs the buffer above 12 bits of offset: 0x2010 is buffer 2, offset 16. An
        // output without an address starts at index 0xFFFFFFFF, which is never below Count, so it
        // writes nothing.
        DrovaneFeedbackWalk Walk{Entries, Count, Out.address, static_cast<uint32_t>(Out.binding >> 12),
                                 static_cast<uint32_t>(Out.binding & 0xFFF)};
        Walk.walk(Out.type);
    }
    Feedback->count = Count;
    Feedback->cxfe = Entries;
    Common.cxfb = Feedback;
}
