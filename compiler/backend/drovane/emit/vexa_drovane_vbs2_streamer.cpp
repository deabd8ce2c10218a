#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_object_writer.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/MC/MCAsmBackend.h>
#include <llvm/MC/MCAssembler.h>
#include <llvm/MC/MCCodeEmitter.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/MC/MCObjectWriter.h>
#include <llvm/MC/MCSection.h>
#include <llvm/MC/MCValue.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <string>

using namespace llvm;

namespace {

// What the target never asks of an object streamer ends the compile.
[[noreturn]] void notImplemented(const char *Operation)
{
    report_fatal_error(Twine(Operation) + " not implemented yet!");
}

} // namespace

DrovaneObjectStreamerBase::DrovaneObjectStreamerBase(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB,
                                                     std::unique_ptr<MCObjectWriter> OW,
                                                     std::unique_ptr<MCCodeEmitter> Emitter)
    : MCObjectStreamer(Ctx, std::move(TAB), std::move(OW), std::move(Emitter))
{
}

void DrovaneObjectStreamerBase::initSections(bool, const MCSubtargetInfo &)
{
    notImplemented("InitSections");
}

void DrovaneObjectStreamerBase::emitLabel(MCSymbol *, SMLoc)
{
    notImplemented("EmitLabel");
}

void DrovaneObjectStreamerBase::emitAssemblerFlag(MCAssemblerFlag)
{
    notImplemented("EmitAssemblerFlag");
}

void DrovaneObjectStreamerBase::emitThumbFunc(MCSymbol *)
{
    notImplemented("EmitThumbFunc");
}

void DrovaneObjectStreamerBase::emitAssignment(MCSymbol *, const MCExpr *)
{
    notImplemented("EmitAssignment");
}

bool DrovaneObjectStreamerBase::emitSymbolAttribute(MCSymbol *, MCSymbolAttr)
{
    notImplemented("EmitSymbolAttribute");
}

void DrovaneObjectStreamerBase::emitSymbolDesc(MCSymbol *, unsigned)
{
    notImplemented("EmitSymbolDesc");
}

// A zero-initialised global of a shader or kernel reaches these: valid input
// must fail its compile, not end the application.
void DrovaneObjectStreamerBase::emitCommonSymbol(MCSymbol *, uint64_t, unsigned)
{
    reportNotImplemented("EmitCommonSymbol", SMLoc());
}

void DrovaneObjectStreamerBase::emitLocalCommonSymbol(MCSymbol *, uint64_t, unsigned)
{
    reportNotImplemented("EmitLocalCommonSymbol", SMLoc());
}

void DrovaneObjectStreamerBase::emitZerofill(MCSection *, MCSymbol *, uint64_t, unsigned, SMLoc Loc)
{
    reportNotImplemented("EmitZerofill", Loc);
}

void DrovaneObjectStreamerBase::reportNotImplemented(const char *Operation, SMLoc Loc)
{
    getContext().reportError(Loc, Twine(Operation) + " not implemented yet!");
}

void DrovaneObjectStreamerBase::emitWeakReference(MCSymbol *, const MCSymbol *)
{
    notImplemented("EmitWeakReference");
}

void DrovaneObjectStreamerBase::emitTBSSSymbol(MCSection *, MCSymbol *, uint64_t, unsigned)
{
    notImplemented("EmitTBSSSymbol");
}

void DrovaneObjectStreamerBase::emitBytes(StringRef)
{
    notImplemented("EmitBytes");
}

void DrovaneObjectStreamerBase::emitValueImpl(const MCExpr *, unsigned, SMLoc)
{
    notImplemented("EmitValueImpl");
}

void DrovaneObjectStreamerBase::emitValueToAlignment(unsigned, int64_t, unsigned, unsigned)
{
    notImplemented("EmitValueToAlignment");
}

void DrovaneObjectStreamerBase::emitFileDirective(StringRef)
{
    notImplemented("EmitFileDirective");
}

void DrovaneObjectStreamerBase::emitInstToData(const MCInst &, const MCSubtargetInfo &)
{
    notImplemented("EmitInstToData");
}

void DrovaneObjectStreamerBase::emitInstToFragment(const MCInst &, const MCSubtargetInfo &)
{
    notImplemented("EmitInstToFragment");
}

DrovaneVbs2Streamer::DrovaneVbs2Streamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB,
                                         std::unique_ptr<MCVBS2ObjectWriter> OW, std::unique_ptr<MCCodeEmitter> Emitter)
    : DrovaneObjectStreamerBase(Ctx, std::move(TAB), std::move(OW), std::move(Emitter))
{
}

MCVBS2ObjectWriter *DrovaneVbs2Streamer::getVbs2Writer()
{
    return static_cast<MCVBS2ObjectWriter *>(&getAssembler().getWriter());
}

MCVBS2AssemblyState *DrovaneVbs2Streamer::getState()
{
    return getVbs2Writer()->getState();
}

DrovaneVbs2CodeSection *DrovaneVbs2Streamer::section()
{
    MCVBS2AssemblyState *S = getState();
    DrovaneVbs2CodeSection *Current = S != nullptr ? S->currentSection() : nullptr;
    if (Current == nullptr && !ReportedNoSection) {
        // Output before any function or global would belong to no block.
        getContext().reportError(SMLoc(), "VBS2 output outside a function or global");
        ReportedNoSection = true;
    }
    return Current;
}

void DrovaneVbs2Streamer::initSections(bool, const MCSubtargetInfo &) {}

void DrovaneVbs2Streamer::emitLabel(MCSymbol *Symbol, SMLoc)
{
    if (MCVBS2AssemblyState *S = getState())
        S->recordLabel(Symbol);
}

bool DrovaneVbs2Streamer::emitSymbolAttribute(MCSymbol *, MCSymbolAttr)
{
    return true;
}

void DrovaneVbs2Streamer::emitBytes(StringRef Data)
{
    if (DrovaneVbs2CodeSection *S = section())
        S->Code.append(Data.begin(), Data.end());
}

void DrovaneVbs2Streamer::emitValueImpl(const MCExpr *Value, unsigned Size, SMLoc Loc)
{
    DrovaneVbs2CodeSection *S = section();
    if (S == nullptr)
        return;
    if (const auto *C = dyn_cast<MCConstantExpr>(Value)) {
        emitIntValue(static_cast<uint64_t>(C->getValue()), Size);
        return;
    }
    const MCSymbolRefExpr *Ref = dyn_cast<MCSymbolRefExpr>(Value);
    const auto *Binary = dyn_cast<MCBinaryExpr>(Value);
    if (Ref == nullptr && Binary != nullptr)
        Ref = dyn_cast<MCSymbolRefExpr>(Binary->getLHS());
    if (Ref != nullptr) {
        S->Referenced.insert(&Ref->getSymbol());
        DrovaneVbs2Fixup F;
        F.Expr = Value;
        F.Offset = static_cast<uint32_t>(S->Code.size());
        F.Kind = Size == 8 ? FK_Data_8 : FK_Data_4;
        F.Loc = Loc;
        F.Start = S->Code.size();
        S->Fixups.push_back(F);
        emitIntValue(0, Size);
        return;
    }
    int64_t Absolute = 0;
    if (Binary == nullptr || !Value->evaluateAsAbsolute(Absolute)) {
        // Only constants, symbol references and sums reach here; anything
        // else has no value to place.
        getContext().reportError(Loc, "unsupported data value in VBS2 output");
        Absolute = 0;
    }
    emitIntValue(static_cast<uint64_t>(Absolute), Size);
}

void DrovaneVbs2Streamer::emitFill(const MCExpr &NumBytes, uint64_t FillValue, SMLoc Loc)
{
    const auto *C = dyn_cast<MCConstantExpr>(&NumBytes);
    if (C == nullptr) {
        MCObjectStreamer::emitFill(NumBytes, FillValue, Loc);
        return;
    }
    if (C->getValue() < 0) {
        getContext().reportError(Loc, "negative fill size in VBS2 output");
        return;
    }
    if (DrovaneVbs2CodeSection *S = section())
        S->Code.append(static_cast<size_t>(C->getValue()), static_cast<char>(FillValue & 0xFF));
}

void DrovaneVbs2Streamer::emitValueToAlignment(unsigned ByteAlignment, int64_t, unsigned, unsigned)
{
    DrovaneVbs2CodeSection *S = section();
    if (S != nullptr && ByteAlignment > 1)
        S->Code.resize(alignTo(S->Code.size(), ByteAlignment), '\0');
}

void DrovaneVbs2Streamer::emitCodeAlignment(unsigned ByteAlignment, const MCSubtargetInfo *, unsigned)
{
    emitValueToAlignment(ByteAlignment);
}

void DrovaneVbs2Streamer::emitFileDirective(StringRef) {}

void DrovaneVbs2Streamer::emitInstToData(const MCInst &Inst, const MCSubtargetInfo &STI)
{
    DrovaneVbs2CodeSection *S = section();
    if (S == nullptr)
        return;
    const uint64_t Start = S->Code.size();
    SmallVector<MCFixup, 4> Fixups;
    getAssembler().getEmitter().encodeInstruction(Inst, S->Stream, Fixups, STI);
    for (MCFixup &F : Fixups) {
        F.setOffset(static_cast<uint32_t>(F.getOffset() + Start));
        DrovaneVbs2Fixup Entry;
        Entry.Expr = F.getValue();
        Entry.Offset = F.getOffset();
        Entry.Kind = F.getKind();
        Entry.Loc = F.getLoc();
        Entry.Start = Start;
        S->Fixups.push_back(Entry);
        MCValue V;
        if (!F.getValue()->evaluateAsRelocatable(V, nullptr, &F))
            continue;
        if (const MCSymbolRefExpr *A = V.getSymA())
            S->Referenced.insert(&A->getSymbol());
        if (const MCSymbolRefExpr *B = V.getSymB())
            S->Referenced.insert(&B->getSymbol());
    }
}

void DrovaneVbs2Streamer::resolveFixups(MCVBS2AssemblyState &S, const MCVBS2FinishedSection &F)
{
    MCVBS2AbsoluteFixups &Absolute = S.AbsoluteFixups[F.Key];
    Absolute.clear();
    for (const DrovaneVbs2Fixup &Entry : F.Fixups) {
        const MCExpr *E = Entry.Expr;
        const auto *Target = dyn_cast<DrovaneMCExpr>(Entry.Expr);
        uint32_t HighPart = 0;
        if (Target != nullptr) {
            // Target expressions are PC-relative: their operand is
            // evaluated, and no absolute fixup is kept.
            E = Target->getInner();
            HighPart = Target->getLane() == DROVANE_LANE_W1 || Target->getKind() == DROVANE_EXPR_PCREL_HI ||
                       Target->getKind() == DROVANE_EXPR_HEX_HI;
        } else {
            Absolute.push_back({Entry.Offset, Entry.Kind != FK_Data_8 ? 1u : 0u});
        }
        const MCFixup Fixup =
            MCFixup::create(Entry.Offset, Entry.Expr, static_cast<MCFixupKind>(Entry.Kind), Entry.Loc);
        MCValue V;
        if (!E->evaluateAsRelocatable(V, nullptr, &Fixup))
            V = MCValue();
        int64_t Value = V.getConstant();
        const MCSymbol *A = V.getSymA() != nullptr ? &V.getSymA()->getSymbol() : nullptr;
        uint64_t Label = 0;
        if (A != nullptr && MCVBS2AssemblyState::lookupLabel(F.Labels, A, Label)) {
            Value += static_cast<int64_t>(Label);
            if (Target != nullptr)
                Value -= Entry.Offset;
        } else if (A != nullptr) {
            S.ExternalReferences[A].push_back(
                {Entry.Offset, Entry.Kind, static_cast<uint32_t>(V.getConstant()), HighPart});
        }
        getAssembler().getBackend().applyFixup(getAssembler(), Fixup, V,
                                               MutableArrayRef<char>(F.Code->data(), F.Code->size()),
                                               static_cast<uint64_t>(Value), false, nullptr);
    }
}

void DrovaneVbs2Streamer::finishImpl()
{
    if (MCVBS2AssemblyState *S = getState()) {
        S->finalizeLayout();
        for (const MCVBS2FinishedSection &F : S->Finished)
            resolveFixups(*S, F);
    }
    MCObjectStreamer::finishImpl();
    // The vbs2 sections live in the context's allocator and are never
    // destroyed: the fragments the assembler hung on them go here, once the
    // object is written.
    for (MCSection &Sec : getAssembler())
        Sec.getFragmentList().clear();
}

DrovaneElfStreamer::DrovaneElfStreamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB,
                                       std::unique_ptr<MCObjectWriter> OW, std::unique_ptr<MCCodeEmitter> Emitter)
    : DrovaneObjectStreamerBase(Ctx, std::move(TAB), std::move(OW), std::move(Emitter))
{
}

void DrovaneElfStreamer::finishImpl()
{
    // Reported when the object would be written, so that it reaches the
    // compile's diagnostics; no byte is written.
    getContext().reportError(SMLoc(), "ELF output is not supported for Drovane; the object format is VBS2");
}

namespace llvm {

DrovaneTargetStreamer::DrovaneTargetStreamer(MCStreamer &S) : MCTargetStreamer(S) {}

DrovaneTargetStreamer::~DrovaneTargetStreamer() = default;

void DrovaneTargetStreamer::emitFunctionStart(MCSymbol *) {}

void DrovaneTargetStreamer::emitGlobalStart(MCSymbol *, uint64_t, unsigned) {}

void DrovaneTargetStreamer::finishModule(Module &, const TargetMachine &, DrovaneCompileContext *) {}

} // namespace llvm

void DrovaneTargetAsmStreamer::emitGlobalStart(MCSymbol *Symbol, uint64_t AlignmentBytes, unsigned)
{
    std::string Line;
    raw_string_ostream OS(Line);
    OS << "\t.data_block\t";
    Symbol->print(OS, getStreamer().getContext().getAsmInfo());
    OS << ", " << AlignmentBytes;
    getStreamer().emitRawText(OS.str());
}

DrovaneTargetObjectStreamer::DrovaneTargetObjectStreamer(MCStreamer &S, MCVBS2AssemblyState *State)
    : DrovaneTargetStreamer(S), State(State), RecordBuilder(drovane_emit_module_records)
{
}

void DrovaneTargetObjectStreamer::emitFunctionStart(MCSymbol *Symbol)
{
    if (State != nullptr)
        State->beginSection(Symbol, DROVANE_VBS2_CODE, 0);
}

void DrovaneTargetObjectStreamer::emitGlobalStart(MCSymbol *Symbol, uint64_t AlignmentBytes, unsigned)
{
    if (State != nullptr)
        State->beginSection(Symbol, DROVANE_VBS2_DATA, static_cast<uint32_t>(AlignmentBytes));
}

void DrovaneTargetObjectStreamer::finishModule(Module &M, const TargetMachine &TM, DrovaneCompileContext *Context)
{
    if (State != nullptr && RecordBuilder)
        State->buildRecords(M, const_cast<TargetMachine *>(&TM), RecordBuilder, Context);
}

MCTargetStreamer *drovane_create_object_target_streamer(MCStreamer &S, const MCSubtargetInfo &)
{
    // Only the target's own object streamers reach this constructor.
    auto &Streamer = static_cast<DrovaneObjectStreamerBase &>(S);
    MCVBS2AssemblyState *State = nullptr;
    if (MCVBS2ObjectWriter *W = Streamer.getVbs2Writer())
        State = &W->installState(std::make_unique<MCVBS2AssemblyState>(Streamer.getAssembler(), 16, *W));
    return new DrovaneTargetObjectStreamer(S, State);
}

std::unique_ptr<MCStreamer> drovane_create_vbs2_streamer(const TargetMachine &TM, MCContext &Ctx, raw_pwrite_stream &OS)
{
    const Target &T = TM.getTarget();
    const MCSubtargetInfo &STI = *TM.getMCSubtargetInfo();
    std::unique_ptr<MCCodeEmitter> Emitter(T.createMCCodeEmitter(*TM.getMCInstrInfo(), *TM.getMCRegisterInfo(), Ctx));
    std::unique_ptr<MCAsmBackend> Backend(T.createMCAsmBackend(STI, *TM.getMCRegisterInfo(), TM.Options.MCOptions));
    if (Emitter == nullptr || Backend == nullptr)
        return nullptr;
    std::unique_ptr<MCVBS2ObjectWriter> Writer = createVBS2ObjectWriter(Backend->createObjectTargetWriter(), OS);
    auto S = std::make_unique<DrovaneVbs2Streamer>(Ctx, std::move(Backend), std::move(Writer), std::move(Emitter));
    // The target streamer belongs to the streamer from here on.
    drovane_create_object_target_streamer(*S, STI);
    return S;
}
