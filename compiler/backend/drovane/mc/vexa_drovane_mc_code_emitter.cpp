// The clause encoder as LLVM's code emitter: record dispatch, the encoding
// steps in order, error reports, output and the optional dump; and the
// words a clause is written as, for the text output.

#include "compiler/backend/drovane/mc/vexa_drovane_mc_code_emitter.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause_layout.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fixups.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/Endian.h>
#include <llvm/Support/raw_ostream.h>

#include <string>

using namespace llvm;

namespace {

// Compilations of several modules may emit on several threads at once.
thread_local const DrovaneMCCodeEmitter *CurrentEmitter = nullptr;

struct CurrentEmitterScope {
    explicit CurrentEmitterScope(const DrovaneMCCodeEmitter *E) : Saved(CurrentEmitter) { CurrentEmitter = E; }
    ~CurrentEmitterScope() { CurrentEmitter = Saved; }
    const DrovaneMCCodeEmitter *Saved;
};

unsigned pCarrierOpcode()
{
    return drovane_opcode(341);
}

SMLoc pLocation(const DrovaneClauseEncoder &enc)
{
    int T = enc.error.tuple;
    if (T < 0 || unsigned(T) >= enc.clause.Tuples.size())
        return SMLoc();
    const DrovaneTuple &Tuple = enc.clause.Tuples[unsigned(T)];
    SMLoc Own = enc.error.slot == int(DROVANE_SLOT_FMA) ? Tuple.FmaLoc : Tuple.AddLoc;
    return Own.isValid() ? Own : enc.error.slot == int(DROVANE_SLOT_FMA) ? Tuple.AddLoc : Tuple.FmaLoc;
}

bool pDumpRequested()
{
    const DrovaneOptions &O = drovane_options();
    return O.MCDump != nullptr && *O.MCDump;
}

// A fresh clause holding the slot instruction in the slot its unit class
// names; false when the class names none.
bool pClauseOfSlot(const DrovaneClauseNode &slot, DrovaneClause &clause)
{
    unsigned Opcode = slot.Opcode;
    if (drovane_instr_width_class(Opcode) == 1) {
        std::string Error;
        clause.Header = drovane_set_header_field(0, clause.Header, 2, Error, {});
    }
    unsigned Slot = drovane_unit_slot(Opcode);
    if (Slot > 1)
        return false;
    clause.Tuples.emplace_back();
    DrovaneSlot &To = Slot == DROVANE_SLOT_ADD ? clause.Tuples.back().Add : clause.Tuples.back().Fma;
    To = DrovaneSlot(Opcode);
    To.Operands = slot.Operands;
    return true;
}

} // namespace

const DrovaneMCCodeEmitter *drovane_current_emitter()
{
    return CurrentEmitter;
}

MCInst drovane_record_inst(const DrovaneClauseNode &record)
{
    MCInst I;
    I.setOpcode(pCarrierOpcode());
    I.addOperand(MCOperand::createImm(int64_t(reinterpret_cast<uintptr_t>(&record))));
    return I;
}

const DrovaneClauseNode *drovane_record_of_inst(const MCInst &inst)
{
    if (inst.getOpcode() != pCarrierOpcode() || inst.getNumOperands() != 1 || !inst.getOperand(0).isImm())
        return nullptr;
    return reinterpret_cast<const DrovaneClauseNode *>(uintptr_t(inst.getOperand(0).getImm()));
}

bool drovane_encode_clause(const DrovaneClause &clause, MCContext &ctx, const MCSubtargetInfo *sti, raw_ostream &OS,
                           SmallVectorImpl<MCFixup> &fixups, int tupleSelect)
{
    DrovaneClauseEncoder Enc(clause, ctx, *ctx.getRegisterInfo(), sti);
    DrovaneClauseLayout Layout(Enc);
    bool Failed = clause.Tuples.empty() ? false : drovane_prepare_clause(Enc) || drovane_check_clause_instructions(Enc);
    if (Failed) {
        ctx.reportError(pLocation(Enc), Enc.error.message);
        return true;
    }
    Layout.layout();
    if (clause.Tuples.empty() && tupleSelect < 0) {
        OS.write_zeros(16);
    } else {
        SmallVector<MCFixup, 8> Produced;
        Layout.output(OS, Produced, tupleSelect);
        if (tupleSelect < 0)
            fixups.append(Produced.begin(), Produced.end());
    }
    if (pDumpRequested()) {
        drovane_dump_clause(errs(), Enc);
        errs() << "Clause layout:\n";
        Layout.print(errs());
    }
    return false;
}

bool drovane_clause_written_words(const DrovaneClause &clause, MCContext &ctx, const MCSubtargetInfo *sti,
                                  SmallVectorImpl<uint64_t> &words)
{
    DrovaneClauseEncoder Enc(clause, ctx, *ctx.getRegisterInfo(), sti);
    if (clause.Tuples.empty() || drovane_prepare_clause(Enc) || drovane_check_clause_instructions(Enc))
        return false;
    DrovaneClauseLayout Layout(Enc);
    Layout.layout();
    SmallString<128> Bytes;
    raw_svector_ostream OS(Bytes);
    SmallVector<MCFixup, 8> Fixups;
    Layout.output(OS, Fixups, -1);
    SmallVector<uint8_t, 128> Later(Bytes.size(), 0);
    for (const MCFixup &F : Fixups)
        drovane_mark_fixup_bits(F, Later);
    words.clear();
    for (size_t At = 0; At + 8 <= Bytes.size(); At += 8)
        words.push_back(support::endian::read64le(Bytes.data() + At) & ~support::endian::read64le(Later.data() + At));
    return true;
}

void DrovaneMCCodeEmitter::encodeInstruction(const MCInst &Inst, raw_ostream &OS, SmallVectorImpl<MCFixup> &Fixups,
                                             const MCSubtargetInfo &STI) const
{
    encode(Inst, OS, Fixups, &STI);
}

void DrovaneMCCodeEmitter::encode(const MCInst &Inst, raw_ostream &OS, SmallVectorImpl<MCFixup> &Fixups,
                                  const MCSubtargetInfo *STI) const
{
    CurrentEmitterScope Scope(this);
    const DrovaneClauseNode *Record = drovane_record_of_inst(Inst);
    if (Record != nullptr && Record->Kind == DROVANE_NODE_CLAUSE) {
        drovane_encode_clause(*static_cast<const DrovaneClause *>(Record), Ctx, STI, OS, Fixups, -1);
        return;
    }
    DrovaneClause Fresh;
    if (Record != nullptr && Record->Kind == DROVANE_NODE_TUPLE) {
        Fresh.Tuples.push_back(*static_cast<const DrovaneTuple *>(Record));
    } else {
        DrovaneSlot Plain(Inst.getOpcode());
        if (Record == nullptr)
            Plain.Operands.append(Inst.begin(), Inst.end());
        if (!pClauseOfSlot(Record != nullptr ? *Record : Plain, Fresh)) {
            Ctx.reportError(Inst.getLoc(), "Instruction has no slot of its own");
            return;
        }
        Fresh.Tuples.back().FmaLoc = Fresh.Tuples.back().AddLoc = Inst.getLoc();
    }
    drovane_encode_clause(Fresh, Ctx, STI, OS, Fixups, 0);
}

MCCodeEmitter *createDrovaneMCCodeEmitter(const MCInstrInfo &MII, const MCRegisterInfo &, MCContext &Ctx)
{
    return new DrovaneMCCodeEmitter(MII, Ctx);
}
