#include "compiler/backend/passes/support/vexa_passes_emit.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <vector>

#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

namespace vexa {

llvm::CallInst *vexa_emit_fitting_call(llvm::IRBuilderBase &Builder, llvm::Function *Declaration,
                                       llvm::ArrayRef<llvm::Value *> Args, const llvm::Twine &Name)
{
    if (Declaration == nullptr)
        return nullptr;
    llvm::FunctionType *Type = Declaration->getFunctionType();
    if (Type->getNumParams() != Args.size())
        return nullptr;
    for (size_t I = 0; I < Args.size(); I++)
        if (Args[I] == nullptr || Args[I]->getType() != Type->getParamType(unsigned(I)))
            return nullptr;
    return Builder.CreateCall(Declaration, Args, Name);
}

llvm::CallInst *vexa_emit_intrinsic_1520(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t A, uint32_t B, llvm::Value *Sample, llvm::Value *Address,
                                         const llvm::Twine &Name)
{
    if (ResultType == nullptr)
        return nullptr;
    const uint64_t Control = (uint64_t(B) << 16 | (A & 0xFFFFu)) & 0xFFFFFFFFu;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, 1520, {ResultType});
    return vexa_emit_fitting_call(Builder, Declaration, {Builder.getInt64(Control), Sample, Address}, Name);
}

llvm::CallInst *vexa_emit_intrinsic_1523(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Flag, llvm::Value *Address, const llvm::Twine &Name)
{
    if (ResultType == nullptr)
        return nullptr;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, 1523, {ResultType});
    return vexa_emit_fitting_call(Builder, Declaration, {Builder.getInt64(uint64_t(Flag) << 16 & 0xFFFFFFFFu), Address},
                                  Name);
}

namespace {

llvm::CallInst *flatRead(llvm::IRBuilderBase &Builder, llvm::Module &M, unsigned Id, llvm::Type *ResultType,
                         uint32_t Zero, llvm::Value *Address, const llvm::Twine &Name)
{
    if (ResultType == nullptr)
        return nullptr;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, Id, {ResultType});
    return vexa_emit_fitting_call(Builder, Declaration, {Builder.getInt64(Zero), Address}, Name);
}

} // namespace

llvm::CallInst *vexa_emit_intrinsic_1525(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Zero, llvm::Value *Address, const llvm::Twine &Name)
{
    return flatRead(Builder, M, 1525, ResultType, Zero, Address, Name);
}

llvm::CallInst *vexa_emit_intrinsic_1529(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Zero, llvm::Value *Address, const llvm::Twine &Name)
{
    return flatRead(Builder, M, 1529, ResultType, Zero, Address, Name);
}

llvm::CallInst *vexa_emit_intrinsic_1527(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Mode, uint32_t Selector, llvm::Value *Sample, const llvm::Twine &Name)
{
    if (ResultType == nullptr)
        return nullptr;
    const uint64_t Control = (uint64_t(Selector) << 16 | Mode) & 0xFFFFFFFFu;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, 1527, {ResultType});
    return vexa_emit_fitting_call(Builder, Declaration, {Builder.getInt64(Control), Sample}, Name);
}

llvm::CallInst *vexa_emit_intrinsic_1528(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Selector, const llvm::Twine &Name)
{
    if (ResultType == nullptr)
        return nullptr;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, 1528, {ResultType});
    return vexa_emit_fitting_call(Builder, Declaration, {Builder.getInt64(uint64_t(Selector) << 16 & 0xFFFFFFFFu)},
                                  Name);
}

namespace {

// A table index of -1 (no table) is stored as 16.
uint64_t tableIndexField(int32_t Index)
{
    return Index == -1 ? 16u : uint64_t(uint32_t(Index) & 0x3Fu);
}

uint64_t bits(uint64_t Value, unsigned Low, unsigned Width)
{
    return Value >> Low & ((uint64_t(1) << Width) - 1);
}

// The descriptor of a texture call (argument 2), when it is a constant.
bool callDescriptor(const llvm::CallInst *Call, uint64_t &Descriptor)
{
    if (Call == nullptr || Call->arg_size() < 3)
        return false;
    const auto *C = llvm::dyn_cast<llvm::ConstantInt>(Call->getArgOperand(2));
    if (C == nullptr)
        return false;
    Descriptor = C->getValue().getLoBits(64).getZExtValue();
    return true;
}

uint64_t lowWord(const llvm::ConstantInt *C)
{
    return C != nullptr ? C->getValue().getLoBits(64).getZExtValue() : 0;
}

} // namespace

uint64_t vexa_texture_descriptor_pack(const VexaTextureParams &Params)
{
    return tableIndexField(Params.SamplerIndex) | tableIndexField(Params.TextureIndex) << 6 |
           uint64_t(Params.Kind & 7u) << 12 | uint64_t(Params.Multisample & 1u) << 15 |
           uint64_t(Params.Shadow & 1u) << 16 | uint64_t(Params.Array & 1u) << 17 |
           uint64_t(Params.Dimensions & 3u) << 18 | uint64_t(Params.LodMode & 7u) << 20 |
           uint64_t(Params.Format & 0xFu) << 24 | uint64_t(Params.Reserved0 & 1u) << 28 |
           uint64_t(Params.Reserved1 & 1u) << 30 | uint64_t(Params.Projective & 1u) << 33;
}

bool vexa_texture_descriptor_converting(uint64_t Descriptor)
{
    const uint64_t Kind = bits(Descriptor, 12, 3);
    return Kind == 5 || (Kind == 7 && (bits(Descriptor, 20, 3) & 5u) == 5u);
}

llvm::CallInst *vexa_emit_texture_call(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Value *const *Args,
                                       uint32_t Count, const llvm::Twine &Name, llvm::Type *ResultType,
                                       const VexaTextureParams &Params)
{
    if (ResultType == nullptr || Args == nullptr || Count < 4)
        return nullptr;
    for (uint32_t I = 0; I < Count; I++)
        if (Args[I] == nullptr)
            return nullptr;
    const uint64_t Descriptor = vexa_texture_descriptor_pack(Params);
    llvm::Function *Declaration = intrinsic::getDeclaration(
        &M, vexa_texture_descriptor_converting(Descriptor) ? 1647 : 1646, {ResultType, Args[0]->getType()});
    if (Declaration == nullptr)
        return nullptr;
    llvm::FunctionType *Type = Declaration->getFunctionType();
    std::vector<llvm::Value *> Operands;
    Operands.push_back(Args[0]);
    Operands.push_back(Args[1]);
    Operands.push_back(Builder.getInt64(Descriptor));
    for (uint32_t I = 2; I < Count; I++)
        Operands.push_back(Args[I]);
    // The fixed parameters must match; the rest is the variable list.
    if (Operands.size() < Type->getNumParams())
        return nullptr;
    for (unsigned I = 0; I < Type->getNumParams(); I++)
        if (Operands[I]->getType() != Type->getParamType(I))
            return nullptr;
    const llvm::FastMathFlags Saved = Builder.getFastMathFlags();
    Builder.clearFastMathFlags();
    llvm::CallInst *Call = Builder.CreateCall(Declaration, Operands, Name);
    Builder.setFastMathFlags(Saved);
    return Call;
}

llvm::CallInst *vexa_emit_texture_pair_call(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                            uint32_t A, uint32_t B, llvm::ConstantInt *Descriptor, bool SetBit29,
                                            const llvm::Twine &Name)
{
    if (ResultType == nullptr || Descriptor == nullptr || !Descriptor->getType()->isIntegerTy(64))
        return nullptr;
    const uint64_t Value = Descriptor->getZExtValue();
    llvm::Function *Declaration =
        intrinsic::getDeclaration(&M, vexa_texture_descriptor_converting(Value) ? 1655 : 1654, {ResultType});
    llvm::CallInst *Call =
        vexa_emit_fitting_call(Builder, Declaration, {Builder.getInt32(A), Builder.getInt32(B), Descriptor}, Name);
    if (Call != nullptr && SetBit29 && (Value & uint64_t(1) << 29) == 0)
        Call->setArgOperand(2, llvm::ConstantInt::get(Descriptor->getType(), Value | uint64_t(1) << 29));
    return Call;
}

bool vexa_texture_call_is_simple_fetch(const llvm::CallInst *Call)
{
    uint64_t D;
    if (Call == nullptr || Call->arg_size() > 5 || !callDescriptor(Call, D))
        return false;
    const uint64_t Mode = bits(D, 20, 3);
    const uint64_t Format = bits(D, 24, 4);
    return bits(D, 12, 3) == 7 && bits(D, 18, 2) == 2 && (Mode == 6 || Mode == 7) && (Format == 0 || Format == 4) &&
           bits(D, 15, 3) == 0;
}

bool vexa_is_fragment_shader_function(const llvm::Function &F)
{
    const llvm::Module *M = F.getParent();
    const VexaModuleMetadata *Record = M != nullptr ? vexa_module_record(*M) : nullptr;
    if (Record == nullptr || Record->ccom != nullptr || Record->cfra == nullptr)
        return false;
    if (Record->cble == nullptr) {
        // The compute part is absent, so the fragment part comes first.
        const uint32_t Language = Record->cfra->cmmn.vela.lang;
        if (Language == 3 || Language == 5)
            return false;
    }
    const VexaFunctionMetadata *Function = getFunctionMD(F).getRecord();
    if (Function != nullptr && Function->fnmd != nullptr &&
        (Function->fnmd->is_other_function != 0 || Function->fnmd->is_vertex_piece != 0))
        return false;
    return true;
}

bool vexa_texture_calls_compatible(const llvm::CallInst *CallA, const llvm::CallInst *CallB)
{
    uint64_t A, B;
    if (!callDescriptor(CallA, A) || !callDescriptor(CallB, B))
        return false;
    const uint64_t Mode = bits(A, 20, 3);
    if (Mode != bits(B, 20, 3) || bits(A, 0, 6) != bits(B, 0, 6) || bits(A, 6, 6) != bits(B, 6, 6))
        return false;
    if (CallA->getArgOperand(0) != CallB->getArgOperand(0) || CallA->getArgOperand(1) != CallB->getArgOperand(1))
        return false;
    const llvm::Function *F = CallA->getFunction();
    const bool Fragment = F != nullptr && vexa_is_fragment_shader_function(*F);
    return Mode != (Fragment ? 6u : 7u);
}

uint32_t vexa_texture_pair_control(const llvm::CallInst *CallA, const llvm::CallInst *CallB)
{
    if (CallA == nullptr || CallB == nullptr || CallA->arg_size() < 5 || CallB->arg_size() < 5)
        return 0;
    const auto *A3 = llvm::dyn_cast<llvm::ConstantInt>(CallA->getArgOperand(3));
    const auto *A4 = llvm::dyn_cast<llvm::ConstantInt>(CallA->getArgOperand(4));
    const auto *B3 = llvm::dyn_cast<llvm::ConstantInt>(CallB->getArgOperand(3));
    const auto *B4 = llvm::dyn_cast<llvm::ConstantInt>(CallB->getArgOperand(4));
    if (A3 == nullptr || A4 == nullptr || B3 == nullptr || B4 == nullptr)
        return 0;
    auto wide = [](const llvm::CallInst *Call) { return Call->getType()->getScalarSizeInBits() == 32; };
    uint32_t Word = uint32_t(lowWord(A3));
    Word = (Word & ~0x30u) | (uint32_t(lowWord(A4)) & 3u) << 4;
    Word = ((Word | 4u) & 0x1FFFFFFu) | 0xF0000000u;
    if (wide(CallA))
        Word |= 1u << 27;
    Word = (Word & ~0x3C0u) | (uint32_t(lowWord(B3)) & 3u) << 6 | (uint32_t(lowWord(B4)) & 3u) << 8;
    Word = (Word & ~(0x7Fu << 18)) | 0xFu << 21;
    if (wide(CallB))
        Word |= 1u << 20;
    return Word;
}

uint32_t vexa_const_byte0(const void *, const llvm::ConstantInt *C)
{
    return uint32_t(lowWord(C) & 0xFFu);
}

uint32_t vexa_const_byte1(const void *, const llvm::ConstantInt *C)
{
    return uint32_t(lowWord(C) >> 8 & 0xFFu);
}

bool vexa_const_byte3_is_ff(const void *, const llvm::ConstantInt *C)
{
    return (lowWord(C) >> 24 & 0xFFu) == 0xFFu;
}

uint32_t vexa_const_low16(const void *, const llvm::ConstantInt *C)
{
    return uint32_t(lowWord(C) & 0xFFFFu);
}

} // namespace vexa
