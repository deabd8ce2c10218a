// The generated descriptors: opcode numbering, families and their counts,
// flag words, scheduling classes and the rows other code names.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/MC/MCInstrInfo.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace llvm;

namespace {

// Checked at compile time, so a shift in the numbering stops the build before a test can run. The
// offset between row and opcode is 79: 164 + 79 = 243 and 1964 + 79 = 2043, and 2043 - 243 + 1
// gives the 1801 target opcodes.
static_assert(Drovane::DRV0164 == 243, "the first target opcode follows tblgen-14's 243 generic ones");
static_assert(Drovane::DRV0354 == drovane_opcode(354), "DRVn = n + 79");
static_assert(Drovane::DRV1964 == 2043 && Drovane::INSTRUCTION_LIST_END == 2044, "1801 target opcodes");
static_assert(TargetOpcode::GENERIC_OP_END + 1 == Drovane::DRV0164, "no target opcode below DRV0164");
// OperandTypes compares the descriptors with these names, so fixing the numbers here fixes the raw
// values in the table as well.
static_assert(Drovane::OPERAND_SRC == 100 && Drovane::OPERAND_MOD == 101 && Drovane::OPERAND_TRAILING == 102,
              "operand types");
// SchedulingClasses compares with bare numbers, and this ties them to the names. Each 64-bit class
// sits one above its plain partner (3 and 4, 5 and 6), which is what lets that test compute 3 + W
// and 5 + W.
static_assert(Drovane::Sched::IIPseudo == 1 && Drovane::Sched::IICall == 2 && Drovane::Sched::IISecond == 3 &&
                  Drovane::Sched::IISecond64 == 4 && Drovane::Sched::IIFirst == 5 && Drovane::Sched::IIFirst64 == 6 &&
                  Drovane::Sched::IIUnit4 == 7,
              "scheduling classes by first use");

// Fixture around one DrovaneInstrInfo. The tests mostly name rows by their DRV number; desc()
// turns that into an opcode and count() runs a predicate over a range of rows.
class DrovaneDescriptors : public ::testing::Test {
  protected:
    // Both constructor arguments are null. The tests ask only for descriptors, names and the
    // special opcodes, so those must be available without them.
    DrovaneInstrInfo TII{nullptr, nullptr};

    // Takes a row number, not an opcode: desc(979) reads opcode 979 + 79 = 1058. Loops over raw
    // opcodes call TII.get() directly.
    const MCInstrDesc &desc(unsigned n) const { return TII.get(drovane_opcode(n)); }
    // Both ends are included, so the range 173 to 301 covers 129 rows. The predicate is a plain
    // function pointer, so a lambda passed here must not capture.
    unsigned count(unsigned first, unsigned last, bool (*pred)(const MCInstrDesc &)) const
    {
        unsigned N = 0;
        for (unsigned n = first; n <= last; ++n)
            N += pred(desc(n)) ? 1 : 0;
        return N;
    }
    // getOperandConstraint returns the index of the operand tied to, or -1 without a tie.
    // Comparing with 0 therefore accepts only operands tied to operand 0, the first definition.
    static bool tied(const MCInstrDesc &D)
    {
        for (unsigned I = 0; I < D.getNumOperands(); ++I)
            if (D.getOperandConstraint(I, MCOI::TIED_TO) == 0)
                return true;
        return false;
    }
    // An early clobber has no partner operand whose index would matter, so any answer but -1 means
    // the constraint is present.
    static bool earlyClobber(const MCInstrDesc &D)
    {
        for (unsigned I = 0; I < D.getNumOperands(); ++I)
            if (D.getOperandConstraint(I, MCOI::EARLY_CLOBBER) != -1)
                return true;
        return false;
    }
    // The list ends with a zero entry, and the pointer may be null for a row without implicit
    // definitions. Both end the loop, so the result can be empty. Table order is kept, which the
    // comparison in NamedRows depends on.
    std::vector<unsigned> implicitDefs(unsigned n) const
    {
        std::vector<unsigned> Out;
        for (const MCPhysReg *R = desc(n).getImplicitDefs(); R && *R; ++R)
            Out.push_back(*R);
        return Out;
    }
};

TEST_F(DrovaneDescriptors, TableAndCallFrames)
{
    // 243 generic opcodes plus 1801 target ones.
    EXPECT_EQ(TII.getNumOpcodes(), 2044u);
    // Setup has the higher row number, 166 against 164, so the numeric order does not tell which
    // of the two comes first.
    EXPECT_EQ(TII.getCallFrameSetupOpcode(), unsigned(Drovane::DRV0166));
    EXPECT_EQ(TII.getCallFrameDestroyOpcode(), unsigned(Drovane::DRV0164));
    // LLVM uses ~0u for a special opcode the target does not provide.
    EXPECT_EQ(TII.getCatchReturnOpcode(), ~0u);
    EXPECT_EQ(TII.getReturnOpcode(), ~0u);
    EXPECT_EQ(TII.getName(Drovane::DRV0979), "DRV0979");
    // The MC layer fills an MCInstrInfo of its own. Comparing the count and the flag word of the
    // last row catches a table that is shorter or shifted against the one code generation uses.
    MCInstrInfo MII;
    drovane_init_mc_instr_info(&MII);
    EXPECT_EQ(MII.getNumOpcodes(), 2044u);
    EXPECT_EQ(MII.get(Drovane::DRV1964).TSFlags, TII.get(Drovane::DRV1964).TSFlags);
    // ASSERT stops at the first mismatch; one shifted record would otherwise report a failure for
    // the opcodes after it too.
    for (unsigned Opc = 0; Opc < 2044; ++Opc) {
        ASSERT_EQ(TII.get(Opc).getOpcode(), Opc);
        // The descriptors give no encoding size, so getSize() cannot be used to measure code.
        ASSERT_EQ(TII.get(Opc).getSize(), 0u);
        // No target record sets isPseudo (tblgen would number it first).
        if (Opc >= Drovane::DRV0164) {
            ASSERT_FALSE(TII.get(Opc).isPseudo()) << Opc;
        }
    }
}

TEST_F(DrovaneDescriptors, FlagWords)
{
    // Generic opcodes carry a zero word.
    for (unsigned Opc = 0; Opc < Drovane::DRV0164; ++Opc)
        ASSERT_EQ(TII.get(Opc).TSFlags, 0u) << Opc;
    // These rows have no place in the indexed table. Where the index would be they carry 2047,
    // which cannot collide with a real one because the highest index in use is 1610.
    for (unsigned n = 164; n <= 353; ++n) {
        ASSERT_EQ(drovane_flags_table_index(desc(n).TSFlags), 2047u) << n;
        ASSERT_EQ(drovane_flags_unit_class(desc(n).TSFlags), 0u) << n;
    }
    for (unsigned n = 354; n <= 1964; ++n)
        ASSERT_EQ(drovane_flags_table_index(desc(n).TSFlags), n - 354) << n;
    // The borders spelled out: 353 still has the marker, 354 starts at 0 and 1964 ends at 1964 -
    // 354 = 1610.
    EXPECT_EQ(drovane_flags_table_index(desc(353).TSFlags), 2047u);
    EXPECT_EQ(drovane_flags_table_index(desc(354).TSFlags), 0u);
    EXPECT_EQ(drovane_flags_table_index(desc(1964).TSFlags), 1610u);
    // Bits 15-20: the bytes the store rows write, by their size; nothing
    // above them, and no bytes on any other opcode.
    const std::map<unsigned, unsigned> Bytes = {{1908, 2},  {1909, 4},  {1910, 8},  {1911, 1},  {1916, 8}, {1922, 12},
                                                {1927, 16}, {1865, 20}, {1866, 24}, {1867, 28}, {1868, 32}};
    // Rekeyed from row numbers to opcodes, because the loop below starts at opcode 0 to take in
    // the generic ones.
    std::map<unsigned, unsigned> ByOpcode;
    for (const auto &[Row, Size] : Bytes)
        ByOpcode[drovane_opcode(Row)] = Size;
    for (unsigned Opc = 0; Opc < 2044; ++Opc) {
        // The byte count ends at bit 20, so a shift by 21 leaves only stray bits. The largest
        // count, 32, needs the top bit of that six-bit field.
        ASSERT_EQ(TII.get(Opc).TSFlags >> 21, 0u) << Opc;
        const auto It = ByOpcode.find(Opc);
        EXPECT_EQ(drovane_flags_access_bytes(TII.get(Opc).TSFlags), It == ByOpcode.end() ? 0u : It->second) << Opc;
        // This holds in one direction only. Rows 1071-1520 contain 76 stores as well, and those
        // carry a byte count of 0.
        if (It != ByOpcode.end()) {
            EXPECT_TRUE(TII.get(Opc).mayStore()) << Opc;
        }
    }
}

TEST_F(DrovaneDescriptors, Families)
{
    // A run of consecutive rows with one unit class. Width1 is the sum of their width classes,
    // which is the number of 64-bit rows as long as the class is 0 or 1.
    struct Family {
        unsigned First, Last, Unit, Width1;
    };
    // The runs follow each other without a gap, so the loop visits each row from 354 to 1964 once.
    // Units 1 and 2 own two runs each, so the unit class alone does not identify a family.
    const Family Families[] = {
        {354, 691, 2, 54},  {692, 1070, 1, 87}, {1071, 1520, 2, 0},
        {1521, 1539, 1, 0}, {1540, 1963, 3, 2}, {1964, 1964, 4, 1},
    };
    unsigned Width1 = 0;
    unsigned Twins = 0;
    for (const Family &F : Families) {
        unsigned W = 0;
        for (unsigned n = F.First; n <= F.Last; ++n) {
            ASSERT_EQ(drovane_flags_unit_class(desc(n).TSFlags), F.Unit) << n;
            W += drovane_flags_width_class(desc(n).TSFlags);
        }
        EXPECT_EQ(W, F.Width1) << F.First;
        Width1 += W;
    }
    // A twin is a width-1 row right after a width-0 row with the same operand and definition
    // counts. The loop starts at 355 because it looks back one row, and row 353 is outside the
    // table. With 129 twins among 144 width-1 rows, 15 have no such neighbour.
    for (unsigned n = 355; n <= 1964; ++n) {
        const MCInstrDesc &A = desc(n - 1), &B = desc(n);
        if (drovane_flags_width_class(B.TSFlags) == 1 && drovane_flags_width_class(A.TSFlags) == 0 &&
            A.getNumOperands() == B.getNumOperands() && A.getNumDefs() == B.getNumDefs())
            ++Twins;
    }
    // 54 + 87 + 0 + 0 + 2 + 1 over the families above.
    EXPECT_EQ(Width1, 144u);
    // The rows whose source counts are those the expansions build them with
    // (the four-source forms of block finishing among them) twin a row
    // beside them only where both take that count.
    EXPECT_EQ(Twins, 129u);
    // The word rows of the sine, cosine, cube-map and exponential
    // expansions (the quadrant table 481, the face step 401, the exponent
    // shift 707) are no 64-bit twins of the rows before them; the 64-bit
    // left shift moved to 741.
    // The power, cube-root, bit-scan and comparison expansions' word rows
    // 457, 459, 461, 469, 723 and 852 and block finishing's 729 are word
    // rows too.
    for (unsigned n : {401u, 481u, 707u, 457u, 459u, 461u, 469u, 723u, 729u, 852u})
        EXPECT_EQ(drovane_flags_width_class(desc(n).TSFlags), 0u) << n;
    EXPECT_EQ(drovane_flags_width_class(desc(741).TSFlags), 1u);
    // A width-1 row has only 64-bit register operands.
    for (unsigned n = 354; n <= 1964; ++n) {
        if (drovane_flags_width_class(desc(n).TSFlags) == 0)
            continue;
        for (unsigned I = 0; I < desc(n).getNumOperands(); ++I) {
            // A class of -1 means the operand names no register class, as source modifiers do, so
            // it is let through.
            int16_t RC = desc(n).OpInfo[I].RegClass;
            ASSERT_TRUE(RC == -1 || RC == Drovane::GP64RegsRegClassID) << n;
        }
    }

    auto loads = [](const MCInstrDesc &D) { return D.mayLoad(); };
    auto stores = [](const MCInstrDesc &D) { return D.mayStore(); };
    auto side = [](const MCInstrDesc &D) { return D.hasUnmodeledSideEffects(); };
    auto inserter = [](const MCInstrDesc &D) { return D.usesCustomInsertionHook(); };
    auto terminators = [](const MCInstrDesc &D) { return D.isTerminator(); };
    // 129 is the size of the whole range, so every row from 173 to 301 needs the custom inserter.
    // The 6 for rows 317-322 and the 3 for rows 1530-1532 below are full ranges too, while only 22
    // of the 30 rows 303-332 need it.
    EXPECT_EQ(count(173, 301, inserter), 129u);
    EXPECT_EQ(count(173, 301, stores), 9u);
    EXPECT_EQ(count(173, 301, loads), 6u);
    EXPECT_EQ(count(173, 301, side), 8u);
    EXPECT_EQ(count(303, 332, inserter), 22u);
    EXPECT_EQ(count(317, 322, side), 6u);
    EXPECT_EQ(count(354, 691, terminators), 23u);
    // Loads and stores are counted independently, so a row that does both would appear in both
    // numbers.
    EXPECT_EQ(count(1071, 1520, loads), 167u);
    EXPECT_EQ(count(1071, 1520, stores), 76u);
    EXPECT_EQ(count(1071, 1520, tied), 49u);
    EXPECT_EQ(count(1540, 1963, loads), 299u);
    EXPECT_EQ(count(1540, 1963, stores), 191u);
    EXPECT_EQ(count(1540, 1963, tied), 107u);
    EXPECT_EQ(count(1540, 1963, earlyClobber), 8u);
    // Totals over all target rows. The two ranges above account for 49 + 107 = 156 ties and 8
    // early clobbers, which leaves three ties and one early clobber elsewhere.
    EXPECT_EQ(count(164, 1964, tied), 159u);
    EXPECT_EQ(count(164, 1964, earlyClobber), 9u);
    EXPECT_EQ(count(1530, 1532, inserter), 3u);
    // The stores to the uniform registers are not memory stores.
    for (unsigned n : {1114u, 1121u, 1657u, 1660u, 1662u, 1664u})
        EXPECT_FALSE(desc(n).mayStore()) << n;
}

TEST_F(DrovaneDescriptors, SchedulingClasses)
{
    EXPECT_EQ(desc(164).getSchedClass(), 1u);
    EXPECT_EQ(desc(168).getSchedClass(), 2u);
    // In this run and the next the plain row comes before its 64-bit partner. The parity flips
    // because one run starts odd and the other even: 333 has class 3 and 334 class 4, while 344
    // has class 5 and 345 class 6.
    for (unsigned n = 333; n <= 340; ++n)
        EXPECT_EQ(desc(n).getSchedClass(), (n % 2) ? 3u : 4u) << n;
    for (unsigned n = 344; n <= 351; ++n)
        EXPECT_EQ(desc(n).getSchedClass(), (n % 2) ? 6u : 5u) << n;
    EXPECT_EQ(desc(1964).getSchedClass(), 7u);
    // By unit and width.
    for (unsigned n = 354; n <= 1963; ++n) {
        unsigned Unit = drovane_flags_unit_class(desc(n).TSFlags);
        unsigned W = drovane_flags_width_class(desc(n).TSFlags);
        // Unit 1 gives 5 or 6 and unit 2 gives 3 or 4. What remains in this range is unit 3, which
        // takes the call class 2 whatever its width. Row 741, unit 1 and width 1, wants 5 + 1 = 6.
        unsigned Want = Unit == 1 ? 5 + W : Unit == 2 ? 3 + W : 2;
        ASSERT_EQ(desc(n).getSchedClass(), Want) << n;
    }
    // Generic opcodes stay at class 0, which the target leaves free by starting its own at 1.
    for (unsigned Opc = 0; Opc < Drovane::DRV0164; ++Opc)
        ASSERT_EQ(TII.get(Opc).getSchedClass(), 0u) << Opc;
}

TEST_F(DrovaneDescriptors, NamedRows)
{
    using namespace Drovane;
    // Whole vectors are compared below, so the order has to be that of the table: R, D, P, then Q.
    // Adding K to the first register relies on consecutive enum values. D7 and Q3 both end at R15,
    // so these tuples reach no further than the single registers.
    std::vector<unsigned> Clobbered;
    for (unsigned K = 0; K <= 15; ++K)
        Clobbered.push_back(R0 + K);
    for (unsigned K = 0; K <= 7; ++K)
        Clobbered.push_back(D0 + K);
    for (unsigned K = 0; K <= 4; ++K)
        Clobbered.push_back(P0 + K);
    for (unsigned K = 0; K <= 3; ++K)
        Clobbered.push_back(Q0 + K);
    for (unsigned n = 168; n <= 171; ++n) {
        // The return address register leads the list: R48 for rows 168 and 170, D24 for 169 and
        // 171. These are the registers getReturnAddressReg() gives for 32-bit and 64-bit pointers.
        std::vector<unsigned> Want = {(n == 168 || n == 170) ? unsigned(R48) : unsigned(D24)};
        Want.insert(Want.end(), Clobbered.begin(), Clobbered.end());
        EXPECT_EQ(implicitDefs(n), Want) << n;
        EXPECT_TRUE(desc(n).isCall()) << n;
    }
    EXPECT_TRUE(desc(168).isVariadic());
    EXPECT_EQ(desc(168).getNumOperands(), 2u); // 172 becomes 168 with its operands 0-1
    EXPECT_EQ(desc(172).getNumOperands(), 2u);
    EXPECT_TRUE(desc(172).isCall() && desc(172).isVariadic() && desc(172).usesCustomInsertionHook());
    // Row 172 declares no clobbers itself; they arrive with the call row that replaces it.
    EXPECT_TRUE(implicitDefs(172).empty());
    for (unsigned n = 164; n <= 167; ++n) {
        EXPECT_EQ(desc(n).getNumOperands(), 2u);
        EXPECT_TRUE(desc(n).usesCustomInsertionHook());
    }

    // One definition, one source, its modifier and the trailing operand make four. The two flags
    // allow the register allocator to repeat the move instead of spilling its result.
    const MCInstrDesc &Move = desc(979);
    EXPECT_EQ(Move.getNumDefs(), 1u);
    EXPECT_EQ(Move.getNumOperands(), 4u);
    EXPECT_EQ(Move.OpInfo[0].RegClass, GPRegsRegClassID);
    EXPECT_TRUE(Move.isRematerializable());
    EXPECT_TRUE(Move.isAsCheapAsAMove());

    // Being a barrier, 548 never falls through to the next block. The branches 376-397 below are
    // not barriers, so the block after them stays reachable.
    EXPECT_TRUE(desc(548).isBarrier() && desc(548).isBranch() && desc(548).isTerminator());
    EXPECT_EQ(desc(548).getNumOperands(), 3u);
    for (unsigned n = 376; n <= 397; ++n) {
        EXPECT_TRUE(desc(n).isBranch() && desc(n).isTerminator()) << n;
        EXPECT_FALSE(desc(n).isBarrier()) << n;
        EXPECT_EQ(desc(n).getNumDefs(), 0u) << n;
        // A source takes two operands, itself and its modifier, and one more operand ends the row.
        // Rows 386 and 389 have one source and so 3 operands, the others up to 388 have 5, and
        // those from 390 on have 7.
        unsigned Sources = (n == 386 || n == 389) ? 1 : n >= 390 ? 3 : 2;
        EXPECT_EQ(desc(n).getNumOperands(), 2 * Sources + 1) << n;
    }
    EXPECT_EQ(desc(390).getNumOperands(), 7u);
    // These rows lack even the trailing operand, so code that reads the last operand has to check
    // the count first.
    for (unsigned n : {607u, 608u, 985u, 986u})
        EXPECT_EQ(desc(n).getNumOperands(), 0u) << n;
    EXPECT_EQ(drovane_flags_width_class(desc(608).TSFlags), 1u);
    EXPECT_EQ(drovane_flags_width_class(desc(986).TSFlags), 1u);
    EXPECT_EQ(drovane_flags_width_class(desc(985).TSFlags), 0u);

    EXPECT_TRUE(desc(302).isReturn() && desc(302).isBarrier() && desc(302).isIndirectBranch());
    EXPECT_TRUE(desc(343).isReturn() && desc(343).isBranch() && desc(343).getNumOperands() == 0);
    EXPECT_EQ(desc(341).getNumOperands(), 1u);
    EXPECT_EQ(desc(342).getNumOperands(), 1u);
    EXPECT_EQ(desc(352).getNumDefs(), 1u);
    // With class -1 the descriptor does not say how wide the result is.
    EXPECT_EQ(desc(352).OpInfo[0].RegClass, -1);
    EXPECT_EQ(desc(353).getNumOperands(), 4u);
    EXPECT_TRUE(desc(1131).isIndirectBranch() && desc(1131).isBarrier());
    EXPECT_TRUE(desc(1132).isReturn());
    for (unsigned n : {1110u, 1111u, 1112u, 1113u, 1130u, 1654u, 1655u})
        EXPECT_TRUE(desc(n).isCall()) << n;
    // The returns define and read R63, then take the return address (1869)
    // or its two halves (1870), each with its modifier, and the trailing
    // operand.
    for (unsigned n : {1869u, 1870u}) {
        EXPECT_TRUE(desc(n).isReturn() && desc(n).isBarrier() && desc(n).isTerminator()) << n;
        EXPECT_EQ(desc(n).getNumDefs(), 1u) << n;
        EXPECT_EQ(desc(n).OpInfo[0].RegClass, int(Drovane::GPRegsRegClassID)) << n;
    }
    // One definition, two sources with modifiers and the trailing operand: 1 + 4 + 1 = 6.
    // Splitting the return address into halves adds a source and a modifier, hence 8 for row 1870.
    EXPECT_EQ(desc(1869).getNumOperands(), 6u);
    EXPECT_EQ(desc(1870).getNumOperands(), 8u);
    for (unsigned n : {1521u, 1534u, 1535u, 1536u, 1537u, 1538u, 1539u})
        EXPECT_TRUE(desc(n).hasUnmodeledSideEffects()) << n;
    // The implicit uses are a zero-terminated list, and this reads its first entry.
    EXPECT_EQ(*desc(1534).getImplicitUses(), unsigned(Q0));

    // The calls the patcher builds: 1113 {target, 0, 0}; 1654 six operands,
    // 1655 eight, each defining R63.
    EXPECT_EQ(desc(1113).getNumOperands(), 3u);
    EXPECT_EQ(desc(1113).getNumDefs(), 0u);
    EXPECT_EQ(desc(1654).getNumOperands(), 6u);
    EXPECT_EQ(desc(1655).getNumOperands(), 8u);
    EXPECT_EQ(desc(1654).getNumDefs(), 1u);
    // 1666 adds into its destination, tied to its third source (operand 5).
    EXPECT_EQ(desc(1666).getOperandConstraint(5, MCOI::TIED_TO), 0);
    EXPECT_EQ(desc(1665).getNumOperands(), 6u);
    // 1524 is the two-source no-NaN compare that 448 becomes.
    EXPECT_EQ(desc(1524).getNumOperands(), 6u);
    // 644-651 become 1114-1121 in place, operands unchanged.
    for (unsigned K = 0; K < 8; ++K) {
        // A rewrite in place swaps the descriptor and leaves the operands, so differing counts
        // would give an instruction too many or too few.
        EXPECT_EQ(desc(644 + K).getNumOperands(), desc(1114 + K).getNumOperands());
        EXPECT_EQ(desc(644 + K).getNumDefs(), desc(1114 + K).getNumDefs());
    }

    // One definition, five sources with modifiers and the trailing operand: 1 + 10 + 1 = 12.
    const MCInstrDesc &Last = desc(1964);
    EXPECT_EQ(Last.getNumDefs(), 1u);
    EXPECT_EQ(Last.OpInfo[0].RegClass, GP64RegsRegClassID);
    EXPECT_EQ(Last.getNumOperands(), 12u);
    EXPECT_EQ(drovane_flags_width_class(Last.TSFlags), 1u);
}

TEST_F(DrovaneDescriptors, SpillRows)
{
    // A load and the store it undoes. Both must name the same register class, or a spilled value
    // would come back in a register of another size.
    struct Case {
        unsigned Load, Store, RegClass;
    };
    // The byte counts in FlagWords match the classes: 1910 writes 8 bytes from GP64, 1922 writes
    // 12 from GP96 and 1868 writes 32 from GP256. GPRegs appears three times because 1911, 1908
    // and 1909 write 1, 2 and 4 bytes of a 32-bit register.
    const Case Cases[] = {
        {1809, 1911, Drovane::GPRegsRegClassID},    {1807, 1909, Drovane::GPRegsRegClassID},
        {1808, 1910, Drovane::GP64RegsRegClassID},  {1820, 1922, Drovane::GP96RegsRegClassID},
        {1825, 1927, Drovane::GP128RegsRegClassID}, {1861, 1865, Drovane::GP160RegsRegClassID},
        {1862, 1866, Drovane::GP192RegsRegClassID}, {1863, 1867, Drovane::GP224RegsRegClassID},
        {1864, 1868, Drovane::GP256RegsRegClassID}, {1806, 1908, Drovane::GPRegsRegClassID},
    };
    for (const Case &C : Cases) {
        const MCInstrDesc &L = desc(C.Load), &S = desc(C.Store);
        EXPECT_TRUE(L.mayLoad()) << C.Load;
        EXPECT_EQ(L.getNumDefs(), 1u) << C.Load;
        // The store below has one operand more, 11 against 10: there the value is a source and
        // brings a modifier, while here it is a plain definition.
        EXPECT_EQ(L.getNumOperands(), 10u) << C.Load;
        EXPECT_EQ(L.OpInfo[0].RegClass, int16_t(C.RegClass)) << C.Load;
        EXPECT_TRUE(S.mayStore()) << C.Store;
        EXPECT_EQ(S.getNumDefs(), 0u) << C.Store;
        EXPECT_EQ(S.getNumOperands(), 11u) << C.Store;
        // Operand 0 is the spilled register in both directions, as result of the load and as value
        // of the store.
        EXPECT_EQ(S.OpInfo[0].RegClass, int16_t(C.RegClass)) << C.Store;
        EXPECT_EQ(drovane_flags_unit_class(L.TSFlags), 3u);
        EXPECT_EQ(drovane_flags_unit_class(S.TSFlags), 3u);
    }
}

TEST_F(DrovaneDescriptors, OperandTypes)
{
    // Drovane rows: definitions are registers, sources and their modifiers
    // type 100 (a source with the class a register there must have, the
    // modifier without one), the last operand type 102.
    for (unsigned n = 354; n <= 1964; ++n) {
        const MCInstrDesc &D = desc(n);
        unsigned N = D.getNumOperands(), Defs = D.getNumDefs();
        for (unsigned I = 0; I < Defs; ++I)
            ASSERT_EQ(D.OpInfo[I].OperandType, MCOI::OPERAND_REGISTER) << n;
        // Without this, N - 1 below would wrap around for a row without operands, since N is
        // unsigned.
        if (N == 0 || N == Defs)
            continue;
        // Stops before the trailing operand. Counted from Defs, even positions are sources and odd
        // ones modifiers: in row 979 operand 1 is the source, 2 its modifier and 3 the trailing
        // operand.
        for (unsigned I = Defs; I + 1 < N; ++I) {
            ASSERT_EQ(D.OpInfo[I].OperandType, Drovane::OPERAND_SRC) << n;
            if ((I - Defs) % 2 == 1) {
                ASSERT_EQ(D.OpInfo[I].RegClass, -1) << n;
            }
        }
        ASSERT_EQ(D.OpInfo[N - 1].OperandType, Drovane::OPERAND_TRAILING) << n;
    }
}

TEST_F(DrovaneDescriptors, LookupAndWidthClass)
{
    const MCInstrDesc *D = nullptr;
    drovane_lookup_instr_desc(&D, Drovane::DRV0979);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->getOpcode(), unsigned(Drovane::DRV0979));
    // D still points at the row found above, so the null check shows that a failed lookup
    // overwrites the result.
    drovane_lookup_instr_desc(&D, 0xFFFF);
    EXPECT_EQ(D, nullptr);
    drovane_lookup_instr_desc(&D, ~0u);
    EXPECT_EQ(D, nullptr);
    // One past the last opcode, the lowest number that must be refused.
    drovane_lookup_instr_desc(&D, Drovane::INSTRUCTION_LIST_END);
    EXPECT_EQ(D, nullptr);

    EXPECT_EQ(drovane_instr_width_class(Drovane::DRV0979), 0u);
    EXPECT_EQ(drovane_instr_width_class(Drovane::DRV0980), 1u);
    EXPECT_EQ(drovane_instr_width_class(Drovane::DRV1964), 1u);
    // Row 353 and the generic COPY have no row in the indexed table, and 3 is the answer for them,
    // apart from the real classes 0 and 1.
    EXPECT_EQ(drovane_instr_width_class(Drovane::DRV0353), 3u);
    EXPECT_EQ(drovane_instr_width_class(TargetOpcode::COPY), 3u);
}

} // namespace
