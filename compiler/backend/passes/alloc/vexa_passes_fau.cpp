/*
 * Allocates slots of FAU memory to pieces of symbols, constants and preloads, and carries that
 * layout between the module's metadata and an in-memory model. The model has three views that must
 * agree: Pieces maps a byte position to what starts there, WhereIs maps a piece back to its
 * positions, and FreeRanges lists the unreserved bytes. init has to run first, since it resets the
 * views and fills them from the records. The solve methods only fill a request, refitRequest
 * re-aims one after other commits, and commitRequest enters it into the model. writeLayout turns
 * Pieces back into location records.
 */
#include "compiler/backend/passes/alloc/vexa_passes_fau.h"

#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/MathExtras.h>

#include <algorithm>

using namespace llvm;

namespace vexa {

namespace {

// Values of sym_idx in the module-level location entries, telling a 4-byte constant from a 2-byte
// one. loadLayout tests only for HalfWordMarker and reads any other value as a full word.
enum : uint16_t {
    WordMarker = 0xFFFF,
    HalfWordMarker = 0xFFFE,
};

// Shared with any other copy of the library in the process
// (vexa_find_or_register_option).
struct FAUOptions {
    // A level, not a flag: mayTouchFixed compares it with 2.
    VexaOptionRef<unsigned> SolveConflicts;
    VexaOptionRef<unsigned> Size;
};

// Default goes both into the option's initial value and into the returned reference; the single
// parameter keeps the two equal.
VexaOptionRef<unsigned> fauOption(const char *Name, unsigned Default, const char *Description)
{
    return {vexa_find_or_register_option<unsigned>(Name, cl::Hidden, cl::init(Default), cl::desc(Description)),
            Default};
}

const FAUOptions &fauOptions()
{
    // A function-local static is built on first use, so a static initialiser elsewhere may ask for
    // the options whatever the order of initialisation.
    static const FAUOptions Options = {
        fauOption("vexa-solve-fau-conflicts", 3,
                  "Solve FAU access conflicts while scheduling [0 = off, 1 = nopilot, 2 = pilot, 3 = uniform]"),
        fauOption("vexa-fau-size", 512, "Size of FAU memory in bytes"),
    };
    return Options;
}

// At load, so that the options can be set by name before any function is
// compiled.
[[maybe_unused]] const bool FAUOptionsRegistered = (fauOptions(), true);

// 16 bits of a constant's value from bit Bit on; 0 past its 64 bits.
uint16_t bitsAt(uint64_t Value, uint32_t Bit)
{
    // Shifting a 64-bit value by 64 or more is undefined, hence the test. For Value 0x12345678,
    // Bit 0 gives 0x5678 and Bit 16 gives 0x1234.
    return Bit < 64 ? static_cast<uint16_t>(Value >> Bit) : 0;
}

// The module-level location entries a constant piece becomes: one per
// 32-bit word, or one half-word entry for a 2-byte piece. Other sizes come
// only from byte-wise layouts, which are never written back.
uint32_t constantEntryCount(uint32_t Size)
{
    // Size 8 gives 2 entries, 4 gives 1 and 2 gives 1, while 1 or 3 gives 0. writeLayout sizes its
    // array with this count and fills it by the same rule, so the two uses must stay in step.
    if (Size == 2)
        return 1;
    return Size % 4 == 0 ? Size / 4 : 0;
}

// Null means either a Count of 0 or a failed allocation, so callers have to look at Count to tell
// them apart. The memory belongs to the context's arena and no constructor is run on it.
template <typename T> T *allocateArray(LLVMContext &Context, uint32_t Count)
{
    return Count ? static_cast<T *>(allocateRecord(Context, sizeof(T) * Count)) : nullptr;
}

} // namespace

// The address of the metadata node is the symbol's identity, so two refs match only when they name
// the same node. Offset and Size are cut to 16 bits.
VexaFAUValueRef VexaFAUValueRef::symbol(const MDNode *Entry, uint32_t Offset, uint32_t Size)
{
    return {reinterpret_cast<uintptr_t>(Entry), static_cast<uint16_t>(Offset), static_cast<uint16_t>(Size), false};
}

VexaFAUValueRef VexaFAUValueRef::constant(uint64_t Bits, uint32_t Offset, uint32_t Size)
{
    return {Bits, static_cast<uint16_t>(Offset), static_cast<uint16_t>(Size), true};
}

// A preload is a non-constant whose Value is 0, which no real node address can equal.
VexaFAUValueRef VexaFAUValueRef::preload(uint32_t Offset, uint32_t Size)
{
    return {0, static_cast<uint16_t>(Offset), static_cast<uint16_t>(Size), false};
}

// Null for a constant and, because its Value is 0, for a preload too.
MDNode *VexaFAUValueRef::getSymbolEntry() const
{
    return IsConstant ? nullptr : reinterpret_cast<MDNode *>(static_cast<uintptr_t>(Value));
}

// Offset and Size count as well, so a lookup finds only pieces cut in exactly the same way. The
// low 4 bytes of a constant stored as one 8-byte piece are not found by a 4-byte ref.
bool operator==(const VexaFAUValueRef &A, const VexaFAUValueRef &B)
{
    return A.IsConstant == B.IsConstant && A.Value == B.Value && A.Offset == B.Offset && A.Size == B.Size;
}

hash_code hash_value(const VexaFAUValueRef &Ref)
{
    return hash_combine(!Ref.IsConstant, Ref.isPreload(), Ref.Value, Ref.Offset, Ref.Size);
}

unsigned vexa_fau_solve_conflicts_option()
{
    return fauOptions().SolveConflicts.get();
}

// init does not read this size; its slot count comes from the caller.
unsigned vexa_fau_size_option()
{
    return fauOptions().Size.get();
}

// Count is in slots. Granularity 0 cuts pieces only at slot borders, any other value cuts them
// into single bytes. All earlier state is dropped, so one allocator can be set up again for
// another module.
void VexaFAUAllocator::init(Module &M, uint32_t Count, int Granularity)
{
    SlotCount = Count;
    Pieces.clear();
    WhereIs.clear();
    WhereIs.reserve(2 * Count);
    FixedSlots.clear();
    FixedSlots.resize(Count);
    HasPreloads = false;
    PreallocatedSize = 0;
    FreeRanges.assign(1, VexaFAURange{0, Count * VexaFAUSlotBytes});

    // Has to follow the resets, because loading reserves bytes out of FreeRanges and adds to both
    // maps.
    loadLayout(M, Granularity);

    const VexaModuleMetadata *Record = vexa_module_record(M);
    const cmpbe_chunk_MOMD *Options = Record ? Record->momd : nullptr;
    if (!Options)
        return;
    HasPreloads = Options->nof_ploc != 0;
    uint32_t R = Options->max_prealloc_addr;
    PreallocatedSize = R;
    // Rounds up to whole slots, in 64 bits so that the sum cannot wrap, and caps the result at
    // Count. With 8-byte slots, R = 12 makes slots 0 and 1 fixed. FreeRanges is trimmed to the
    // byte instead, so bytes 12 to 15 can still be free.
    uint32_t Fixed = std::min<uint64_t>((uint64_t(R) + VexaFAUSlotBytes - 1) / VexaFAUSlotBytes, Count);
    if (Fixed)
        FixedSlots.set(0, Fixed);
    // The preallocated bytes are never free, whatever the records say.
    FreeRanges.erase(llvm::remove_if(FreeRanges, [R](const VexaFAURange &F) { return F.Start + F.Size <= R; }),
                     FreeRanges.end());
    // The ranges are sorted and those ending at or before R are gone, so only the first can
    // straddle R. With R = 12, a range starting at 8 of size 24 becomes one starting at 12 of size
    // 20.
    if (!FreeRanges.empty() && FreeRanges.front().Start < R) {
        FreeRanges.front().Size -= R - FreeRanges.front().Start;
        FreeRanges.front().Start = R;
    }
}

// Stores each piece as one-byte entries, which lets findCopies match content however the records
// had cut it. Returns the size of the preallocated area, 0 when the module has no options record.
uint32_t VexaFAUAllocator::initBytewise(Module &M, uint32_t Count)
{
    init(M, Count, 1);
    return PreallocatedSize;
}

// Symbols come first, then constants, then preloads. The order matters where records overlap: a
// later piece replaces an earlier one that starts at the same position.
void VexaFAUAllocator::loadLayout(Module &M, int Granularity)
{
    if (NamedMDNode *Symbols = M.getNamedMetadata("symbols")) {
        for (MDNode *Entry : Symbols->operands()) {
            const VexaSymbol *Symbol = vexa_symbol_node_get_symbol(Entry);
            for (uint32_t I = 0; Symbol && Symbol->rloc && I < Symbol->nof_rloc; I++) {
                const cmpbe_chunk_RLOC &L = Symbol->rloc[I];
                placeSymbolPiece(Entry, L.uni_offset, L.size, L.reg_offset, Granularity);
            }
        }
    }
    const VexaModuleMetadata *Record = vexa_module_record(M);
    const cmpbe_chunk_MOMD *Options = Record ? Record->momd : nullptr;
    if (!Options)
        return;
    for (uint32_t I = 0; Options->rloc && I < Options->nof_rloc; I++) {
        const cmpbe_chunk_RLOC &L = Options->rloc[I];
        // A constant's bits sit in the fields that hold offset and size for a symbol. A half word
        // is uni_offset alone; for a word, size is the upper half, so uni_offset 0x5678 and size
        // 0x1234 give 0x12345678. Each entry becomes a constant of its own with Offset 0, also
        // when two of them once formed an 8-byte value.
        if (L.sym_idx == HalfWordMarker)
            placeConstantPiece(L.uni_offset, 0, 2, L.reg_offset, Granularity);
        else
            placeConstantPiece(uint32_t(L.size) << 16 | L.uni_offset, 0, 4, L.reg_offset, Granularity);
    }
    for (uint32_t I = 0; Options->ploc && I < Options->nof_ploc; I++) {
        const cmpbe_chunk_PLOC &L = Options->ploc[I];
        placePreloadPiece(L.orig_offset, L.size, L.reg_offset, Granularity);
    }
}

void VexaFAUAllocator::placeSymbolPiece(MDNode *Entry, uint32_t Offset, uint32_t Size, uint32_t Position,
                                        int Granularity)
{
    placePiece(VexaFAUValueRef::symbol(Entry, Offset, Size), Position, Granularity);
}

void VexaFAUAllocator::placeConstantPiece(uint32_t Value, uint32_t Offset, uint32_t Size, uint32_t Position,
                                          int Granularity)
{
    placePiece(VexaFAUValueRef::constant(Value, Offset, Size), Position, Granularity);
}

void VexaFAUAllocator::placePreloadPiece(uint32_t Offset, uint32_t Size, uint32_t Position, int Granularity)
{
    placePiece(VexaFAUValueRef::preload(Offset, Size), Position, Granularity);
}

// Reserves the whole range, then stores it in parts that never cross a slot border, as the slot
// searches compare pieces slot by slot. A piece of Size 0 stores nothing.
void VexaFAUAllocator::placePiece(const VexaFAUValueRef &Ref, uint32_t Position, int Granularity)
{
    reserveRange(Position, Ref.Size);
    uint32_t End = Position + Ref.Size;
    for (uint32_t At = Position; At < End;) {
        // With 8-byte slots and Granularity 0, 8 bytes at position 4 become two parts, 4 to 8 and
        // 8 to 12.
        uint32_t PartEnd = Granularity ? At + 1 : std::min(End, (At / VexaFAUSlotBytes + 1) * VexaFAUSlotBytes);
        VexaFAUValueRef Part = Ref;
        // The offset moves along with the position, so each part names its own bytes of the
        // source: in that example the second part starts 4 bytes further on.
        Part.Offset = static_cast<uint16_t>(Ref.Offset + (At - Position));
        Part.Size = static_cast<uint16_t>(PartEnd - At);
        storePiece(At, Part);
        At = PartEnd;
    }
}

// Replaces the entry at Position, so that where-is never lists a place for
// what no longer lies there.
void VexaFAUAllocator::storePiece(uint32_t Position, const VexaFAUValueRef &Ref)
{
    // emplace leaves an existing entry alone and returns it, which is how a replacement is
    // noticed.
    auto Inserted = Pieces.emplace(Position, Ref);
    if (!Inserted.second) {
        VexaFAUValueRef &Old = Inserted.first->second;
        // Storing the same piece again must not list its position twice in WhereIs.
        if (Old == Ref)
            return;
        auto Found = WhereIs.find(Old);
        if (Found != WhereIs.end()) {
            // The old piece loses only this position; its other copies stay listed. An emptied
            // list is removed with its key.
            llvm::erase_value(Found->second, Position);
            if (Found->second.empty())
                WhereIs.erase(Found);
        }
        Old = Ref;
    }
    WhereIs[Ref].push_back(Position);
}

// Takes the bytes out of the free list. Ranges are only ever cut, never joined or given back, so
// two neighbours always have reserved bytes between them; rangeIsFree relies on that.
void VexaFAUAllocator::reserveRange(uint32_t Position, uint32_t Size)
{
    if (Size == 0)
        return;
    uint64_t End = uint64_t(Position) + Size;
    // Overlapping records may reserve bytes twice: only what is still free
    // is taken, so the free list stays sorted and disjoint.
    SmallVector<VexaFAURange, 4> Kept;
    for (const VexaFAURange &F : FreeRanges) {
        uint64_t FreeEnd = uint64_t(F.Start) + F.Size;
        if (FreeEnd <= Position || F.Start >= End) {
            Kept.push_back(F);
            continue;
        }
        // A range around the reserved bytes leaves a rest on each side: reserving 8 to 12 out of 0
        // to 32 keeps 0 to 8 and 12 to 32.
        if (F.Start < Position)
            Kept.push_back({F.Start, Position - F.Start});
        if (End < FreeEnd)
            Kept.push_back({static_cast<uint32_t>(End), static_cast<uint32_t>(FreeEnd - End)});
    }
    FreeRanges = std::move(Kept);
}

// Returns the lowest fitting byte position above the preallocated area, or None. Nothing is
// reserved, so asking twice gives the same answer until a piece is committed. A negative SkipSlot
// skips no slot.
Optional<uint32_t> VexaFAUAllocator::findFreeRange(uint32_t Size, Optional<uint32_t> BankMask, int32_t SkipSlot) const
{
    uint64_t Low = PreallocatedSize;
    uint64_t High = uint64_t(SlotCount) * VexaFAUSlotBytes;
    if (BankMask && *BankMask != VexaFAUAnyBank) {
        if (*BankMask == 0)
            return None;
        // The bank searched is the lowest one in the mask: 0b0110 searches bank 1. High may lie
        // past the end of the FAU, but the free ranges do not.
        uint64_t Base = uint64_t(VexaFAUBankBytes) * countTrailingZeros(*BankMask);
        Low = std::max(Low, Base);
        High = Base + VexaFAUBankBytes;
    }
    // Pieces are aligned to their own size, and 3 bytes are aligned as 4. A Size of 0 has no
    // alignment, which the test below allows for.
    uint32_t Alignment = Size == 3 ? 4 : Size;
    const VexaFAURange *Begin =
        llvm::partition_point(FreeRanges, [Low](const VexaFAURange &F) { return F.Start < Low; });
    // The search yields the first range that starts at or after Low; the one before it may still
    // reach past Low.
    if (Begin != FreeRanges.begin())
        --Begin;
    for (const VexaFAURange *F = Begin; F != FreeRanges.end(); ++F) {
        uint64_t Candidate = std::max<uint64_t>(F->Start, Low);
        if (Alignment)
            Candidate = alignTo(Candidate, Alignment);
        // Goes on at the start of the next slot, where a power-of-two size up to a slot is still
        // aligned. Skipping slot 2 moves a candidate at 16 to 24 with 8-byte slots.
        if (SkipSlot >= 0 && Candidate / VexaFAUSlotBytes == uint64_t(SkipSlot))
            Candidate = (uint64_t(SkipSlot) + 1) * VexaFAUSlotBytes;
        // Candidates only grow from range to range, so no later one can lie below High.
        if (Candidate >= High)
            break;
        // Aligning or skipping may have moved Candidate past this range's end. It is compared
        // first because the subtraction is unsigned and would wrap.
        uint64_t FreeEnd = uint64_t(F->Start) + F->Size;
        // A range must not run over the end of its bank.
        if (Candidate < FreeEnd && FreeEnd - Candidate >= Size && Candidate + Size <= High)
            return static_cast<uint32_t>(Candidate);
    }
    return None;
}

// The result is a view into WhereIs and must not be kept across a change of the layout. Positions
// are in the order they were stored, not sorted.
ArrayRef<uint32_t> VexaFAUAllocator::lookupPositions(const VexaFAUValueRef &Ref) const
{
    auto Found = WhereIs.find(Ref);
    return Found != WhereIs.end() ? ArrayRef<uint32_t>(Found->second) : ArrayRef<uint32_t>();
}

// Finds only a piece that starts at Position, not one that merely covers it. Ref is left alone
// when the answer is false.
bool VexaFAUAllocator::pieceAt(uint32_t Position, VexaFAUValueRef &Ref) const
{
    auto Found = Pieces.find(Position);
    if (Found == Pieces.end())
        return false;
    Ref = Found->second;
    return true;
}

// Looks for a slot that already has all of FirstSlotPieces at their wanted places, and gives the
// lowest such slot of the lowest allowed bank. Slot is written only on success. Other content in
// the slot does not matter, and an empty list rules out no slot.
bool VexaFAUAllocator::findSlotHolding(const VexaFAURequest &Request, uint32_t &Slot, uint32_t BankMask) const
{
    const uint32_t SlotsPerBank = VexaFAUBankBytes / VexaFAUSlotBytes;
    if (BankMask == VexaFAUAnyBank) {
        // Every bank the FAU has, a last partial one included.
        uint32_t Banks = std::min<uint32_t>((SlotCount + SlotsPerBank - 1) / SlotsPerBank, 4);
        BankMask = (1u << Banks) - 1;
    }
    for (uint32_t Bank = 0; Bank < 4; Bank++) {
        if (!(BankMask & (1u << Bank)))
            continue;
        uint32_t First = Bank * SlotsPerBank;
        uint32_t End = std::min(First + SlotsPerBank, SlotCount);
        if (First >= End)
            continue;
        BitVector Candidates(SlotCount);
        Candidates.set(First, End);
        for (const VexaFAUPiece &Piece : Request.FirstSlotPieces) {
            ArrayRef<uint32_t> Positions = lookupPositions(Piece.Ref);
            // A piece that lies nowhere cannot be found in another bank either.
            if (Positions.empty())
                return false;
            BitVector Holding(SlotCount);
            for (uint32_t Q : Positions) {
                // Works back from where a copy lies to the slot it would serve. With 8-byte slots
                // and a wanted position of 4, a copy at 20 serves slot 2, while one at 16 sits in
                // the wrong half. The first test keeps the unsigned subtraction from wrapping.
                if (Q < Piece.Position || (Q - Piece.Position) % VexaFAUSlotBytes)
                    continue;
                uint32_t S = (Q - Piece.Position) / VexaFAUSlotBytes;
                if (S >= First && S < End)
                    Holding.set(S);
            }
            // A slot stays a candidate only while it holds each piece seen so far.
            Candidates &= Holding;
        }
        int Found = Candidates.find_first();
        if (Found >= 0) {
            Slot = static_cast<uint32_t>(Found);
            return true;
        }
    }
    return false;
}

// Describes one 4-byte word of a slot as pieces for the low or high half of a new slot. Bytes that
// no piece covers add nothing to the request.
void VexaFAUAllocator::collectSlotPieces(uint32_t Slot, bool LowWord, bool ToLowHalf, VexaFAURequest &Request) const
{
    const uint32_t SlotStart = Slot * VexaFAUSlotBytes;
    const uint32_t WindowStart = LowWord ? 0 : 4;
    const uint32_t WindowEnd = WindowStart + 4;
    const uint32_t Target = ToLowHalf ? 0 : 4;
    for (const auto &Entry : Pieces) {
        uint32_t PieceStart = Entry.first;
        if (PieceStart >= SlotStart + VexaFAUSlotBytes)
            break;
        const VexaFAUValueRef &Ref = Entry.second;
        if (PieceStart + Ref.Size <= SlotStart)
            continue;
        // Bytes within the slot, then within the word read.
        uint32_t Start = std::max(PieceStart, SlotStart) - SlotStart;
        uint32_t End = std::min<uint32_t>(PieceStart + Ref.Size, SlotStart + VexaFAUSlotBytes) - SlotStart;
        Start = std::max(Start, WindowStart);
        End = std::min(End, WindowEnd);
        if (Start >= End)
            continue;
        VexaFAUPiece Piece;
        // The position is relative to the new slot and the offset to the source. For the high word
        // of slot 2 going to the low half, an 8-byte piece at 16 with Offset 0 gives Start 4, thus
        // Position 0, Offset 4 and Size 4.
        Piece.Position = Target + Start - WindowStart;
        Piece.Ref = Ref;
        Piece.Ref.Offset = static_cast<uint16_t>(Ref.Offset + (SlotStart + Start - PieceStart));
        Piece.Ref.Size = static_cast<uint16_t>(End - Start);
        Request.FirstSlotPieces.push_back(Piece);
    }
}

bool VexaFAUAllocator::mayTouchFixed(uint32_t SlotA, uint32_t SlotB) const
{
    if (!isFixedSlot(SlotA) && !isFixedSlot(SlotB))
        return true;
    // A fixed slot is moved only by the modes that preload FAU, and only
    // when something is preloaded.
    return vexa_fau_solve_conflicts_option() >= 2 && HasPreloads;
}

// Plans one slot that holds both words, so that a single slot can stand in for two. Only Request
// changes; the pieces enter the layout through commitRequest.
bool VexaFAUAllocator::solveSlotPair(uint32_t SlotA, bool LowWordA, uint32_t SlotB, bool LowWordB,
                                     VexaFAURequest &Request, uint32_t BankMask)
{
    if (SlotA >= SlotCount || SlotB >= SlotCount || !mayTouchFixed(SlotA, SlotB))
        return false;
    // Puts the pair in a fixed order, lower slot first and low word first within a slot, so that a
    // pair and its reverse ask for the same content and can share a slot. Sources follows this
    // order, not that of the arguments: its first word goes to the low half.
    if (SlotB < SlotA || (SlotA == SlotB && LowWordB && !LowWordA)) {
        std::swap(SlotA, SlotB);
        std::swap(LowWordA, LowWordB);
    }
    Request.Sources.push_back({SlotA, false, LowWordA});
    Request.Sources.push_back({SlotB, false, LowWordB});
    collectSlotPieces(SlotA, LowWordA, true, Request);
    collectSlotPieces(SlotB, LowWordB, false, Request);
    uint32_t Slot = 0;
    if (findSlotHolding(Request, Slot, BankMask)) {
        Request.FirstSlot = Slot;
        // The slot holds the content already, so there is nothing left to commit.
        Request.FirstSlotPieces.clear();
        Request.Reused = true;
        return true;
    }
    Optional<uint32_t> Position =
        findFreeRange(VexaFAUSlotBytes, BankMask == VexaFAUAnyBank ? None : Optional<uint32_t>(BankMask), -1);
    // Sources and pieces have been appended by now, so a request that failed here should not be
    // used for another attempt.
    if (!Position)
        return false;
    Request.FirstSlot = *Position / VexaFAUSlotBytes;
    return true;
}

bool VexaFAUAllocator::solveSlotConstant(uint32_t Slot, bool LowWord, uint32_t Value, VexaFAURequest &Request)
{
    if (Slot >= SlotCount || !mayTouchFixed(Slot, Slot))
        return false;
    Request.Sources.push_back({Slot, false, LowWord});
    Request.Sources.push_back({Value, true, false});
    collectSlotPieces(Slot, LowWord, true, Request);
    // The constant takes the high half, after the slot's word in the low one. It is described as 4
    // bytes at Offset 0, the form loadLayout gives a word entry, so one loaded from the module can
    // be matched.
    Request.FirstSlotPieces.push_back({4, VexaFAUValueRef::constant(Value, 0, 4)});
    uint32_t Found = 0;
    if (findSlotHolding(Request, Found, VexaFAUAnyBank)) {
        Request.FirstSlot = Found;
        Request.FirstSlotPieces.clear();
        return true;
    }
    Optional<uint32_t> Position = findFreeRange(VexaFAUSlotBytes, None, -1);
    if (!Position)
        return false;
    Request.FirstSlot = *Position / VexaFAUSlotBytes;
    return true;
}

// Looking for one range that contains all the bytes is enough, since free ranges never touch each
// other.
bool VexaFAUAllocator::rangeIsFree(uint32_t Position, uint32_t Size) const
{
    const uint64_t End = uint64_t(Position) + Size;
    return llvm::any_of(
        FreeRanges, [&](const VexaFAURange &F) { return F.Start <= Position && End <= uint64_t(F.Start) + F.Size; });
}

bool VexaFAUAllocator::piecesFit(uint32_t Slot, ArrayRef<VexaFAUPiece> Pieces) const
{
    for (const VexaFAUPiece &Piece : Pieces) {
        const uint32_t Position = Slot * VexaFAUSlotBytes + Piece.Position;
        VexaFAUValueRef Held;
        // A piece that is already in place needs no free bytes, and committing it again changes
        // nothing.
        if (pieceAt(Position, Held) && Held == Piece.Ref)
            continue;
        if (!rangeIsFree(Position, Piece.Ref.Size))
            return false;
    }
    return true;
}

// Checks a solved request against the present layout and moves its slots where other commits got
// in the way.
bool VexaFAUAllocator::refitRequest(VexaFAURequest &Request) const
{
    // Works on a copy, so that a false return leaves the caller's request as it was.
    VexaFAURequest Moved = Request;
    // What a reused slot held does not go away: only new pieces can meet
    // pieces committed since.
    if (!piecesFit(Moved.FirstSlot, Moved.FirstSlotPieces)) {
        // A commit made since may have put the same content somewhere; sharing that slot costs no
        // space, so it is tried before a free one.
        uint32_t Slot = 0;
        if (findSlotHolding(Moved, Slot, VexaFAUAnyBank)) {
            Moved.FirstSlot = Slot;
            Moved.FirstSlotPieces.clear();
            Moved.Reused = true;
        } else if (Optional<uint32_t> Position = findFreeRange(VexaFAUSlotBytes, None, -1)) {
            Moved.FirstSlot = *Position / VexaFAUSlotBytes;
        } else {
            return false;
        }
    }
    if (!Moved.SecondSlotPieces.empty() &&
        (Moved.SecondSlot == Moved.FirstSlot || !piecesFit(Moved.SecondSlot, Moved.SecondSlotPieces))) {
        // The first slot's pieces are not committed yet and its bytes may still count as free, so
        // that slot has to be skipped explicitly.
        Optional<uint32_t> Position = findFreeRange(VexaFAUSlotBytes, None, int32_t(Moved.FirstSlot));
        if (!Position)
            return false;
        Moved.SecondSlot = *Position / VexaFAUSlotBytes;
    }
    Request = std::move(Moved);
    return true;
}

// Unlike storePiece this keeps whatever already starts at the position, which makes committing a
// piece twice harmless.
void VexaFAUAllocator::commitPiece(uint32_t Slot, const VexaFAUPiece &Piece)
{
    uint32_t Position = Slot * VexaFAUSlotBytes + Piece.Position;
    reserveRange(Position, Piece.Ref.Size);
    // Where-is names the place only when the piece really lies there.
    if (Pieces.emplace(Position, Piece.Ref).second)
        WhereIs[Piece.Ref].push_back(Position);
}

// Does not check that the pieces fit. When the layout has changed since the request was solved,
// refitRequest has to come first.
void VexaFAUAllocator::commitRequest(const VexaFAURequest &Request)
{
    for (const VexaFAUPiece &Piece : Request.FirstSlotPieces)
        commitPiece(Request.FirstSlot, Piece);
    for (const VexaFAUPiece &Piece : Request.SecondSlotPieces)
        commitPiece(Request.SecondSlot, Piece);
}

void VexaFAUAllocator::buildLayoutList(SmallVectorImpl<VexaFAUPiece> &Out) const
{
    // The map is in position order already.
    SmallVector<VexaFAUPiece, 32> List;
    for (const auto &Entry : Pieces) {
        VexaFAUPiece Piece{Entry.first, Entry.second};
        if (!List.empty()) {
            VexaFAUPiece &Kept = List.back();
            // Joins what placePiece cut at slot borders: 4 bytes of a symbol at position 4 and its
            // next 4 at position 8 become one 8-byte piece. Both position and offset have to
            // continue. Constants are left apart, as they are written word by word anyway.
            if (!Kept.Ref.IsConstant && !Piece.Ref.IsConstant && Kept.Ref.Value == Piece.Ref.Value &&
                Piece.Position == Kept.Position + Kept.Ref.Size &&
                Piece.Ref.Offset == uint32_t(Kept.Ref.Offset) + Kept.Ref.Size) {
                Kept.Ref.Size = static_cast<uint16_t>(Kept.Ref.Size + Piece.Ref.Size);
                continue;
            }
        }
        List.push_back(Piece);
    }
    Out.append(List.begin(), List.end());
}

// Replaces the location records of the module and its symbols with the current layout. It runs in
// two phases: everything that can fail comes before the first change to an existing record, and
// false is returned only from there.
bool VexaFAUAllocator::writeLayout(Module &M) const
{
    LLVMContext &Context = M.getContext();
    SmallVector<VexaFAUPiece, 32> List;
    buildLayoutList(List);

    // Count first and allocate every array before changing a record, so
    // that an exhausted arena leaves the records as they were.
    uint32_t Constants = 0;
    uint32_t Preloads = 0;
    DenseMap<VexaSymbol *, uint32_t> SymbolEntries;
    for (const VexaFAUPiece &Piece : List) {
        if (Piece.Ref.IsConstant)
            Constants += constantEntryCount(Piece.Ref.Size);
        else if (Piece.Ref.isPreload())
            Preloads++;
        else if (VexaSymbol *Symbol = vexa_symbol_node_get_symbol(Piece.Ref.getSymbolEntry()))
            SymbolEntries[Symbol]++;
    }
    // Keyed by the symbol record rather than its node, so that nodes sharing a record fill one
    // array.
    DenseMap<VexaSymbol *, cmpbe_chunk_RLOC *> SymbolArrays;
    for (const auto &Entry : SymbolEntries) {
        cmpbe_chunk_RLOC *Array = allocateArray<cmpbe_chunk_RLOC>(Context, Entry.second);
        if (!Array)
            return false;
        SymbolArrays[Entry.first] = Array;
    }
    cmpbe_chunk_RLOC *ConstantArray = allocateArray<cmpbe_chunk_RLOC>(Context, Constants);
    cmpbe_chunk_PLOC *PreloadArray = allocateArray<cmpbe_chunk_PLOC>(Context, Preloads);
    // A null array is a failure only if entries were counted for it.
    if ((Constants && !ConstantArray) || (Preloads && !PreloadArray))
        return false;
    VexaModuleMetadata *Record = vexa_module_record(M);
    cmpbe_chunk_MOMD *Options = Record ? Record->momd : nullptr;
    VexaModuleMetadata *NewRecord = nullptr;
    cmpbe_chunk_MOMD *NewOptions = nullptr;
    VexaModuleMD NewNode;
    // Symbol pieces are stored in the symbols' own records, so a layout made of those alone needs
    // no module record.
    if (Constants || Preloads) {
        if (!Record) {
            NewRecord = allocateArray<VexaModuleMetadata>(Context, 1);
            if (!NewRecord)
                return false;
        }
        if (!Options) {
            NewOptions = allocateArray<cmpbe_chunk_MOMD>(Context, 1);
            if (!NewOptions)
                return false;
        }
        // Last, so that nothing but arena memory is spent on a failure.
        if (NewRecord && !(NewNode = VexaModuleMD::create(Context, NewRecord)))
            return false;
    }

    // Old locations are cleared even when the new layout is empty; otherwise pieces that are gone
    // would be loaded again by the next init.
    if (Options) {
        Options->nof_rloc = 0;
        Options->rloc = nullptr;
        Options->nof_ploc = 0;
        Options->ploc = nullptr;
    }
    for (VexaSymbolMD Node : getSymbolMDs(M)) {
        if (VexaSymbol *Symbol = Node.getRecord()) {
            Symbol->nof_rloc = 0;
            Symbol->rloc = nullptr;
        }
    }
    if (List.empty())
        return true;
    if (NewNode) {
        setModuleMD(M, NewNode);
        Record = NewRecord;
    }
    // Record cannot be null here: it is either the module's own or the new one attached just
    // above.
    if (NewOptions)
        Record->momd = Options = NewOptions;
    if (Options) {
        Options->rloc = ConstantArray;
        Options->ploc = PreloadArray;
    }
    // A symbol's pieces replace its locations, also for one that is no
    // longer listed in "symbols".
    for (const auto &Entry : SymbolArrays) {
        Entry.first->nof_rloc = 0;
        Entry.first->rloc = Entry.second;
    }

    // The counts serve as fill indices and grow from zero. The branches must match those of the
    // counting pass, or an array would overflow.
    for (const VexaFAUPiece &Piece : List) {
        const VexaFAUValueRef &Ref = Piece.Ref;
        if (Ref.IsConstant) {
            // Offset is in bytes. For the constant 0x1122334455667788 with Offset 4 and Size 4,
            // Bit is 32 and the entry receives 0x3344 as its low and 0x1122 as its high half.
            uint32_t Bit = 8u * Ref.Offset;
            if (Ref.Size == 2) {
                Options->rloc[Options->nof_rloc++] = {HalfWordMarker, static_cast<uint16_t>(Piece.Position),
                                                      bitsAt(Ref.Value, Bit), 0};
                continue;
            }
            for (uint32_t I = 0; I < constantEntryCount(Ref.Size); I++, Bit += 32)
                Options->rloc[Options->nof_rloc++] = {WordMarker, static_cast<uint16_t>(Piece.Position + 4 * I),
                                                      bitsAt(Ref.Value, Bit), bitsAt(Ref.Value, Bit + 16)};
        } else if (Ref.isPreload()) {
            Options->ploc[Options->nof_ploc++] = {static_cast<uint16_t>(Piece.Position), Ref.Size, Ref.Offset};
        } else if (VexaSymbol *Symbol = vexa_symbol_node_get_symbol(Ref.getSymbolEntry())) {
            Symbol->rloc[Symbol->nof_rloc++] = {0, static_cast<uint16_t>(Piece.Position), Ref.Offset, Ref.Size};
        }
    }
    return true;
}

// Lists where the content of a byte range lies in the layout, the range's own place included,
// since WhereIs names that as well. Results are appended to Out.
void VexaFAUAllocator::findCopies(uint32_t Position, uint32_t Size, SmallVectorImpl<VexaFAUCopy> &Out) const
{
    const uint64_t End = uint64_t(Position) + Size;
    SmallVector<VexaFAUCopy, 8> Work;
    for (const auto &Entry : Pieces) {
        uint32_t PieceStart = Entry.first;
        if (PieceStart >= End)
            break;
        const VexaFAUValueRef &Ref = Entry.second;
        uint64_t PieceEnd = uint64_t(PieceStart) + Ref.Size;
        if (PieceEnd <= Position)
            continue;
        uint32_t Start = std::max(PieceStart, Position);
        uint32_t ClippedSize = static_cast<uint32_t>(std::min(PieceEnd, End) - Start);
        VexaFAUValueRef Clipped = Ref;
        // Cuts the piece to the range asked for: of 8 bytes at position 8, a range from 12 to 16
        // keeps Offset 4 and Size 4. The lookup then needs a copy stored with that same cut, which
        // one-byte pieces always satisfy.
        Clipped.Offset = static_cast<uint16_t>(Ref.Offset + (Start - PieceStart));
        Clipped.Size = static_cast<uint16_t>(ClippedSize);
        for (uint32_t Q : lookupPositions(Clipped))
            Work.push_back({Start, Q, static_cast<int32_t>(ClippedSize)});
    }
    // Sorting by the copy's position brings consecutive parts of one copy next to each other for
    // the merge below.
    llvm::sort(Work, [](const VexaFAUCopy &A, const VexaFAUCopy &B) {
        return A.CopyPosition != B.CopyPosition ? A.CopyPosition < B.CopyPosition : A.Position < B.Position;
    });
    SmallVector<VexaFAUCopy, 8> Merged;
    for (const VexaFAUCopy &Copy : Work) {
        if (!Merged.empty()) {
            VexaFAUCopy &Kept = Merged.back();
            // Two parts join only when source and copy both continue: 0 copied at 16 and 1 copied
            // at 17, one byte each, become 2 bytes of 0 copied at 16.
            if (Kept.Position + Kept.Size == Copy.Position && Kept.CopyPosition + Kept.Size == Copy.CopyPosition) {
                Kept.Size += Copy.Size;
                continue;
            }
        }
        Merged.push_back(Copy);
    }
    Out.append(Merged.begin(), Merged.end());
}

} // namespace vexa
