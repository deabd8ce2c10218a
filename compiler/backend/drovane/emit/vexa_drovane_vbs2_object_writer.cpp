#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_object_writer.h"

#include "compiler/vbs2/vexa_vbs2.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/MC/MCAssembler.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCFragment.h>
#include <llvm/MC/MCSection.h>
#include <llvm/Support/raw_ostream.h>

using namespace llvm;

MCVBS2ObjectWriter::MCVBS2ObjectWriter(std::unique_ptr<MCObjectTargetWriter> TargetWriter, raw_pwrite_stream &OS)
    : TargetWriter(std::move(TargetWriter)), OS(OS)
{
}

MCVBS2ObjectWriter::~MCVBS2ObjectWriter() = default;

MCVBS2AssemblyState &MCVBS2ObjectWriter::installState(std::unique_ptr<MCVBS2AssemblyState> NewState)
{
    State = std::move(NewState);
    return *State;
}

void MCVBS2ObjectWriter::reset()
{
    if (State)
        State->reset();
    VBS2ObjectWriter::reset();
}

namespace {

const MCVBS2FinishedSection *findBlock(const MCVBS2AssemblyState &S, const MCSymbol *Key)
{
    for (const MCVBS2FinishedSection &F : S.Finished)
        if (F.Key == Key)
            return &F;
    return nullptr;
}

void appendChunk(void *UserData, void *, const void *Source, uint32_t Length)
{
    static_cast<SmallVectorImpl<char> *>(UserData)->append(static_cast<const char *>(Source),
                                                           static_cast<const char *>(Source) + Length);
}

void ignoreError(vbs2_stream *, uint32_t, const char *) {}

} // namespace

void MCVBS2ObjectWriter::runCompletions(MCVBS2AssemblyState &S)
{
    // A completion whose key leads no block (a function only referred to,
    // or without a section) has nothing to take and is left alone.
    for (auto &C : S.CodeCompletions)
        if (const MCVBS2FinishedSection *F = findBlock(S, C.first))
            C.second(F->Code->data(), static_cast<uint32_t>(F->Code->size()));
    for (auto &C : S.DataOffsetCompletions)
        for (const auto &Entry : S.DataOffsets)
            if (Entry.first == C.first) {
                C.second(Entry.second);
                break;
            }
    for (auto &C : S.LabelDistanceCompletions) {
        const MCVBS2FinishedSection *F = findBlock(S, C.first.first);
        if (F == nullptr)
            continue;
        uint64_t Offset = 0;
        MCVBS2AssemblyState::lookupLabel(F->Labels, C.first.second, Offset);
        C.second(Offset);
    }
    for (auto &C : S.RelocationCompletions) {
        auto It = S.AbsoluteFixups.find(C.first);
        if (It != S.AbsoluteFixups.end())
            C.second(It->second);
    }
    for (auto &C : S.SymbolFixupCompletions) {
        auto It = S.ExternalReferences.find(C.first);
        if (It != S.ExternalReferences.end())
            C.second(It->second);
    }
}

uint64_t MCVBS2ObjectWriter::writeObject(MCAssembler &Asm, const MCAsmLayout &)
{
    const uint64_t Start = OS.tell();
    if (State == nullptr || State->getRoot() == nullptr) {
        // No records: only what LLVM's own fragments hold, normally nothing.
        for (const MCSection &Sec : Asm)
            for (const MCFragment &F : Sec)
                if (const auto *DF = dyn_cast<MCDataFragment>(&F))
                    OS << StringRef(DF->getContents().data(), DF->getContents().size());
        return OS.tell() - Start;
    }
    runCompletions(*State);
    // Serialised aside first: a failing tree must leave no partial object.
    SmallString<1024> Bytes;
    vbs2_stream Stream{};
    vbs2_stream_init_sink_writer(&Stream, appendChunk, ignoreError);
    Stream.user_data = &Bytes;
    const uint32_t Status = vbs2_write_binary(&Stream, State->getRoot());
    vbs2_stream_term(&Stream);
    if (Status != VBS2_STATUS_OK) {
        // The records come from the application's shader or kernel: the
        // compile fails, the process goes on.
        Asm.getContext().reportError(SMLoc(), "error writing VBS2 binary");
        return 0;
    }
    OS << Bytes.str();
    return OS.tell() - Start;
}

std::unique_ptr<MCVBS2ObjectWriter> createVBS2ObjectWriter(std::unique_ptr<MCObjectTargetWriter> TargetWriter,
                                                           raw_pwrite_stream &OS)
{
    return std::make_unique<MCVBS2ObjectWriter>(std::move(TargetWriter), OS);
}
