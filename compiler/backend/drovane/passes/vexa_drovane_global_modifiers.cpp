/*
 * Folds lane selections, widenings, absolute values and negations done by separate instructions
 * into the modifier lists of the instructions that read the result. The pass first removes copies
 * that stand between such a definition and its readers, then walks the blocks in order. Definition
 * and reading source are each classified into one packed word, the two words are composed, and the
 * outcome is written into the reader's list through the same class tables that served to read it.
 * Rewrites are queued while the readers are checked and applied afterwards, so one refusal leaves
 * all the readers as they were.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_global_modifiers.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_edit.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"

#include <llvm/ADT/SetVector.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

using namespace llvm;

// Identifiers by name (the sorted names' positions + 1).
namespace {
enum : uint16_t {
    ModB0 = 22,
    ModB0123 = 28,
    ModB1 = 31,
    ModB2 = 38,
    ModB2323 = 45,
    ModB3 = 46,
    ModH00 = 87,
    ModH01 = 88,
    ModH10 = 90,
    ModH11 = 91,
    ModSext = 147,
};
} // namespace

// The row order matters, because pChooseFamily takes the first row of a class whose family the
// role offers. Lane class 1 stands under families 132, 134 and 58, so a role that offers 134 and
// 58 gets 134. Classification goes the other way, from family and identifier to class, and each
// such pair appears once here.
const DrovaneModClass DrovaneLaneClasses[20] = {
    {132, DROVANE_MOD_H0, 1}, {132, DROVANE_MOD_H1, 2}, {132, 0, 0},
    {134, DROVANE_MOD_H0, 1}, {134, DROVANE_MOD_H1, 2}, {134, 0, 0},
    {105, ModH00, 3},         {105, ModH01, 4},         {105, ModH10, 5},
    {105, ModH11, 6},         {61, ModB0, 7},           {61, ModB1, 8},
    {61, ModB2, 9},           {61, ModB3, 10},          {62, ModB0, 7},
    {62, ModB2, 9},           {58, DROVANE_MOD_H0, 1},  {58, DROVANE_MOD_H1, 2},
    {103, ModB0123, 11},      {103, ModB2323, 12},
};
// Family 132 stands in this table and in the lane table, so one entry gives both a lane class and
// widening class 1. A source holding H1 in family 132 classifies as lane 2 with widening 1, the
// word 0x0102.
const DrovaneModClass DrovaneWidenClasses[6] = {
    {132, DROVANE_MOD_H0, 1}, {132, DROVANE_MOD_H1, 1},  {132, 0, 0},
    {36, ModSext, 3},         {36, DROVANE_MOD_ZEXT, 2}, {36, 0, 0},
};
const DrovaneModClass DrovaneAbsClasses[2] = {{17, 0, 0}, {17, DROVANE_MOD_ABS, 1}};
// Classes 0 and 2 share identifier 0 but act differently. Class 0 writes nothing and leaves the
// reader's negation as it stands, while class 2, which composition yields for a double negation,
// has the entry removed. A lookup by identifier stops at the first row, so classifying a source
// gives 0 and not 2.
const DrovaneModClass DrovaneNegClasses[3] = {{76, 0, 0}, {76, DROVANE_MOD_NEG, 1}, {76, 0, 2}};

namespace {

// Each class takes one byte, so pWord(1, 2, 0, 0) is 0x00000201. The negation classes in the
// tables run from 0 to 2, which keeps DROVANE_FOLD_NONE, with 3 in that byte, apart from every
// real word.
constexpr DrovaneFoldClasses pWord(unsigned L, unsigned W, unsigned A, unsigned N)
{
    return (L & 0xFF) | (W & 0xFF) << 8 | (A & 0xFF) << 16 | (N & 0xFF) << 24;
}
constexpr unsigned pLane(DrovaneFoldClasses C)
{
    return C & 0xFF;
}
constexpr unsigned pWiden(DrovaneFoldClasses C)
{
    return (C >> 8) & 0xFF;
}
constexpr unsigned pAbs(DrovaneFoldClasses C)
{
    return (C >> 16) & 0xFF;
}
constexpr unsigned pNeg(DrovaneFoldClasses C)
{
    return (C >> 24) & 0xFF;
}

// The operand index of a role, or DROVANE_NO_OPERAND when the instruction
// lacks it.
uint32_t pRoleIndex(const MachineInstr &MI, uint32_t Role)
{
    // The descriptor may name an index that the instruction at hand does not have, so it is
    // checked against the actual operand count.
    uint32_t I = drovane_operand_index_for_role(&MI.getDesc(), Role);
    return I < MI.getNumOperands() ? I : uint32_t(DROVANE_NO_OPERAND);
}

uint64_t pRoleList(const MachineInstr &MI, uint32_t Role)
{
    // An absent operand and one that is not an immediate both read as 0. Code that must tell these
    // from a list of value 0 has to check pRoleIndex itself.
    uint32_t I = pRoleIndex(MI, Role);
    return I != DROVANE_NO_OPERAND && MI.getOperand(I).isImm() ? uint64_t(MI.getOperand(I).getImm()) : 0;
}

const DrovaneModClass *pFindClass(ArrayRef<DrovaneModClass> Table, unsigned Family, unsigned Id)
{
    for (const DrovaneModClass &R : Table)
        if (R.Family == Family && R.Id == Id)
            return &R;
    return nullptr;
}

} // namespace

unsigned drovane_def_lane_class(unsigned id)
{
    switch (id) {
    case 0:
        return 0;
    case DROVANE_MOD_H0:
        return 1;
    case ModH00:
        return 3;
    case ModH01:
        return 4;
    case ModH10:
        return 5;
    case ModH11:
        return 6;
    case ModB0:
        return 7;
    case ModB1:
        return 8;
    case ModB2:
        return 9;
    case ModB3:
        return 10;
    // H1 has no case of its own and lands here, as does every identifier not named above, so the
    // argument should come from a lane family.
    default:
        return 2;
    }
}

// The opcode fixes the widening, absolute-value and negation classes; the lane class comes from
// the identifier the MOD0 list holds for the opcode's lane family. DRV1046 with H0 in family 58
// gives lane 1 and widening 2, the word 0x0201. DRV0654 without a selection gives 0, a plain move
// that can still be folded.
DrovaneFoldClasses drovane_classify_modifier_def(const MachineInstr &MI)
{
    unsigned LaneFamily = 0, W = 0, A = 0, N = 0;
    bool NeedsEmptyTrailing = false;
    switch (MI.getOpcode()) {
    case Drovane::DRV0654:
    case Drovane::DRV1043:
        LaneFamily = 106;
        break;
    case Drovane::DRV0749:
        LaneFamily = 58, W = 1;
        break;
    case Drovane::DRV1046:
        LaneFamily = 58, W = 2;
        break;
    case Drovane::DRV1052:
        LaneFamily = 61, W = 2;
        break;
    case Drovane::DRV1031:
        LaneFamily = 58, W = 3;
        break;
    case Drovane::DRV1037:
        LaneFamily = 61, W = 3;
        break;
    case Drovane::DRV0758:
        A = 1, NeedsEmptyTrailing = true;
        break;
    case Drovane::DRV0760:
        LaneFamily = 105, A = 1, NeedsEmptyTrailing = true;
        break;
    case Drovane::DRV0806:
        N = 1, NeedsEmptyTrailing = true;
        break;
    case Drovane::DRV0808:
        LaneFamily = 105, N = 1, NeedsEmptyTrailing = true;
        break;
    default:
        return DROVANE_FOLD_NONE;
    }
    // Bits 4 to 7 of the trailing operand must be clear: 0x0F passes, 0x10 stops the fold. The
    // fold word has no room for these bits, so a set one would be lost along with the instruction.
    if (NeedsEmptyTrailing && ((pRoleList(MI, DROVANE_ROLE_TRAILING) >> 4) & 0xF) != 0)
        return DROVANE_FOLD_NONE;
    unsigned L =
        LaneFamily != 0 ? drovane_def_lane_class(drovane_modlist_get(pRoleList(MI, DROVANE_ROLE_MOD0), LaneFamily)) : 0;
    return pWord(L, W, A, N);
}

// Turns the modifier list of one source operand back into classes. The modifier role lies six
// above its source role, a spacing that foldIntoUsers uses too. An accepted pair of family and
// identifier counts when the list holds it, or when the list lacks the family and the pair is its
// default. DROVANE_FOLD_NONE means that the operand is no source or has no immediate list.
DrovaneFoldClasses drovane_classify_source_use(const MachineInstr &MI, unsigned index)
{
    uint32_t Role = drovane_operand_role(&MI.getDesc(), int(index));
    if (Role < DROVANE_ROLE_SRC0 || Role >= DROVANE_ROLE_MOD0)
        return DROVANE_FOLD_NONE;
    uint32_t ModIndex = pRoleIndex(MI, Role + 6);
    if (ModIndex == DROVANE_NO_OPERAND || !MI.getOperand(ModIndex).isImm())
        return DROVANE_FOLD_NONE;
    uint64_t List = uint64_t(MI.getOperand(ModIndex).getImm());

    DrovaneSrcModRef Ref;
    DrovaneSrcModRef::init(&Ref, MI.getOpcode(), Role + 6);
    unsigned L = 0, W = 0, A = 0, N = 0;
    for (const DrovaneModAccepted *E = Ref.getAcceptedList(); E != Ref.getAcceptedEnd(); ++E) {
        unsigned Held = drovane_modlist_get(List, E->Family);
        unsigned Default = drovane_modfamily_default(0, E->Family);
        // A family the list leaves out counts with its default.
        if (Held != E->Id && !(Held == 0 && E->Id == Default))
            continue;
        if (const DrovaneModClass *C = pFindClass(DrovaneLaneClasses, E->Family, E->Id)) {
            // An explicit selection beats a default one.
            if (L == 0 || E->Id != Default)
                L = C->Class;
        }
        if (const DrovaneModClass *C = pFindClass(DrovaneWidenClasses, E->Family, E->Id))
            W = C->Class;
        if (const DrovaneModClass *C = pFindClass(DrovaneAbsClasses, E->Family, E->Id))
            A = C->Class;
        if (const DrovaneModClass *C = pFindClass(DrovaneNegClasses, E->Family, E->Id))
            N = C->Class;
    }
    return pWord(L, W, A, N);
}

namespace {

// Reader lane rl applied to definition lane dl; false when they do not
// compose.
bool pComposeLane(unsigned RL, unsigned DL, unsigned *Out)
{
    auto In = [DL](std::initializer_list<unsigned> S) {
        for (unsigned V : S)
            if (V == DL)
                return true;
        return false;
    };
    // In the two-digit lanes the first digit names the half that ends up low, the second the half
    // that ends up high. Reading half 0 (class 1) of an H10 definition (class 5) therefore gives
    // half 1, class 2. H10 read through H10 swaps twice and gives class 4, H01, which changes
    // nothing.
    switch (RL) {
    case 0:
    case 4:
        *Out = DL;
        return true;
    case 1:
        if (In({0, 3, 4}))
            return *Out = 1, true;
        if (In({5, 6}))
            return *Out = 2, true;
        return false;
    case 2:
        if (In({0, 4, 6}))
            return *Out = 2, true;
        if (In({3, 5}))
            return *Out = 1, true;
        return false;
    case 3:
        if (In({0, 3, 4}))
            return *Out = 3, true;
        if (In({5, 6}))
            return *Out = 6, true;
        return false;
    case 5:
        if (In({0, 4}))
            return *Out = 5, true;
        if (DL == 3)
            return *Out = 3, true;
        if (DL == 6)
            return *Out = 6, true;
        if (DL == 5)
            return *Out = 4, true;
        return false;
    case 6:
        if (In({0, 4, 6}))
            return *Out = 6, true;
        if (In({3, 5}))
            return *Out = 3, true;
        return false;
    case 7:
    case 8:
    case 9:
    case 10:
        if (DL == RL || DL == 0)
            return *Out = RL, true;
        return false;
    case 11:
        if (DL == 6)
            return *Out = 12, true;
        return false;
    default:
        return false;
    }
}

} // namespace

bool drovane_compose_fold_classes(DrovaneFoldClasses reader, DrovaneFoldClasses def, DrovaneFoldClasses *result)
{
    unsigned RL = pLane(reader), RW = pWiden(reader), RA = pAbs(reader), RN = pNeg(reader);
    unsigned DL = pLane(def), DW = pWiden(def), DA = pAbs(def), DN = pNeg(def);
    // A zero word changes nothing, so the other word is the answer as it stands. This also lets
    // reader lane 11 pass over a plain move, although pComposeLane refuses it for definition lane
    // 0.
    if (def == 0) {
        *result = reader;
        return true;
    }
    if (reader == 0) {
        *result = def;
        return true;
    }
    unsigned L = 0, W = 0, A = 0, N = 0;
    bool LaneDone = false;
    // Two different widenings do not compose; otherwise the one that is present, or the one both
    // share, survives. The order of the tests matters, because the low-part case below may be
    // reached only after differing widenings have been turned away.
    if (RW == DW && RL == 0) {
        W = RW;
    } else if (RW != DW && DW == 0) {
        W = RW;
    } else if (RW != DW && RW != 0) {
        return false;
    } else if (((RL == 1 && (DL == 1 || DL == 2)) || (RL == 7 && DL >= 7 && DL <= 10)) && (DW == 2 || DW == 3)) {
        // The reader takes the low part of an extended value.
        W = 0;
        // The extension is bypassed, since its low part is the very lane the definition read.
        // Reader word 0x0001 over definition word 0x0202 gives 0x0002: the reader takes half 1 of
        // the original register. pComposeLane has to be skipped, as it refuses class 1 over class
        // 2.
        L = DL;
        LaneDone = true;
    } else {
        W = DW;
    }
    if (!LaneDone && !pComposeLane(RL, DL, &L))
        return false;
    // A negated definition is refused when either side takes an absolute value. If both sides
    // negate, the two cancel to class 2, which clears the reader's entry.
    if (DN == 1) {
        if (RA == 1 || DA == 1)
            return false;
        A = 0;
        N = RN == 1 ? 2 : 1;
    } else if (RA == 1 || DA == 1) {
        // N stays 0 even when the reader negates. Class 0 leaves the negation entry in the
        // reader's list, so a negated read of an absolute value keeps both effects.
        A = 1;
        N = 0;
    } else {
        A = 0;
        N = RN == 1 ? 1 : 0;
    }
    *result = pWord(L, W, A, N);
    return true;
}

namespace {

struct PendingRewrite {
    uint64_t List;
    uint16_t Index;
    uint16_t ModIndex;
    MachineInstr *Reader;
};

typedef SmallVector<std::pair<uint16_t, uint16_t>, 4> FamilyMap;

bool pMapHas(const FamilyMap &Map, unsigned Family)
{
    for (const auto &E : Map)
        if (E.first == Family)
            return true;
    return false;
}

// The families a class writes into: the first record of the class whose
// family the role has, unless a family of the class is chosen already.
bool pChooseFamily(ArrayRef<DrovaneModClass> Table, unsigned Class, ArrayRef<unsigned> Slots, FamilyMap &Map)
{
    if (Class == 0)
        return true;
    for (const DrovaneModClass &R : Table) {
        if (R.Class != Class)
            continue;
        // A family settled by an earlier table is accepted with the identifier it has. For lane 2
        // with widening 1, the lane call has stored H1 in family 132; the widening call then meets
        // its own first row, H0 in 132, and must not replace H1.
        if (pMapHas(Map, R.Family))
            return true;
        for (unsigned F : Slots) {
            if (F == R.Family) {
                Map.push_back({R.Family, R.Id});
                return true;
            }
        }
    }
    // A nonzero class without a family ends the whole fold, since dropping it would change the
    // value the reader gets.
    return false;
}

} // namespace

// The reader's list with the chosen identifiers written in, or false when
// a class has no family the role offers.
bool drovane_fold_modifier_list(unsigned opcode, uint32_t modRole, DrovaneFoldClasses classes, uint64_t *list)
{
    DrovaneSrcModRef Ref;
    DrovaneSrcModRef::init(&Ref, opcode, modRole);
    SmallVector<unsigned, 8> Slots;
    for (const DrovaneModSlot *S = Ref.getModifierList(); S != Ref.getDefaultModifier(nullptr); ++S)
        Slots.push_back(S->Family);
    // The lane table has to come first. The widening table lists both halves of family 132 under
    // one class, so if asked first it would settle on H0 and a wanted H1 would be lost.
    FamilyMap Map;
    if (!pChooseFamily(DrovaneLaneClasses, pLane(classes), Slots, Map) ||
        !pChooseFamily(DrovaneWidenClasses, pWiden(classes), Slots, Map) ||
        !pChooseFamily(DrovaneAbsClasses, pAbs(classes), Slots, Map) ||
        !pChooseFamily(DrovaneNegClasses, pNeg(classes), Slots, Map))
        return false;
    uint64_t L = *list;
    for (unsigned F : Slots) {
        for (const auto &E : Map) {
            if (E.first != F)
                continue;
            // Identifier 0 and the family's default are expressed by absence, so the entry is
            // taken out instead of stored. A double negation arrives here as family 76 with
            // identifier 0.
            if (E.second == 0 || E.second == drovane_modfamily_default(0, F))
                L = drovane_modlist_remove(L, F);
            else
                L = drovane_modlist_put(L, F, E.second);
        }
    }
    *list = L;
    return true;
}

namespace {

class DrovaneGlobalModifiers : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneGlobalModifiers() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "Drovane Propagate Input Modifiers"; }

    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.setPreservesCFG();
        MachineFunctionPass::getAnalysisUsage(AU);
    }

    bool runOnMachineFunction(MachineFunction &MF) override;

  private:
    MachineRegisterInfo *MRI = nullptr;

    bool removeCopies(MachineFunction &MF);
    bool foldIntoUsers(MachineRegisterInfo &MRI, MachineInstr &D);
};

// The pass is identified by the address of ID, so the value does not matter.
char DrovaneGlobalModifiers::ID = 0;

bool DrovaneGlobalModifiers::runOnMachineFunction(MachineFunction &MF)
{
    if (!vexa::vexa_backend_options().GlobalMods.get())
        return false;
    MRI = &MF.getRegInfo();
    // Copies go first, so that their readers become direct readers of the modifier instruction and
    // the walk below can fold into them.
    bool Changed = removeCopies(MF);
    const TargetSubtargetInfo &STI = MF.getSubtarget();
    for (MachineBasicBlock &MBB : MF) {
        // The iterator steps on before D is handled, because foldIntoUsers may erase D. Walking
        // forward also lets chains collapse: a fold into a later modifier instruction changes that
        // one's list before it is classified in its turn.
        for (MachineBasicBlock::iterator It = MBB.begin(), End = MBB.end(); It != End;) {
            MachineInstr &D = *It++;
            drovane_mi_init_unit_class(D, STI);
            Changed |= foldIntoUsers(*MRI, D);
        }
    }
    return Changed;
}

bool DrovaneGlobalModifiers::removeCopies(MachineFunction &MF)
{
    bool Changed = false;
    for (MachineBasicBlock &MBB : MF) {
        for (MachineBasicBlock::iterator It = MBB.begin(), End = MBB.end(); It != End;) {
            MachineInstr &MI = *It++;
            if (MI.getOpcode() != TargetOpcode::COPY || MI.getNumOperands() < 2)
                continue;
            const MachineOperand &Dst = MI.getOperand(0), &Src = MI.getOperand(1);
            if (!Src.isReg() || Src.getSubReg() != 0 || !Dst.isReg() || Dst.getSubReg() != 0 ||
                !Dst.getReg().isVirtual() || !Src.getReg().isVirtual())
                continue;
            Register D = Dst.getReg(), S = Src.getReg();
            // Both names must stand for one register class, or the copy's
            // readers would read a register of another class.
            if (MRI->getRegClass(D) != MRI->getRegClass(S) || !MRI->hasOneUse(S))
                continue;
            const MachineInstr *Def = MRI->getVRegDef(S);
            if (Def == nullptr || drovane_classify_modifier_def(*Def) == DROVANE_FOLD_NONE)
                continue;
            // The copy is erased before the renaming, because replaceRegWith rewrites definitions
            // too and would give S a second one. D and S were taken by value, as the operand
            // references end with MI.
            MI.eraseFromParent();
            MRI->replaceRegWith(D, S);
            Changed = true;
        }
    }
    return Changed;
}

// Tries to make every source that reads D's result V read D's own source R instead, with D's
// modifiers added. The checking loop changes no instruction, so its early returns need no undo.
// Returns true when an operand was rewritten or D was erased.
bool DrovaneGlobalModifiers::foldIntoUsers(MachineRegisterInfo &Regs, MachineInstr &D)
{
    DrovaneFoldClasses CD = drovane_classify_modifier_def(D);
    if (CD == DROVANE_FOLD_NONE || D.getNumOperands() == 0 || !D.getOperand(0).isReg() || !D.getOperand(0).isDef())
        return false;
    Register V = D.getOperand(0).getReg();
    uint32_t SrcIndex = pRoleIndex(D, DROVANE_ROLE_SRC0);
    if (!V.isVirtual() || SrcIndex == DROVANE_NO_OPERAND)
        return false;
    // Readers can only be pointed at a whole register of V's class.
    const MachineOperand &Src = D.getOperand(SrcIndex);
    if (!Src.isReg() || Src.getSubReg() != 0 || !Src.getReg().isVirtual() ||
        Regs.getRegClass(Src.getReg()) != Regs.getRegClass(V))
        return false;
    Register R = Src.getReg();

    const auto &Subtarget = static_cast<const DrovaneSubtarget &>(D.getMF()->getSubtarget());
    SmallVector<PendingRewrite, 4> Pending;
    // An instruction that reads V in several operands can turn up more than once in the use list.
    // The set gives it one visit, and the cursor loop covers all its sources.
    SetVector<MachineInstr *, SmallVector<MachineInstr *, 8>> Readers;
    for (MachineInstr &U : Regs.use_nodbg_instructions(V))
        Readers.insert(&U);

    for (MachineInstr *U : Readers) {
        DrovaneModifierRequest Request;
        bool HasRequest = false;
        DrovaneOperandCursor C;
        drovane_operand_cursor_start(&C, &U->getDesc(), DROVANE_FILTER_SRCS);
        for (; !C.atEnd() && C.role >= DROVANE_ROLE_SRC0 && C.role < DROVANE_ROLE_MOD0; C.next()) {
            uint32_t I = pRoleIndex(*U, C.role);
            if (I == DROVANE_NO_OPERAND)
                continue;
            const MachineOperand &MO = U->getOperand(I);
            if (!MO.isReg() || MO.isDef() || MO.getReg() != V)
                continue;
            DrovaneFoldClasses CU = drovane_classify_source_use(*U, I), Composed;
            if (CU == DROVANE_FOLD_NONE || !drovane_compose_fold_classes(CU, CD, &Composed))
                return false;
            // The composed class is tested, not the reader's old one, because the fold itself may
            // bring the half 1 selection to this opcode.
            if (pLane(Composed) == 2 && Subtarget.hw_issue_gx02_753 && drovane_is_opcode_378_380_382(U->getOpcode()) &&
                drovane_mi_cond_is_eq_gt_lt(*U))
                return false;
            uint32_t ModRole = C.role + 6;
            uint32_t ModIndex = pRoleIndex(*U, ModRole);
            if (ModIndex == DROVANE_NO_OPERAND || !U->getOperand(ModIndex).isImm())
                return false;
            uint64_t List = uint64_t(U->getOperand(ModIndex).getImm());
            if (!drovane_fold_modifier_list(U->getOpcode(), ModRole, Composed, &List))
                return false;
            Pending.push_back({List, uint16_t(I), uint16_t(ModIndex), U});
            // One request per reader gathers the new lists of all its folded sources, so that they
            // are judged together, as the rewritten instruction will hold them.
            if (!HasRequest) {
                DrovaneModifierRequest::initFromInstr(&Request, *U);
                HasRequest = true;
            }
            drovane_request_set_list(&Request, ModRole, List);
        }
        // A result of 2 is a refusal, and it also drops the rewrites already queued for other
        // readers.
        if (HasRequest && drovane_legalize_modifiers(&Request, nullptr) == 2)
            return false;
    }

    for (const PendingRewrite &P : Pending) {
        MachineOperand &MO = P.Reader->getOperand(P.Index);
        MO.setReg(R);
        // A kill flag set for V says nothing about R, which may have later readers; left in place
        // it would end R's life too early.
        MO.setIsKill(false);
        P.Reader->getOperand(P.ModIndex).setImm(int64_t(P.List));
    }
    // use_empty also counts debug readers, which the loop left out, and reads outside the source
    // roles, which queued nothing; either kind keeps D. A result without readers gets here with
    // nothing pending, and D is erased as well.
    if (Regs.use_empty(V)) {
        D.eraseFromParent();
        return true;
    }
    return !Pending.empty();
}

} // namespace

MachineFunctionPass *createDrovaneGlobalModifiers()
{
    return new DrovaneGlobalModifiers();
}

const void *drovane_global_modifiers_id()
{
    return &DrovaneGlobalModifiers::ID;
}
