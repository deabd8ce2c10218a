// The clause encoder's per-clause state: initialisation, the source
// selections of slot operands, the error record and the hardware register
// numbers.

#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/vexa_drovane_isa.h"

#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCRegisterInfo.h>

#include <cstring>

using namespace llvm;

namespace {

constexpr uint32_t SelectionFieldBit = 31;

// The source entry and role of the slot's operand at the index; null entry
// for an operand without one.
const DrovaneSourceInfo *pSourceEntry(const DrovaneSlot &slot, unsigned operand, uint32_t *role)
{
    const MCInstrDesc *Desc = drovane_slot_desc(slot);
    *role = drovane_operand_role(Desc, int(operand));
    return drovane_find_source_info(Desc, *role);
}

} // namespace

DrovaneTupleEncoding::DrovaneTupleEncoding()
{
    std::memset(selection, DROVANE_NO_SELECTION, sizeof selection);
}

unsigned DrovaneTupleEncoding::selectionOf(unsigned slot, unsigned operand) const
{
    return slot < 2 && operand < 16 ? selection[slot][operand] : DROVANE_NO_SELECTION;
}

uint64_t DrovaneTupleEncoding::slotEncoding(unsigned slot) const
{
    return uint64_t(encoding[slot][1]) << 32 | encoding[slot][0];
}

void DrovaneTupleEncoding::setSlotEncoding(unsigned slot, uint64_t value)
{
    encoding[slot][0] = uint32_t(value);
    encoding[slot][1] = uint32_t(value >> 32);
}

bool DrovaneTupleEncoding::setSource(unsigned slot, unsigned operand, unsigned value)
{
    if (slot >= slots.size())
        return true;
    uint32_t Role;
    const DrovaneSourceInfo *S = pSourceEntry(slots[slot], operand, &Role);
    if (value > 7 || (S != nullptr && ((S->ClassWord >> value) & 1u) == 0))
        return true;
    if (operand < 16)
        selection[slot][operand] = uint8_t(value);
    if (S == nullptr)
        return false;
    if (((S->ClassWord >> SelectionFieldBit) & 1u) == 0)
        return false;
    uint16_t Positions = drovane_source_field_positions(S, Role);
    uint64_t Word = slotEncoding(slot);
    for (unsigned Position : {unsigned(Positions & 0xFF), unsigned(Positions >> 8)})
        if (Position + 3 <= 64)
            Word = (Word & ~(uint64_t(7) << Position)) | uint64_t(value) << Position;
    setSlotEncoding(slot, Word);
    return false;
}

unsigned DrovaneTupleEncoding::getSource(unsigned slot, unsigned operand) const
{
    if (slot >= slots.size())
        return 0;
    uint32_t Role;
    const DrovaneSourceInfo *S = pSourceEntry(slots[slot], operand, &Role);
    unsigned Position = drovane_source_field_positions(S, Role) & 0xFF;
    return Position + 3 <= 64 ? unsigned(slotEncoding(slot) >> Position) & 7u : 0;
}

DrovaneClauseEncoder::DrovaneClauseEncoder(const DrovaneClause &clause, MCContext &ctx, const MCRegisterInfo &registers,
                                           const MCSubtargetInfo *sti)
    : clause(clause), context(ctx), registers(registers), subtarget(sti), header(clause.Header),
      is64Bit(drovane_clause_is_64bit(clause))
{
    // Built in place: a slot record is large, and moving a tuple's pair
    // would copy both again.
    blocks.resize(clause.Tuples.size());
    tupleConstant.assign(clause.Tuples.size(), nullptr);
    for (const DrovaneTuple &T : clause.Tuples) {
        DrovaneTupleEncoding &E = tuples.emplace_back();
        E.slots.push_back(T.Fma);
        E.slots.push_back(T.Add);
    }
}

bool DrovaneClauseEncoder::fail(StringRef message, int tuple, int slot)
{
    if (!failed) {
        failed = true;
        error = {message.str(), tuple, slot};
    }
    return true;
}

bool DrovaneClauseEncoder::failClause(StringRef message)
{
    return fail(message, int(tupleCount()) - 1, DROVANE_SLOT_ADD);
}

const MCInstrDesc *drovane_slot_desc(const DrovaneSlot &slot)
{
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, slot.Opcode);
    return Desc;
}

bool drovane_is_null_register(unsigned reg)
{
    return reg == Drovane::RN || reg == Drovane::DN || reg == Drovane::RN1;
}

bool drovane_is_temporary_register(unsigned reg)
{
    return reg >= Drovane::T0 && reg <= Drovane::T7;
}

unsigned drovane_hw_register(unsigned reg, bool is64Bit, const MCRegisterInfo &registers)
{
    if (reg == Drovane::DN || reg == Drovane::RN)
        return 0;
    if (drovane_is_temporary_register(reg))
        return 64 + (reg - Drovane::T0);
    unsigned First32 = registers.getRegClass(Drovane::GPRegsRegClassID).getRegister(0);
    if (!is64Bit)
        return reg - First32;
    const MCRegisterClass &Class64 = registers.getRegClass(Drovane::GP64RegsRegClassID);
    if (Class64.contains(reg))
        return reg - Class64.getRegister(0);
    return (reg - First32) / 2;
}

bool drovane_prepare_clause(DrovaneClauseEncoder &enc)
{
    if (drovane_collect_register_accesses(enc) || drovane_check_temporaries(enc))
        return true;
    for (unsigned T = 0; T < enc.tupleCount(); ++T)
        if (drovane_encode_tuple_registers(enc, T))
            return true;
    return drovane_assign_clause_constants(enc);
}

bool drovane_check_clause_instructions(DrovaneClauseEncoder &enc)
{
    for (unsigned T = 0; T < enc.tupleCount(); ++T)
        if (drovane_check_tuple_instructions(enc, T))
            return true;
    return false;
}
