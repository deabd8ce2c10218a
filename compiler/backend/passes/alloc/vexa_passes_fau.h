#ifndef VEXA_PASSES_FAU_H
#define VEXA_PASSES_FAU_H

// The fast-access uniform (FAU) layout of one machine function: which bytes
// of FAU hold which piece of which uniform symbol, which constants and
// which preloaded ranges, as the module's records carry it. The machine
// passes load it, ask where a value already lives, place new 64-bit slots
// to solve operand conflicts (an instruction reads at most one slot) and
// write it back before the next function loads it again.
//
// Positions and sizes are bytes: 64 slots of 8 bytes make 512; slot =
// position / 8, bytes 0-3 of a slot are its low word, 4-7 its high word. A
// bank is 256 bytes, named by a one-bit mask (1, 2, 4, 8 for banks 0 to 3);
// VexaFAUAnyBank stands for every bank of the FAU.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/Hashing.h>
#include <llvm/ADT/Optional.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Support/MemAlloc.h>

#include <functional>
#include <map>
#include <stdint.h>
#include <stdlib.h>

namespace llvm {
class MDNode;
class Module;
} // namespace llvm

namespace vexa {

enum : uint32_t {
    VexaFAUAnyBank = 16,
    VexaFAUBankBytes = 256,
    VexaFAUSlotBytes = 8,
};

// What a piece of FAU holds: a piece of a uniform symbol (Value is its
// "symbols" entry), the bits of a constant, or a piece of the preloaded
// buffer (Value 0, Offset the offset in that buffer). Offset is the piece's
// first byte within what it is a piece of.
struct VexaFAUValueRef {
    uint64_t Value = 0;
    uint16_t Offset = 0;
    uint16_t Size = 0;
    bool IsConstant = false;

    static VexaFAUValueRef symbol(const llvm::MDNode *Entry, uint32_t Offset, uint32_t Size);
    static VexaFAUValueRef constant(uint64_t Bits, uint32_t Offset, uint32_t Size);
    static VexaFAUValueRef preload(uint32_t Offset, uint32_t Size);

    // The "symbols" entry; null for constants and preloaded pieces.
    llvm::MDNode *getSymbolEntry() const;
    bool isPreload() const { return !IsConstant && Value == 0; }
};

// Constants are equal by bits, byte offset and size, anything else by
// value, offset and size. Comparing a constant's offset keeps the bytes of
// one constant apart when the layout is loaded byte by byte.
bool operator==(const VexaFAUValueRef &A, const VexaFAUValueRef &B);
inline bool operator!=(const VexaFAUValueRef &A, const VexaFAUValueRef &B)
{
    return !(A == B);
}
llvm::hash_code hash_value(const VexaFAUValueRef &Ref);

// A piece at a position: a byte of FAU in the layout, the byte within the
// new slot in a request.
struct VexaFAUPiece {
    uint32_t Position = 0;
    VexaFAUValueRef Ref;
};

// A free byte range.
struct VexaFAURange {
    uint32_t Start = 0;
    uint32_t Size = 0;
};

// An operand of a conflicting instruction: a slot (Value is its index) or
// a 32-bit constant.
struct VexaFAUSource {
    uint32_t Value = 0;
    bool IsConstant = false;
    bool LowWord = false;
};

// One conflict. The solve operations append the sources in the order the
// caller rewrites the operands: source 0 reads the low half and source 1
// the high half of the first slot, sources 2 and 3 the second slot.
struct VexaFAURequest {
    // At their byte within the new slot.
    llvm::SmallVector<VexaFAUPiece, 4> FirstSlotPieces;
    // Filled and read only by callers that place a second slot themselves.
    llvm::SmallVector<VexaFAUPiece, 4> SecondSlotPieces;
    // Set when an existing slot already held the content.
    bool Reused = false;
    llvm::SmallVector<VexaFAUSource, 4> Sources;
    // The caller's own half selector of source 2, read in the second slot:
    // 0 its high half, 1 or 2 its low half, 3 leaves that operand as it
    // is. The allocator only carries it.
    uint8_t Source2HalfSelector = 0;
    uint32_t FirstSlot = 0;
    uint32_t SecondSlot = 0;
};

// Node memory of the model's ordered map: running out is fatal with
// "Allocation failed", as it is for LLVM's small vectors.
template <typename T> struct VexaFAUNodeAllocator {
    using value_type = T;
    VexaFAUNodeAllocator() = default;
    template <typename U> VexaFAUNodeAllocator(const VexaFAUNodeAllocator<U> &) {}
    T *allocate(size_t Count) { return static_cast<T *>(llvm::safe_malloc(Count * sizeof(T))); }
    void deallocate(T *Block, size_t) { free(Block); }
    template <typename U> bool operator==(const VexaFAUNodeAllocator<U> &) const { return true; }
    template <typename U> bool operator!=(const VexaFAUNodeAllocator<U> &) const { return false; }
};

// A place where bytes of an asked range are also held.
struct VexaFAUCopy {
    uint32_t Position = 0;
    uint32_t CopyPosition = 0;
    int32_t Size = 0;
};

} // namespace vexa

namespace llvm {
template <> struct DenseMapInfo<vexa::VexaFAUValueRef> {
    // No symbol entry lives at the top of the address space, so these two
    // never meet a real reference.
    static vexa::VexaFAUValueRef getEmptyKey() { return {~0ull, 0xFFFF, 0xFFFF, false}; }
    static vexa::VexaFAUValueRef getTombstoneKey() { return {~0ull - 1, 0xFFFF, 0xFFFF, false}; }
    static unsigned getHashValue(const vexa::VexaFAUValueRef &Ref) { return static_cast<unsigned>(hash_value(Ref)); }
    static bool isEqual(const vexa::VexaFAUValueRef &A, const vexa::VexaFAUValueRef &B) { return A == B; }
};
} // namespace llvm

namespace vexa {

// The model of one machine function's FAU layout. Default-constructed
// empty; init (or initBytewise) loads it from the module's records.
// Granularity 0 stores pieces cut at slot boundaries; any other value
// stores every byte as its own piece, which is what lets findCopies answer
// byte by byte.
class VexaFAUAllocator {
  public:
    void init(llvm::Module &M, uint32_t SlotCount, int Granularity = 0);
    // Byte granularity; the preallocated size in bytes.
    uint32_t initBytewise(llvm::Module &M, uint32_t SlotCount);
    // Adds the pieces of the symbols' register locations and of the module
    // options' constant and preload locations.
    void loadLayout(llvm::Module &M, int Granularity);

    // Store a piece of Size bytes at Position; an entry already starting at
    // one of its positions is replaced.
    void placeSymbolPiece(llvm::MDNode *Entry, uint32_t Offset, uint32_t Size, uint32_t Position, int Granularity);
    void placeConstantPiece(uint32_t Value, uint32_t Offset, uint32_t Size, uint32_t Position, int Granularity);
    void placePreloadPiece(uint32_t Offset, uint32_t Size, uint32_t Position, int Granularity);

    // Takes the bytes out of the free ranges; bytes already taken stay so.
    void reserveRange(uint32_t Position, uint32_t Size);
    // The first free position at or above the preallocated bytes, aligned
    // to Size (4 for size 3), within one bank when BankMask is given (its
    // lowest bank), and not in slot SkipSlot (-1: none).
    llvm::Optional<uint32_t> findFreeRange(uint32_t Size, llvm::Optional<uint32_t> BankMask, int32_t SkipSlot) const;
    // The positions holding Ref; empty when none does.
    llvm::ArrayRef<uint32_t> lookupPositions(const VexaFAUValueRef &Ref) const;
    // The piece starting exactly at Position.
    bool pieceAt(uint32_t Position, VexaFAUValueRef &Ref) const;

    // The lowest slot of the first bank in BankMask (or VexaFAUAnyBank)
    // that holds every first-slot piece of the request at its byte.
    bool findSlotHolding(const VexaFAURequest &Request, uint32_t &Slot, uint32_t BankMask) const;
    // Appends the pieces of one word of Slot (low or high) to the request's
    // first-slot pieces, moved to the low or high half.
    void collectSlotPieces(uint32_t Slot, bool LowWord, bool ToLowHalf, VexaFAURequest &Request) const;
    // Solve a conflict between a word of slot A and a word of slot B, or a
    // word of a slot and a 32-bit constant: the request gets the sources,
    // the pieces of the slot to read instead and its index (Reused when it
    // exists already). False when the conflict is not to be solved or no
    // slot is free; the model is unchanged either way.
    bool solveSlotPair(uint32_t SlotA, bool LowWordA, uint32_t SlotB, bool LowWordB, VexaFAURequest &Request,
                       uint32_t BankMask);
    bool solveSlotConstant(uint32_t Slot, bool LowWord, uint32_t Value, VexaFAURequest &Request);

    // A request solved before other requests were committed may name a
    // slot they have filled since. Such a request moves to a slot that
    // holds its pieces (Reused) or to a free one; false, the request as it
    // was, when no slot is left. A request that still fits is unchanged.
    bool refitRequest(VexaFAURequest &Request) const;

    // Store a request piece at Slot x 8 + its byte; an entry already
    // starting there stays.
    void commitPiece(uint32_t Slot, const VexaFAUPiece &Piece);
    void commitRequest(const VexaFAURequest &Request);

    // Every piece in position order, pieces of one symbol (or of the
    // preloaded buffer) that continue each other in FAU and in the symbol
    // merged.
    void buildLayoutList(llvm::SmallVectorImpl<VexaFAUPiece> &Out) const;
    // Replaces the layout in the records by the model, making the module
    // record and its options when missing. False, with the records as they
    // were, when the context's arena ran out.
    bool writeLayout(llvm::Module &M) const;
    // Appends where the bytes of [Position, Position + Size) are held,
    // the range itself included, in runs sorted by the copy's position.
    void findCopies(uint32_t Position, uint32_t Size, llvm::SmallVectorImpl<VexaFAUCopy> &Out) const;

    uint32_t getSlotCount() const { return SlotCount; }
    uint32_t getPreallocatedSize() const { return PreallocatedSize; }
    bool hasPreloads() const { return HasPreloads; }
    bool isFixedSlot(uint32_t Slot) const { return Slot < FixedSlots.size() && FixedSlots.test(Slot); }
    llvm::ArrayRef<VexaFAURange> getFreeRanges() const { return FreeRanges; }

  private:
    // Whether the pieces can lie in Slot: each byte free, or the piece
    // itself already starting there.
    bool piecesFit(uint32_t Slot, llvm::ArrayRef<VexaFAUPiece> Pieces) const;
    bool rangeIsFree(uint32_t Position, uint32_t Size) const;
    void placePiece(const VexaFAUValueRef &Ref, uint32_t Position, int Granularity);
    void storePiece(uint32_t Position, const VexaFAUValueRef &Ref);
    bool mayTouchFixed(uint32_t SlotA, uint32_t SlotB) const;

    uint32_t SlotCount = 0;
    std::map<uint32_t, VexaFAUValueRef, std::less<uint32_t>,
             VexaFAUNodeAllocator<std::pair<const uint32_t, VexaFAUValueRef>>>
        Pieces;
    llvm::DenseMap<VexaFAUValueRef, llvm::SmallVector<uint32_t, 2>> WhereIs;
    llvm::SmallVector<VexaFAURange, 4> FreeRanges;
    llvm::BitVector FixedSlots;
    bool HasPreloads = false;
    uint32_t PreallocatedSize = 0;
};

// "vexa-solve-fau-conflicts" and "vexa-fau-size", hidden options registered
// when the library loads; a second copy of the library in the process
// shares the first one's. The values: 0 off, 1 no pilot, 2 pilot, 3
// uniform (only conflicts that touch a fixed slot look at it); the FAU size
// in bytes.
unsigned vexa_fau_solve_conflicts_option();
unsigned vexa_fau_size_option();

} // namespace vexa

#endif
