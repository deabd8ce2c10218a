// The pipe balancer's rewrites and their factories.

#include "compiler/backend/drovane/passes/vexa_drovane_pipe_balancer_rewrites.h"

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/Support/MathExtras.h>

#include <array>
#include <optional>
#include <utility>

using namespace llvm;

namespace {

constexpr uint32_t RoleSrc1 = DROVANE_ROLE_SRC0 + 1;
constexpr uint32_t RoleSrc2 = DROVANE_ROLE_SRC0 + 2;
// The modifier list of a source role.
constexpr uint32_t pModRole(uint32_t Role)
{
    // Source n and its list lie a fixed distance apart in the role numbering, so RoleSrc2 maps to
    // DROVANE_ROLE_MOD0 + 2.
    return Role + (DROVANE_ROLE_MOD0 - DROVANE_ROLE_SRC0);
}

// Modifier families: the NaN behaviour of comparisons and the clamps.
constexpr unsigned NaNFamily = 97, ClampFamily = 27;

// Null covers two cases: the opcode's description has no such role, or it names an index past the
// operands this instruction really carries.
const MachineOperand *pRoleOperand(const MachineInstr &MI, uint32_t Role)
{
    uint32_t I = drovane_operand_index_for_role(&MI.getDesc(), Role);
    return I != DROVANE_NO_OPERAND && I < MI.getNumOperands() ? &MI.getOperand(I) : nullptr;
}

// The packed list of the role, 0 when the instruction has no such operand;
// false when the operand there is not a list.
bool pRoleList(const MachineInstr &MI, uint32_t Role, uint64_t &List)
{
    const MachineOperand *MO = pRoleOperand(MI, Role);
    List = MO != nullptr && MO->isImm() ? uint64_t(MO->getImm()) : 0;
    return MO == nullptr || MO->isImm();
}

// Bits 4 to 7 alone decide: 0x10 is not empty, while 0 is, which is why an absent list can be read
// as 0.
bool pListEmpty(uint64_t List)
{
    return ((List >> 4) & 0xF) == 0;
}

// A missing list counts as empty, but an operand that is not an immediate does not, so the
// matchers refuse what they cannot read.
bool pRoleListEmpty(const MachineInstr &MI, uint32_t Role)
{
    uint64_t List = 0;
    return pRoleList(MI, Role, List) && pListEmpty(List);
}

bool pIsConstant(const MachineOperand *MO)
{
    return MO != nullptr && (MO->isImm() || MO->isFPImm());
}

// The first source is the constant when it is a number, else the second
// must be; Other is the source that is not.
bool pConstantRoles(const MachineInstr &MI, uint32_t &Const, uint32_t &Other)
{
    // With two constants the first source wins and Other is a constant too. When the answer is
    // false the roles have been swapped for nothing and must not be used.
    Const = DROVANE_ROLE_SRC0;
    Other = RoleSrc1;
    if (!pIsConstant(pRoleOperand(MI, Const)))
        std::swap(Const, Other);
    return pIsConstant(pRoleOperand(MI, Const));
}

// An integer immediate of 32 bits (as written unsigned or sign-extended);
// wider values are not read as bit patterns of 32-bit lanes.
bool pImm32(int64_t Value, uint32_t &Bits)
{
    // Both 0xFFFFFFFF and -1 give the bits 0xFFFFFFFF; 0x100000000 is refused and leaves Bits
    // untouched.
    if (!isUInt<32>(uint64_t(Value)) && !isInt<32>(Value))
        return false;
    Bits = uint32_t(Value);
    return true;
}

// A copy of an operand for a new instruction: a register as a plain read
// (the old instruction's kill flags do not hold for reads it did not make).
MachineOperand pUse(const MachineOperand &MO)
{
    if (!MO.isReg())
        return MO;
    // Definition, dead, undef and sub-register markings survive, the kill flag does not. The
    // doubling reads the same register twice in one instruction and relies on this copy for both
    // reads.
    return MachineOperand::CreateReg(MO.getReg(), MO.isDef(), MO.isImplicit(), false, MO.isDef() && MO.isDead(),
                                     MO.isUndef(), false, MO.getSubReg());
}

// An absent role becomes an immediate 0, which reads as an empty list in a modifier position and
// as a zero in a source position.
MachineOperand pRoleOrZero(const MachineInstr &MI, uint32_t Role)
{
    const MachineOperand *MO = pRoleOperand(MI, Role);
    return MO != nullptr ? pUse(*MO) : MachineOperand::CreateImm(0);
}

const TargetInstrInfo &pTII(const MachineInstr &MI)
{
    return *MI.getMF()->getSubtarget().getInstrInfo();
}

// Whether a register may stand at operand Idx of the description: the
// class asked there must hold it, and an operand without a class (a source
// that reads registers of several sizes, as the half-pair sum 764 does)
// takes any. A form whose class is of another width than the instruction
// it replaces would leave code the verifier and the allocator reject.
bool pOperandFits(const MachineInstr &MI, const MCInstrDesc &D, unsigned Idx, const MachineOperand &MO)
{
    // Immediates and the null register have no class to check.
    if (!MO.isReg() || !MO.getReg())
        return true;
    const MachineFunction &MF = *MI.getMF();
    const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
    if (Idx >= D.getNumOperands())
        return false;
    if (D.OpInfo[Idx].RegClass < 0)
        return true;
    const TargetRegisterClass *Want = pTII(MI).getRegClass(D, Idx, TRI, MF);
    if (Want == nullptr)
        return false;
    Register R = MO.getReg();
    // A physical register is tested by membership, and one with a sub-register index is refused
    // outright.
    if (R.isPhysical())
        return MO.getSubReg() == 0 && Want->contains(R);
    const TargetRegisterClass *RC = MF.getRegInfo().getRegClassOrNull(R);
    // A virtual register that has not been given a class cannot be judged, so the rewrite is
    // refused.
    if (RC == nullptr)
        return false;
    // The register's class must be the asked one or a subclass of it; a wider class could later be
    // allocated a register the operand does not accept.
    if (MO.getSubReg() == 0)
        return Want->hasSubClassEq(RC);
    // Every register of the class must give a sub-register of the asked one.
    const TargetRegisterClass *Sub = TRI->getMatchingSuperRegClass(RC, Want, MO.getSubReg());
    return Sub != nullptr && Sub->hasSubClassEq(RC);
}

// The same test as pOperandFits for a register that does not exist yet, judged by the class it
// will be created with.
bool pClassFits(const MachineInstr &MI, const MCInstrDesc &D, unsigned Idx, const TargetRegisterClass &RC)
{
    const MachineFunction &MF = *MI.getMF();
    if (Idx < D.getNumOperands() && D.OpInfo[Idx].RegClass < 0)
        return true;
    const TargetRegisterClass *Want = pTII(MI).getRegClass(D, Idx, MF.getSubtarget().getRegisterInfo(), MF);
    return Want != nullptr && Want->hasSubClassEq(&RC);
}

// The new opcode takes the operands a rewrite writes, in order (null: an
// immediate the rewrite makes itself), `Defs` of them definitions: as many
// as its description has, each register of a class it accepts there.
bool pFormFits(const MachineInstr &MI, unsigned Opcode, ArrayRef<const MachineOperand *> Ops, unsigned Defs = 1)
{
    const MCInstrDesc &D = pTII(MI).get(Opcode);
    // The description counts declared operands only, so Ops must list each one the rewrite will
    // write, including the zeros. A null entry can also come from a role the old instruction
    // lacks, where apply writes an immediate 0 through pRoleOrZero.
    if (D.getNumOperands() != Ops.size() || D.getNumDefs() != Defs)
        return false;
    for (unsigned I = 0; I < Ops.size(); ++I)
        if (Ops[I] != nullptr && !pOperandFits(MI, D, I, *Ops[I]))
            return false;
    return true;
}

// Debug uses do not count, so a result read only by debug instructions is treated as unused.
// Operand 0 must exist, which the caller ensures by matching the opcode first.
bool pHasUse(const MachineInstr &MI)
{
    const MachineOperand &Dst = MI.getOperand(0);
    return Dst.isReg() && Dst.isDef() && !MI.getMF()->getRegInfo().use_nodbg_empty(Dst.getReg());
}

// Looks at operand 0 alone, because that is the operand each apply hands to the new instruction as
// its destination.
bool pDefinesOne(const MachineInstr &MI)
{
    return MI.getNumOperands() > 0 && MI.getOperand(0).isReg() && MI.getOperand(0).isDef();
}

// New instructions go right after the old one, in order, with its debug
// location; done() erases the old one with its bundle.
struct RewriteSite {
    MachineInstr &Old;
    MachineBasicBlock &MBB;
    MachineBasicBlock::iterator After;

    // After is taken from the bundle-level iterator, so it lies beyond everything bundled with MI.
    // It stays valid through the insertions and the erase, since neither removes the instruction
    // it points to.
    explicit RewriteSite(MachineInstr &MI)
        : Old(MI), MBB(*MI.getParent()), After(std::next(MachineBasicBlock::iterator(MI)))
    {
    }
    // Each instruction is inserted before After, so successive calls keep their order: the
    // doubling's second sum lands behind its first.
    MachineInstrBuilder add(unsigned Opcode) { return BuildMI(MBB, After, Old.getDebugLoc(), pTII(Old).get(Opcode)); }
    // Must come last, because the new instructions are built from the operands and debug location
    // of Old, which is gone after this.
    void done() { MBB.erase(MachineBasicBlock::iterator(Old)); }
};

// These flags describe an instruction's link to its neighbours, not its meaning, so they are left
// out when flags are copied to a replacement that stands on its own.
constexpr unsigned BundleFlags = MachineInstr::BundledPred | MachineInstr::BundledSucc;

// drovane_match_imm_operand's table.
struct ImmRow {
    unsigned Opcode;
    int64_t Imm;
    unsigned NewOpcode;
    uint32_t List;
};
// Narrowed to 32 bits because the rewrite carries the list in its uint32_t second field.
constexpr uint32_t ListLtM1 = uint32_t(drovane_modlist_two(DROVANE_MOD_LT, DROVANE_MOD_M1));
constexpr uint32_t ListLt = uint32_t(drovane_modlist_one(DROVANE_MOD_LT));
// The immediate must match in every lane: 31 for one 32-bit lane, 0x000F000F for 15 in two 16-bit
// lanes, 0x07070707 for 7 in four 8-bit lanes. No opcode and immediate pair occurs twice, so at
// most one row fits an instruction.
const ImmRow ImmRows[] = {
    {Drovane::DRV0707, 31, Drovane::DRV0522, ListLtM1},
    {Drovane::DRV0709, 0x000F000F, Drovane::DRV0527, ListLtM1},
    {Drovane::DRV0710, 0x07070707, Drovane::DRV0530, ListLtM1},
    {Drovane::DRV1026, 31, Drovane::DRV0522, ListLt},
    {Drovane::DRV1028, 0x000F000F, Drovane::DRV0527, ListLt},
    {Drovane::DRV1029, 0x07070707, Drovane::DRV0530, ListLt},
    {Drovane::DRV0707, 1, Drovane::DRV0483, 0},
    {Drovane::DRV0709, 0x00010001, Drovane::DRV0487, 0},
    {Drovane::DRV0710, 0x01010101, Drovane::DRV0489, 0},
    {Drovane::DRV1026, 1, Drovane::DRV0485, 0},
    {Drovane::DRV1028, 0x00010001, Drovane::DRV0488, 0},
    {Drovane::DRV1029, 0x01010101, Drovane::DRV0490, 0},
};

} // namespace

// The operand must be an integer or floating-point immediate; both kinds are read without a
// further check. The matcher guarantees this through pConstantRoles.
int drovane_doubling_sign(const MachineOperand &C)
{
    if (C.isFPImm()) {
        const APFloat &V = C.getFPImm()->getValueAPF();
        for (int Sign : {1, -1}) {
            APFloat Two(Sign * 2.0);
            bool Loses = false;
            // APFloat compares only values of the same format, so 2.0 is brought to the constant's
            // format first. A NaN compares as unordered and ends in 0.
            Two.convert(V.getSemantics(), APFloat::rmNearestTiesToEven, &Loses);
            if (V.compare(Two) == APFloat::cmpEqual)
                return Sign;
        }
        return 0;
    }
    uint32_t Bits = 0;
    // The pattern for -2.0 in both halves, 0xC000C000, may be stored sign-extended as a negative
    // number, and pImm32 accepts it in either form.
    if (!pImm32(C.getImm(), Bits))
        return 0;
    APFloat Low(APFloat::IEEEhalf(), APInt(16, Bits & 0xFFFF));
    APFloat High(APFloat::IEEEhalf(), APInt(16, Bits >> 16));
    // 0x40004000 has 2.0 in both halves and gives 1. 0x40000000 has 0 in the low half and 2.0 in
    // the high one, so it gives 0.
    if (Low.compare(High) != APFloat::cmpEqual)
        return 0;
    bool Loses = false;
    // Widening from half to single precision is exact, so the comparisons below lose nothing.
    Low.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &Loses);
    if (Low.compare(APFloat(2.0f)) == APFloat::cmpEqual)
        return 1;
    if (Low.compare(APFloat(-2.0f)) == APFloat::cmpEqual)
        return -1;
    return 0;
}

namespace {

// Only positive normal values pass: 0x3F800000 (1.0) has exponent 127 and no fraction, while
// 0x40400000 (3.0) has fraction bits. Exponent 0 excludes zero and subnormals, 255 excludes
// infinity and NaN.
bool pSinglePowerOfTwo(uint32_t Bits)
{
    unsigned Exponent = (Bits >> 23) & 0xFF;
    return (Bits >> 31) == 0 && Exponent >= 1 && Exponent <= 254 && (Bits & 0x7FFFFF) == 0;
}

// The half-precision counterpart, with a 5-bit exponent and 10 fraction bits: 0x3800 (0.5) has
// exponent 14 and passes, 0x7C00 (infinity) has 31 and fails.
bool pHalfPowerOfTwo(uint32_t Bits)
{
    unsigned Exponent = (Bits >> 10) & 0x1F;
    return (Bits & 0x8000) == 0 && Exponent >= 1 && Exponent <= 30 && (Bits & 0x3FF) == 0;
}

// The constant's single-precision bits; a floating-point immediate of
// another format counts only when single precision holds its value exactly.
bool pSingleBits(const MachineOperand &C, uint32_t &Bits)
{
    // An integer immediate is taken as the bit pattern itself, not as a number to convert.
    if (!C.isFPImm())
        return pImm32(C.getImm(), Bits);
    APFloat V = C.getFPImm()->getValueAPF();
    bool Loses = false;
    // A half-precision 0.5 becomes 0x3F000000; a double-precision 0.1 is refused because the
    // conversion rounds.
    if (V.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &Loses) != APFloat::opOK || Loses)
        return false;
    Bits = uint32_t(V.bitcastToAPInt().getZExtValue());
    return true;
}

// False means unknown, not that the value is NaN. An integer immediate gets false as well, since
// only floating-point immediates and virtual registers are examined.
bool pNeverNaN(const MachineOperand *MO, const MachineRegisterInfo &MRI)
{
    if (MO == nullptr)
        return false;
    if (MO->isFPImm())
        return !MO->getFPImm()->getValueAPF().isNaN();
    if (!MO->isReg() || !MO->getReg().isVirtual())
        return false;
    // Relies on SSA form, where a virtual register has a single definition. Only that
    // instruction's own flag is read; the search does not follow its sources.
    const MachineInstr *Def = MRI.getVRegDef(MO->getReg());
    return Def != nullptr && Def->getFlag(MachineInstr::FmNoNans);
}

} // namespace

DrovanePipeRewrite::~DrovanePipeRewrite() = default;

// Only the destination and first source are carried over. The old immediate is now expressed by
// the new opcode together with the list in Second, placed as the last operand.
uint64_t DrovaneImmOperandRewrite::apply()
{
    RewriteSite Site(*MI);
    Site.add(First)
        .add(pUse(MI->getOperand(0)))
        .add(pRoleOrZero(*MI, DROVANE_ROLE_SRC0))
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addImm(int64_t(Second));
    Site.done();
    // One FMA-bound instruction goes and one ADD-bound instruction comes.
    return drovane_pipe_deltas(-1, 1);
}

uint64_t DrovaneDoublingRewrite::apply()
{
    // Must choose the same opcode as drovane_match_doubling, whose operand checks were made for
    // that form.
    const unsigned Opcode = MI->getOpcode() == Drovane::DRV0781 ? Drovane::DRV0762 : Drovane::DRV0764;
    MachineRegisterInfo &MRI = MI->getMF()->getRegInfo();
    // A fresh register keeps the code in SSA form: the intermediate sum has its own single
    // definition.
    Register T = MRI.createVirtualRegister(&Drovane::GPRegsRegClass);
    RewriteSite Site(*MI);
    // With x = 3 and c = 1, T is 6 and the result is 7; for -2 the negation on T gives -6 + 1 =
    // -5. The source's modifiers apply to both reads of x, while the old trailing list goes on the
    // second sum only, as it belongs to the final result.
    Site.add(Opcode)
        .addDef(T)
        .add(pRoleOrZero(*MI, First))
        .add(pRoleOrZero(*MI, pModRole(First)))
        .add(pRoleOrZero(*MI, First))
        .add(pRoleOrZero(*MI, pModRole(First)))
        .addImm(0);
    // A form without an added source adds nothing: zero.
    Site.add(Opcode)
        .add(pUse(MI->getOperand(0)))
        .addReg(T)
        .addImm(Negate ? int64_t(drovane_modlist_one(DROVANE_MOD_NEG)) : 0)
        .add(pRoleOrZero(*MI, Second))
        .add(pRoleOrZero(*MI, pModRole(Second)))
        .add(pRoleOrZero(*MI, DROVANE_ROLE_TRAILING));
    Site.done();
    // Two ADD-bound instructions replace one FMA-bound one, so this rewrite closes a gap of three.
    return drovane_pipe_deltas(-1, 2);
}

uint64_t DrovaneOpcodeSwapRewrite::apply()
{
    RewriteSite Site(*MI);
    MachineInstrBuilder New = Site.add(First);
    // Implicit operands are skipped because BuildMI already adds those of the new opcode; copying
    // the old ones would bring in operands that belong to the old opcode.
    for (const MachineOperand &MO : MI->explicit_operands())
        New.add(pUse(MO));
    Site.done();
    return drovane_pipe_deltas(0, 0);
}

// The trailing list is written as 0: the match has established that no input is NaN, so a choice
// of NaN behaviour no longer affects the result.
uint64_t DrovaneNoNaNRewrite::apply()
{
    RewriteSite Site(*MI);
    MachineInstrBuilder New = Site.add(First)
                                  .add(pUse(MI->getOperand(0)))
                                  .add(pRoleOrZero(*MI, DROVANE_ROLE_SRC0))
                                  .add(pRoleOrZero(*MI, DROVANE_ROLE_MOD0))
                                  .add(pRoleOrZero(*MI, RoleSrc1))
                                  .add(pRoleOrZero(*MI, pModRole(RoleSrc1)))
                                  .addImm(0);
    // Records what the match found out, which may have come from the sources' definitions and not
    // from a flag on the old comparison.
    New->setFlags((MI->getFlags() & ~BundleFlags) | MachineInstr::FmNoNans);
    Site.done();
    return drovane_pipe_deltas(0, 0);
}

uint64_t DrovanePowerOfTwoRewrite::apply()
{
    const unsigned Opcode = MI->getOpcode() == Drovane::DRV0803 ? Drovane::DRV1526 : Drovane::DRV1527;
    // An integer immediate as it is, a floating-point one as the single
    // precision bits the match read.
    const MachineOperand &C = *pRoleOperand(*MI, Second);
    // The result of pSingleBits is not tested here because the match accepted the same constant
    // through it. A floating-point 0.5 is thus written as the immediate 0x3F000000.
    uint32_t Single = 0;
    if (C.isFPImm())
        pSingleBits(C, Single);
    int64_t Bits = C.isImm() ? C.getImm() : int64_t(Single);
    RewriteSite Site(*MI);
    // The non-constant source comes first whichever side it stood on, as the order of factors does
    // not matter in a multiplication.
    MachineInstrBuilder New = Site.add(Opcode)
                                  .add(pUse(MI->getOperand(0)))
                                  .add(pRoleOrZero(*MI, First))
                                  .addImm(0)
                                  .addImm(Bits)
                                  .addImm(0)
                                  .add(pRoleOrZero(*MI, DROVANE_ROLE_TRAILING));
    New->setFlags(MI->getFlags() & ~BundleFlags);
    Site.done();
    return drovane_pipe_deltas(-1, 1);
}

std::unique_ptr<DrovanePipeRewrite> drovane_match_imm_operand(MachineInstr &MI)
{
    // Only the second source is examined, so an instruction with the immediate on the other side
    // is left alone.
    const MachineOperand *Src1 = pRoleOperand(MI, RoleSrc1);
    if (Src1 == nullptr || !Src1->isImm())
        return nullptr;
    for (const ImmRow &R : ImmRows) {
        // The immediate is compared as a full 64-bit value. Once a row matches, a failed check
        // below ends the search, as no other row can fit.
        if (R.Opcode != MI.getOpcode() || R.Imm != Src1->getImm())
            continue;
        // The new form has no lists of its own to carry the old ones over.
        if (!pHasUse(MI) || !pRoleListEmpty(MI, DROVANE_ROLE_MOD0) || !pRoleListEmpty(MI, pModRole(RoleSrc1)) ||
            !pRoleListEmpty(MI, DROVANE_ROLE_TRAILING) ||
            !pFormFits(MI, R.NewOpcode,
                       {&MI.getOperand(0), pRoleOperand(MI, DROVANE_ROLE_SRC0), nullptr, nullptr, nullptr, nullptr}))
            return nullptr;
        return std::make_unique<DrovaneImmOperandRewrite>(MI, R.NewOpcode, R.List);
    }
    return nullptr;
}

std::unique_ptr<DrovanePipeRewrite> drovane_match_doubling(MachineInstr &MI)
{
    unsigned Opcode = MI.getOpcode();
    // Splitting makes x + x a value of its own, which may overflow where x * 2 + c computed in one
    // step would not. Instructions without the contract flag are therefore kept whole.
    if ((Opcode != Drovane::DRV0781 && Opcode != Drovane::DRV0783) || !MI.getFlag(MachineInstr::FmContract))
        return nullptr;
    uint32_t ConstRole = 0, MulRole = 0;
    // With constants on both sides only the first is tried, so 3.0 * 2.0 + c is not taken as a
    // doubling.
    if (!pConstantRoles(MI, ConstRole, MulRole))
        return nullptr;
    // The constant's list would be lost with the constant.
    if (!pRoleListEmpty(MI, pModRole(ConstRole)) || !pDefinesOne(MI))
        return nullptr;
    int Sign = drovane_doubling_sign(*pRoleOperand(MI, ConstRole));
    if (Sign == 0)
        return nullptr;
    // The sum goes through a new 32-bit register: the first instruction
    // defines it, the second reads it as its first source.
    const unsigned NewOpcode = Opcode == Drovane::DRV0781 ? Drovane::DRV0762 : Drovane::DRV0764;
    const MCInstrDesc &D = pTII(MI).get(NewOpcode);
    const MachineOperand *Mul = pRoleOperand(MI, MulRole), *MulList = pRoleOperand(MI, pModRole(MulRole));
    // The nulls at operand 0 of the first form and operand 1 of the second stand for the register
    // apply has yet to create; the two pClassFits calls check its class at exactly those places.
    if (!pFormFits(MI, NewOpcode, {nullptr, Mul, MulList, Mul, MulList, nullptr}) ||
        !pFormFits(MI, NewOpcode,
                   {&MI.getOperand(0), nullptr, nullptr, pRoleOperand(MI, RoleSrc2),
                    pRoleOperand(MI, pModRole(RoleSrc2)), pRoleOperand(MI, DROVANE_ROLE_TRAILING)}) ||
        !pClassFits(MI, D, 0, Drovane::GPRegsRegClass) || !pClassFits(MI, D, 1, Drovane::GPRegsRegClass))
        return nullptr;
    // The roles are passed instead of operands, and apply looks them up again in the instruction.
    return std::make_unique<DrovaneDoublingRewrite>(MI, MulRole, RoleSrc2, Sign < 0);
}

std::unique_ptr<DrovanePipeRewrite> drovane_match_opcode_swap(MachineInstr &MI)
{
    unsigned NewOpcode = 0;
    if (MI.getOpcode() == Drovane::DRV0603)
        NewOpcode = Drovane::DRV1528;
    else if (MI.getOpcode() == Drovane::DRV0605)
        NewOpcode = Drovane::DRV1529;
    else
        return nullptr;
    // The trailing role is included here, unlike in the power-of-two match, so any modifier at all
    // rules out the swap.
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role <= DROVANE_ROLE_TRAILING; ++Role)
        if (!pRoleListEmpty(MI, Role))
            return nullptr;
    SmallVector<const MachineOperand *, 8> Ops;
    for (const MachineOperand &MO : MI.explicit_operands())
        Ops.push_back(&MO);
    // The operands are copied one for one, so the new opcode must declare as many operands and as
    // many definitions as the old one.
    if (!pFormFits(MI, NewOpcode, Ops, MI.getDesc().getNumDefs()))
        return nullptr;
    return std::make_unique<DrovaneOpcodeSwapRewrite>(MI, NewOpcode);
}

std::unique_ptr<DrovanePipeRewrite> drovane_match_no_nan(MachineInstr &MI)
{
    static const std::pair<unsigned, unsigned> Swaps[] = {{Drovane::DRV0445, Drovane::DRV1522},
                                                          {Drovane::DRV0447, Drovane::DRV1523},
                                                          {Drovane::DRV0448, Drovane::DRV1524},
                                                          {Drovane::DRV0450, Drovane::DRV1525}};
    unsigned NewOpcode = 0;
    for (const auto &S : Swaps)
        if (S.first == MI.getOpcode())
            NewOpcode = S.second;
    if (NewOpcode == 0)
        return nullptr;
    const MachineFunction &MF = *MI.getMF();
    // A module without a recorded variant is refused just like one with a variant other than 3 or
    // 5.
    std::optional<uint32_t> Variant = vexa::drovane_module_shader_variant(*MF.getFunction().getParent());
    if (!Variant || (*Variant != 3 && *Variant != 5))
        return nullptr;
    // No rewrite is made where the subtarget reports that the FMA pipe implements all comparisons.
    if (MF.getSubtarget<DrovaneSubtarget>().isa_implements_instructions_fma_pipe_all_comparisons)
        return nullptr;
    const MachineRegisterInfo &MRI = MF.getRegInfo();
    // A no-NaN flag on the comparison is enough by itself; without it both sources must be proven,
    // since one NaN input decides the outcome.
    if (!MI.getFlag(MachineInstr::FmNoNans) &&
        (!pNeverNaN(pRoleOperand(MI, DROVANE_ROLE_SRC0), MRI) || !pNeverNaN(pRoleOperand(MI, RoleSrc1), MRI)))
        return nullptr;
    uint64_t Trailing = 0;
    if (!pRoleListEmpty(MI, DROVANE_ROLE_MOD0) || !pRoleListEmpty(MI, pModRole(RoleSrc1)) ||
        !pRoleList(MI, DROVANE_ROLE_TRAILING, Trailing))
        return nullptr;
    // The new form does not carry this list, so it must be empty or hold an entry of the NaN
    // family, which has no effect without NaN inputs.
    if (!pListEmpty(Trailing) && drovane_modlist_get(Trailing, NaNFamily) == 0)
        return nullptr;
    if (!pDefinesOne(MI) ||
        !pFormFits(MI, NewOpcode,
                   {&MI.getOperand(0), pRoleOperand(MI, DROVANE_ROLE_SRC0), pRoleOperand(MI, DROVANE_ROLE_MOD0),
                    pRoleOperand(MI, RoleSrc1), pRoleOperand(MI, pModRole(RoleSrc1)), nullptr}))
        return nullptr;
    return std::make_unique<DrovaneNoNaNRewrite>(MI, NewOpcode);
}

std::unique_ptr<DrovanePipeRewrite> drovane_match_power_of_two(MachineInstr &MI)
{
    unsigned Opcode = MI.getOpcode();
    if (Opcode != Drovane::DRV0803 && Opcode != Drovane::DRV0805)
        return nullptr;
    uint32_t ConstRole = 0, OtherRole = 0;
    if (!pConstantRoles(MI, ConstRole, OtherRole))
        return nullptr;
    // The loop stops short of the trailing role because apply carries that list over; the source
    // lists are not carried and must be empty.
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role < DROVANE_ROLE_TRAILING; ++Role)
        if (!pRoleListEmpty(MI, Role))
            return nullptr;
    uint64_t Trailing = 0;
    // A trailing list may hold other modifiers, but a clamp rules the rewrite out.
    if (!pRoleList(MI, DROVANE_ROLE_TRAILING, Trailing) || drovane_modlist_get(Trailing, ClampFamily) != 0)
        return nullptr;
    const MachineOperand &C = *pRoleOperand(MI, ConstRole);
    uint32_t Bits = 0;
    if (Opcode == Drovane::DRV0803) {
        // For this opcode the constant may be either an integer bit pattern or a floating-point
        // immediate, while the half-pair opcode takes integers only. Its two halves are checked
        // separately and may differ: 0x40003800 scales one lane by 2.0 and the other by 0.5.
        if (!pSingleBits(C, Bits) || !pSinglePowerOfTwo(Bits))
            return nullptr;
    } else if (!C.isImm() || !pImm32(C.getImm(), Bits) || !pHalfPowerOfTwo(Bits & 0xFFFF) ||
               !pHalfPowerOfTwo(Bits >> 16)) {
        return nullptr;
    }
    // The three nulls match the 0, constant bits and 0 that apply writes between the source and
    // the trailing list.
    if (!pDefinesOne(MI) || !pFormFits(MI, Opcode == Drovane::DRV0803 ? Drovane::DRV1526 : Drovane::DRV1527,
                                       {&MI.getOperand(0), pRoleOperand(MI, OtherRole), nullptr, nullptr, nullptr,
                                        pRoleOperand(MI, DROVANE_ROLE_TRAILING)}))
        return nullptr;
    // The other source goes first and the constant second; apply reads First and Second in that
    // sense, and both are plain role numbers, so a mix-up would still compile.
    return std::make_unique<DrovanePowerOfTwoRewrite>(MI, OtherRole, ConstRole);
}

namespace {
// Constant-initialised: in place before any code of the library runs, and
// read-only after.
constexpr std::array<DrovanePipeRewriteFactory, 2> BalancingFactories = {drovane_match_doubling,
                                                                         drovane_match_imm_operand};
// The caller takes the first factory that answers. Each of these accepts its own set of opcodes,
// so a new entry that shares an opcode with an earlier one would be reached only when that one
// declines.
constexpr std::array<DrovanePipeRewriteFactory, 3> CleanupFactories = {drovane_match_power_of_two,
                                                                       drovane_match_opcode_swap, drovane_match_no_nan};
} // namespace

// The view refers to an array with static storage, so callers may keep it without owning anything.
ArrayRef<DrovanePipeRewriteFactory> drovane_pipe_balancing_factories()
{
    return BalancingFactories;
}

ArrayRef<DrovanePipeRewriteFactory> drovane_pipe_cleanup_factories()
{
    return CleanupFactories;
}
