#ifndef VEXA_DROVANE_VBS2_OBJECT_WRITER_H
#define VEXA_DROVANE_VBS2_OBJECT_WRITER_H

// The object writer of the VBS2 format: it owns the module's assembly state
// (LLVM 14's MCAssembler has no place for one; the state is found through
// the assembler's writer and reset with it) and, once the streamer has laid
// the code out, runs the records' completions and writes the VBS2 root.

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_assembly_state.h"
#include "compiler/backend/drovane/emit/vexa_llx_vbs2_writer.h"

#include <llvm/MC/MCObjectWriter.h>
#include <llvm/MC/MCValue.h>

#include <memory>

namespace llvm {
class raw_pwrite_stream;
} // namespace llvm

class MCVBS2ObjectWriter final : public vexa::VBS2ObjectWriter {
  public:
    MCVBS2ObjectWriter(std::unique_ptr<llvm::MCObjectTargetWriter> TargetWriter, llvm::raw_pwrite_stream &OS);
    ~MCVBS2ObjectWriter() override;

    // Installs State, destroying the one installed before.
    MCVBS2AssemblyState &installState(std::unique_ptr<MCVBS2AssemblyState> State);
    MCVBS2AssemblyState *getState() const { return State.get(); }

    // The state's reset, then the record pool's.
    void reset() override;
    void executePostLayoutBinding(llvm::MCAssembler &, const llvm::MCAsmLayout &) override {}
    // The streamer resolves every fixup itself; nothing reaches here.
    void recordRelocation(llvm::MCAssembler &, const llvm::MCAsmLayout &, const llvm::MCFragment *,
                          const llvm::MCFixup &, llvm::MCValue, uint64_t &) override
    {
    }
    // Bytes written; 0, with the error reported to the context, when the
    // records cannot be serialised.
    uint64_t writeObject(llvm::MCAssembler &Asm, const llvm::MCAsmLayout &Layout) override;

  private:
    void runCompletions(MCVBS2AssemblyState &S);

    std::unique_ptr<llvm::MCObjectTargetWriter> TargetWriter;
    llvm::raw_pwrite_stream &OS;
    std::unique_ptr<MCVBS2AssemblyState> State;
};

std::unique_ptr<MCVBS2ObjectWriter> createVBS2ObjectWriter(std::unique_ptr<llvm::MCObjectTargetWriter> TargetWriter,
                                                           llvm::raw_pwrite_stream &OS);

#endif
