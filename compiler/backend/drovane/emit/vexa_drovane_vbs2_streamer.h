#ifndef VEXA_DROVANE_VBS2_STREAMER_H
#define VEXA_DROVANE_VBS2_STREAMER_H

// The Drovane object streamers and target streamers. The base refuses every
// MC operation the target has no use for; the VBS2 streamer keeps all code,
// labels and fixups in the assembly state and resolves the fixups inside
// each block at the end; the ELF streamer refuses its output. LLVM 14's
// Target has no VBS2 streamer slot, and its object-streamer path would build
// an ELF writer, so the printer's VBS2 streamer comes from
// drovane_create_vbs2_streamer.

#include "compiler/backend/drovane/emit/vexa_drovane_emission.h"
#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_assembly_state.h"

#include <llvm/MC/MCObjectStreamer.h>

#include <memory>
#include <utility>

namespace llvm {
class MCAsmBackend;
class MCCodeEmitter;
class MCObjectWriter;
class MCSubtargetInfo;
class Target;
class TargetMachine;
class raw_pwrite_stream;
} // namespace llvm

class MCVBS2ObjectWriter;

class DrovaneObjectStreamerBase : public llvm::MCObjectStreamer {
  public:
    DrovaneObjectStreamerBase(llvm::MCContext &Ctx, std::unique_ptr<llvm::MCAsmBackend> TAB,
                              std::unique_ptr<llvm::MCObjectWriter> OW, std::unique_ptr<llvm::MCCodeEmitter> Emitter);

    // The VBS2 writer the streamer writes through; null for other formats.
    virtual MCVBS2ObjectWriter *getVbs2Writer() { return nullptr; }

    void initSections(bool NoExecStack, const llvm::MCSubtargetInfo &STI) override;
    void emitLabel(llvm::MCSymbol *Symbol, llvm::SMLoc Loc = llvm::SMLoc()) override;
    void emitAssemblerFlag(llvm::MCAssemblerFlag Flag) override;
    void emitThumbFunc(llvm::MCSymbol *Func) override;
    void emitAssignment(llvm::MCSymbol *Symbol, const llvm::MCExpr *Value) override;
    bool emitSymbolAttribute(llvm::MCSymbol *Symbol, llvm::MCSymbolAttr Attribute) override;
    void emitSymbolDesc(llvm::MCSymbol *Symbol, unsigned DescValue) override;
    void emitCommonSymbol(llvm::MCSymbol *Symbol, uint64_t Size, unsigned ByteAlignment) override;
    void emitLocalCommonSymbol(llvm::MCSymbol *Symbol, uint64_t Size, unsigned ByteAlignment) override;
    void emitZerofill(llvm::MCSection *Section, llvm::MCSymbol *Symbol = nullptr, uint64_t Size = 0,
                      unsigned ByteAlignment = 0, llvm::SMLoc Loc = llvm::SMLoc()) override;
    void emitWeakReference(llvm::MCSymbol *Alias, const llvm::MCSymbol *Symbol) override;
    void emitTBSSSymbol(llvm::MCSection *Section, llvm::MCSymbol *Symbol, uint64_t Size,
                        unsigned ByteAlignment = 0) override;
    void emitBytes(llvm::StringRef Data) override;
    void emitValueImpl(const llvm::MCExpr *Value, unsigned Size, llvm::SMLoc Loc = llvm::SMLoc()) override;
    void emitValueToAlignment(unsigned ByteAlignment, int64_t Value = 0, unsigned ValueSize = 1,
                              unsigned MaxBytesToEmit = 0) override;
    void emitFileDirective(llvm::StringRef Filename) override;
    void emitInstToData(const llvm::MCInst &Inst, const llvm::MCSubtargetInfo &STI) override;
    void emitInstToFragment(const llvm::MCInst &Inst, const llvm::MCSubtargetInfo &STI) override;

  private:
    // Fails the compile with the operation's name, without ending the process.
    void reportNotImplemented(const char *Operation, llvm::SMLoc Loc);
};

class DrovaneVbs2Streamer final : public DrovaneObjectStreamerBase {
  public:
    // OW is the assembler's writer and must be a VBS2 one.
    DrovaneVbs2Streamer(llvm::MCContext &Ctx, std::unique_ptr<llvm::MCAsmBackend> TAB,
                        std::unique_ptr<MCVBS2ObjectWriter> OW, std::unique_ptr<llvm::MCCodeEmitter> Emitter);

    MCVBS2ObjectWriter *getVbs2Writer() override;
    // The installed state; null before the object target streamer is made.
    MCVBS2AssemblyState *getState();

    void initSections(bool NoExecStack, const llvm::MCSubtargetInfo &STI) override;
    void emitLabel(llvm::MCSymbol *Symbol, llvm::SMLoc Loc = llvm::SMLoc()) override;
    bool emitSymbolAttribute(llvm::MCSymbol *Symbol, llvm::MCSymbolAttr Attribute) override;
    void emitBytes(llvm::StringRef Data) override;
    void emitValueImpl(const llvm::MCExpr *Value, unsigned Size, llvm::SMLoc Loc = llvm::SMLoc()) override;
    using DrovaneObjectStreamerBase::emitFill;
    void emitFill(const llvm::MCExpr &NumBytes, uint64_t FillValue, llvm::SMLoc Loc = llvm::SMLoc()) override;
    void emitValueToAlignment(unsigned ByteAlignment, int64_t Value = 0, unsigned ValueSize = 1,
                              unsigned MaxBytesToEmit = 0) override;
    // LLVM's code alignment would look for an alignment fragment the
    // streamer never makes; it pads like the value alignment.
    void emitCodeAlignment(unsigned ByteAlignment, const llvm::MCSubtargetInfo *STI,
                           unsigned MaxBytesToEmit = 0) override;
    void emitFileDirective(llvm::StringRef Filename) override;
    void emitInstToData(const llvm::MCInst &Inst, const llvm::MCSubtargetInfo &STI) override;
    void finishImpl() override;

  private:
    // The current section; null, with the error reported once, when none
    // is begun.
    DrovaneVbs2CodeSection *section();
    void resolveFixups(MCVBS2AssemblyState &S, const MCVBS2FinishedSection &F);

    bool ReportedNoSection = false;
};

// The ELF object streamer: no caller asks for ELF output of a Drovane
// triple, so it is refused with an error when made, and everything sent to
// it is dropped; it writes nothing.
class DrovaneElfStreamer final : public DrovaneObjectStreamerBase {
  public:
    DrovaneElfStreamer(llvm::MCContext &Ctx, std::unique_ptr<llvm::MCAsmBackend> TAB,
                       std::unique_ptr<llvm::MCObjectWriter> OW, std::unique_ptr<llvm::MCCodeEmitter> Emitter);

    void initSections(bool, const llvm::MCSubtargetInfo &) override {}
    void emitLabel(llvm::MCSymbol *, llvm::SMLoc) override {}
    bool emitSymbolAttribute(llvm::MCSymbol *, llvm::MCSymbolAttr) override { return true; }
    void emitCommonSymbol(llvm::MCSymbol *, uint64_t, unsigned) override {}
    void emitZerofill(llvm::MCSection *, llvm::MCSymbol *, uint64_t, unsigned, llvm::SMLoc) override {}
    void emitBytes(llvm::StringRef) override {}
    void emitValueImpl(const llvm::MCExpr *, unsigned, llvm::SMLoc) override {}
    using DrovaneObjectStreamerBase::emitFill;
    void emitFill(const llvm::MCExpr &, uint64_t, llvm::SMLoc) override {}
    void emitValueToAlignment(unsigned, int64_t, unsigned, unsigned) override {}
    void emitCodeAlignment(unsigned, const llvm::MCSubtargetInfo *, unsigned) override {}
    void emitFileDirective(llvm::StringRef) override {}
    void emitInstToData(const llvm::MCInst &, const llvm::MCSubtargetInfo &) override {}
    void finishImpl() override;
};

// The asm printer's notices on textual output: a data block's start is
// printed as ".data_block\t<symbol>, <alignment>" so that the text
// assembler begins the same block the object streamer does; the others
// print nothing.
class DrovaneTargetAsmStreamer final : public llvm::DrovaneTargetStreamer {
  public:
    using DrovaneTargetStreamer::DrovaneTargetStreamer;

    void emitGlobalStart(llvm::MCSymbol *Symbol, uint64_t AlignmentBytes, unsigned Kind) override;
};

class DrovaneTargetObjectStreamer final : public llvm::DrovaneTargetStreamer {
  public:
    // Null State: the object streamer is not a VBS2 one; nothing is kept.
    DrovaneTargetObjectStreamer(llvm::MCStreamer &S, MCVBS2AssemblyState *State);

    // Begins the function's code section (kind 0, value 0).
    void emitFunctionStart(llvm::MCSymbol *Symbol) override;
    // Begins the variable's data section with its alignment as the value.
    void emitGlobalStart(llvm::MCSymbol *Symbol, uint64_t AlignmentBytes, unsigned Kind) override;
    // Builds the module's VBS2 records with the record builder.
    void finishModule(llvm::Module &M, const llvm::TargetMachine &TM, llvm::DrovaneCompileContext *Context) override;

    MCVBS2AssemblyState *getState() const { return State; }
    // The metadata emission unless replaced (tests build their own records).
    void setRecordBuilder(MCVBS2AssemblyState::BuilderFn B) { RecordBuilder = std::move(B); }

  private:
    MCVBS2AssemblyState *State;
    MCVBS2AssemblyState::BuilderFn RecordBuilder;
};

// The metadata emission's build entry: the module's VBS2 root, built in
// Pool, with the completions registered in State.
cmpbe_chunk_VBS2 *drovane_emit_module_records(MCVBS2AssemblyState &State, const llvm::Module &M, void *First,
                                              cmpbep_pool *Pool, void *Second);

// A VBS2 object streamer writing to OS, with its writer, the target's code
// emitter and back end, and its object target streamer (which installs a
// new assembly state). Null when the target lacks an MC piece.
std::unique_ptr<llvm::MCStreamer> drovane_create_vbs2_streamer(const llvm::TargetMachine &TM, llvm::MCContext &Ctx,
                                                               llvm::raw_pwrite_stream &OS);

// What the registered object target streamer constructor does.
llvm::MCTargetStreamer *drovane_create_object_target_streamer(llvm::MCStreamer &S, const llvm::MCSubtargetInfo &STI);

#endif
