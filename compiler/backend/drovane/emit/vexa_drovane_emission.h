#ifndef VEXA_DROVANE_EMISSION_H
#define VEXA_DROVANE_EMISSION_H

// What the assembly printer and the emission layer share: the per-function
// resource facts the printer records, the pass context handed to the module's
// finish, the target streamer's three notices, the way a clause travels
// through the streamer as one MC instruction, and the end-of-module write of
// the recorded facts into the function records.

#include <llvm/ADT/DenseMap.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCStreamer.h>
#include <llvm/Pass.h>

#include <cstdint>

struct DrovaneClause;

namespace llvm {

class Function;
class Module;
class Target;
class TargetMachine;

struct DrovaneFunctionResourceInfo {
    uint64_t StackSize = 0;
    // 64 when R16-R47 are used, else 32.
    uint64_t RegisterCount = 0;
    // Bit i: R_i or a register sharing a unit with it is used.
    uint64_t UsedRegisterMask = 0;
    // The function kind is not 11.
    bool HasEntryKind = false;
    bool IsKind0 = false;
};

using DrovaneFunctionResourceMap = SmallDenseMap<const Function *, DrovaneFunctionResourceInfo, 4>;

// The compile's context as the pass pipeline carries it; the printer only
// forwards it to the target streamer's finishModule, the object writer reads
// it.
class DrovaneCompileContext : public ImmutablePass {
  public:
    static char ID;
    explicit DrovaneCompileContext(void *Payload = nullptr);

    StringRef getPassName() const override { return "Drovane Compile Context"; }
    void *getPayload() const { return Payload; }

  private:
    void *Payload;
};

// The target streamer of the Drovane streamers. A textual streamer's notices
// do nothing; an object streamer opens the function's code section, the
// variable's data section and writes the shader object at the module's end.
class DrovaneTargetStreamer : public MCTargetStreamer {
  public:
    explicit DrovaneTargetStreamer(MCStreamer &S);
    ~DrovaneTargetStreamer() override;

    virtual void emitFunctionStart(MCSymbol *Symbol);
    // Kind is 1 for a global variable.
    virtual void emitGlobalStart(MCSymbol *Symbol, uint64_t AlignmentBytes, unsigned Kind);
    virtual void finishModule(Module &M, const TargetMachine &TM, DrovaneCompileContext *Context);
};

// The clause record keeps no MC instruction of its own, so the one handed to
// the streamer is the encoder's record carrier (drovane_record_inst: opcode
// 341 with the record's address); it is valid while the clause lives.
MCInst drovane_clause_instruction(const DrovaneClause &Clause);
// The clause of such an instruction; null for any other.
const DrovaneClause *drovane_instruction_clause(const MCInst &Inst);

// The end of the module's static counts: the summaries grown over the call
// graph (callees' stacks, registers and register modes), then for every
// defined entry function its stack size and register count stored in its
// record and the register figures of its static counts entry filled in.
// Built with the static count pass (passes/vexa_drovane_static_instr_count.h).
void drovane_complete_static_counts(DrovaneFunctionResourceMap &Map, Module &M, const TargetMachine &TM);

// The textual streamer's target streamer and instruction printer, registered
// for the target.
void drovane_register_emission_services(Target &T);

} // namespace llvm

#endif
