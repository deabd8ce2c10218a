// The texture emitters: the descriptor's fields, the intrinsic choice of
// single and pair calls, the simple-fetch and compatibility tests, the
// control word of a pair and the packed-constant decoders.

#include "compiler/backend/passes/support/vexa_passes_emit.h"

#include "tests/compiler/backend/passes/passes_fixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

using namespace llvm;
using namespace vexa;

namespace {

constexpr uint64_t bit(unsigned N)
{
    return uint64_t(1) << N;
}

TEST(PassesTexture, EachDescriptorFieldLandsInItsBits)
{
    auto with = [](void (*Set)(VexaTextureParams &)) {
        VexaTextureParams P{};
        Set(P);
        return vexa_texture_descriptor_pack(P);
    };
    const struct {
        const char *What;
        void (*Set)(VexaTextureParams &);
        uint64_t Expected;
    } Cases[] = {
        {"no field", [](VexaTextureParams &) {}, 0},
        {"D1 kind 7", [](VexaTextureParams &P) { P.Kind = 7; }, 7u << 12},
        {"D2", [](VexaTextureParams &P) { P.Multisample = 1; }, bit(15)},
        {"D3", [](VexaTextureParams &P) { P.Shadow = 1; }, bit(16)},
        {"D4", [](VexaTextureParams &P) { P.Array = 1; }, bit(17)},
        {"D5 3", [](VexaTextureParams &P) { P.Dimensions = 3; }, 3u << 18},
        {"D6 7", [](VexaTextureParams &P) { P.LodMode = 7; }, 7u << 20},
        {"D7 15", [](VexaTextureParams &P) { P.Format = 15; }, uint64_t(15) << 24},
        {"D8", [](VexaTextureParams &P) { P.Reserved0 = 1; }, bit(28)},
        {"D9 5", [](VexaTextureParams &P) { P.SamplerIndex = 5; }, 5},
        {"D10 5", [](VexaTextureParams &P) { P.TextureIndex = 5; }, 5u << 6},
        {"D11", [](VexaTextureParams &P) { P.Reserved1 = 1; }, bit(30)},
        {"D12", [](VexaTextureParams &P) { P.Projective = 1; }, bit(33)},
        {"D9 = D10 = -1",
         [](VexaTextureParams &P) {
             P.SamplerIndex = -1;
             P.TextureIndex = -1;
         },
         0x410},
        {"values cut to their fields",
         [](VexaTextureParams &P) {
             P.Kind = 0xF;
             P.SamplerIndex = 0x7F;
             P.Projective = 2;
         },
         7u << 12 | 0x3F},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(with(Case.Set), Case.Expected);
    }
}

struct TextureCalls : PassesFixture {
    Function *F = nullptr;
    IRBuilder<> B;
    Type *F32;
    Type *V4F32;

    TextureCalls() : B(C), F32(Type::getFloatTy(C)), V4F32(FixedVectorType::get(Type::getFloatTy(C), 4))
    {
        Type *I32 = Type::getInt32Ty(C);
        F = Function::Create(FunctionType::get(Type::getVoidTy(C), {F32, F32, I32, I32, I32}, false),
                             GlobalValue::ExternalLinkage, "main", &M);
        B.SetInsertPoint(BasicBlock::Create(C, "entry", F));
    }

    CallInst *texture(uint64_t Descriptor, unsigned Extra = 0, Type *Result = nullptr)
    {
        Function *Decl =
            intrinsic::getDeclaration(&M, intrinsic::drovane_tex, {Result != nullptr ? Result : V4F32, F32});
        std::vector<Value *> Args = {F->getArg(0), F->getArg(1), B.getInt64(Descriptor), F->getArg(2), F->getArg(3)};
        for (unsigned I = 0; I < Extra; I++)
            Args.push_back(F->getArg(4));
        return B.CreateCall(Decl, Args);
    }

    std::string verify()
    {
        std::string Errors;
        raw_string_ostream Out(Errors);
        intrinsic::verifyModule(M, &Out);
        return Out.str();
    }
};

TEST(PassesTexture, PairCallsChooseByKindAndMode)
{
    TextureCalls T;
    FastMathFlags Fast;
    Fast.setFast();
    T.B.setFastMathFlags(Fast);
    const struct {
        uint64_t Kind, Mode;
        const char *Name;
    } Cases[] = {
        {5, 0, "llvm.drovane.1655.v4f32"}, {7, 5, "llvm.drovane.1655.v4f32"}, {7, 7, "llvm.drovane.1655.v4f32"},
        {7, 6, "llvm.drovane.1654.v4f32"}, {7, 4, "llvm.drovane.1654.v4f32"}, {6, 5, "llvm.drovane.1654.v4f32"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ConstantInt *Desc = T.B.getInt64(Case.Kind << 12 | Case.Mode << 20);
        CallInst *Call = vexa_emit_texture_pair_call(T.B, T.M, T.V4F32, 3, 0x80000001u, Desc, false, "pair");
        ASSERT_NE(Call, nullptr);
        EXPECT_EQ(Call->getCalledFunction()->getName(), Case.Name);
        EXPECT_EQ(Call->getName().rtrim("0123456789"), "pair");
        ASSERT_EQ(Call->arg_size(), 3u);
        EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(0))->getZExtValue(), 3u);
        EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(1))->getZExtValue(), 0x80000001u);
        EXPECT_EQ(Call->getArgOperand(2), Desc);
    }
    T.B.CreateRetVoid();
    EXPECT_EQ(T.verify(), "");
}

TEST(PassesTexture, SetBit29AddsTheBitOnlyWhenMissing)
{
    TextureCalls T;
    ConstantInt *Plain = T.B.getInt64(7u << 12 | 6u << 20);
    CallInst *Set = vexa_emit_texture_pair_call(T.B, T.M, T.V4F32, 0, 0, Plain, true, "");
    ASSERT_NE(Set, nullptr);
    EXPECT_EQ(cast<ConstantInt>(Set->getArgOperand(2))->getZExtValue(), Plain->getZExtValue() | bit(29));
    CallInst *Unset = vexa_emit_texture_pair_call(T.B, T.M, T.V4F32, 0, 0, Plain, false, "");
    ASSERT_NE(Unset, nullptr);
    EXPECT_EQ(Unset->getArgOperand(2), Plain);
    ConstantInt *Held = T.B.getInt64(Plain->getZExtValue() | bit(29));
    CallInst *Kept = vexa_emit_texture_pair_call(T.B, T.M, T.V4F32, 0, 0, Held, true, "");
    ASSERT_NE(Kept, nullptr);
    EXPECT_EQ(Kept->getArgOperand(2), Held) << "the existing operand stays";
    // No descriptor, or one that is no i64, makes no call.
    EXPECT_EQ(vexa_emit_texture_pair_call(T.B, T.M, T.V4F32, 0, 0, nullptr, true, ""), nullptr);
    EXPECT_EQ(vexa_emit_texture_pair_call(T.B, T.M, T.V4F32, 0, 0, T.B.getInt32(0), true, ""), nullptr);
}

TEST(PassesTexture, FewerThanFourOperandsMakeNoCall)
{
    TextureCalls T;
    Value *Args[] = {T.F->getArg(0), T.F->getArg(1), T.F->getArg(2), T.F->getArg(3)};
    VexaTextureParams P{};
    for (uint32_t Count : {0u, 2u, 3u})
        EXPECT_EQ(vexa_emit_texture_call(T.B, T.M, Args, Count, "", T.V4F32, P), nullptr) << Count;
    CallInst *Call = vexa_emit_texture_call(T.B, T.M, Args, 4, "", T.V4F32, P);
    ASSERT_NE(Call, nullptr);
    EXPECT_EQ(Call->arg_size(), 5u);
    T.B.CreateRetVoid();
    EXPECT_EQ(T.verify(), "");
}

TEST(PassesTexture, VaryingLoadCutsAToSixteenBitsAndTakesTheName)
{
    TextureCalls T;
    CallInst *Call = vexa_emit_intrinsic_1520(T.B, T.M, T.F32, 0x12345, 2, T.F->getArg(2), T.F->getArg(3), "ld");
    ASSERT_NE(Call, nullptr);
    EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(0))->getZExtValue(), 0x22345u);
    EXPECT_EQ(Call->getName(), "ld");
}

// Kind 7, bits 18-19 at 2, mode 6, format 4.
constexpr uint64_t Fetch = 7u << 12 | 2u << 18 | 6u << 20 | uint64_t(4) << 24;

TEST(PassesTexture, SimpleFetchDescriptors)
{
    TextureCalls T;
    const struct {
        const char *What;
        uint64_t Descriptor;
        unsigned Extra;
        bool Expected;
    } Cases[] = {
        {"mode 6, format 4", Fetch, 0, true},
        {"mode 7", Fetch | bit(20), 0, true},
        {"format 0", Fetch & ~(uint64_t(0xF) << 24), 0, true},
        {"other bits free", Fetch | 0xFFF | bit(28) | bit(33), 0, true},
        {"six arguments", Fetch, 1, false},
        {"kind 6", Fetch & ~bit(12), 0, false},
        {"bits 18-19 at 3", Fetch | bit(18), 0, false},
        {"mode 5", (Fetch & ~(uint64_t(7) << 20)) | uint64_t(5) << 20, 0, false},
        {"format 14", (Fetch & ~(uint64_t(0xF) << 24)) | uint64_t(14) << 24, 0, false},
        {"bit 15", Fetch | bit(15), 0, false},
        {"bit 16", Fetch | bit(16), 0, false},
        {"bit 17", Fetch | bit(17), 0, false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(vexa_texture_call_is_simple_fetch(T.texture(Case.Descriptor, Case.Extra)), Case.Expected);
    }
    EXPECT_FALSE(vexa_texture_call_is_simple_fetch(nullptr));
}

TEST(PassesTexture, FragmentShaderFunctions)
{
    enum Mark { None, Other, VertexPiece, NoFnmd };
    const struct {
        const char *What;
        bool Record, Compute, Fragment, Blend;
        uint32_t Language;
        Mark Function;
        bool Expected;
    } Cases[] = {
        {"fragment part", true, false, true, false, 1, None, true},
        {"no module record", false, false, false, false, 0, None, false},
        {"with a compute part", true, true, true, false, 1, None, false},
        {"no fragment part", true, false, false, false, 1, None, false},
        {"language 3", true, false, true, false, 3, None, false},
        {"language 5", true, false, true, false, 5, None, false},
        {"language 5 with a blend part", true, false, true, true, 5, None, true},
        {"another function", true, false, true, false, 1, Other, false},
        {"a vertex piece", true, false, true, false, 1, VertexPiece, false},
        {"a function record without fnmd", true, false, true, false, 1, NoFnmd, true},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesFixture X;
        Function *F = X.function("main");
        if (Case.Record) {
            VexaModuleMetadata *R = X.moduleRecord();
            if (Case.Compute)
                R->ccom = X.make<cmpbe_chunk_CCOM>();
            if (Case.Fragment) {
                R->cfra = X.make<cmpbe_chunk_CFRA>();
                R->cfra->cmmn.vela.lang = cmpbe_chunk_VELA_lang(Case.Language);
            }
            if (Case.Compute)
                R->ccom->cmmn.vela.lang = cmpbe_chunk_VELA_lang(1);
            if (Case.Blend)
                R->cble = X.make<cmpbe_chunk_CBLE>();
        }
        auto *Record = X.make<VexaFunctionMetadata>();
        if (Case.Function != NoFnmd) {
            Record->fnmd = X.make<cmpbe_chunk_FNMD>();
            Record->fnmd->is_other_function = Case.Function == Other;
            Record->fnmd->is_vertex_piece = Case.Function == VertexPiece;
        }
        setFunctionMD(*F, VexaFunctionMD::create(X.C, Record));
        EXPECT_EQ(vexa_is_fragment_shader_function(*F), Case.Expected);
    }
}

TEST(PassesTexture, CompatibleCallsShareModeIndicesAndCoordinates)
{
    const uint64_t Mode6 = Fetch | 5u << 6 | 3u;
    const uint64_t Mode7 = Mode6 | bit(20);
    for (bool Fragment : {true, false}) {
        SCOPED_TRACE(Fragment ? "fragment shader" : "other");
        TextureCalls T;
        if (Fragment)
            T.moduleRecord()->cfra = T.make<cmpbe_chunk_CFRA>();
        const uint64_t Good = Fragment ? Mode7 : Mode6;
        const uint64_t Refused = Fragment ? Mode6 : Mode7;
        EXPECT_TRUE(vexa_texture_calls_compatible(T.texture(Good), T.texture(Good | bit(15) | bit(28))));
        EXPECT_FALSE(vexa_texture_calls_compatible(T.texture(Refused), T.texture(Refused)));
        // Other modes are not refused for the stage.
        const uint64_t Mode5 = (Good & ~(uint64_t(7) << 20)) | uint64_t(5) << 20;
        EXPECT_TRUE(vexa_texture_calls_compatible(T.texture(Mode5), T.texture(Mode5)));
        EXPECT_FALSE(vexa_texture_calls_compatible(T.texture(Good), T.texture(Mode5))) << "modes differ";
        EXPECT_FALSE(vexa_texture_calls_compatible(T.texture(Good), T.texture(Good ^ 1u))) << "bits 0-5";
        EXPECT_FALSE(vexa_texture_calls_compatible(T.texture(Good), T.texture(Good ^ bit(6)))) << "bits 6-11";
        CallInst *Swapped = T.texture(Good);
        Swapped->setArgOperand(1, T.F->getArg(0));
        EXPECT_FALSE(vexa_texture_calls_compatible(T.texture(Good), Swapped)) << "argument 1";
    }
}

TEST(PassesTexture, PairControlWord)
{
    TextureCalls T;
    Type *V4F16 = FixedVectorType::get(Type::getHalfTy(T.C), 4);
    auto call = [&T](Type *Result, uint32_t A3, uint32_t A4) {
        CallInst *Call = T.texture(Fetch, 0, Result);
        Call->setArgOperand(3, T.B.getInt32(A3));
        Call->setArgOperand(4, T.B.getInt32(A4));
        return Call;
    };
    const struct {
        const char *What;
        bool AWide, BWide;
        uint32_t A3, A4, B3, B4, Expected;
    } Cases[] = {
        {"all zero, half results", false, false, 0, 0, 0, 0, 0xF1E00004u},
        {"float results", true, true, 0, 0, 0, 0, 0xF9F00004u},
        {"indices", false, true, 1, 2, 3, 1, 0xF1F001E5u},
        {"indices, CallA float", true, false, 3, 3, 2, 3, 0xF9E003B7u},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        CallInst *A = call(Case.AWide ? T.V4F32 : V4F16, Case.A3, Case.A4);
        CallInst *B = call(Case.BWide ? T.V4F32 : V4F16, Case.B3, Case.B4);
        EXPECT_EQ(vexa_texture_pair_control(A, B), Case.Expected);
    }
    CallInst *Variable = T.texture(Fetch);
    EXPECT_EQ(vexa_texture_pair_control(Variable, call(T.V4F32, 0, 0)), 0u) << "argument 3 no constant";
}

TEST(PassesTexture, PackedConstantDecoders)
{
    LLVMContext C;
    auto *I64 = Type::getInt64Ty(C);
    auto *Wide = ConstantInt::get(C, APInt(128, "FFFFFFFFFFFFFFFF00000000FF00A1B2", 16));
    const ConstantInt *Values[] = {ConstantInt::get(I64, 0x12FFA1B2u), ConstantInt::get(I64, 0xFE00A1B2u), Wide};
    const struct {
        uint32_t Byte0, Byte1, Low16;
        bool Byte3;
    } Expected[] = {{0xB2, 0xA1, 0xA1B2, false}, {0xB2, 0xA1, 0xA1B2, false}, {0xB2, 0xA1, 0xA1B2, true}};
    for (unsigned I = 0; I < 3; I++) {
        SCOPED_TRACE(I);
        EXPECT_EQ(vexa_const_byte0(nullptr, Values[I]), Expected[I].Byte0);
        EXPECT_EQ(vexa_const_byte1(nullptr, Values[I]), Expected[I].Byte1);
        EXPECT_EQ(vexa_const_low16(nullptr, Values[I]), Expected[I].Low16);
        EXPECT_EQ(vexa_const_byte3_is_ff(nullptr, Values[I]), Expected[I].Byte3);
    }
    EXPECT_TRUE(vexa_const_byte3_is_ff(nullptr, ConstantInt::get(I64, 0xFF000000u)));
}

} // namespace
