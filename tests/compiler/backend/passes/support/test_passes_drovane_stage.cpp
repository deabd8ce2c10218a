// The Drovane stage queries: the function kind from the module's and the
// function's records, the module's shader variant, and the stage record a
// function gets.

#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <gtest/gtest.h>

#include <functional>

using namespace llvm;
using namespace vexa;

namespace {

// Builds small modules with chosen stage parts and checks the stage queries on them: the kind
// number of a function, the optional shader variant of the module and the stage block of a
// function record. stageRecord lays down the module record first, function records are added after
// it where a case needs them, and the query runs last because it reads both. Each table case makes
// its own PassesShader, so records of one case never reach the next. None stands for a module with
// no record, NoStage for a record with no part in it.
enum Stage { None, NoStage, Blend, Compute, Fragment, Vertex, TessCtrl, TessEval, Geometry };

// A module record with the stage parts named, each of language Lang.
VexaModuleMetadata *stageRecord(PassesShader &S, std::initializer_list<Stage> Stages, uint32_t Lang = 0)
{
    // Stays null until a stage other than None is seen, so callers must check the result before
    // they write to it.
    VexaModuleMetadata *R = nullptr;
    for (Stage St : Stages) {
        // None ends the build with a null result wherever it stands in the list, so it is meant to
        // be the sole entry.
        if (St == None)
            return nullptr;
        // The record is made once and shared: {Blend, Compute} fills two parts of one record.
        if (!R)
            R = S.record();
        switch (St) {
        case None:
        case NoStage:
            break;
        // The blend part takes no language, so Lang has no effect on a list of Blend alone.
        case Blend:
            R->cble = S.make<cmpbe_chunk_CBLE>();
            break;
        case Compute:
            R->ccom = S.make<cmpbe_chunk_CCOM>();
            R->ccom->cmmn.vela.lang = Lang;
            break;
        case Fragment:
            R->cfra = S.make<cmpbe_chunk_CFRA>();
            R->cfra->cmmn.vela.lang = Lang;
            break;
        case Vertex:
            R->cver = S.make<cmpbe_chunk_CVER>();
            R->cver->cmmn.vela.lang = Lang;
            break;
        case TessCtrl:
            R->ctsc = S.make<cmpbe_chunk_CTSC>();
            R->ctsc->cmmn.vela.lang = Lang;
            break;
        case TessEval:
            R->ctse = S.make<cmpbe_chunk_CTSE>();
            R->ctse->cmmn.vela.lang = Lang;
            break;
        case Geometry:
            R->cgeo = S.make<cmpbe_chunk_CGEO>();
            R->cgeo->cmmn.vela.lang = Lang;
            break;
        }
    }
    return R;
}

// The names differ by one letter at the end, so a query that compared only a prefix would give
// both functions the same kind. With no stage part to decide, the exact name gives 7 and the
// shorter one 11.
const char *const TwoFunctions = "define void @__entry() {\n  ret void\n}\n"
                                 "define void @__entr() {\n  ret void\n}\n";

// Once a module record exists, forcing beats the stage and 11 beats 10: compute of language 3
// gives 0, 10 with the first force and 11 with both. Blend beside compute of language 3 has
// variant 1, as the next test shows, so the rule that gives 0 does not apply and the kind is the 6
// of other compute.
TEST(PassesDrovaneStage, FunctionKinds)
{
    enum Force { NoForce, Force10, Force11, ForceBoth };
    const struct {
        const char *What;
        // The backing array of each list lives as long as Cases, since the list is initialised in
        // place. A copy of a case kept longer than Cases would point to dead storage.
        std::initializer_list<Stage> Stages;
        uint32_t Lang;
        bool BlendRegisters;
        Force Forced;
        uint32_t Entry; // kind of @__entry
        uint32_t Entr;  // kind of @__entr
    } Cases[] = {
        {"no module record: the name alone", {None}, 0, false, NoForce, 7, 11},
        {"no module record: the forcing bytes do not count", {None}, 0, false, ForceBoth, 7, 11},
        {"record without stage: the name", {NoStage}, 0, false, NoForce, 7, 11},
        {"record without stage, forced 10", {NoStage}, 0, false, Force10, 10, 10},
        {"OpenCL compute (variant 3)", {Compute}, 3, false, NoForce, 0, 0},
        {"OpenCL compute forced 10", {Compute}, 3, false, Force10, 10, 10},
        {"OpenCL compute forced 11", {Compute}, 3, false, Force11, 11, 11},
        {"force 11 beats force 10", {Compute}, 3, false, ForceBoth, 11, 11},
        {"variant 5", {Compute}, 5, false, NoForce, 0, 0},
        {"other compute", {Compute}, 2, false, NoForce, 6, 6},
        {"fragment", {Fragment}, 0, false, NoForce, 2, 2},
        {"fragment of variant 3", {Fragment}, 3, false, NoForce, 0, 0},
        {"fragment forced 11", {Fragment}, 0, false, Force11, 11, 11},
        {"vertex", {Vertex}, 0, false, NoForce, 1, 1},
        {"tessellation control", {TessCtrl}, 0, false, NoForce, 4, 4},
        {"tessellation evaluation", {TessEval}, 0, false, NoForce, 5, 5},
        {"geometry", {Geometry}, 0, false, NoForce, 3, 3},
        {"blend", {Blend}, 0, false, NoForce, 8, 8},
        {"blend keeping its registers", {Blend}, 0, true, NoForce, 9, 9},
        {"blend beside OpenCL compute: the variant rule needs no blend part",
         {Blend, Compute},
         3,
         false,
         NoForce,
         6,
         6},
        {"the first stage part decides", {Vertex, Fragment}, 0, false, NoForce, 2, 2},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesShader S(TwoFunctions);
        VexaModuleMetadata *R = stageRecord(S, Case.Stages, Case.Lang);
        // The flag lives in a part of the module record, so a case without a record cannot carry
        // it. It turns the blend kind from 8 to 9.
        if (R && Case.BlendRegisters) {
            R->momd = S.make<cmpbe_chunk_MOMD>();
            R->momd->ble_preserve_registers = 1;
        }
        // Unforced cases add no function record here, so they also cover functions that have none.
        if (Case.Forced != NoForce)
            for (const char *Name : {"__entry", "__entr"}) {
                cmpbe_chunk_FNMD *Fnmd = S.functionRecord(Name, true)->fnmd;
                // This byte leads to kind 11 and the next one to kind 10; ForceBoth sets both to
                // show which wins.
                Fnmd->is_other_function = Case.Forced == Force11 || Case.Forced == ForceBoth;
                Fnmd->is_vertex_piece = Case.Forced == Force10 || Case.Forced == ForceBoth;
            }
        EXPECT_EQ(drovane_function_kind(*S.Mod->getFunction("__entry")), Case.Entry);
        EXPECT_EQ(drovane_function_kind(*S.Mod->getFunction("__entr")), Case.Entr);
    }
}

TEST(PassesDrovaneStage, ShaderVariant)
{
    const struct {
        const char *What;
        std::initializer_list<Stage> Stages;
        uint32_t Lang;
        // An empty optional (a record with no stage) is a different answer from 8 (no record at
        // all).
        std::optional<uint32_t> Variant;
    } Cases[] = {
        {"no record", {None}, 0, 8u},
        {"blend", {Blend}, 4, 1u},
        {"blend before any other stage", {Blend, Fragment}, 4, 1u},
        {"compute", {Compute}, 3, 3u},
        {"the first present part's language", {Geometry, TessEval}, 6, 6u},
        {"no stage", {NoStage}, 0, std::nullopt},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesShader S(TwoFunctions);
        VexaModuleMetadata *R = stageRecord(S, Case.Stages, Case.Lang);
        EXPECT_EQ(drovane_module_shader_variant(*S.Mod), Case.Variant);
        // The overload on the record must agree with the one on the module, also for the null
        // record of the first case, where both give 8.
        EXPECT_EQ(drovane_module_shader_variant(R), Case.Variant);
    }
}

// Two equal sums around a call show that it took nothing from the arena. The sum covers the whole
// chunk list, so an allocation counts in whichever chunk it lands.
uint64_t poolUsed(PassesShader &S)
{
    const cmpbep_pool *Pool = getRecordArena(S.C)->Pool;
    uint64_t Used = 0;
    for (const cmpbep_pool_chunk *Chunk = Pool->head; Chunk; Chunk = Chunk->next)
        Used += Chunk->used;
    return Used;
}

TEST(PassesDrovaneStage, StageInfoBySlotAndOnlyOnce)
{
    using Pick = std::function<const void *(const cmpbe_chunk_BFRE &)>;
    // The pickers return an untyped pointer so that one table column can name any of the slots.
    const Pick Spdb = [](const cmpbe_chunk_BFRE &B) -> const void * { return B.spdb; };
    const Pick Spdc = [](const cmpbe_chunk_BFRE &B) -> const void * { return B.spdc; };
    const Pick Spdf = [](const cmpbe_chunk_BFRE &B) -> const void * { return B.spdf; };
    const Pick Spdv = [](const cmpbe_chunk_BFRE &B) -> const void * { return B.spdv; };
    // Several stages share a slot: geometry and tessellation control use spdc, as does a module
    // without a stage, and tessellation evaluation uses spdv like vertex. Blend gets spdb only
    // when it stands alone.
    const struct {
        const char *What;
        std::initializer_list<Stage> Stages;
        // Points to the named pickers above, which must therefore outlive the table.
        const Pick *Slot;
    } Cases[] = {
        {"no record", {None}, &Spdc},     {"no stage", {NoStage}, &Spdc},
        {"compute", {Compute}, &Spdc},    {"fragment", {Fragment}, &Spdf},
        {"vertex", {Vertex}, &Spdv},      {"tess control", {TessCtrl}, &Spdc},
        {"tess eval", {TessEval}, &Spdv}, {"geometry", {Geometry}, &Spdc},
        {"blend only", {Blend}, &Spdb},   {"blend beside vertex", {Blend, Vertex}, &Spdv},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesShader S(TwoFunctions);
        // The result is not needed: the query below gets only the function and reaches the module
        // record from there.
        stageRecord(S, Case.Stages);
        Function &F = *S.Mod->getFunction("__entry");
        cmpbe_chunk_BFRE *Block = DrovaneFunctionMetadataRef(F).getStageInfo();
        ASSERT_NE(Block, nullptr);
        EXPECT_NE((*Case.Slot)(*Block), nullptr);
        // Each comparison counts as 0 or 1. A fragment shader gives 0 + 0 + 1 + 0 + 0, so with the
        // wanted slot known to be set, a sum of 1 rules out a second one.
        int Made = (Block->spdb != nullptr) + (Block->spdc != nullptr) + (Block->spdf != nullptr) +
                   (Block->spdv != nullptr) + (Block->pdsc != nullptr);
        EXPECT_EQ(Made, 1);
        // No function record was made before the call, so the query itself must have attached this
        // one.
        ASSERT_NE(S.recordOf("__entry"), nullptr);
        EXPECT_EQ(S.recordOf("__entry")->bfre, Block);

        // Measured after the first call, which is allowed to allocate. The second call goes
        // through a new reference object, so it can find the block only through what is stored on
        // the function.
        const uint64_t Before = poolUsed(S);
        const MDNode *Attached = F.getMetadata("function_metadata");
        EXPECT_EQ(DrovaneFunctionMetadataRef(F).getStageInfo(), Block);
        EXPECT_EQ(poolUsed(S), Before);
        EXPECT_EQ(F.getMetadata("function_metadata"), Attached);
    }

    // A record without a stage block gets one, and keeps the record.
    PassesShader S(TwoFunctions);
    stageRecord(S, {Fragment});
    // Made before the query, so that the stage block must be hung on this record instead of on a
    // new one.
    VexaFunctionMetadata *Own = S.functionRecord("__entry", true);
    cmpbe_chunk_BFRE *Block = DrovaneFunctionMetadataRef(*S.Mod->getFunction("__entry")).getStageInfo();
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(Own->bfre, Block);
    EXPECT_NE(Block->spdf, nullptr);
    EXPECT_EQ(S.recordOf("__entry"), Own);
}

} // namespace
