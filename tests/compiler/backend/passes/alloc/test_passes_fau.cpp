/*
 * Checks the allocator that models FAU memory as 8-byte slots, using symbol, constant and preload
 * records planted in a module. A test plants its records through the fixture first, then loads
 * them with init, which keeps pieces up to a slot long, or with initBytewise, which keeps single
 * bytes, and then queries or changes the model. A conflict passes through a request: a solve call
 * fills it without touching the model, refitRequest may move it, and commitRequest stores its
 * pieces. writeLayout carries the model back into the records, so some tests load a second
 * allocator from them and compare. Pieces and free ranges are given in bytes, requests in slots,
 * with byte = slot * 8.
 */
#include "compiler/backend/passes/alloc/vexa_passes_fau.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/llvm-changes/llx_counting_heap.h"
#include "tests/support/vexa_option_scope.h"

#include <llvm/IR/Metadata.h>
#include <llvm/Support/CommandLine.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace vexa;
using namespace llvm;

namespace {

// 64 slots of 8 bytes are 512 bytes, where the free ranges expected below end. A bank is 256
// bytes, so slots 0-31 lie in bank 0 and slots 32-63 in bank 1.
constexpr uint32_t Slots = 64;

// A module whose records describe a FAU layout.
struct Layout : PassesFixture {
    // Null until prealloc, constants or preloads is first called. A test that calls none of them
    // has a module without a record, which some tests rely on.
    cmpbe_chunk_MOMD *Options = nullptr;

    // A "symbols" entry with these register locations.
    MDNode *symbol(std::initializer_list<cmpbe_chunk_RLOC> Locations = {})
    {
        VexaSymbolBuilder B(M);
        // EXPECT, not ASSERT: a fatal assertion returns without a value and so does not compile in
        // a function that returns one.
        EXPECT_TRUE(B);
        setLocations(*B.getSymbol(), Locations);
        // The entry node is what identifies the symbol in VexaFAUValueRef::symbol, so tests keep
        // it to build the references they expect.
        return B.getEntry();
    }
    // A symbol's location reads {0, FAU byte, byte within the symbol, size}: {0, 32, 100, 4} puts
    // the symbol's bytes 100-103 at FAU bytes 32-35. The list replaces the one the symbol had.
    void setLocations(VexaSymbol &S, std::initializer_list<cmpbe_chunk_RLOC> Locations)
    {
        S.nof_rloc = static_cast<uint32_t>(Locations.size());
        // An empty list is a null pointer with count 0, the same form writeLayout leaves behind
        // for a symbol without places.
        S.rloc = S.nof_rloc ? make<cmpbe_chunk_RLOC>(S.nof_rloc) : nullptr;
        std::copy(Locations.begin(), Locations.end(), S.rloc);
    }
    // The first call gives the module its record and attaches the options; later calls return the
    // same options, so the setters below can be combined in any order.
    cmpbe_chunk_MOMD &options()
    {
        if (!Options) {
            VexaModuleMetadata *R = moduleRecord();
            R->momd = Options = make<cmpbe_chunk_MOMD>();
        }
        return *Options;
    }
    // Even a size of 0 creates the record, which is how a test tells "nothing preallocated" from
    // "no record".
    void prealloc(uint32_t Bytes) { options().max_prealloc_addr = Bytes; }
    // Index 0xFFFF marks a four-byte constant with its low half in the third field and its high
    // half in the fourth: {0xFFFF, 16, 0x3344, 0x1122} is 0x11223344 at bytes 16-19. Index 0xFFFE
    // marks a two-byte constant held in the third field alone. A second call replaces the list and
    // does not add to it.
    void constants(std::initializer_list<cmpbe_chunk_RLOC> Locations)
    {
        cmpbe_chunk_MOMD &O = options();
        O.nof_rloc = static_cast<uint32_t>(Locations.size());
        O.rloc = make<cmpbe_chunk_RLOC>(O.nof_rloc);
        std::copy(Locations.begin(), Locations.end(), O.rloc);
    }
    // An entry reads {FAU byte, size, original offset}: {24, 6, 40} puts the preload's bytes 40-45
    // at FAU bytes 24-29.
    void preloads(std::initializer_list<cmpbe_chunk_PLOC> Locations)
    {
        cmpbe_chunk_MOMD &O = options();
        O.nof_ploc = static_cast<uint32_t>(Locations.size());
        O.ploc = make<cmpbe_chunk_PLOC>(O.nof_ploc);
        std::copy(Locations.begin(), Locations.end(), O.ploc);
    }
};

// A whole slot of a symbol of its own.
MDNode *fillSlot(Layout &X, uint32_t Slot)
{
    // Every call makes a new symbol, so no two filled slots hold equal pieces and a solve cannot
    // find its content already stored by accident. Symbol bytes 0-3 are the slot's low word, 4-7
    // its high word.
    return X.symbol({{0, static_cast<uint16_t>(Slot * 8), 0, 8}});
}

// Turns the ranges into {start, size} vectors, which GoogleTest can compare and print without help
// from the allocator's own type.
std::vector<std::vector<uint32_t>> freeRanges(const VexaFAUAllocator &A)
{
    std::vector<std::vector<uint32_t>> Out;
    for (const VexaFAURange &R : A.getFreeRanges())
        Out.push_back({R.Start, R.Size});
    return Out;
}

// The constant 5 in four bytes reads "const 5 @0 x4". The kind is part of the text, so a preload
// and a constant of equal numbers still differ.
std::string describe(const VexaFAUValueRef &R)
{
    return (R.IsConstant    ? "const "
            : R.isPreload() ? "preload "
                            : "symbol ") +
           std::to_string(R.Value) + " @" + std::to_string(R.Offset) + " x" + std::to_string(R.Size);
}

// The layout as text, one piece a line, for comparing two models.
std::string layoutText(const VexaFAUAllocator &A)
{
    SmallVector<VexaFAUPiece, 32> List;
    A.buildLayoutList(List);
    std::string Out;
    for (const VexaFAUPiece &P : List)
        Out += std::to_string(P.Position) + ": " + describe(P.Ref) + "\n";
    return Out;
}

// Gives the first bytes of all places that hold exactly this reference, or an empty vector when it
// is held nowhere. The elements are copied because an ArrayRef does not own them.
std::vector<uint32_t> positions(const VexaFAUAllocator &A, const VexaFAUValueRef &Ref)
{
    ArrayRef<uint32_t> P = A.lookupPositions(Ref);
    return std::vector<uint32_t>(P.begin(), P.end());
}

// Columns are index, FAU byte, offset in the symbol, size; for a constant the last two are the
// halves of its value.
std::vector<std::vector<uint32_t>> rlocs(const cmpbe_chunk_RLOC *L, uint32_t N)
{
    std::vector<std::vector<uint32_t>> Out;
    // A null list reads as empty whatever the count says, so a lost list shows up as a failed
    // comparison and not as a crash.
    for (uint32_t I = 0; L && I < N; I++)
        Out.push_back({L[I].sym_idx, L[I].reg_offset, L[I].uni_offset, L[I].size});
    return Out;
}

std::vector<std::vector<uint32_t>> plocs(const cmpbe_chunk_PLOC *L, uint32_t N)
{
    std::vector<std::vector<uint32_t>> Out;
    for (uint32_t I = 0; L && I < N; I++)
        Out.push_back({L[I].reg_offset, L[I].size, L[I].orig_offset});
    return Out;
}

TEST(PassesFAU, ReferencesCompareByKindValueOffsetAndSize)
{
    PassesFixture X;
    VexaSymbolBuilder S1(X.M), S2(X.M);
    // The two symbols are built alike, so "other symbol" below passes only if the comparison goes
    // by entry node and not by what the symbol contains.
    MDNode *A = S1.getEntry(), *B = S2.getEntry();
    const struct {
        const char *What;
        VexaFAUValueRef L, R;
        bool Equal;
    } Cases[] = {
        {"same constant", VexaFAUValueRef::constant(7, 0, 4), VexaFAUValueRef::constant(7, 0, 4), true},
        {"constant bits differ", VexaFAUValueRef::constant(7, 0, 4), VexaFAUValueRef::constant(8, 0, 4), false},
        {"constant sizes differ", VexaFAUValueRef::constant(7, 0, 4), VexaFAUValueRef::constant(7, 0, 2), false},
        {"bytes of one constant", VexaFAUValueRef::constant(7, 1, 1), VexaFAUValueRef::constant(7, 2, 1), false},
        {"same symbol piece", VexaFAUValueRef::symbol(A, 4, 4), VexaFAUValueRef::symbol(A, 4, 4), true},
        {"other symbol", VexaFAUValueRef::symbol(A, 4, 4), VexaFAUValueRef::symbol(B, 4, 4), false},
        {"other offset", VexaFAUValueRef::symbol(A, 4, 4), VexaFAUValueRef::symbol(A, 0, 4), false},
        {"other size", VexaFAUValueRef::symbol(A, 4, 4), VexaFAUValueRef::symbol(A, 4, 8), false},
        {"two preloads", VexaFAUValueRef::preload(16, 4), VexaFAUValueRef::preload(16, 4), true},
        {"preload offsets differ", VexaFAUValueRef::preload(16, 4), VexaFAUValueRef::preload(20, 4), false},
        {"a preload is no constant 0", VexaFAUValueRef::preload(0, 4), VexaFAUValueRef::constant(0, 0, 4), false},
        {"a symbol is no constant of its address", VexaFAUValueRef::symbol(A, 0, 4),
         VexaFAUValueRef::constant(reinterpret_cast<uintptr_t>(A), 0, 4), false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(Case.L == Case.R, Case.Equal);
        EXPECT_EQ(Case.L != Case.R, !Case.Equal);
        // Equal references must hash alike or a hashed lookup would miss them. Unequal ones may
        // collide, so nothing is asked of their hashes.
        if (Case.Equal) {
            EXPECT_EQ(hash_value(Case.L), hash_value(Case.R));
        }
    }
    EXPECT_EQ(VexaFAUValueRef::symbol(A, 0, 4).getSymbolEntry(), A);
    EXPECT_EQ(VexaFAUValueRef::constant(5, 0, 4).getSymbolEntry(), nullptr);
    EXPECT_EQ(VexaFAUValueRef::preload(0, 4).getSymbolEntry(), nullptr);
}

TEST(PassesFAU, OptionsAreRegisteredHiddenWithTheirDefaults)
{
    const struct {
        const char *Name;
        unsigned Default;
        const char *Description;
        unsigned (*Read)();
    } Cases[] = {
        {"vexa-solve-fau-conflicts", 3,
         "Solve FAU access conflicts while scheduling [0 = off, 1 = nopilot, 2 = pilot, 3 = uniform]",
         vexa_fau_solve_conflicts_option},
        {"vexa-fau-size", 512, "Size of FAU memory in bytes", vexa_fau_size_option},
    };
    auto &Registered = cl::getRegisteredOptions();
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Found = Registered.find(Case.Name);
        ASSERT_NE(Found, Registered.end());
        // The registry hands out the base class, which cannot be cast with a check; the cast holds
        // only while the option is declared as cl::opt<unsigned>.
        auto *Option = static_cast<cl::opt<unsigned> *>(Found->second);
        EXPECT_EQ(Option->getOptionHiddenFlag(), cl::Hidden);
        EXPECT_EQ(Option->HelpStr, Case.Description);
        EXPECT_EQ(Option->getValue(), Case.Default);
        EXPECT_EQ(Case.Read(), Case.Default);
        // A value other than the default, 4 or 513, shows that the reader function looks at the
        // registered option and does not return a constant or a copy taken earlier.
        Option->setValue(Case.Default + 1);
        EXPECT_EQ(Case.Read(), Case.Default + 1) << "read through the registered option";
        // Options are global to the process, so without this the tests that run later would see
        // the changed value.
        Option->setValue(Case.Default);
    }
}

// Fixed slots are the preallocated bytes rounded up to whole slots, while free ranges start at the
// exact byte: 20 bytes fix slots 0-2 (20 / 8 = 2.5) but leave bytes 20-23 of slot 2 free, giving
// {20, 492}. With 600 bytes all 64 slots are fixed and nothing is free, yet the reported size
// stays 600.
TEST(PassesFAU, InitFixesThePreallocatedSlotsAndFreesTheRest)
{
    const struct {
        const char *What;
        bool Record;
        uint32_t Prealloc;
        bool Preload;
        uint32_t FixedSlots;
        std::vector<std::vector<uint32_t>> Free;
    } Cases[] = {
        {"no record", false, 0, false, 0, {{0, 512}}},
        {"nothing preallocated", true, 0, false, 0, {{0, 512}}},
        {"20 bytes: slots 0-2", true, 20, false, 3, {{20, 492}}},
        {"24 bytes: slots 0-2", true, 24, false, 3, {{24, 488}}},
        {"25 bytes: slots 0-3", true, 25, true, 4, {{25, 487}}},
        {"more than the FAU", true, 600, false, 64, {}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        Layout X;
        if (Case.Record)
            X.prealloc(Case.Prealloc);
        // The preload's bytes 0-7 lie within the 25 preallocated ones, so it changes hasPreloads
        // but not the free ranges.
        if (Case.Preload)
            X.preloads({{0, 8, 0}});
        VexaFAUAllocator A;
        A.init(X.M, Slots);
        EXPECT_EQ(A.getSlotCount(), Slots);
        EXPECT_EQ(A.getPreallocatedSize(), Case.Prealloc);
        EXPECT_EQ(A.hasPreloads(), Case.Preload);
        for (uint32_t S = 0; S < Slots; S++)
            EXPECT_EQ(A.isFixedSlot(S), S < Case.FixedSlots) << "slot " << S;
        EXPECT_EQ(freeRanges(A), Case.Free);

        VexaFAUAllocator B;
        EXPECT_EQ(B.initBytewise(X.M, Slots), Case.Prealloc);
    }
}

TEST(PassesFAU, LoadingCutsPiecesAtSlotsOrBytes)
{
    Layout X;
    // Bytes 4-15 cross the slot boundary at 8, so init cuts them into 4 bytes at 4 and 8 bytes at
    // 8. The location at 32 lies within one slot and stays whole.
    MDNode *S = X.symbol({{0, 4, 0, 12}, {0, 32, 100, 4}});
    // The 7 in the two-byte constant's last field must not reach its value, which loads as 0x55AA
    // in bytes 22-23.
    X.constants({{0xFFFF, 16, 0x3344, 0x1122}, {0xFFFE, 22, 0x55AA, 7}});
    X.preloads({{24, 6, 40}});

    VexaFAUAllocator A;
    A.init(X.M, Slots);
    // pieceAt answers for a piece's first byte only: position 6 is covered by the piece that
    // starts at 4, and is still not found.
    const struct {
        uint32_t Position;
        bool Found;
        VexaFAUValueRef Ref;
    } SlotCases[] = {
        {4, true, VexaFAUValueRef::symbol(S, 0, 4)},
        {8, true, VexaFAUValueRef::symbol(S, 4, 8)},
        {6, false, {}},
        {16, true, VexaFAUValueRef::constant(0x11223344, 0, 4)},
        {22, true, VexaFAUValueRef::constant(0x55AA, 0, 2)},
        {24, true, VexaFAUValueRef::preload(40, 6)},
        {32, true, VexaFAUValueRef::symbol(S, 100, 4)},
    };
    for (const auto &Case : SlotCases) {
        SCOPED_TRACE(Case.Position);
        VexaFAUValueRef Ref;
        ASSERT_EQ(A.pieceAt(Case.Position, Ref), Case.Found);
        if (Case.Found) {
            EXPECT_EQ(Ref, Case.Ref) << describe(Ref);
            EXPECT_EQ(positions(A, Ref), std::vector<uint32_t>{Case.Position});
        }
    }
    // Taken are 4-19, 22-29 and 32-35; the gaps between them are the free ranges, the last running
    // from 36 to 512.
    EXPECT_EQ(freeRanges(A), (std::vector<std::vector<uint32_t>>{{0, 4}, {20, 2}, {30, 2}, {36, 476}}));

    VexaFAUAllocator B;
    B.initBytewise(X.M, Slots);
    // Each byte is a piece of its own whose offset moves along: byte 9 is 5 past the symbol's
    // start at 4, and byte 29 is 5 into the preload, so 40 + 5 = 45. A constant's byte keeps the
    // full value and is told apart by its offset.
    const struct {
        uint32_t Position;
        VexaFAUValueRef Ref;
    } ByteCases[] = {
        {4, VexaFAUValueRef::symbol(S, 0, 1)},         {9, VexaFAUValueRef::symbol(S, 5, 1)},
        {15, VexaFAUValueRef::symbol(S, 11, 1)},       {17, VexaFAUValueRef::constant(0x11223344, 1, 1)},
        {23, VexaFAUValueRef::constant(0x55AA, 1, 1)}, {29, VexaFAUValueRef::preload(45, 1)},
    };
    for (const auto &Case : ByteCases) {
        SCOPED_TRACE(Case.Position);
        VexaFAUValueRef Ref;
        ASSERT_TRUE(B.pieceAt(Case.Position, Ref));
        EXPECT_EQ(Ref, Case.Ref) << describe(Ref);
    }
    EXPECT_EQ(freeRanges(B), freeRanges(A));
}

TEST(PassesFAU, APieceLoadedOverAnotherReplacesIt)
{
    // Two records claim the same bytes: the later one is what lies there,
    // and where-is forgets the earlier one's place.
    Layout X;
    MDNode *S = X.symbol({{0, 8, 0, 4}});
    // The constant 1 starts at the symbol's byte and takes its place. The constant 2 starts at 10,
    // inside the constant 1, whose piece at 8 stays four bytes long; together they cover 8-13, so
    // the upper free range starts at 14.
    X.constants({{0xFFFF, 8, 1, 0}, {0xFFFF, 10, 2, 0}});
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    VexaFAUValueRef Ref;
    ASSERT_TRUE(A.pieceAt(8, Ref));
    EXPECT_EQ(Ref, VexaFAUValueRef::constant(1, 0, 4));
    EXPECT_TRUE(A.lookupPositions(VexaFAUValueRef::symbol(S, 0, 4)).empty());
    EXPECT_EQ(freeRanges(A), (std::vector<std::vector<uint32_t>>{{0, 8}, {14, 498}}));
}

// Reservations may overlap taken bytes or run past the end; just the part still free is taken
// away. With 100-107 and 120-127 gone, reserving 104-123 closes the gap and leaves 0-99 and
// 128-511. Reserving 100 bytes at 508 takes the last four.
TEST(PassesFAU, ReservingTakesOnlyFreeBytes)
{
    using Ranges = std::vector<std::vector<uint32_t>>;
    const struct {
        const char *What;
        std::vector<std::vector<uint32_t>> Reserve;
        Ranges Free;
    } Cases[] = {
        {"the start of a range", {{0, 8}}, {{8, 504}}},
        {"a whole range", {{0, 8}, {8, 504}}, {}},
        {"the middle", {{100, 4}}, {{0, 100}, {104, 408}}},
        {"the end", {{500, 12}}, {{0, 500}}},
        {"nothing", {{40, 0}}, {{0, 512}}},
        {"taken twice", {{100, 8}, {100, 8}}, {{0, 100}, {108, 404}}},
        {"over a taken range", {{100, 8}, {96, 16}}, {{0, 96}, {112, 400}}},
        {"across two ranges", {{100, 8}, {120, 8}, {104, 20}}, {{0, 100}, {128, 384}}},
        {"past the FAU", {{508, 100}}, {{0, 508}}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        Layout X;
        VexaFAUAllocator A;
        // The module holds no records, so each case starts from the single free range {0, 512}.
        A.init(X.M, Slots);
        for (const auto &R : Case.Reserve)
            A.reserveRange(R[0], R[1]);
        EXPECT_EQ(freeRanges(A), Case.Free);
    }
}

TEST(PassesFAU, FreeRangesAreAlignedAndStayInTheirBank)
{
    Layout X;
    // These cover 0-5 and 256-263, so each bank starts with taken bytes and its first fit is not
    // simply its first byte.
    X.constants({{0xFFFF, 0, 1, 0}, {0xFFFE, 4, 2, 0}, {0xFFFF, 256, 3, 0}, {0xFFFF, 260, 4, 0}});
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    ASSERT_EQ(freeRanges(A), (std::vector<std::vector<uint32_t>>{{6, 250}, {264, 248}}));
    // Bank is a mask and not a number: 1 is bank 0, 2 is bank 1, 3 is both with the lower one
    // first, and 4 lies beyond the 512 bytes. Skip is a slot to pass over, or -1 for none:
    // skipping slot 1 rejects byte 8 and gives 16. The free range starts at 6, which suits sizes 1
    // and 2, while size 3 is aligned to 4 and moves to 8.
    const struct {
        const char *What;
        uint32_t Size;
        Optional<uint32_t> Bank;
        int32_t Skip;
        Optional<uint32_t> Found;
    } Cases[] = {
        {"a slot", 8, None, -1, 8},
        {"size 2 aligns to 2", 2, None, -1, 6},
        {"size 3 aligns to 4", 3, None, -1, 8},
        {"size 4", 4, None, -1, 8},
        {"size 1", 1, None, -1, 6},
        {"size 0 is not aligned", 0, None, -1, 6},
        {"skipping slot 1", 8, None, 1, 16},
        {"skipping a slot not met", 8, None, 5, 8},
        {"bank 0", 8, 1u, -1, 8},
        {"bank 1 starts at 256", 8, 2u, -1, 264},
        {"the lowest bank of a mask", 8, 3u, -1, 8},
        {"any bank", 8, uint32_t(VexaFAUAnyBank), -1, 8},
        {"a bank past the FAU", 8, 4u, -1, None},
        {"more than a bank", 257, 1u, -1, None},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(A.findFreeRange(Case.Size, Case.Bank, Case.Skip), Case.Found);
    }

    // Bank 1 full: a bank-1 search finds nothing though bank 0 has room.
    A.reserveRange(264, 248);
    EXPECT_EQ(A.findFreeRange(8, 2u, -1), None);
    EXPECT_EQ(A.findFreeRange(8, None, -1), Optional<uint32_t>(8));
    // A free range over a bank boundary gives no place that runs past the
    // end of the bank asked for.
    Layout Y;
    VexaFAUAllocator B;
    B.init(Y.M, Slots);
    // The two reservations leave 250-299 free, one range across the bank boundary at 256.
    B.reserveRange(0, 250);
    B.reserveRange(300, 212);
    // Six bytes at 252 would end at 258, past bank 0. A search bound to bank 0 therefore finds
    // nothing, while one without a bank accepts 252. Bound to bank 1, the search answers 258.
    EXPECT_EQ(B.findFreeRange(6, 1u, -1), None);
    EXPECT_EQ(B.findFreeRange(6, None, -1), Optional<uint32_t>(252));
    EXPECT_EQ(B.findFreeRange(6, 2u, -1), Optional<uint32_t>(258));
}

TEST(PassesFAU, ANewSlotLiesAboveThePreallocatedBytes)
{
    // A and B are the full slots in conflict, Slot is where their words must go. With 20 bytes
    // preallocated slot 2 still has free bytes, but it is fixed, so the search for a slot starts
    // at 3.
    const struct {
        const char *What;
        uint32_t Prealloc;
        std::vector<uint32_t> Filled;
        uint32_t A, B;
        uint32_t Slot;
    } Cases[] = {
        {"slots 0 and 1 full", 0, {0, 1}, 0, 1, 2},
        {"20 bytes preallocated", 20, {6, 7}, 6, 7, 3},
        {"the slots above them full", 20, {3, 4}, 3, 4, 5},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        Layout X;
        X.prealloc(Case.Prealloc);
        // Filled lists slot A before slot B, so Symbols[0] is A's symbol and Symbols[1] is B's.
        std::vector<MDNode *> Symbols;
        for (uint32_t S : Case.Filled)
            Symbols.push_back(fillSlot(X, S));
        VexaFAUAllocator A;
        A.init(X.M, Slots);
        for (uint32_t S = 0; S < 3; S++)
            EXPECT_EQ(A.isFixedSlot(S), Case.Prealloc == 20);
        EXPECT_FALSE(A.isFixedSlot(3));

        VexaFAURequest R;
        // The higher slot is passed first on purpose, to show that the request orders its sources
        // itself and keeps each one's word with it.
        ASSERT_TRUE(A.solveSlotPair(Case.B, false, Case.A, true, R, VexaFAUAnyBank));
        EXPECT_FALSE(R.Reused);
        EXPECT_EQ(R.FirstSlot, Case.Slot);
        // Ordered by slot: the first one's low word, the second one's high.
        ASSERT_EQ(R.Sources.size(), 2u);
        EXPECT_EQ(R.Sources[0].Value, Case.A);
        EXPECT_TRUE(R.Sources[0].LowWord);
        EXPECT_EQ(R.Sources[1].Value, Case.B);
        EXPECT_FALSE(R.Sources[1].LowWord);
        EXPECT_FALSE(R.Sources[0].IsConstant || R.Sources[1].IsConstant);
        ASSERT_EQ(R.FirstSlotPieces.size(), 2u);
        // Positions in a request count from the start of its slot: 0 is the low word and 4 the
        // high one. They become FAU bytes only on commit.
        EXPECT_EQ(R.FirstSlotPieces[0].Position, 0u);
        EXPECT_EQ(R.FirstSlotPieces[0].Ref, VexaFAUValueRef::symbol(Symbols[0], 0, 4));
        EXPECT_EQ(R.FirstSlotPieces[1].Position, 4u);
        EXPECT_EQ(R.FirstSlotPieces[1].Ref, VexaFAUValueRef::symbol(Symbols[1], 4, 4));

        // Committed, the slot holds both words, and the same conflict now
        // reuses it.
        A.commitRequest(R);
        VexaFAUValueRef Ref;
        ASSERT_TRUE(A.pieceAt(Case.Slot * 8 + 4, Ref));
        EXPECT_EQ(Ref, VexaFAUValueRef::symbol(Symbols[1], 4, 4));
        EXPECT_EQ(A.findFreeRange(8, None, -1), Optional<uint32_t>((Case.Slot + 1) * 8))
            << "the first free slot is the next";
        VexaFAURequest Again;
        // Asked with the slots in the other order. The content is now stored, so the request names
        // that slot and has no pieces left to commit.
        ASSERT_TRUE(A.solveSlotPair(Case.A, true, Case.B, false, Again, VexaFAUAnyBank));
        EXPECT_TRUE(Again.Reused);
        EXPECT_EQ(Again.FirstSlot, Case.Slot);
        EXPECT_TRUE(Again.FirstSlotPieces.empty());
    }
}

// Runs every mix of option level, preloads, fixed slot and constant. Slots that are not fixed
// solve at every level. A conflict that reads fixed slot 0 solves only at levels 2 and 3, and only
// if the module has preloads: level 3 with mere constants in slot 0 is refused, as is level 1 with
// a preload.
TEST(PassesFAU, AFixedSlotIsMovedOnlyByPreloadingModesWithPreloads)
{
    for (unsigned Level = 0; Level <= 3; Level++)
        for (bool Preload : {false, true})
            for (bool TouchesFixed : {false, true})
                for (bool WithConstant : {false, true}) {
                    SCOPED_TRACE("level " + std::to_string(Level) + (Preload ? " preload" : "") +
                                 (TouchesFixed ? " fixed" : "") + (WithConstant ? " constant" : ""));
                    VexaOptionScope<unsigned> L("vexa-solve-fau-conflicts", Level);
                    Layout X;
                    // Eight bytes fix slot 0 alone. With slots 2 and 3 filled below, slot 1 is the
                    // lowest one free, so it is the expected answer of every solved case.
                    X.prealloc(8);
                    if (Preload)
                        X.preloads({{0, 8, 0}});
                    else
                        X.constants({{0xFFFF, 0, 1, 0}, {0xFFFF, 4, 2, 0}});
                    fillSlot(X, 2);
                    fillSlot(X, 3);
                    VexaFAUAllocator A;
                    A.init(X.M, Slots);
                    ASSERT_TRUE(A.isFixedSlot(0));
                    // Taken before solving, to prove that neither a solved nor a refused conflict
                    // stores a piece or takes a free byte.
                    std::string Before = layoutText(A);
                    auto FreeBefore = freeRanges(A);

                    uint32_t First = TouchesFixed ? 0 : 2;
                    VexaFAURequest R;
                    bool Solved = WithConstant ? A.solveSlotConstant(First, true, 0xDEAD, R)
                                               : A.solveSlotPair(First, true, 3, false, R, VexaFAUAnyBank);
                    bool Expected = !TouchesFixed || (Level >= 2 && Preload);
                    EXPECT_EQ(Solved, Expected);
                    if (Solved) {
                        EXPECT_FALSE(A.isFixedSlot(R.FirstSlot));
                        EXPECT_EQ(R.FirstSlot, 1u);
                    } else {
                        // A refused request must stay empty, so that a caller cannot take
                        // half-filled sources for an answer.
                        EXPECT_TRUE(R.Sources.empty());
                    }
                    // Solving alone never changes the model.
                    EXPECT_EQ(layoutText(A), Before);
                    EXPECT_EQ(freeRanges(A), FreeBefore);
                }
}

TEST(PassesFAU, ASlotHoldingBothWordsIsReused)
{
    Layout X;
    // X in slots 2, 5 and 6 (low words), Y in slots 3 and 5 (high words),
    // a constant in the high word of slot 6.
    MDNode *SX = X.symbol({{0, 16, 0, 4}, {0, 40, 0, 4}, {0, 48, 0, 4}});
    MDNode *SY = X.symbol({{0, 28, 4, 4}, {0, 44, 4, 4}});
    X.constants({{0xFFFF, 52, 0xBEEF, 0xDEAD}});
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    ASSERT_EQ(positions(A, VexaFAUValueRef::symbol(SX, 0, 4)), (std::vector<uint32_t>{16, 40, 48}));
    ASSERT_EQ(positions(A, VexaFAUValueRef::symbol(SY, 4, 4)), (std::vector<uint32_t>{28, 44}));
    std::string Before = layoutText(A);

    // X in the low word of slot 2, Y in the high word of slot 3: slot 5.
    VexaFAURequest R;
    // The search is for X at the slot's byte 0 and Y at its byte 4. Slots 2 and 6 have only X,
    // slot 3 only Y; slot 5 has them at 40 and 44.
    ASSERT_TRUE(A.solveSlotPair(3, false, 2, true, R, VexaFAUAnyBank));
    EXPECT_TRUE(R.Reused);
    EXPECT_EQ(R.FirstSlot, 5u);
    EXPECT_TRUE(R.FirstSlotPieces.empty());
    A.commitRequest(R);
    EXPECT_EQ(layoutText(A), Before) << "nothing new stored";

    // Both words of one slot: the low one first, and the slot itself holds
    // them.
    VexaFAURequest Same;
    ASSERT_TRUE(A.solveSlotPair(5, false, 5, true, Same, VexaFAUAnyBank));
    ASSERT_EQ(Same.Sources.size(), 2u);
    EXPECT_TRUE(Same.Sources[0].LowWord);
    EXPECT_FALSE(Same.Sources[1].LowWord);
    EXPECT_TRUE(Same.Reused);
    EXPECT_EQ(Same.FirstSlot, 5u);

    // X and the constant: slot 6, reused left as it was.
    VexaFAURequest C;
    // The constant is wanted in the high half, byte 52 of slot 6. Unlike the pair above, Reused
    // stays false here, so the empty piece list is what tells that nothing needs storing.
    ASSERT_TRUE(A.solveSlotConstant(2, true, 0xDEADBEEF, C));
    EXPECT_FALSE(C.Reused);
    EXPECT_EQ(C.FirstSlot, 6u);
    EXPECT_TRUE(C.FirstSlotPieces.empty());
    ASSERT_EQ(C.Sources.size(), 2u);
    EXPECT_TRUE(C.Sources[1].IsConstant);
    EXPECT_EQ(C.Sources[1].Value, 0xDEADBEEFu);

    // Only a bank that holds the content answers.
    VexaFAURequest InBank1;
    // Mask 2 admits slots 32-63 only. Slot 5 holds the content but lies in bank 0, so the request
    // gets a new slot, the first of bank 1.
    ASSERT_TRUE(A.solveSlotPair(2, true, 3, false, InBank1, 2));
    EXPECT_FALSE(InBank1.Reused);
    EXPECT_EQ(InBank1.FirstSlot, 32u);
}

// findSlotHolding must find every asked piece in one slot of the masked banks, each at its own
// byte. A single piece stored nowhere makes the whole search fail, and an empty request is met by
// the first slot of the mask.
TEST(PassesFAU, AValueStoredNowhereIsHeldInNoBank)
{
    Layout X;
    // The second place, byte 300, is the high half of slot 37 (37 * 8 = 296), so the same piece
    // sits at byte 0 of its slot in bank 0 and at byte 4 in bank 1.
    MDNode *S = X.symbol({{0, 16, 0, 4}, {0, 300, 0, 4}});
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    const struct {
        const char *What;
        std::vector<VexaFAUPiece> Pieces;
        uint32_t Mask;
        bool Found;
        uint32_t Slot;
    } Cases[] = {
        {"stored nowhere, bank 0", {{0, VexaFAUValueRef::constant(9, 0, 4)}}, 1, false, 0},
        {"stored nowhere, bank 1", {{0, VexaFAUValueRef::constant(9, 0, 4)}}, 2, false, 0},
        {"stored nowhere, banks 2 and 3", {{0, VexaFAUValueRef::constant(9, 0, 4)}}, 12, false, 0},
        {"stored nowhere, any bank", {{0, VexaFAUValueRef::constant(9, 0, 4)}}, VexaFAUAnyBank, false, 0},
        {"one stored, one not",
         {{0, VexaFAUValueRef::symbol(S, 0, 4)}, {4, VexaFAUValueRef::constant(9, 0, 4)}},
         VexaFAUAnyBank,
         false,
         0},
        {"held in bank 0", {{0, VexaFAUValueRef::symbol(S, 0, 4)}}, VexaFAUAnyBank, true, 2},
        {"held in bank 1 too", {{4, VexaFAUValueRef::symbol(S, 0, 4)}}, 2, true, 37},
        {"not at that byte", {{4, VexaFAUValueRef::symbol(S, 0, 4)}}, 1, false, 0},
        {"held, but not in bank 1", {{0, VexaFAUValueRef::symbol(S, 0, 4)}}, 2, false, 0},
        {"nothing asked: the first slot of the bank", {}, 2, true, 32},
        {"nothing asked, any bank", {}, VexaFAUAnyBank, true, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        VexaFAURequest R;
        R.FirstSlotPieces.append(Case.Pieces.begin(), Case.Pieces.end());
        // 99 is no slot of this FAU, so a found case passes only if the call really wrote its
        // answer.
        uint32_t Slot = 99;
        EXPECT_EQ(A.findSlotHolding(R, Slot, Case.Mask), Case.Found);
        if (Case.Found) {
            EXPECT_EQ(Slot, Case.Slot);
        }
    }
}

TEST(PassesFAU, CollectingAWordMovesItsPiecesToTheHalfAsked)
{
    Layout X;
    // The symbol's bytes 16-21 span both words of slot 2. Collecting cuts them at 20: the low word
    // gives symbol offset 10 with 4 bytes, the high word offset 14 with 2 bytes, followed by the
    // constant at 22.
    MDNode *S = X.symbol({{0, 16, 10, 6}});
    X.constants({{0xFFFE, 22, 0x7777, 0}});
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    // LowWord chooses the word read, ToLowHalf the half it is meant for. Distances within the word
    // are kept, so pieces at 0 and 2 become 4 and 6 in the high half.
    const struct {
        bool LowWord, ToLowHalf;
        std::vector<std::pair<uint32_t, VexaFAUValueRef>> Pieces;
    } Cases[] = {
        {true, true, {{0, VexaFAUValueRef::symbol(S, 10, 4)}}},
        {true, false, {{4, VexaFAUValueRef::symbol(S, 10, 4)}}},
        {false, true, {{0, VexaFAUValueRef::symbol(S, 14, 2)}, {2, VexaFAUValueRef::constant(0x7777, 0, 2)}}},
        {false, false, {{4, VexaFAUValueRef::symbol(S, 14, 2)}, {6, VexaFAUValueRef::constant(0x7777, 0, 2)}}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.LowWord) + std::to_string(Case.ToLowHalf));
        VexaFAURequest R;
        A.collectSlotPieces(2, Case.LowWord, Case.ToLowHalf, R);
        ASSERT_EQ(R.FirstSlotPieces.size(), Case.Pieces.size());
        for (size_t I = 0; I < Case.Pieces.size(); I++) {
            EXPECT_EQ(R.FirstSlotPieces[I].Position, Case.Pieces[I].first);
            EXPECT_EQ(R.FirstSlotPieces[I].Ref, Case.Pieces[I].second) << describe(R.FirstSlotPieces[I].Ref);
        }
    }
    VexaFAURequest Empty;
    A.collectSlotPieces(3, true, true, Empty);
    EXPECT_TRUE(Empty.FirstSlotPieces.empty());
}

TEST(PassesFAU, ConflictsOutsideTheFAUAreRefused)
{
    Layout X;
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    VexaFAURequest R;
    // Slot numbers end at Slots - 1. One slot outside the FAU refuses the request before any
    // source is recorded.
    EXPECT_FALSE(A.solveSlotPair(Slots, true, 1, false, R, VexaFAUAnyBank));
    EXPECT_FALSE(A.solveSlotConstant(Slots + 3, true, 1, R));
    EXPECT_TRUE(R.Sources.empty());
}

// Requests solved against one model and committed one after another: a
// later one whose slot an earlier commit filled moves, to the slot now
// holding its content or else to a free one; with no slot left it is
// refused and kept as it was.
TEST(PassesFAU, ARequestSolvedBeforeOthersWereCommittedMoves)
{
    // With 64 slots a displaced request can move on to slot 5. With 5 slots, 0-3 are full and 4 is
    // the last one, so it has nowhere to go.
    for (uint32_t Count : {Slots, 5u}) {
        SCOPED_TRACE(Count);
        Layout X;
        for (uint32_t Slot = 0; Slot < 4; ++Slot)
            fillSlot(X, Slot);
        VexaFAUAllocator A;
        A.init(X.M, Count);
        VexaFAURequest Other, First, Again;
        // None of the three is committed before the next is solved, so all of them choose slot 4,
        // the first free one.
        ASSERT_TRUE(A.solveSlotPair(2, true, 3, false, Other, VexaFAUAnyBank));
        ASSERT_TRUE(A.solveSlotPair(0, true, 1, false, First, VexaFAUAnyBank));
        ASSERT_TRUE(A.solveSlotPair(0, true, 1, false, Again, VexaFAUAnyBank));
        ASSERT_EQ(Other.FirstSlot, 4u);
        ASSERT_EQ(First.FirstSlot, 4u);
        ASSERT_EQ(Again.FirstSlot, 4u);
        ASSERT_EQ(First.FirstSlotPieces.size(), 2u);

        // A copy, since Other itself is needed unchanged further down to check what slot 4 holds.
        VexaFAURequest Kept = Other;
        ASSERT_TRUE(A.refitRequest(Kept)) << "nothing committed yet";
        EXPECT_EQ(Kept.FirstSlot, 4u);
        A.commitRequest(Kept);
        // Slot 4 is now taken, but by these very pieces, so the request stays put and keeps its
        // piece list.
        ASSERT_TRUE(A.refitRequest(Kept)) << "its own pieces are no conflict";
        EXPECT_EQ(Kept.FirstSlot, 4u);
        EXPECT_EQ(Kept.FirstSlotPieces.size(), 2u);

        const std::string Before = layoutText(A);
        VexaFAURequest Moved = First;
        // The refusal must change neither the request nor the model.
        if (Count == 5) {
            EXPECT_FALSE(A.refitRequest(Moved));
            EXPECT_EQ(Moved.FirstSlot, 4u);
            EXPECT_EQ(Moved.FirstSlotPieces.size(), 2u);
            EXPECT_EQ(layoutText(A), Before);
            continue;
        }
        ASSERT_TRUE(A.refitRequest(Moved));
        EXPECT_EQ(Moved.FirstSlot, 5u);
        EXPECT_FALSE(Moved.Reused);
        ASSERT_EQ(Moved.FirstSlotPieces.size(), 2u);
        A.commitRequest(Moved);
        for (unsigned Half = 0; Half < 2; ++Half) {
            VexaFAUValueRef Slot4, Slot5;
            // Bytes 32 and 40 start slots 4 and 5, and Half steps from the low word to the high
            // one: the first commit kept its slot and the moved request filled the next.
            ASSERT_TRUE(A.pieceAt(32 + 4 * Half, Slot4));
            ASSERT_TRUE(A.pieceAt(40 + 4 * Half, Slot5));
            EXPECT_EQ(Slot4, Other.FirstSlotPieces[Half].Ref);
            EXPECT_EQ(Slot5, First.FirstSlotPieces[Half].Ref);
        }

        // The same content asked for again is found where it went.
        ASSERT_TRUE(A.refitRequest(Again));
        EXPECT_EQ(Again.FirstSlot, 5u);
        EXPECT_TRUE(Again.Reused);
        EXPECT_TRUE(Again.FirstSlotPieces.empty());
    }
}

TEST(PassesFAU, ACommittedPieceNeverReplacesOne)
{
    Layout X;
    MDNode *S = X.symbol({{0, 8, 0, 4}});
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    // The first argument is a slot, and the piece's position counts from its start: these aim at
    // bytes 8 and 12. Byte 8 belongs to the symbol, so the constant 5 is dropped; byte 12 is free
    // and takes the constant 6.
    A.commitPiece(1, {0, VexaFAUValueRef::constant(5, 0, 4)});
    A.commitPiece(1, {4, VexaFAUValueRef::constant(6, 0, 4)});
    VexaFAUValueRef Ref;
    ASSERT_TRUE(A.pieceAt(8, Ref));
    EXPECT_EQ(Ref, VexaFAUValueRef::symbol(S, 0, 4));
    EXPECT_TRUE(A.lookupPositions(VexaFAUValueRef::constant(5, 0, 4)).empty()) << "not held where it was refused";
    EXPECT_EQ(positions(A, VexaFAUValueRef::constant(6, 0, 4)), std::vector<uint32_t>{12});
    EXPECT_EQ(freeRanges(A), (std::vector<std::vector<uint32_t>>{{0, 8}, {16, 496}}));
}

TEST(PassesFAU, WritingMergesContinuingPiecesAndKeepsConstantsByWord)
{
    Layout X;
    // Continuing in FAU and in the symbol: one location; a gap in the
    // symbol keeps two.
    MDNode *S = X.symbol({{0, 0, 0, 8}, {0, 8, 8, 8}, {0, 16, 20, 4}});
    MDNode *T = X.symbol({{0, 64, 0, 4}});
    // The constants at 24 and 28 adjoin but must stay two entries, as an entry has room for one
    // value and no length. The 9 in the two-byte entry's unused half comes back as 0.
    X.constants({{0xFFFF, 24, 0x1111, 0x2222}, {0xFFFF, 28, 0x3333, 0x4444}, {0xFFFE, 32, 0x1234, 9}});
    // These continue each other both in the FAU (40, 44) and in their original offsets (0, 4), so
    // they are written as one entry of 8 bytes.
    X.preloads({{40, 4, 0}, {44, 4, 4}});
    X.prealloc(8);
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    ASSERT_TRUE(A.writeLayout(X.M));

    EXPECT_EQ(rlocs(vexa_symbol_node_get_symbol(S)->rloc, vexa_symbol_node_get_symbol(S)->nof_rloc),
              (std::vector<std::vector<uint32_t>>{{0, 0, 0, 16}, {0, 16, 20, 4}}));
    EXPECT_EQ(rlocs(vexa_symbol_node_get_symbol(T)->rloc, vexa_symbol_node_get_symbol(T)->nof_rloc),
              (std::vector<std::vector<uint32_t>>{{0, 64, 0, 4}}));
    EXPECT_EQ(rlocs(X.Options->rloc, X.Options->nof_rloc),
              (std::vector<std::vector<uint32_t>>{
                  {0xFFFF, 24, 0x1111, 0x2222}, {0xFFFF, 28, 0x3333, 0x4444}, {0xFFFE, 32, 0x1234, 0}}));
    EXPECT_EQ(plocs(X.Options->ploc, X.Options->nof_ploc), (std::vector<std::vector<uint32_t>>{{40, 8, 0}}));
    EXPECT_EQ(X.Options->max_prealloc_addr, 8u);

    // Loaded again, the same layout.
    VexaFAUAllocator B;
    // Merging loses nothing, because loading cuts the 16-byte location at the slot boundary again.
    B.init(X.M, Slots);
    EXPECT_EQ(layoutText(B), layoutText(A));
    EXPECT_EQ(freeRanges(B), freeRanges(A));
}

TEST(PassesFAU, ASolvedConflictIsWrittenBackAndLoadedAgain)
{
    Layout X;
    MDNode *S = fillSlot(X, 0);
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    VexaFAURequest R;
    // The high word of slot 0, symbol bytes 4-7, moves to the low half of slot 1 at byte 8, and
    // the constant goes to the high half at byte 12.
    ASSERT_TRUE(A.solveSlotConstant(0, false, 0xCAFEF00D, R));
    EXPECT_EQ(R.FirstSlot, 1u);
    A.commitRequest(R);
    ASSERT_TRUE(A.writeLayout(X.M));

    // The module had no record: one is made with its options.
    VexaModuleMetadata *Record = vexa_module_record(X.M);
    ASSERT_NE(Record, nullptr);
    ASSERT_NE(Record->momd, nullptr);
    EXPECT_EQ(rlocs(Record->momd->rloc, Record->momd->nof_rloc),
              (std::vector<std::vector<uint32_t>>{{0xFFFF, 12, 0xF00D, 0xCAFE}}));
    EXPECT_EQ(Record->momd->nof_ploc, 0u);
    const VexaSymbol *Symbol = vexa_symbol_node_get_symbol(S);
    // FAU bytes 8-11 follow on from 0-7, but the symbol's offset goes back to 4, so the two
    // locations must not be merged.
    EXPECT_EQ(rlocs(Symbol->rloc, Symbol->nof_rloc), (std::vector<std::vector<uint32_t>>{{0, 0, 0, 8}, {0, 8, 4, 4}}));

    VexaFAUAllocator B;
    B.init(X.M, Slots);
    EXPECT_EQ(layoutText(B), layoutText(A));
    VexaFAURequest Again;
    ASSERT_TRUE(B.solveSlotConstant(0, false, 0xCAFEF00D, Again));
    EXPECT_EQ(Again.FirstSlot, 1u);
    EXPECT_TRUE(Again.FirstSlotPieces.empty());
}

// A record is made only when there are constants or preloads to put in it; the symbol's places
// live in its own entry.
TEST(PassesFAU, WritingSymbolsAloneMakesNoModuleRecord)
{
    Layout X;
    MDNode *S = X.symbol({{0, 8, 0, 4}});
    VexaFAUAllocator A;
    A.init(X.M, Slots);
    ASSERT_TRUE(A.writeLayout(X.M));
    EXPECT_EQ(vexa_module_record(X.M), nullptr);
    const VexaSymbol *Symbol = vexa_symbol_node_get_symbol(S);
    EXPECT_EQ(rlocs(Symbol->rloc, Symbol->nof_rloc), (std::vector<std::vector<uint32_t>>{{0, 8, 0, 4}}));
}

TEST(PassesFAU, AnEmptyModelEmptiesTheLayout)
{
    Layout X;
    MDNode *S = X.symbol({{0, 8, 0, 4}});
    X.constants({{0xFFFF, 24, 1, 2}});
    X.preloads({{40, 4, 0}});
    // Never initialised, so it holds no pieces. Writing it still visits the module's symbol and
    // options and clears their lists, pointers included, so that no count of 0 goes with a stale
    // list.
    VexaFAUAllocator Empty;
    ASSERT_TRUE(Empty.writeLayout(X.M));
    EXPECT_EQ(vexa_symbol_node_get_symbol(S)->nof_rloc, 0u);
    EXPECT_EQ(vexa_symbol_node_get_symbol(S)->rloc, nullptr);
    EXPECT_EQ(X.Options->nof_rloc, 0u);
    EXPECT_EQ(X.Options->rloc, nullptr);
    EXPECT_EQ(X.Options->nof_ploc, 0u);
    EXPECT_EQ(X.Options->ploc, nullptr);
}

TEST(PassesFAU, WritingWithoutMemoryLeavesTheRecordsAsTheyWere)
{
    // The arena has no chunk at all; the records are the test's own.
    LlxCountingHeap::reset();
    // Set before the fixture is built, so that its arena fails from the first allocation on.
    LlxCountingHeap::FailAfter = 0;
    {
        // The inner block ends the fixture, whose arena was given this heap's release function,
        // before the heap is reset below.
        PassesFixture X(RecordArenaBinding::createOwned(LlxCountingHeap::alloc, LlxCountingHeap::release));
        // Plain local arrays, as the arena cannot supply any. Their addresses are compared
        // afterwards to show that the records still point at them.
        cmpbe_chunk_RLOC SymbolLocations[] = {{0, 8, 0, 4}};
        VexaSymbol Symbol{};
        Symbol.nof_rloc = 1;
        Symbol.rloc = SymbolLocations;
        MDTuple *Entry = addSymbolMD(X.M, VexaSymbolMD::create(X.C, &Symbol));
        ASSERT_NE(Entry, nullptr);
        cmpbe_chunk_RLOC Constants[] = {{0xFFFF, 24, 1, 2}};
        cmpbe_chunk_MOMD Options{};
        Options.nof_rloc = 1;
        Options.rloc = Constants;
        VexaModuleMetadata Record{};
        Record.momd = &Options;
        setModuleMD(X.M, VexaModuleMD::create(X.C, &Record));
        ASSERT_EQ(vexa_module_record(X.M), &Record);

        VexaFAUAllocator A;
        A.init(X.M, Slots);
        VexaFAUValueRef Ref;
        ASSERT_TRUE(A.pieceAt(8, Ref));
        // Writing needs new lists for both the symbol and the constants. When it fails, both
        // records keep their old pointer and count, so the module still describes its former
        // layout.
        EXPECT_FALSE(A.writeLayout(X.M));
        EXPECT_EQ(Symbol.rloc, SymbolLocations);
        EXPECT_EQ(Symbol.nof_rloc, 1u);
        EXPECT_EQ(Options.rloc, Constants);
        EXPECT_EQ(Options.nof_rloc, 1u);

        // Nothing to write allocates nothing and still succeeds.
        VexaFAUAllocator Empty;
        EXPECT_TRUE(Empty.writeLayout(X.M));
        EXPECT_EQ(Symbol.nof_rloc, 0u);
    }
    // The heap's counters and its failure setting are static and would otherwise carry over into
    // later tests.
    LlxCountingHeap::reset();
}

TEST(PassesFAU, CopiesAreFoundWhereTheSameBytesLie)
{
    Layout X;
    // Symbol bytes 0-7 lie at 40 and at 96, and bytes 4-7 once more at 204, so the upper half has
    // three places and the lower half two.
    X.symbol({{0, 40, 0, 8}, {0, 96, 0, 8}, {0, 204, 4, 4}});
    // The third constant shares its low half with the others: byte 33 has the same bits as byte
    // 17, yet must not count as a copy of it.
    X.constants({{0xFFFF, 16, 0x3344, 0x1122}, {0xFFFF, 24, 0x3344, 0x1122}, {0xFFFF, 32, 0x3344, 0x5566}});
    VexaFAUAllocator A;
    A.initBytewise(X.M, Slots);
    using Copies = std::vector<std::vector<int64_t>>;
    // A result is {position asked about, position of a copy, size}, and the range itself is among
    // its copies. Adjoining bytes are joined: 40-47 gives 8 bytes at 40 and at 96, but only 4 at
    // 204. Asking for 46-51 yields just bytes 46-47, as nothing lies from 48 on.
    const struct {
        const char *What;
        uint32_t Position, Size;
        Copies Found;
    } Cases[] = {
        {"a range nothing covers", 300, 16, {}},
        {"nothing at all", 48, 0, {}},
        {"a symbol piece held twice, half of it thrice", 40, 8, {{40, 40, 8}, {40, 96, 8}, {44, 204, 4}}},
        {"its second place", 96, 4, {{96, 40, 4}, {96, 96, 4}}},
        {"the half held thrice", 44, 4, {{44, 44, 4}, {44, 100, 4}, {44, 204, 4}}},
        {"over the end of a piece", 46, 6, {{46, 46, 2}, {46, 102, 2}, {46, 206, 2}}},
        // Only the same byte of the same constant: not the constant's other
        // bytes, nor a byte of another constant.
        {"one byte of a constant", 17, 1, {{17, 17, 1}, {17, 25, 1}}},
        {"the word of a constant", 16, 4, {{16, 16, 4}, {16, 24, 4}}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        SmallVector<VexaFAUCopy, 4> Out;
        // An entry put in beforehand shows that findCopies appends to the list and does not clear
        // it; the results are read from index 1.
        Out.push_back({1, 2, 3});
        A.findCopies(Case.Position, Case.Size, Out);
        ASSERT_GE(Out.size(), 1u);
        EXPECT_EQ(Out[0].CopyPosition, 2u) << "appended";
        Copies Got;
        for (size_t I = 1; I < Out.size(); I++)
            Got.push_back({Out[I].Position, Out[I].CopyPosition, Out[I].Size});
        EXPECT_EQ(Got, Case.Found);
    }

    // At slot granularity a whole piece is found where it is held whole.
    VexaFAUAllocator B;
    B.init(X.M, Slots);
    SmallVector<VexaFAUCopy, 4> Out;
    // Pieces are compared whole here, so the 4-byte piece at 204 is no match for the 8-byte one,
    // and two places remain where the bytewise model finds three.
    B.findCopies(96, 8, Out);
    ASSERT_EQ(Out.size(), 2u);
    EXPECT_EQ(Out[0].Position, 96u);
    EXPECT_EQ(Out[0].CopyPosition, 40u);
    EXPECT_EQ(Out[0].Size, 8);
    EXPECT_EQ(Out[1].CopyPosition, 96u);
    Out.clear();
    // Byte 600 lies past the 512 bytes of the FAU; such a range simply has no copies.
    B.findCopies(600, 8, Out);
    EXPECT_TRUE(Out.empty());
}

} // namespace
