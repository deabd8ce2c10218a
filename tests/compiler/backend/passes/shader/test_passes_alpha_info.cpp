// VexaAlphaInfo: the alpha source of each colour output as the fragment
// part's alpha_info, and the element tracing it relies on.

#include "compiler/backend/passes/shader/vexa_passes_alpha_info.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/IR/Constants.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;
using namespace vexa;

namespace {

const char Declarations[] = "declare void @llvm.drovane.1396(<4 x float>, i32)\n"
                            "declare void @llvm.drovane.1648(<4 x half>, i32)\n"
                            "declare i32 @llvm.drovane.1409(metadata)\n"
                            "declare i32 @llvm.drovane.1479(metadata)\n"
                            "declare i32 @llvm.drovane.1467(metadata)\n"
                            "declare float @llvm.drovane.1518(i32, i32)\n"
                            "declare <4 x float> @llvm.drovane.1646(i32, i32, i32, i32, i64)\n"
                            "declare <4 x float> @g()\n";

// A fragment shader of main with Body, with a uniform "u" (a float) and a
// sampler "s" bound to the calls named %b, %o and %s where Body has them.
struct AlphaShader : PassesShader {
    VexaModuleMetadata *Record;

    explicit AlphaShader(const std::string &Body, const std::string &More = "")
        : PassesShader(std::string(Declarations) + More + "define void @main() {\n" + Body + "\n  ret void\n}\n"),
          Record(fragment())
    {
        VexaSymbolBuilder Uniform = symbol("u");
        Uniform.setScalarType(2, 4, 1);
        VexaSymbolBuilder Sampler = symbol("s");
        VexaTypeDesc Type = sampler(1);
        Sampler.setType(&Type);
        Function &F = *Mod->getFunction("main");
        for (Instruction &I : instructions(F)) {
            MDNode *Entry = I.getName() == "s"                         ? Sampler.getEntry()
                            : I.getName() == "b" || I.getName() == "o" ? Uniform.getEntry()
                                                                       : nullptr;
            if (Entry)
                cast<CallInst>(I).setArgOperand(0, MetadataAsValue::get(C, Entry));
        }
    }

    bool run()
    {
        PassesRun Run = runPasses(*Mod, {"VexaAlphaInfo"});
        EXPECT_TRUE(Run.Ok);
        return Run.Changed;
    }
    const cmpbe_chunk_AINF *info() const { return Record->cfra->alpha_info; }
};

cmpbe_chunk_TPGE *makeGeneric(PassesShader &S)
{
    return S.make<cmpbe_chunk_TPGE>();
}

std::string name(const cmpbe_chunk_STRI &Name)
{
    return Name.data ? std::string(reinterpret_cast<const char *>(Name.data), Name.size) : "";
}

const char Texture[] = "  %s = call i32 @llvm.drovane.1467(metadata !\"s\")\n"
                       "  %z = zext i32 %s to i64\n"
                       "  %m = and i64 %z, 65535\n"
                       "  %t = call <4 x float> @llvm.drovane.1646(i32 0, i32 0, i32 0, i32 0, i64 %m)\n";
const char Uniform[] = "  %b = call i32 @llvm.drovane.1409(metadata !\"u\")\n"
                       "  %o = call i32 @llvm.drovane.1479(metadata !\"u\")\n";

TEST(PassesAlphaInfo, ASingleOutputsAlphaSource)
{
    const struct {
        const char *What;
        std::string Body;
        uint32_t Kind;
        const char *Sampler;
        uint32_t SamplerComponent;
        const char *Uniform;
        uint32_t UniformComponent;
    } Cases[] = {
        {"the constant 1.0",
         "  call void @llvm.drovane.1396(<4 x float> <float 0.5, float 0.0, float 0.0, float 1.0>, i32 0)", 2, "", 0,
         "", 0},
        {"the constant -0.0",
         "  call void @llvm.drovane.1396(<4 x float> <float 1.0, float 1.0, float 1.0, float -0.0>, i32 0)", 1, "", 0,
         "", 0},
        {"a half 1.0 through ublend",
         "  call void @llvm.drovane.1648(<4 x half> <half 0xH0000, half 0xH0000, half 0xH0000, half 0xH3C00>, i32 0)",
         2, "", 0, "", 0},
        {"the constant 0.5",
         "  call void @llvm.drovane.1396(<4 x float> <float 1.0, float 1.0, float 1.0, float 0.5>, i32 0)", 0, "", 0,
         "", 0},
        {"a sampled component inserted into lane 3",
         std::string(Texture) + "  %a = extractelement <4 x float> %t, i32 3\n"
                                "  %c = insertelement <4 x float> zeroinitializer, float %a, i32 3\n"
                                "  call void @llvm.drovane.1396(<4 x float> %c, i32 0)",
         3, "s", 3, "", 0},
        {"a sampled component moved by a shuffle",
         std::string(Texture) + "  %c = shufflevector <4 x float> zeroinitializer, <4 x float> %t, "
                                "<4 x i32> <i32 0, i32 1, i32 2, i32 5>\n"
                                "  call void @llvm.drovane.1396(<4 x float> %c, i32 0)",
         3, "s", 1, "", 0},
        {"a shuffle's undefined lane",
         std::string(Texture) + "  %c = shufflevector <4 x float> %t, <4 x float> %t, "
                                "<4 x i32> <i32 0, i32 1, i32 2, i32 undef>\n"
                                "  call void @llvm.drovane.1396(<4 x float> %c, i32 0)",
         0, "", 0, "", 0},
        {"a uniform component at byte 4",
         std::string(Uniform) + "  %off = add i32 %o, 4\n"
                                "  %u = call float @llvm.drovane.1518(i32 %b, i32 %off)\n"
                                "  %c = insertelement <4 x float> zeroinitializer, float %u, i32 3\n"
                                "  call void @llvm.drovane.1396(<4 x float> %c, i32 0)",
         4, "", 0, "u", 1},
        {"texture times a uniform at byte 8",
         std::string(Texture) + Uniform +
             "  %off = add i32 %o, 8\n"
             "  %u = call float @llvm.drovane.1518(i32 %b, i32 %off)\n"
             "  %ta = extractelement <4 x float> %t, i32 3\n"
             "  %p = fmul float %ta, %u\n"
             "  %c = insertelement <4 x float> undef, float %p, i32 3\n"
             "  call void @llvm.drovane.1396(<4 x float> %c, i32 0)",
         5, "s", 3, "u", 2},
        {"texture times texture",
         std::string(Texture) + "  %ta = extractelement <4 x float> %t, i32 3\n"
                                "  %p = fmul float %ta, %ta\n"
                                "  %c = insertelement <4 x float> undef, float %p, i32 3\n"
                                "  call void @llvm.drovane.1396(<4 x float> %c, i32 0)",
         0, "", 0, "", 0},
        {"a later output to the same target wins",
         "  call void @llvm.drovane.1396(<4 x float> zeroinitializer, i32 0)\n"
         "  call void @llvm.drovane.1396(<4 x float> <float 1.0, float 1.0, float 1.0, float 1.0>, i32 0)",
         2, "", 0, "", 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        AlphaShader S(Case.Body);
        EXPECT_TRUE(S.run());
        const cmpbe_chunk_AINF *Info = S.info();
        if (Case.Kind == 0) {
            EXPECT_EQ(Info, nullptr);
            continue;
        }
        ASSERT_NE(Info, nullptr);
        ASSERT_EQ(Info->count, 1u);
        const cmpbe_chunk_ACHN &E = Info->achn[0];
        EXPECT_EQ(E.kind, Case.Kind);
        EXPECT_EQ(E.rt, 0u);
        EXPECT_EQ(name(E.sampler_name), Case.Sampler);
        EXPECT_EQ(E.sampler_component, Case.SamplerComponent);
        EXPECT_EQ(name(E.uniform_name), Case.Uniform);
        EXPECT_EQ(E.uniform_component, Case.UniformComponent);
        if (!*Case.Sampler) {
            EXPECT_EQ(E.sampler_name.data, nullptr);
        }
        if (!*Case.Uniform) {
            EXPECT_EQ(E.uniform_name.data, nullptr);
        }
    }
}

TEST(PassesAlphaInfo, TargetsWrittenWithTargetZerosUnknownColour)
{
    AlphaShader S("  %v = call <4 x float> @g()\n"
                  "  call void @llvm.drovane.1396(<4 x float> %v, i32 0)\n"
                  "  call void @llvm.drovane.1396(<4 x float> %v, i32 1)\n"
                  "  call void @llvm.drovane.1396(<4 x float> %v, i32 2)\n"
                  "  %w = call <4 x float> @g()\n"
                  "  call void @llvm.drovane.1396(<4 x float> %w, i32 3)\n"
                  "  call void @llvm.drovane.1396(<4 x float> <float 1.0, float 1.0, float 1.0, float 1.0>, i32 4)\n"
                  "  call void @llvm.drovane.1396(<4 x float> %v, i32 8)");
    S.run();
    const cmpbe_chunk_AINF *Info = S.info();
    ASSERT_NE(Info, nullptr);
    ASSERT_EQ(Info->count, 3u);
    EXPECT_EQ(Info->achn[0].kind, 6u);
    EXPECT_EQ(Info->achn[0].rt, 1u);
    EXPECT_EQ(Info->achn[1].kind, 6u);
    EXPECT_EQ(Info->achn[1].rt, 2u);
    EXPECT_EQ(Info->achn[2].kind, 2u);
    EXPECT_EQ(Info->achn[2].rt, 4u);
}

TEST(PassesAlphaInfo, ModulesWithNothingToRecordKeepTheirInformation)
{
    const char *White =
        "  call void @llvm.drovane.1396(<4 x float> <float 1.0, float 1.0, float 1.0, float 1.0>, i32 0)";
    const struct {
        const char *What;
        const char *Body;
        uint32_t Flags;
        uint32_t Variant;
    } Cases[] = {
        {"the pilot function only", White, VexaPilotFunctionFlag, 0},
        {"a position shader only", White, 0, 0x1},
        {"a record of every variant", White, 0, 0xFFFFFFFFu},
        {"no colour output", "  %v = call <4 x float> @g()", 0, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        AlphaShader S(Case.Body);
        VexaFunctionMetadata *R = S.functionRecord("main");
        R->fsha.flags = Case.Flags;
        R->fsha.variant = Case.Variant;
        auto *Earlier = S.make<cmpbe_chunk_AINF>();
        S.Record->cfra->alpha_info = Earlier;
        EXPECT_TRUE(S.run());
        EXPECT_EQ(S.info(), Earlier);
        EXPECT_EQ(Earlier->count, 0u);
    }

    // Passed-over functions leave the first qualifying one analysed.
    AlphaShader S("  ret void\n}\ndefine void @shader() {\n" + std::string(White));
    S.functionRecord("main")->fsha.variant = 0x1;
    S.functionRecord("shader")->fsha.variant = 0x80;
    S.run();
    ASSERT_NE(S.info(), nullptr);
    EXPECT_EQ(S.info()->achn[0].kind, 2u);
}

TEST(PassesAlphaInfo, SymbolsOfTheWrongTypeGiveNoSource)
{
    // The uniform without a generic type, the sampler without a sampler
    // type: both unknown.
    AlphaShader S(std::string(Texture) + Uniform +
                  "  %u = call float @llvm.drovane.1518(i32 %b, i32 %o)\n"
                  "  %c = insertelement <4 x float> zeroinitializer, float %u, i32 3\n"
                  "  call void @llvm.drovane.1396(<4 x float> %c, i32 0)\n"
                  "  %ta = extractelement <4 x float> %t, i32 3\n"
                  "  %d = insertelement <4 x float> zeroinitializer, float %ta, i32 3\n"
                  "  call void @llvm.drovane.1396(<4 x float> %d, i32 1)");
    for (const VexaSymbolMD &Node : getSymbolMDs(*S.Mod)) {
        VexaSymbol *Symbol = Node.getRecord();
        // The uniform gets a sampler type, the sampler a generic one.
        auto *Generic = Symbol->type.tpge;
        Symbol->type.tpge = Symbol->type.tpsa ? makeGeneric(S) : nullptr;
        Symbol->type.tpsa = Generic ? S.make<cmpbe_chunk_TPSA>() : nullptr;
    }
    S.run();
    EXPECT_EQ(S.info(), nullptr);
}

TEST(PassesAlphaInfo, TracingAVectorElement)
{
    PassesShader S(
        "define float @f(<4 x float> %v, <2 x double> %w, float %x, i32 %i) {\n"
        "  %t = fptrunc <2 x double> %w to <2 x float>\n"
        "  %s = shufflevector <2 x float> %t, <2 x float> undef, <4 x i32> <i32 1, i32 0, i32 3, i32 undef>\n"
        "  %ins = insertelement <4 x float> %s, float %x, i32 2\n"
        "  %var = insertelement <4 x float> %ins, float %x, i32 %i\n"
        "  %e = extractelement <4 x float> %ins, i32 0\n"
        "  ret float %e\n}\n");
    Function &F = *S.Mod->getFunction("f");
    const struct {
        const char *Start;
        uint32_t Element;
        const char *Source; // null: the trace fails; "w" the argument
        uint32_t SourceElement;
    } Cases[] = {
        {"e", 0, "w", 1},       // extract 0 of a shuffle taking lane 1 of the truncated %w
        {"ins", 2, "x", 0},     // the inserted scalar
        {"ins", 1, "w", 0},     // past the insert, into the shuffle
        {"ins", 3, nullptr, 0}, // the shuffle's undefined lane
        {"var", 2, "var", 2},   // an insert at no constant position stops
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(std::string(Case.Start) + " element " + std::to_string(Case.Element));
        uint32_t Element = Case.Element;
        Value *Source = vexa_trace_vector_element(findInst(F, Case.Start), Element);
        if (!Case.Source) {
            EXPECT_EQ(Source, nullptr);
            continue;
        }
        ASSERT_NE(Source, nullptr);
        EXPECT_EQ(Source->getName(), Case.Source);
        EXPECT_EQ(Element, Case.SourceElement);
    }
    // The element past a shuffle's second operand wraps modulo its width.
    uint32_t Element = 2;
    Value *Source = vexa_trace_vector_element(findInst(F, "s"), Element);
    ASSERT_NE(Source, nullptr);
    EXPECT_TRUE(isa<UndefValue>(Source));
    EXPECT_EQ(Element, 1u);
}

} // namespace
