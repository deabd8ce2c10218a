#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "tests/compiler/backend/passes/passes_fixture.h"

#include <llvm/IR/Metadata.h>

#include <string>
#include <vector>

using namespace vexa;
using namespace llvm;

namespace {

enum Stage : unsigned { Cble = 1, Ccom = 2, Cfra = 4, Cver = 8, Ctsc = 16, Ctse = 32, Cgeo = 64, NoRecord = 128 };

void setStages(PassesFixture &X, unsigned Stages)
{
    if (Stages & NoRecord)
        return;
    VexaModuleMetadata *R = X.moduleRecord();
    if (Stages & Cble)
        R->cble = X.make<cmpbe_chunk_CBLE>();
    if (Stages & Ccom)
        R->ccom = X.make<cmpbe_chunk_CCOM>();
    if (Stages & Cfra)
        R->cfra = X.make<cmpbe_chunk_CFRA>();
    if (Stages & Cver)
        R->cver = X.make<cmpbe_chunk_CVER>();
    if (Stages & Ctsc)
        R->ctsc = X.make<cmpbe_chunk_CTSC>();
    if (Stages & Ctse)
        R->ctse = X.make<cmpbe_chunk_CTSE>();
    if (Stages & Cgeo)
        R->cgeo = X.make<cmpbe_chunk_CGEO>();
}

TEST(PassesModuleMetadata, TheStageDecidesThePreloadAndTheTextureSizeSymbol)
{
    const struct {
        unsigned Stages;
        VexaPreloadKind Preload;
        const char *TextureSizes;
    } Cases[] = {
        {NoRecord, VexaPreloadKind::Compute, ""},
        {0, VexaPreloadKind::Compute, ""},
        {Cble, VexaPreloadKind::Blend, ""},
        {Ccom, VexaPreloadKind::Compute, "gl_vexa_TextureSizesCompute"},
        {Cfra, VexaPreloadKind::Fragment, "gl_vexa_TextureSizesFragment"},
        {Cver, VexaPreloadKind::Vertex, "gl_vexa_TextureSizesVertex"},
        {Ctsc, VexaPreloadKind::Compute, "gl_vexa_TextureSizesTessCtrl"},
        {Ctse, VexaPreloadKind::Vertex, "gl_vexa_TextureSizesTessEval"},
        {Cgeo, VexaPreloadKind::Compute, "gl_vexa_TextureSizesGeometry"},
        // cble counts only without a stage; the first stage in order wins.
        {Cble | Cfra, VexaPreloadKind::Fragment, "gl_vexa_TextureSizesFragment"},
        {Cfra | Ccom, VexaPreloadKind::Compute, "gl_vexa_TextureSizesCompute"},
        {Cgeo | Ctse | Cver, VexaPreloadKind::Vertex, "gl_vexa_TextureSizesVertex"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Stages);
        PassesFixture X;
        setStages(X, Case.Stages);
        const VexaModuleMetadata *R = vexa_module_record(X.M);
        EXPECT_EQ(R == nullptr, (Case.Stages & NoRecord) != 0);
        EXPECT_EQ(vexa_module_preload_kind(R), Case.Preload);
        EXPECT_EQ(vexa_module_texture_sizes_name(R), Case.TextureSizes);
    }
}

TEST(PassesModuleMetadata, TheTextureSizeSymbolIsTheFirstOfExactlyItsName)
{
    const struct {
        const char *What;
        unsigned Stages;
        std::vector<const char *> Names;
        int Found;
    } Cases[] = {
        {"the first of that name",
         Cfra,
         {"gl_vexa_TextureSizesFragmentX", "gl_vexa_TextureSizesFragment", "gl_vexa_TextureSizesFragment"},
         1},
        {"a prefix is not the name", Cfra, {"gl_vexa_TextureSizesFrag"}, -1},
        {"another stage's name", Cver, {"gl_vexa_TextureSizesFragment"}, -1},
        {"no module record", NoRecord, {"gl_vexa_TextureSizesCompute"}, -1},
        {"no stage", Cble, {"gl_vexa_TextureSizesCompute"}, -1},
        {"geometry", Cgeo, {"a", "gl_vexa_TextureSizesGeometry"}, 1},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesFixture X;
        setStages(X, Case.Stages);
        std::vector<MDNode *> Entries;
        for (const char *Name : Case.Names) {
            VexaSymbolBuilder B(X.M);
            B.setName(Name, static_cast<uint32_t>(strlen(Name)));
            Entries.push_back(B.getEntry());
        }
        EXPECT_EQ(vexa_find_texture_sizes_symbol(X.M), Case.Found < 0 ? nullptr : Entries[Case.Found]);
    }
    PassesFixture Empty;
    setStages(Empty, Cfra);
    EXPECT_EQ(vexa_find_texture_sizes_symbol(Empty.M), nullptr);
}

TEST(PassesModuleMetadata, TheRegisterExtentCoversEveryLocation)
{
    struct Location {
        uint16_t SymbolIndex, Offset, Size;
    };
    const struct {
        const char *What;
        std::vector<std::vector<Location>> Symbols;
        std::vector<Location> Module;
        std::vector<Location> Preloads;
        uint32_t Extent;
    } Cases[] = {
        {"nothing located", {{}}, {}, {}, 0},
        {"a two-unit module location", {}, {{0xFFFE, 6, 0}}, {}, 1},
        {"a four-unit module location", {}, {{3, 6, 0}}, {}, 2},
        {"a symbol location", {{{0, 30, 4}}}, {}, {}, 5},
        {"the highest of several", {{{0, 2, 2}, {0, 12, 4}}, {{1, 8, 1}}}, {{0xFFFE, 1, 0}}, {}, 2},
        {"a preload location", {}, {}, {{0, 9, 8}}, 3},
        {"exactly eight", {{{0, 0, 8}}}, {}, {}, 1},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesFixture X;
        for (const auto &Locations : Case.Symbols) {
            VexaSymbolBuilder B(X.M);
            VexaSymbol *S = B.getSymbol();
            S->nof_rloc = static_cast<uint32_t>(Locations.size());
            S->rloc = Locations.empty() ? nullptr : X.make<cmpbe_chunk_RLOC>(S->nof_rloc);
            for (size_t I = 0; I < Locations.size(); I++)
                S->rloc[I] = {Locations[I].SymbolIndex, Locations[I].Offset, 0, Locations[I].Size};
        }
        if (!Case.Module.empty() || !Case.Preloads.empty()) {
            cmpbe_chunk_MOMD *Options = X.moduleRecord()->momd = X.make<cmpbe_chunk_MOMD>();
            Options->nof_rloc = static_cast<uint32_t>(Case.Module.size());
            Options->rloc = X.make<cmpbe_chunk_RLOC>(Options->nof_rloc + 1);
            for (size_t I = 0; I < Case.Module.size(); I++)
                Options->rloc[I] = {Case.Module[I].SymbolIndex, Case.Module[I].Offset, 0, 99};
            Options->nof_ploc = static_cast<uint32_t>(Case.Preloads.size());
            Options->ploc = X.make<cmpbe_chunk_PLOC>(Options->nof_ploc + 1);
            for (size_t I = 0; I < Case.Preloads.size(); I++)
                Options->ploc[I] = {Case.Preloads[I].Offset, Case.Preloads[I].Size, 0};
        }
        EXPECT_EQ(vexa_symbols_register_extent(X.M), Case.Extent);
    }
}

TEST(PassesModuleMetadata, GpuIdsDecode)
{
    const struct {
        uint32_t Id;
        bool Ok;
        uint32_t Core;
        int32_t Major, Minor;
    } Cases[] = {
        {0x170201, true, 22, 2, 1},   {0x0C0000, true, 11, 0, 0},     {0x0F0305, true, 14, 3, 5},
        {0x11FF00, true, 16, 255, 0}, {0x130000, true, 18, 0, 0},     {0x160000, true, 21, 0, 0},
        {0x1E0A0B, true, 29, 10, 11}, {0xAB1E0A0B, true, 29, 10, 11}, {0x100201, false, 0, 0, 0},
        {0x140000, false, 0, 0, 0},   {0x150000, false, 0, 0, 0},     {0x0B0000, false, 0, 0, 0},
        {0x1F0000, false, 0, 0, 0},   {0x000000, false, 0, 0, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(testing::Message() << std::hex << Case.Id);
        cmpbe_chunk_VEHW Vehw{99, 99, 99};
        EXPECT_EQ(vexa_decode_gpu_id(Vehw, Case.Id), Case.Ok);
        EXPECT_EQ(Vehw.core, Case.Core);
        EXPECT_EQ(Vehw.major, Case.Major);
        EXPECT_EQ(Vehw.minor, Case.Minor);
    }
}

} // namespace
