// Stand-in for the texture call of the Vexa IR passes: the intrinsic
// choice, its overloads and the fast-math clearing are final; the packing
// of the descriptor constant is provisional, every parameter in a field of
// its own, until the passes that decode it land.

#include "compiler/backend/passes/vexa_passes_emit.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <vector>

#include "compiler/llvm-changes/vexa_llx_intrinsics.h"

namespace vexa {

uint64_t vexa_texture_descriptor_pack(const VexaTextureParams &Params)
{
    // Table indices of -1 become all ones in their byte.
    return uint64_t(Params.Kind & 0xFu) | uint64_t(Params.Multisample & 1u) << 4 | uint64_t(Params.Shadow & 1u) << 5 |
           uint64_t(Params.Array & 1u) << 6 | uint64_t(Params.Dimensions & 3u) << 7 |
           uint64_t(Params.LodMode & 7u) << 9 | uint64_t(Params.Format & 0xFu) << 12 |
           uint64_t(Params.Reserved0 & 0xFFu) << 16 | uint64_t(uint32_t(Params.SamplerIndex) & 0xFFu) << 24 |
           uint64_t(uint32_t(Params.TextureIndex) & 0xFFu) << 32 | uint64_t(Params.Reserved1 & 0xFFu) << 40 |
           uint64_t(Params.Projective & 1u) << 48;
}

llvm::CallInst *vexa_emit_texture_call(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Value *const *Args,
                                       uint32_t Count, llvm::Type *ResultType, const VexaTextureParams &Params)
{
    if (ResultType == nullptr || Args == nullptr || Count < 4)
        return nullptr;
    for (uint32_t I = 0; I < Count; I++)
        if (Args[I] == nullptr)
            return nullptr;
    const bool Converting = Params.Kind == 5 || (Params.Kind == 7 && (Params.LodMode == 5 || Params.LodMode == 7));
    llvm::Function *Declaration =
        intrinsic::getDeclaration(&M, Converting ? 1647 : 1646, {ResultType, Args[0]->getType()});
    if (Declaration == nullptr)
        return nullptr;
    llvm::FunctionType *Type = Declaration->getFunctionType();
    std::vector<llvm::Value *> Operands;
    Operands.push_back(Args[0]);
    Operands.push_back(Args[1]);
    Operands.push_back(Builder.getInt64(vexa_texture_descriptor_pack(Params)));
    for (uint32_t I = 2; I < Count; I++)
        Operands.push_back(Args[I]);
    // The fixed parameters must match; the rest is the variable list.
    for (unsigned I = 0; I < Type->getNumParams(); I++)
        if (Operands[I]->getType() != Type->getParamType(I))
            return nullptr;
    const llvm::FastMathFlags Saved = Builder.getFastMathFlags();
    Builder.clearFastMathFlags();
    llvm::CallInst *Call = Builder.CreateCall(Declaration, Operands);
    Builder.setFastMathFlags(Saved);
    return Call;
}

} // namespace vexa
