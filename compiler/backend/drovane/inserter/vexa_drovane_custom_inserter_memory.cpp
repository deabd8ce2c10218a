// The custom inserter's message and memory pseudos: stack-pointer
// bookkeeping, the call rebuild, the alpha-test message, messages whose
// result may go unused, the register-convention calls, tuple stores, the
// call-convention transfers and the 64-bit comparison. All straight-line.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_routines.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

using namespace llvm;

namespace {

constexpr unsigned O(unsigned n)
{
    return drovane_opcode(n);
}

// Special-purpose register keys: the register number with its kind bits.
constexpr uint32_t KeyR48 = 249, KeyR58 = 0x2103, KeyR59 = 0x2104, KeyR60 = 0x8105;
// Clears bits 13 to 15, which carry the kind, and leaves the register number: 0x2103 gives 0x103
// (259), 0x2104 gives 260 and 0x8105 gives 261, while 249 has no kind bits and comes through
// unchanged.
constexpr uint32_t SpecialRegMask = 0x1FFF;

// Modifiers of the messages: 154 stencil, 186 z.
constexpr uint16_t ModStencil = 154, ModZ = 186;
// The comparison's families: mode (32 for 1530, 33 otherwise), result form.
constexpr unsigned FamilyCmpMode = 32, FamilyCmpModeOther = 33, FamilyCmpForm = 52;

// The message's memory operands go to the instruction that replaces it.
void copyMemRefs(DrovaneInserter &I)
{
    // B.MI is the instruction the builder started last, so this has to run after the replacement
    // is built and before another one is begun.
    if (I.B.MI != nullptr)
        I.B.MI->cloneMemRefs(I.MF, I.MI);
}

// The memory operands as the replacing instruction accesses memory: the
// alpha test's intrinsic stores, while its message only reads, and an
// operand that claims a store the instruction does not make would be wrong
// for every pass that orders accesses by them.
void copyMemRefsAsAccessed(DrovaneInserter &I)
{
    // Like copyMemRefs, this needs the replacement to be built already, because its opcode's
    // mayLoad and mayStore decide which flags survive.
    MachineInstr *New = I.B.MI;
    if (New == nullptr)
        return;
    SmallVector<MachineMemOperand *, 2> Refs;
    for (MachineMemOperand *MMO : I.MI.memoperands()) {
        MachineMemOperand::Flags Flags = MMO->getFlags();
        if (!New->mayStore())
            Flags &= ~MachineMemOperand::MOStore;
        // The test reads the operand's original flags, not the trimmed ones. For a replacement
        // that only loads, an operand marked store-only loses MOStore above and gains MOLoad here,
        // so it still describes an access. An operand with neither flag is left with neither.
        if (!New->mayLoad())
            Flags &= ~MachineMemOperand::MOLoad;
        else if ((MMO->getFlags() & (MachineMemOperand::MOLoad | MachineMemOperand::MOStore)) != 0)
            Flags |= MachineMemOperand::MOLoad;
        // An operand whose flags did not change is shared as it is. Otherwise the function
        // allocates a new one, since the old operand still belongs to the pseudo and must not be
        // edited in place.
        Refs.push_back(Flags == MMO->getFlags() ? MMO : I.MF.getMachineMemOperand(MMO, Flags));
    }
    New->setMemRefs(I.MF, Refs);
}

// Stack-pointer bookkeeping: the pseudo stays, with the stack pointer as an
// implicit operand unless the module record says the shader keeps it.
void markStackPointer(DrovaneInserter &I)
{
    if (drovane_shader_variant_not_3_or_5(drovane_function_info(I.MF).getModuleRecord()))
        return;
    const Register SP = DrovaneRegisterInfo::getStackPointerReg();
    // One implicit use and one implicit def: the pseudo then both reads and writes the stack
    // pointer, which keeps it in order with other instructions that touch that register.
    I.MI.addOperand(I.MF, MachineOperand::CreateReg(SP, false, true));
    I.MI.addOperand(I.MF, MachineOperand::CreateReg(SP, true, true));
}

// 172 becomes a 168 of operands 0 and 1; the explicit registers after them
// become implicit uses.
void rebuildCall(DrovaneInserter &I)
{
    // Operands 0 and 1 are copied unchanged, while the registers behind them are needed only for
    // liveness: as implicit uses they keep the values alive up to the call without taking up
    // operand slots of the 168.
    I.B.begin(O(168));
    MachineInstr *Call = I.B.MI;
    Call->addOperand(I.MF, I.MI.getOperand(0));
    Call->addOperand(I.MF, I.MI.getOperand(1));
    for (unsigned K = 2, E = I.MI.getNumOperands(); K < E; ++K) {
        const MachineOperand &MO = I.MI.getOperand(K);
        if (MO.isImplicit())
            break;
        // A non-register operand has no register to keep alive.
        if (MO.isReg())
            Call->addOperand(I.MF, MachineOperand::CreateReg(MO.getReg(), false, true));
    }
    I.B.finish(0);
}

void alphaTest(DrovaneInserter &I)
{
    DrovaneInstrBuilder &B = I.B;
    // Source order differs from the pseudo's: operand 3 comes first, then r1 with its modifier
    // from operand 2, then the symbol.
    B.startInstrWithDef(O(1094), I.reg(0)).addOperand(I.MI.getOperand(3), 0);
    // r1 and its modifier operand as the pseudo has them.
    B.MI->addOperand(I.MF, MachineOperand::CreateReg(I.reg(1), false));
    B.MI->addOperand(I.MF, I.MI.getOperand(2));
    // The two operands above were added to the instruction directly, so the builder's cursor did
    // not move. It is stepped once by hand, for the register and its modifier together, so that
    // the symbol is matched with the position after them.
    if (!B.Cursor.atEnd())
        B.Cursor.next();
    B.addExternalSymbol("atest_datum", 1, 0).finish(0);
    copyMemRefsAsAccessed(I);
}

// p = the pseudo's operand 5 inserted at the index into a new register.
uint32_t insertOperand5(DrovaneInserter &I, const TargetRegisterClass &RC, unsigned subReg)
{
    uint32_t U = I.MRI.createVirtualRegister(&RC), P = I.MRI.createVirtualRegister(&RC);
    // The IMPLICIT_DEF supplies the words that subReg does not cover; their contents are
    // undefined. A second register takes the result because each virtual register has a single
    // definition here.
    I.B.insertGeneric(TargetOpcode::IMPLICIT_DEF, U);
    const MachineOperand &Value = I.MI.getOperand(5);
    I.B.insertGeneric(TargetOpcode::INSERT_SUBREG, P)
        .addReg(U)
        .addReg(Value.getReg(), 0, Value.getSubReg())
        .addImm(subReg);
    return P;
}

// The message writes t; when the result is read, t moves into r0.
void resultOptional(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    // Whether r0 is read selects the opcode as well as the final move: 178 becomes 1609 when used
    // and 1607 when not, 179 becomes 1610 or 1608. T is created either way, since the unused forms
    // are also built with a destination.
    const bool Used = !drovane_reg_has_no_use(I.MRI, I.reg(0));
    const bool Wide = n == 178 || n == 180;
    const uint32_t T = I.MRI.createVirtualRegister(Wide ? &Drovane::GP64RegsRegClass : &Drovane::GP128RegsRegClass);
    if (n == 178 || n == 179) {
        B.startInstrWithDef(O(Used ? 1609 + (n - 178) : 1607 + (n - 178)), T)
            .addOperand(I.MI.getOperand(1), 0)
            .addOperand(I.MI.getOperand(3), 0)
            .finish(uint16_t(drovane_modlist_first(I.list(5))));
        // Returning here leaves r0 without a definition, which is sound only because no
        // instruction other than a debug one reads it.
        if (!Used)
            return;
        // These two pseudos carry two lists: operand 5 gives the message its modifier, operand 4
        // governs how T is converted into r0. For 180 to 182 the single list in operand 7 does
        // both jobs.
        if (n == 178)
            B.startInstrWithDef(O(719), I.reg(0))
                .addLow(T, 0)
                .addHigh(T, 0)
                .finish(uint16_t(drovane_modlist_first(I.list(4))));
        else
            drovane_emit_quad_result(B, I.reg(0), T, I.list(4), true);
        return;
    }
    const uint64_t List7 = I.list(7);
    if (n == 180) {
        const uint32_t P = insertOperand5(I, Drovane::GP64RegsRegClass, Drovane::subreg_0);
        B.startInstrWithDef(O(Used ? 1615 : 1613), T)
            .addOperand(I.MI.getOperand(1), 0)
            .addOperand(I.MI.getOperand(3), 0)
            .addReg(P)
            .finish(uint16_t(drovane_modlist_first(List7)));
        if (Used)
            B.startInstrWithDef(O(719), I.reg(0))
                .addLow(T, 0)
                .addHigh(T, 0)
                .finish(uint16_t(drovane_modlist_first(List7)));
        return;
    }
    // 181 and 182.
    const bool Narrow = drovane_modlist_contains(List7, 3) || drovane_modlist_contains(List7, 2);
    // Modifier 2 or 3 in the list means operand 5 fills one word of the tuple; otherwise it fills
    // the low two. drovane_emit_quad_result tests the same two values to zero the top word, so the
    // two places must agree.
    const uint32_t P =
        insertOperand5(I, Drovane::GP128RegsRegClass, Narrow ? Drovane::subreg_0 : Drovane::subreg_0_subreg_1);
    if (Narrow)
        B.startInstrWithDef(O(Used ? 1616 : 1614), T)
            .addOperand(I.MI.getOperand(1), 0)
            .addOperand(I.MI.getOperand(3), 0)
            .addReg(P)
            .finish(uint16_t(drovane_modlist_first(List7)));
    else
        B.startInstrWithDef(O(183), T)
            .addOperand(I.MI.getOperand(1), 0)
            .addOperand(I.MI.getOperand(3), 0)
            .addReg(P)
            .addOperand(I.MI.getOperand(7), 0)
            .finish(0);
    if (Used)
        drovane_emit_quad_result(B, I.reg(0), T, List7, false);
}

void registerConventionCall(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    const uint32_t D = n == 184 ? Drovane::D0 : Drovane::Q0;
    // Both branches define R48, so it is recorded before the choice; R60 is recorded only where it
    // is used.
    const uint32_t R48 = drovane_use_special_reg(I.MF, KeyR48);
    if (drovane_shader_variant_test_7(drovane_function_info(I.MF).getModuleRecord())) {
        // In this form the message names fixed registers, so the value goes to D0 (184) or Q0
        // (185) and operand 4 to R60 first. The copies must come before the message that reads
        // them. The other form passes the pseudo's own registers.
        B.insertGeneric(TargetOpcode::COPY, D).addReg(I.reg(0));
        const uint32_t R60 = drovane_use_special_reg(I.MF, KeyR60);
        B.insertGeneric(TargetOpcode::COPY, R60).addReg(I.reg(4));
        B.startInstrWithDef(O(n == 184 ? 1110 : 1111), R48)
            .addReg(D)
            .addReg(R60)
            .addOperand(I.MI.getOperand(1), 0)
            .addOperand(I.MI.getOperand(2), 0)
            .finish(0);
    } else {
        B.startInstrWithDef(O(n == 184 ? 1106 : 1107), R48)
            .addOperand(I.MI.getOperand(0), 0)
            .addReg(I.reg(4))
            .addOperand(I.MI.getOperand(1), 0)
            .addOperand(I.MI.getOperand(2), 0)
            .finish(0);
    }
    copyMemRefs(I);
}

void tupleStore(DrovaneInserter &I, unsigned n)
{
    static const unsigned Words[] = {Drovane::subreg_0, Drovane::subreg_1, Drovane::subreg_2, Drovane::subreg_3,
                                     Drovane::subreg_4, Drovane::subreg_5, Drovane::subreg_6};
    static const TargetRegisterClass *const Classes[] = {&Drovane::GP160RegsRegClass, &Drovane::GP192RegsRegClass,
                                                         &Drovane::GP224RegsRegClass};
    DrovaneInstrBuilder &B = I.B;
    // 310, 311 and 312 store 5, 6 and 7 words, in tuples of 160, 192 and 224 bits. The words start
    // at operand 4, so 312 reads operands 4 to 10.
    const unsigned Count = 5 + (n - 310);
    const TargetRegisterClass *RC = Classes[n - 310];
    uint32_t Tuple = I.MRI.createVirtualRegister(RC);
    B.insertGeneric(TargetOpcode::IMPLICIT_DEF, Tuple);
    // Each step inserts one word into the previous tuple and yields a new register, so the last
    // one holds all the words and is what the store reads.
    for (unsigned K = 0; K < Count; ++K) {
        const MachineOperand &Word = I.MI.getOperand(4 + K);
        uint32_t Next = I.MRI.createVirtualRegister(RC);
        B.insertGeneric(TargetOpcode::INSERT_SUBREG, Next)
            .addReg(Tuple)
            .addReg(Word.getReg(), 0, Word.getSubReg())
            .addImm(Words[K]);
        Tuple = Next;
    }
    const MachineOperand &Form = I.MI.getOperand(3);
    // An operand 3 that is not an immediate is tested as word 0. The answer picks the opcode row:
    // 312 becomes 1486 or 1493.
    const bool First = drovane_tuple_store_form(Form.isImm() ? uint64_t(Form.getImm()) : 0,
                                                drovane_function_info(I.MF).getFunctionKind());
    B.startInstrWithDef(O((First ? 1484 : 1491) + (n - 310)), I.reg(0))
        .addOperand(I.MI.getOperand(1), 0)
        .addOperand(I.MI.getOperand(2), 0)
        .addOperand(I.MI.getOperand(3), 0)
        .addReg(Tuple)
        .finish(0);
}

void message691(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    const MachineOperand &Op1 = I.MI.getOperand(1), &Op2 = I.MI.getOperand(2);
    // The three pseudos share one message whose first source is the z value and second the stencil
    // value. 309 puts zero in the z place, 324 puts zero in the stencil place, and 323 fills both
    // and carries both modifiers.
    B.startInstrWithDef(O(691), I.reg(0));
    if (n == 309)
        B.addImm(0).addOperand(Op1, 0).addOperand(Op2, 0).finish(ModStencil);
    else if (n == 323)
        B.addOperand(Op1, 0).addOperand(Op2, 0).addOperand(I.MI.getOperand(3), 0).finishWithCodes(ModZ, ModStencil);
    else
        B.addOperand(Op1, 0).addImm(0).addOperand(Op2, 0).finish(ModZ);
    copyMemRefs(I);
}

void callConventionTransfer(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    static const uint32_t Regs[] = {Drovane::Q0, Drovane::P0, Drovane::D0};
    // The six opcodes form two runs of three, each in the order Q0, P0, D0: 318 and 321 both give
    // 1 and use P0, with opcodes 1535 and 1538.
    const unsigned K = (n - 317) % 3;
    const uint32_t D = Regs[K];
    B.insertGeneric(TargetOpcode::COPY, D).addReg(I.reg(0));
    SmallVector<uint32_t, 2> Uses;
    if (n <= 319) {
        const uint32_t R58 = drovane_use_special_reg(I.MF, KeyR58), R59 = drovane_use_special_reg(I.MF, KeyR59);
        B.insertGeneric(TargetOpcode::COPY, R58).add(I.MI.getOperand(1));
        B.insertGeneric(TargetOpcode::COPY, R59).add(I.MI.getOperand(2));
        Uses = {R58, R59};
    } else {
        B.copyToNewReg(I.MI.getOperand(1), Uses).copyToNewReg(I.MI.getOperand(2), Uses);
    }
    B.begin(O((n <= 319 ? 1534 : 1537) + K)).addReg(D).finish(0);
    // Added after finish, as implicit uses marked killed: the transfer is the last reader of these
    // two registers. Without them nothing would read the copies made above, and they could be
    // deleted as dead.
    for (uint32_t R : Uses)
        B.MI->addOperand(I.MF, MachineOperand::CreateReg(R, false, true, true));
    // The forwarded preload registers stay live into the transfer.
    for (unsigned N = 3, E = I.MI.getNumOperands(); N != E; ++N) {
        // Virtual registers and operands that are not registers are skipped. Unlike the two above,
        // these uses carry no kill mark.
        const MachineOperand &Op = I.MI.getOperand(N);
        if (Op.isReg() && Op.getReg().isPhysical())
            B.MI->addOperand(I.MF, MachineOperand::CreateReg(Op.getReg(), false, true));
    }
}

void compare64(DrovaneInserter &I, unsigned n)
{
    const uint64_t List5 = I.list(5);
    // The list in operand 5 holds both settings. 1530 looks its mode up in a different family from
    // 1531 and 1532, while the result form comes from the same family for all three, whose opcodes
    // are 853 to 855.
    const unsigned Mode = drovane_modlist_get(List5, n == 1530 ? FamilyCmpMode : FamilyCmpModeOther);
    const unsigned Form = drovane_modlist_get(List5, FamilyCmpForm);
    I.B.expandCmp64(O(853 + (n - 1530)), I.reg(0), I.reg(1), I.reg(3), uint16_t(Mode), uint16_t(Form));
}

} // namespace

bool drovane_modlist_contains(uint64_t list, unsigned value)
{
    // Bits 4 to 7 hold the count and bytes 1 to 7 the entries. In 0x030220 the count is 2 and the
    // entries are 2 and 3, so a search for 3 matches at K = 2. An empty list contains nothing.
    const unsigned Count = unsigned(list >> 4 & 0xF);
    // The count field can hold up to 15 but only seven entries fit; stopping at 7 also keeps the
    // shift below 64 bits, where it would be undefined.
    for (unsigned K = 1; K <= Count && K < 8; ++K)
        if ((list >> (8 * K) & 0xFF) == value)
            return true;
    return false;
}

uint32_t drovane_use_special_reg(const MachineFunction &MF, uint32_t key)
{
    // The key is recorded with its kind bits, while the caller gets the bare number. Code that
    // names a special register should come through here, or the function info will have no record
    // of the use.
    drovane_function_info(MF).SpecialRegs.insert(key);
    return key & SpecialRegMask;
}

bool drovane_reg_has_no_use(const MachineRegisterInfo &MRI, uint32_t reg)
{
    // Debug operands are ignored so that building with debug information does not change which
    // message is selected.
    for (const MachineOperand &MO : MRI.reg_operands(reg))
        if (!MO.isDef() && !MO.isDebug())
            return false;
    return true;
}

bool drovane_tuple_store_form(uint64_t word, uint32_t kind)
{
    // The texture word's fields lie in its low 32 bits.
    return drovane_texture_word_selects_variant(uint32_t(word), (kind & 0xFF) != 0);
}

void drovane_emit_quad_result(DrovaneInstrBuilder &B, uint32_t dest, uint32_t src, uint64_t list, bool fixedOrder)
{
    const uint16_t First = uint16_t(drovane_modlist_first(list));
    const bool ZeroTop = drovane_modlist_contains(list, 2) || drovane_modlist_contains(list, 3);
    // 1618 reads the words low first; 1617 high first, the two 64-bit
    // halves swapped. Each takes a zero where the list leaves a word out.
    const bool LowFirst = !fixedOrder && (ZeroTop || drovane_modlist_contains(list, 1));
    B.startInstrWithDef(O(LowFirst ? 1618 : 1617), dest);
    if (LowFirst) {
        // The sources are words 0, 2, 1, 3, with zero for word 3 under modifier 2 or 3. The branch
        // below gives 1, 3, 0, 2, with zero for word 3 under fixedOrder.
        B.addLow(src, 0).addSubRegWithModifier(src, Drovane::subreg_2, 0).addHigh(src, 0);
        if (ZeroTop)
            B.addImm(0);
        else
            B.addSubRegWithModifier(src, Drovane::subreg_3, 0);
    } else {
        B.addHigh(src, 0);
        if (fixedOrder)
            B.addImm(0);
        else
            B.addSubRegWithModifier(src, Drovane::subreg_3, 0);
        B.addLow(src, 0).addSubRegWithModifier(src, Drovane::subreg_2, 0);
    }
    B.finish(First);
}

DrovaneInserterResult drovane_expand_memory(DrovaneInserter &I, unsigned n)
{
    DrovaneInserterResult R{true, I.MBB};
    if (n >= 164 && n <= 167) {
        markStackPointer(I);
        // The pseudo was extended in place and not replaced, so it is reported as not handled, the
        // same answer an opcode outside this family gets. The block returned is the one passed in
        // on every path.
        R.Handled = false;
    } else if (n == 172) {
        rebuildCall(I);
    } else if (n == 177) {
        alphaTest(I);
    } else if (n >= 178 && n <= 182) {
        resultOptional(I, n);
    } else if (n == 184 || n == 185) {
        registerConventionCall(I, n);
    } else if (n >= 310 && n <= 312) {
        tupleStore(I, n);
    } else if (n == 309 || n == 323 || n == 324) {
        message691(I, n);
    } else if (n >= 317 && n <= 322) {
        callConventionTransfer(I, n);
    } else if (n >= 1530 && n <= 1532) {
        compare64(I, n);
    } else {
        R.Handled = false;
    }
    return R;
}
