// Instruction alternatives and splits on machine instructions and clause
// slots, the operand unit of a split, the per-GPU code blobs.

#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"
#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/passes/alloc/vexa_passes_gpu_index.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCRegisterInfo.h>

#include <iterator>

using namespace llvm;

#define GET_drovane_split_parts_DECL
#define GET_drovane_split_parts_IMPL
#include "compiler/backend/drovane/isa/DrovaneGenSearchableTables.inc"

// Rewrites an instruction into the alternative its table entry names: another opcode, one or more
// rows of the split table, or a ready-made code blob. pPlan decodes one operand word, pWalk runs
// it over the new descriptor's operands, and the machine-instruction and clause-slot paths each
// turn the resulting plans into their own operand type. Both paths read operands from the old
// instruction while the new one is built, so the old one is erased or overwritten only afterwards.
// The blob lookups at the end stand apart from this and index a constant table by row and GPU.
static_assert(std::size(drovane_split_parts) == DROVANE_SPLIT_PARTS, "split parts");

namespace {

// What one operand word asks for, independent of machine or MC operands.
struct OperandPlan {
    // Copy, List and ListOverride read the rewritten instruction through Role; Imm and Reg carry
    // their whole answer in Value and ignore Role.
    enum Kind { Copy, List, ListOverride, Imm, Reg } K;
    uint32_t Role;  // the rewritten instruction's role (Copy, List, ListOverride)
    unsigned Sub;   // sub-register index (Copy)
    uint64_t Value; // immediate (Imm), register (Reg)
    uint32_t Word;  // the kind-7 word (ListOverride)
    unsigned Mark;  // temporary register for the mark, or 0
    bool Def;
};

// Role is the operand's role in the new instruction, while From is a role in the rewritten one.
// Role decides whether the operand is a definition and whether kinds 1 and 7 mean a modifier list.
OperandPlan pPlan(uint32_t Role, uint32_t Word, const MCInstrDesc &NewDesc)
{
    // Word 0x819, for example, gives kind 1, From 3 and, from the bits above 10, sub-register 1.
    uint32_t Kind = Word & 7u, From = (Word >> 3) & 0xFFu;
    bool Def = Role <= DROVANE_ROLE_DEST1;
    bool Modifier = Role >= DROVANE_ROLE_MOD0;
    switch (Kind) {
    case 1:
        if (Modifier)
            return {OperandPlan::List, From, 0, 0, 0, 0, Def};
        return {OperandPlan::Copy, From, unsigned(Word >> 11), 0, 0, 0, Def};
    case 2:
        // The sub-register is masked to eight bits here because the bits from 19 up hold the
        // temporary; kinds 1 and 7 take all the bits above 10.
        return {OperandPlan::Copy, From, unsigned((Word >> 11) & 0xFFu), 0, 0, unsigned(Word >> 19), Def};
    case 3:
        return {OperandPlan::Imm, 0, 0, Word >> 3, 0, 0, Def};
    case 4:
        // Only a definition sets the mark: a source that names a register here is just a read and
        // must not mark the part as a writer.
        return {OperandPlan::Reg, 0, 0, Word >> 3, 0, Def ? unsigned(Word >> 3) : 0u, Def};
    case 5:
        // The register follows from the new opcode's flags, not from the word, so the same word
        // can give different registers in different parts.
        return {OperandPlan::Reg, 0, 0, drovane_result_reg(drovane_flags_width_class(NewDesc.TSFlags)), 0, 0, Def};
    case 6:
        return {OperandPlan::Imm, 0, 0, drovane_split_word_list(Word), 0, 0, Def};
    case 7:
        if (Modifier)
            return {OperandPlan::ListOverride, From, 0, 0, Word, 0, Def};
        return {OperandPlan::Copy, From, unsigned(Word >> 11), 0, 0, 0, Def};
    default:
        // Kind 0 keeps the new operand's own role as the source role. A null word array reads as
        // all zeros and lands here for each operand.
        return {OperandPlan::Copy, Role, 0, 0, 0, 0, Def};
    }
}

// The operands of one part in the new descriptor's role order; Add takes
// each plan. Answers the temporary of the mark, or 0.
template <typename AddFn> unsigned pWalk(const MCInstrDesc &NewDesc, const uint32_t *Words, AddFn Add)
{
    unsigned Mark = 0;
    DrovaneOperandCursor C;
    for (drovane_operand_cursor_start(&C, &NewDesc, DROVANE_FILTER_ALL); !C.atEnd(); C.next()) {
        // Roles count from 1, hence the index role - 1. Add runs once per cursor step, so operands
        // come out in the descriptor's order, which later lookups by index depend on.
        OperandPlan P = pPlan(C.role, Words ? Words[C.role - 1] : 0u, NewDesc);
        // A plan without a mark leaves an earlier one alone; if two plans carry marks, the later
        // one wins.
        if (P.Mark != 0)
            Mark = P.Mark;
        Add(P, C.role);
    }
    return Mark;
}

unsigned pSubRegister(const MCRegisterInfo *Registers, unsigned Reg, unsigned Sub)
{
    // Virtual registers come back unchanged, since a sub-register number can be looked up only on
    // a physical one.
    if (Sub == 0 || Registers == nullptr || !Register::isPhysicalRegister(Reg))
        return Reg;
    // A register without that sub-register keeps the whole register.
    unsigned S = Registers->getSubReg(Reg, Sub);
    return S != 0 ? S : Reg;
}

const DrovaneInstrTableEntry *pSplitEntry(unsigned Opcode)
{
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Opcode);
    // A negative alternative means the entry has none. Callers rely on this check when they cast
    // the alternative to unsigned.
    return E != nullptr && drovane_entry_alternative(*E) >= 0 ? E : nullptr;
}

} // namespace

const DrovaneSplitPart *drovane_split_part(unsigned index)
{
    // The bound is tested before the cast to 16 bits; otherwise index 65536 would wrap to row 0.
    return index < DROVANE_SPLIT_PARTS ? drovane_split_part_row(static_cast<uint16_t>(index)) : nullptr;
}

unsigned drovane_entry_part_count(const DrovaneInstrTableEntry &entry)
{
    // Bits 4-6 store the count less one, so 0x10 means two parts and the range is 1 to 8.
    return ((entry.AlternativeKind >> 4) & 7u) + 1;
}

uint64_t drovane_split_word_list(uint32_t word)
{
    SmallVector<unsigned, 3> Ids;
    // Reading starts at the lowest byte and stops at the first zero, so bytes above a zero are
    // ignored. Word 0x2816 has the bytes 0x02 and 0x05 and gives the list 2, 5.
    for (uint32_t Bytes = word >> 3; Ids.size() < 3 && (Bytes & 0xFFu) != 0; Bytes >>= 8)
        Ids.push_back(Bytes & 0xFFu);
    return drovane_modlist_make(Ids);
}

uint64_t drovane_split_list_overrides(uint64_t list, uint32_t word, const DrovaneSrcModRef &ref)
{
    // The shifts 11 and 19 pick bytes 1 and 2 of word >> 3; byte 0 is the source role. A zero
    // first override ends the loop, so the second is then not looked at.
    for (unsigned Shift = 11; Shift <= 19; Shift += 8) {
        unsigned Id = (word >> Shift) & 0xFFu;
        if (Id == 0)
            break;
        // The count is read again on each turn because the first override may have lengthened the
        // list. Bits 4-7 of the list hold it, and the ids follow from byte 1.
        unsigned Count = (list >> 4) & 0xFu;
        unsigned Family = ref.findModifier(Id);
        // The family is looked up in the new instruction's role, not the old one's. An id that
        // role does not accept is forced past the end, which appends it.
        unsigned At = Family == DROVANE_FAMILY_NOT_ACCEPTED ? Count + 1 : drovane_modlist_find(list, Family);
        if (At > Count) {
            // Eight bytes hold the head byte and seven ids, so a full list drops an append but
            // still takes a replacement.
            if (Count >= 7)
                continue;
            At = Count + 1;
            list = (list & ~uint64_t(0xF0)) | (uint64_t(At) << 4);
        }
        // With list 0x050320, id 9 replacing position 1 gives 0x050920; appended, it gives
        // 0x09050330. The low four bits of the head byte are kept either way.
        list = (list & ~(uint64_t(0xFF) << (8 * At))) | (uint64_t(Id) << (8 * At));
    }
    return list;
}

unsigned drovane_operand_unit_class(const MCInstrDesc &desc, unsigned operandIndex)
{
    unsigned Unit = drovane_flags_unit_class(desc.TSFlags);
    if (Unit != DROVANE_UNIT_SPLIT || !drovane_is_instruction_opcode(desc.getOpcode()))
        return Unit;
    // Role 0 stands for an operand beyond the descriptor, such as an implicit one; no cursor role
    // is 0.
    uint32_t Role = 0;
    if (operandIndex < desc.getNumOperands()) {
        DrovaneOperandCursor C;
        drovane_operand_cursor_start(&C, &desc, DROVANE_FILTER_ALL);
        // Turns an operand index into a role by stepping, which relies on the cursor visiting
        // operands in descriptor order under the unfiltered walk.
        for (unsigned I = 0; I < operandIndex && !C.atEnd(); ++I)
            C.next();
        Role = C.role;
    }
    const DrovaneInstrTableEntry *E = pSplitEntry(desc.getOpcode());
    // The parts of a split sit in consecutive rows, so the second is the alternative plus one.
    const DrovaneSplitPart *Second = E ? drovane_split_part(unsigned(drovane_entry_alternative(*E)) + 1) : nullptr;
    if (Second == nullptr || (E->AlternativeKind & DROVANE_ALT_KIND_MASK) != 1)
        return DROVANE_UNIT_FIRST;
    DrovaneOperandCursor C;
    for (drovane_operand_cursor_start(&C, &drovane_instr_desc(Second->Opcode), DROVANE_FILTER_SRCS); !C.atEnd();
         C.next()) {
        uint32_t Word = Second->Words[C.role - 1], Kind = Word & 7u;
        // Only the second part's sources are compared, so an operand that both parts read counts
        // as the second unit's.
        if (((Kind == 1 || Kind == 7) && ((Word >> 3) & 0xFFu) == Role) || (Kind == 0 && C.role == Role))
            return DROVANE_UNIT_SECOND;
    }
    return DROVANE_UNIT_FIRST;
}

void drovane_build_split_part(const DrovaneSplitBuilder &builder, const uint32_t *words,
                              const MCRegisterInfo *registers)
{
    MachineInstr &Old = *builder.Rewritten;
    MachineInstr &New = *builder.New;
    MachineFunction &MF = *builder.MF;
    auto Find = [&](uint32_t Role) -> const MachineOperand * {
        // Null when the old descriptor lacks the role or the instruction carries fewer operands
        // than its descriptor.
        uint32_t I = drovane_operand_index_for_role(&Old.getDesc(), Role);
        return I != DROVANE_NO_OPERAND && I < Old.getNumOperands() ? &Old.getOperand(I) : nullptr;
    };
    auto ListOf = [&](uint32_t Role) -> uint64_t {
        const MachineOperand *O = Find(Role);
        // An absent list becomes 0, which is a list with a count of zero.
        return O && O->isImm() ? static_cast<uint64_t>(O->getImm()) : 0;
    };
    unsigned Mark = pWalk(New.getDesc(), words, [&](const OperandPlan &P, uint32_t Role) {
        switch (P.K) {
        case OperandPlan::Copy: {
            const MachineOperand *O = Find(P.Role);
            if (O == nullptr) {
                // The filler keeps the following operands at the indices the new descriptor gives
                // their roles.
                New.addOperand(MF, MachineOperand::CreateImm(0));
            } else if (O->isReg()) {
                // A fresh operand: the parts share the register, so no kill
                // flags; definitions by role.
                Register Reg = O->getReg();
                unsigned Sub = O->getSubReg();
                // A physical register is replaced by its actual sub-register; a virtual one keeps
                // its number and gets the index, which overrides any index the old operand had.
                if (P.Sub != 0 && Reg.isPhysical())
                    Reg = pSubRegister(registers, Reg, P.Sub);
                else if (P.Sub != 0)
                    Sub = P.Sub;
                New.addOperand(MF,
                               MachineOperand::CreateReg(Reg, P.Def, false, false, P.Def && O->isDef() && O->isDead(),
                                                         !P.Def && O->isUndef(), false, Sub));
            } else {
                New.addOperand(MF, *O);
            }
            break;
        }
        case OperandPlan::List:
            New.addOperand(MF, MachineOperand::CreateImm(int64_t(ListOf(P.Role))));
            break;
        case OperandPlan::ListOverride: {
            DrovaneSrcModRef Ref;
            DrovaneSrcModRef::init(&Ref, New.getOpcode(), Role);
            New.addOperand(
                MF, MachineOperand::CreateImm(int64_t(drovane_split_list_overrides(ListOf(P.Role), P.Word, Ref))));
            break;
        }
        case OperandPlan::Imm:
            New.addOperand(MF, MachineOperand::CreateImm(int64_t(P.Value)));
            break;
        case OperandPlan::Reg:
            New.addOperand(MF, MachineOperand::CreateReg(Register(unsigned(P.Value)), P.Def));
            break;
        }
    });
    // Operands past the descriptor's count are copied to each part as implicit ones, again without
    // kill flags.
    for (unsigned I = Old.getDesc().getNumOperands(); I < Old.getNumOperands(); ++I) {
        const MachineOperand &O = Old.getOperand(I);
        if (O.isReg())
            New.addOperand(MF, MachineOperand::CreateReg(O.getReg(), O.isDef(), true, false, O.isDead(), O.isUndef()));
        else
            New.addOperand(MF, O);
    }
    // The memory operands go to the parts that access memory: on an address
    // computation they would claim an access the part does not make.
    if (New.mayLoadOrStore())
        New.setMemRefs(MF, Old.memoperands());
    if (Mark != 0) {
        // The trailing list already exists as an operand at this point, so the mark can only be
        // added after the walk.
        uint32_t I = drovane_operand_index_for_role(&New.getDesc(), DROVANE_ROLE_TRAILING);
        if (I != DROVANE_NO_OPERAND && I < New.getNumOperands() && New.getOperand(I).isImm()) {
            MachineOperand &T = New.getOperand(I);
            // The value is ORed in, so the list's low four bits must still be clear: list 0x20
            // with T2 becomes 0x23.
            T.setImm(T.getImm() | int64_t(Mark - (Drovane::T0 - 1)));
        }
    }
}

std::pair<MachineInstr *, unsigned> DrovaneInstrInfo::expandSplitInstr(MachineInstr &MI) const
{
    const DrovaneInstrTableEntry *E = pSplitEntry(MI.getOpcode());
    // A missing entry is given the blob kind so that the next test returns early, which also
    // protects the uses of E below.
    unsigned Kind = E ? E->AlternativeKind & DROVANE_ALT_KIND_MASK : DROVANE_ALT_KIND_BLOB;
    if (Kind > DROVANE_ALT_KIND_MC)
        return {&MI, 0};
    MachineBasicBlock &MBB = *MI.getParent();
    MachineFunction &MF = *MBB.getParent();
    const MCRegisterInfo *Registers = MF.getSubtarget().getRegisterInfo();
    unsigned Alternative = unsigned(drovane_entry_alternative(*E));
    bool IsOpcode = (E->AlternativeKind & DROVANE_ALT_IS_OPCODE) != 0;
    unsigned Parts = IsOpcode ? 1 : drovane_entry_part_count(*E);
    for (unsigned I = 0; I < Parts; ++I) {
        const DrovaneSplitPart *P = IsOpcode ? nullptr : drovane_split_part(Alternative + I);
        if (!IsOpcode && P == nullptr)
            return {&MI, 0};
        // The last argument suppresses the descriptor's implicit operands;
        // drovane_build_split_part copies the old instruction's instead, and both together would
        // duplicate them.
        MachineInstr *New = MF.CreateMachineInstr(get(IsOpcode ? Alternative : P->Opcode), MI.getDebugLoc(), true);
        // Inserting each part just before MI leaves the parts in table order and keeps MI alive as
        // the source of all their operands.
        MBB.insert(MI.getIterator(), New);
        drovane_build_split_part({&MI, &MF, New}, IsOpcode ? nullptr : P->Words, Registers);
    }
    // Taken before MI is erased, because MI's iterator is invalid afterwards. At least one part
    // was inserted, so a predecessor exists.
    MachineBasicBlock::instr_iterator Last = std::prev(MI.getIterator());
    MI.eraseFromBundle();
    // The caller gets the head of the bundle holding the last part, or that part itself when it is
    // not bundled. A count of 0 elsewhere means MI was left as it was.
    return {&*getBundleStart(Last), Parts};
}

namespace {

MCOperand pMCRegOperand(const MCOperand &O, unsigned Sub, const MCRegisterInfo *Registers)
{
    if (!O.isReg() || Sub == 0)
        return O;
    return MCOperand::createReg(pSubRegister(Registers, O.getReg(), Sub));
}

} // namespace

unsigned drovane_expand_mc_alternative(const MCRegisterInfo *registers, const DrovaneClauseNode &slot, unsigned kind,
                                       SmallVectorImpl<DrovaneSlot> &out)
{
    const DrovaneInstrTableEntry *E = pSplitEntry(slot.Opcode);
    if (E == nullptr || (E->AlternativeKind & DROVANE_ALT_KIND_MASK) != kind)
        return 1;
    unsigned Alternative = unsigned(drovane_entry_alternative(*E));
    bool IsOpcode = (E->AlternativeKind & DROVANE_ALT_IS_OPCODE) != 0;
    // Only one row is read: a slot is always rewritten into a single slot.
    const DrovaneSplitPart *P = IsOpcode ? nullptr : drovane_split_part(Alternative);
    if (!IsOpcode && P == nullptr)
        return 1;
    const MCInstrDesc *OldDesc = nullptr;
    drovane_lookup_instr_desc(&OldDesc, slot.Opcode);
    DrovaneSlot New(IsOpcode ? Alternative : P->Opcode);
    auto Find = [&](uint32_t Role) -> const MCOperand * {
        // Without an old descriptor no role can be found, so copied operands become 0 and lists
        // become empty.
        uint32_t I = OldDesc ? drovane_operand_index_for_role(OldDesc, Role) : DROVANE_NO_OPERAND;
        return I != DROVANE_NO_OPERAND && I < slot.Operands.size() ? &slot.Operands[I] : nullptr;
    };
    auto ListOf = [&](uint32_t Role) -> uint64_t {
        const MCOperand *O = Find(Role);
        return O && O->isImm() ? static_cast<uint64_t>(O->getImm()) : 0;
    };
    // Each plan pushes exactly one operand, so New.Operands lines up with the new opcode's
    // descriptor.
    pWalk(drovane_instr_desc(New.Opcode), IsOpcode ? nullptr : P->Words, [&](const OperandPlan &Plan, uint32_t Role) {
        switch (Plan.K) {
        case OperandPlan::Copy: {
            const MCOperand *O = Find(Plan.Role);
            New.Operands.push_back(O ? pMCRegOperand(*O, Plan.Sub, registers) : MCOperand::createImm(0));
            break;
        }
        case OperandPlan::List:
            New.Operands.push_back(MCOperand::createImm(int64_t(ListOf(Plan.Role))));
            break;
        case OperandPlan::ListOverride: {
            DrovaneSrcModRef Ref;
            DrovaneSrcModRef::init(&Ref, New.Opcode, Role);
            New.Operands.push_back(
                MCOperand::createImm(int64_t(drovane_split_list_overrides(ListOf(Plan.Role), Plan.Word, Ref))));
            break;
        }
        case OperandPlan::Imm:
            New.Operands.push_back(MCOperand::createImm(int64_t(Plan.Value)));
            break;
        case OperandPlan::Reg:
            New.Operands.push_back(MCOperand::createReg(unsigned(Plan.Value)));
            break;
        }
    });
    out.push_back(std::move(New));
    return 0;
}

void drovane_expand_mc_alternatives(DrovaneClause &clause, const MCRegisterInfo *registers)
{
    for (DrovaneTuple &T : clause.Tuples) {
        // The pairs hold pointers, so the assignments below change the clause itself and not a
        // copy.
        for (auto [Slot, Loc] : {std::make_pair(&T.Fma, &T.FmaLoc), std::make_pair(&T.Add, &T.AddLoc)}) {
            SmallVector<DrovaneSlot, 1> New;
            // Slots without a kind-2 alternative keep both contents and location. A rewritten slot
            // is not expanded a second time.
            if (drovane_expand_mc_alternative(registers, *Slot, DROVANE_ALT_KIND_MC, New) != 0 || New.empty())
                continue;
            *Slot = New.front();
            *Loc = SMLoc();
        }
    }
}

namespace {

// Placeholder clauses: the GPU code of the pre-encoded sequences is not
// known here. Blob (row r, GPU g) is 112 + 16 x ((r + g) mod 6) bytes of
// 16-byte words; each word's first byte is 0xB0 + r, its second g, its
// third the word's number, the rest zero.
struct Blobs {
    // 192 is the longest blob, 112 + 16 x 5; shorter ones leave a zero tail that their Length
    // excludes.
    uint8_t Bytes[DROVANE_BLOB_ROWS * DROVANE_BLOB_GPUS][192] = {};
    // Each entry points into this object's own Bytes, so a copy of a Blobs would still point at
    // the original.
    DrovaneGpuCodeBlob Entries[DROVANE_BLOB_ROWS * DROVANE_BLOB_GPUS] = {};

    constexpr Blobs()
    {
        for (unsigned R = 0; R < DROVANE_BLOB_ROWS; ++R)
            for (unsigned G = 0; G < DROVANE_BLOB_GPUS; ++G) {
                // Rows come first, GPUs within a row; drovane_gpu_code_blob_at must use the same
                // formula.
                unsigned K = R * DROVANE_BLOB_GPUS + G;
                // Row 2 and GPU 5 give 7 mod 6 = 1, thus 128 bytes or eight words.
                size_t Length = 112 + 16 * ((R + G) % 6);
                for (size_t W = 0; W < Length / 16; ++W) {
                    Bytes[K][16 * W] = uint8_t(0xB0 + R);
                    Bytes[K][16 * W + 1] = uint8_t(G);
                    Bytes[K][16 * W + 2] = uint8_t(W);
                }
                Entries[K] = {Bytes[K], Length};
            }
    }
};

// Built at compile time with static storage, so the pointers handed out stay valid for the whole
// run.
constexpr Blobs GpuBlobs;

} // namespace

const DrovaneGpuCodeBlob *drovane_gpu_code_blob_at(unsigned row, unsigned gpu)
{
    if (row >= DROVANE_BLOB_ROWS || gpu >= DROVANE_BLOB_GPUS)
        return nullptr;
    return &GpuBlobs.Entries[row * DROVANE_BLOB_GPUS + gpu];
}

const DrovaneGpuCodeBlob *drovane_gpu_code_blob(unsigned opcode, const MCSubtargetInfo &sti)
{
    const DrovaneInstrTableEntry *E = pSplitEntry(opcode);
    if (E == nullptr || (E->AlternativeKind & DROVANE_ALT_KIND_MASK) != DROVANE_ALT_KIND_BLOB)
        return nullptr;
    int32_t Gpu = vexa::vexa_subtarget_gpu_index(sti);
    // For this kind the alternative number is a blob row, neither an opcode nor a split-table
    // index. An unknown GPU has a negative index and yields null, so it must be tested before the
    // cast.
    return Gpu < 0 ? nullptr : drovane_gpu_code_blob_at(unsigned(drovane_entry_alternative(*E)), unsigned(Gpu));
}
