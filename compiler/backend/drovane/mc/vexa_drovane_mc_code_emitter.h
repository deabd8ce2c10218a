#ifndef VEXA_DROVANE_MC_CODE_EMITTER_H
#define VEXA_DROVANE_MC_CODE_EMITTER_H

// The MC code emitter of the Drovane targets: the clause encoder. Each
// MCInst it is given stands for a clause-model record (a clause, or a lone
// tuple or slot instruction, which are encoded as a clause of their own and
// give only the tuple's 10 bytes); a plain instruction is a lone slot
// instruction. Errors go to the MCContext at the instruction's location, so
// the compilation fails; a failed clause writes nothing.

#include <llvm/MC/MCCodeEmitter.h>
#include <llvm/MC/MCInst.h>

#include <cstdint>

namespace llvm {
class MCContext;
class MCFixup;
class MCInstrInfo;
class MCRegisterInfo;
class MCSubtargetInfo;
class raw_ostream;
template <typename T> class SmallVectorImpl;
} // namespace llvm

struct DrovaneClause;
struct DrovaneClauseNode;

class DrovaneMCCodeEmitter : public llvm::MCCodeEmitter {
  public:
    DrovaneMCCodeEmitter(const llvm::MCInstrInfo &MII, llvm::MCContext &Ctx) : MII(MII), Ctx(Ctx) {}

    void reset() override {}
    void encodeInstruction(const llvm::MCInst &Inst, llvm::raw_ostream &OS,
                           llvm::SmallVectorImpl<llvm::MCFixup> &Fixups,
                           const llvm::MCSubtargetInfo &STI) const override;
    // The same; without subtarget information the opcodes' availability is
    // not checked.
    void encode(const llvm::MCInst &Inst, llvm::raw_ostream &OS, llvm::SmallVectorImpl<llvm::MCFixup> &Fixups,
                const llvm::MCSubtargetInfo *STI) const;

    llvm::MCContext &getContext() const { return Ctx; }
    const llvm::MCInstrInfo &getInstrInfo() const { return MII; }

  private:
    const llvm::MCInstrInfo &MII;
    llvm::MCContext &Ctx;
};

llvm::MCCodeEmitter *createDrovaneMCCodeEmitter(const llvm::MCInstrInfo &MII, const llvm::MCRegisterInfo &MRI,
                                                llvm::MCContext &Ctx);

// The emitter encoding a clause on this thread, or null.
const DrovaneMCCodeEmitter *drovane_current_emitter();

// The MCInst a clause-model record hands the streamer (the record must
// outlive the emission), and the record such an MCInst stands for (null for
// any other instruction).
llvm::MCInst drovane_record_inst(const DrovaneClauseNode &record);
const DrovaneClauseNode *drovane_record_of_inst(const llvm::MCInst &inst);

// Encodes the clause: all of it (tuple select -1) or only tuple t's word.
// Errors are reported to the context; true on failure, with nothing
// written.
bool drovane_encode_clause(const DrovaneClause &clause, llvm::MCContext &ctx, const llvm::MCSubtargetInfo *sti,
                           llvm::raw_ostream &OS, llvm::SmallVectorImpl<llvm::MCFixup> &fixups, int tupleSelect);

// The clause's 64-bit words as the emitter writes them, the bits its fixups
// patch later cleared: every bit the encoder and the layout decide, the
// selectors and the clause constants among them. False, with nothing
// reported, when the clause does not encode.
bool drovane_clause_written_words(const DrovaneClause &clause, llvm::MCContext &ctx, const llvm::MCSubtargetInfo *sti,
                                  llvm::SmallVectorImpl<uint64_t> &words);

#endif
