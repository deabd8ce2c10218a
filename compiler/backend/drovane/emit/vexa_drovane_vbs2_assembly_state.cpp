#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_assembly_state.h"

#include "compiler/backend/drovane/emit/vexa_llx_vbs2_writer.h"

#include <algorithm>
#include <cstring>

using namespace llvm;

bool DrovaneSymbolNameLess::operator()(const MCSymbol *A, const MCSymbol *B) const
{
    StringRef NA = A != nullptr ? A->getName() : StringRef();
    StringRef NB = B != nullptr ? B->getName() : StringRef();
    size_t N = std::min(NA.size(), NB.size());
    int C = N == 0 ? 0 : std::memcmp(NA.data(), NB.data(), N);
    if (C != 0)
        return C < 0;
    return NA.size() < NB.size();
}

DrovaneVbs2CodeSection::DrovaneVbs2CodeSection(MCSymbol *Key, uint32_t Kind, uint32_t Value)
    : Key(Key), Kind(Kind), Value(Value), Stream(Code)
{
    Code.reserve(1024);
}

MCVBS2AssemblyState::MCVBS2AssemblyState(MCAssembler &Asm, uint32_t SectionAlignment, vexa::VBS2ObjectWriter &PoolOwner)
    : Asm(Asm), SectionAlignment(SectionAlignment), PoolOwner(PoolOwner)
{
}

MCVBS2AssemblyState::~MCVBS2AssemblyState() = default;

cmpbep_pool *MCVBS2AssemblyState::getPool() const
{
    return PoolOwner.getArena();
}

void MCVBS2AssemblyState::beginSection(MCSymbol *Key, uint32_t Kind, uint32_t Value)
{
    CurrentKey = Key;
    auto It = Sections.find(Key);
    if (It == Sections.end())
        Sections.emplace(Key, std::make_unique<DrovaneVbs2CodeSection>(Key, Kind, Value));
}

DrovaneVbs2CodeSection *MCVBS2AssemblyState::currentSection()
{
    auto It = Sections.find(CurrentKey);
    return It == Sections.end() ? nullptr : It->second.get();
}

void MCVBS2AssemblyState::recordLabel(const MCSymbol *Label)
{
    // Nothing is begun before the first function or global; a label there
    // names no code.
    if (DrovaneVbs2CodeSection *S = currentSection())
        S->Labels.emplace(Label, S->Code.size());
}

bool MCVBS2AssemblyState::lookupLabel(const DrovaneVbs2Labels &Labels, const MCSymbol *Symbol, uint64_t &Offset)
{
    auto It = Labels.find(Symbol);
    if (It == Labels.end())
        return false;
    Offset = It->second;
    return true;
}

namespace {

struct BuildCall {
    MCVBS2AssemblyState *State;
    MCVBS2AssemblyState::Builder B;
    void *Second;
};

void *buildThroughState(vexa::VBS2ObjectWriter &, const Module *M, void *First, cmpbep_pool *Pool, void *Extra)
{
    auto *Call = static_cast<BuildCall *>(Extra);
    return Call->B(*Call->State, *M, First, Pool, Call->Second);
}

} // namespace

cmpbe_chunk_VBS2 *MCVBS2AssemblyState::buildRecords(const Module &M, void *First, Builder B, void *Second)
{
    // The writer's pool restarts on malloc and free with the default block
    // size; a failed first block shows as null allocations to the builder.
    BuildCall Call{this, B, Second};
    Root = static_cast<cmpbe_chunk_VBS2 *>(PoolOwner.buildWithArena(&M, First, buildThroughState, &Call));
    return Root;
}

void MCVBS2AssemblyState::addCodeCompletion(const MCSymbol *Function, CodeCompletion C)
{
    CodeCompletions.try_emplace(Function, std::move(C));
}

void MCVBS2AssemblyState::addDataOffsetCompletion(const MCSymbol *Function, OffsetCompletion C)
{
    DataOffsetCompletions.try_emplace(Function, std::move(C));
}

void MCVBS2AssemblyState::addRelocationCompletion(const MCSymbol *Function, RelocationCompletion C)
{
    RelocationCompletions.try_emplace(Function, std::move(C));
}

void MCVBS2AssemblyState::addSymbolFixupCompletion(const MCSymbol *Symbol, SymbolFixupCompletion C)
{
    SymbolFixupCompletions.try_emplace(Symbol, std::move(C));
}

void MCVBS2AssemblyState::addLabelDistanceCompletion(const MCSymbol *Function, const MCSymbol *Label,
                                                     OffsetCompletion C)
{
    LabelDistanceCompletions.try_emplace(LabelKey(Function, Label), std::move(C));
}

void MCVBS2AssemblyState::reset()
{
    Root = nullptr;
    Sections.clear();
    Finished.clear();
    DataOffsets.clear();
    AbsoluteFixups.clear();
    ExternalReferences.clear();
    CodeCompletions.clear();
    DataOffsetCompletions.clear();
    RelocationCompletions.clear();
    SymbolFixupCompletions.clear();
    LabelDistanceCompletions.clear();
    // The root record tree goes with the pool's blocks.
    cmpbep_pool_destroy(getPool());
}
