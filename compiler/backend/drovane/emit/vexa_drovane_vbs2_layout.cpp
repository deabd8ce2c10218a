// The layout of the VBS2 sections into blocks: every code section that no
// section refers to, and every one the records complete with its code, leads
// a block holding its code, then the code of every function it reaches, then
// the data of every global it reaches, each piece padded to the section
// alignment.

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_assembly_state.h"

#include <algorithm>
#include <vector>

using namespace llvm;

namespace {

using KeySet = std::set<const MCSymbol *, DrovaneSymbolNameLess>;
using Graph = std::map<const MCSymbol *, std::vector<const MCSymbol *>>;

void collect(const MCSymbol *Key, const Graph &References, std::vector<const MCSymbol *> &Group)
{
    if (std::find(Group.begin(), Group.end(), Key) != Group.end())
        return;
    Group.push_back(Key);
    auto It = References.find(Key);
    if (It == References.end())
        return;
    for (const MCSymbol *Next : It->second)
        collect(Next, References, Group);
}

void padTo(SmallVectorImpl<char> &Code, uint64_t Alignment)
{
    if (Alignment > 1)
        Code.resize(alignTo(Code.size(), Alignment), '\0');
}

void insertLabel(DrovaneVbs2Labels &Labels, const MCSymbol *Symbol, uint64_t Offset)
{
    Labels.emplace(Symbol, Offset);
}

} // namespace

void MCVBS2AssemblyState::finalizeLayout()
{
    if (Sections.size() == 1) {
        DrovaneVbs2CodeSection &Only = *Sections.begin()->second;
        MCVBS2FinishedSection F;
        F.Key = Only.Key;
        F.Labels = std::move(Only.Labels);
        F.Fixups = std::move(Only.Fixups);
        F.Code = &Only.Code;
        Finished.push_back(std::move(F));
        DataOffsets.emplace_back(Only.Key, DROVANE_VBS2_NO_DATA);
        return;
    }
    if (Sections.empty())
        return;

    std::map<const MCSymbol *, DrovaneVbs2CodeSection *> ByKey;
    KeySet Keys;
    for (auto &Entry : Sections) {
        Keys.insert(Entry.first);
        ByKey.emplace(Entry.first, Entry.second.get());
    }
    // A key of the set stands for every section of its name.
    auto sectionOf = [&](const MCSymbol *Key) { return ByKey.find(*Keys.find(Key))->second; };

    std::map<const MCSymbol *, bool> IsRoot;
    for (const MCSymbol *K : Keys)
        IsRoot[K] = true;
    Graph References;
    for (auto &Entry : Sections) {
        const DrovaneVbs2CodeSection &S = *Entry.second;
        if (S.Referenced.empty())
            continue;
        for (const MCSymbol *K : Keys) {
            if (S.Referenced.count(K) == 0)
                continue;
            References[Entry.first].push_back(K);
            IsRoot[K] = false;
        }
    }

    std::vector<std::vector<const MCSymbol *>> Groups;
    for (const MCSymbol *K : Keys) {
        const DrovaneVbs2CodeSection &S = *sectionOf(K);
        if (S.Kind != DROVANE_VBS2_CODE)
            continue;
        // A function whose records take its code leads a block even when
        // referred to (another kernel's callee, or itself): otherwise its
        // entry would get no code.
        if (!IsRoot[K] && CodeCompletions.count(S.Key) == 0)
            continue;
        std::vector<const MCSymbol *> Group;
        collect(K, References, Group);
        std::stable_sort(Group.begin() + 1, Group.end(), [&](const MCSymbol *A, const MCSymbol *B) {
            return sectionOf(A)->Kind == DROVANE_VBS2_CODE && sectionOf(B)->Kind != DROVANE_VBS2_CODE;
        });
        Groups.push_back(std::move(Group));
    }

    // A section's own padded length, taken before any block grows it: a
    // section that leads a block and sits in another one brings only its
    // own code there.
    std::map<const DrovaneVbs2CodeSection *, uint64_t> OwnSize;
    const uint64_t A = SectionAlignment;
    auto ownSize = [&](DrovaneVbs2CodeSection &S) {
        auto It = OwnSize.find(&S);
        if (It != OwnSize.end())
            return It->second;
        padTo(S.Code, A);
        OwnSize.emplace(&S, S.Code.size());
        return static_cast<uint64_t>(S.Code.size());
    };

    for (const std::vector<const MCSymbol *> &Group : Groups) {
        DrovaneVbs2CodeSection &R = *sectionOf(Group.front());
        // Copies: R's own lists stay whole for any other block that holds R.
        DrovaneVbs2Labels Labels = R.Labels;
        DrovaneVbs2Fixups Fixups = R.Fixups;
        uint64_t Offset = ownSize(R);
        R.Code.resize(Offset);
        bool HasData = false;
        for (size_t I = 1; I < Group.size(); ++I) {
            DrovaneVbs2CodeSection &E = *sectionOf(Group[I]);
            const uint64_t S = ownSize(E);
            if (E.Kind == DROVANE_VBS2_DATA) {
                const uint64_t B = std::max<uint64_t>(E.Value, A);
                const uint64_t Aligned = B > 1 ? alignTo(Offset, B) : Offset;
                R.Code.resize(R.Code.size() + (Aligned - Offset), '\0');
                Offset = Aligned;
            }
            insertLabel(Labels, E.Key, Offset);
            if (!HasData && E.Kind != DROVANE_VBS2_CODE) {
                DataOffsets.emplace_back(R.Key, Offset);
                HasData = true;
            }
            for (const DrovaneVbs2Fixup &F : E.Fixups) {
                DrovaneVbs2Fixup Moved = F;
                Moved.Offset = static_cast<uint32_t>(F.Offset + Offset);
                Moved.Start = F.Start + Offset;
                Fixups.push_back(Moved);
            }
            for (const auto &L : E.Labels)
                insertLabel(Labels, L.first, L.second + Offset);
            R.Code.append(E.Code.begin(), E.Code.begin() + S);
            Offset += S;
        }
        MCVBS2FinishedSection F;
        F.Key = R.Key;
        F.Labels = std::move(Labels);
        F.Fixups = std::move(Fixups);
        F.Code = &R.Code;
        Finished.push_back(std::move(F));
        if (!HasData)
            DataOffsets.emplace_back(R.Key, DROVANE_VBS2_NO_DATA);
    }
}
