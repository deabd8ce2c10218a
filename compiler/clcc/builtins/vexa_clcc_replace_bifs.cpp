// The built-in replacement pass: its walk over the module's built-in
// declarations, the choice among a map entry's intrinsics, and the
// intrinsic call that replaces a built-in call.

#include "compiler/clcc/builtins/vexa_clcc_replace_bifs.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>

#include <string>

#include "compiler/clcc/builtins/vexa_clcc_builtin_names.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

bool clccp_is_ctlz(bif_intrinsic intrinsic)
{
    return !intrinsic.drovane && intrinsic.id == llvm::Intrinsic::ctlz;
}

bool clccp_is_isnan(bif_intrinsic intrinsic)
{
    return intrinsic.drovane && intrinsic.id == vi::drovane_isnan;
}

// The result isnan's intrinsic gives for the call: a scalar test answers in
// an integer as wide as the tested value, which is then widened to the
// call's int; a vector test answers in the call's own type. Null when the
// call cannot take that answer.
llvm::Type *clccp_isnan_result(llvm::CallInst *call)
{
    llvm::Type *type = call->getType();
    if (type->isVectorTy())
        return type;
    llvm::FunctionType *callee = call->getFunctionType();
    if (callee->getNumParams() == 0 || callee->getParamType(0)->isVectorTy() || !type->isIntegerTy())
        return nullptr;
    const unsigned bits = callee->getParamType(0)->getPrimitiveSizeInBits().getFixedSize();
    if (bits == 0 || bits > type->getIntegerBitWidth())
        return nullptr;
    return llvm::IntegerType::get(call->getContext(), bits);
}

// A scalar operand of a vector call as splat_to_vector broadcasts it.
llvm::Type *clccp_splat_type(llvm::Type *operand, llvm::Type *shape)
{
    auto *vector = llvm::dyn_cast<llvm::VectorType>(shape);
    if (vector == nullptr || operand->isVectorTy() || !llvm::VectorType::isValidElementType(operand))
        return operand;
    return llvm::VectorType::get(operand, vector->getElementCount());
}

bool clccp_replace_call(llvm::CallInst *call, const bif_signature &signature, const bif_replacement &entry,
                        math_mode mode)
{
    const bool splat = entry.splat_args != 0;
    switch (entry.kind) {
    case bif_direct:
        return replace_with_intrinsic(call, bif_row_intrinsic(entry, 0), splat);
    case bif_special:
        return expand_special_bif(call, signature, entry, mode);
    case bif_by_signedness: {
        // No row has a floating-point identifier (id2 is 0): such a call
        // finds no intrinsic and stays.
        unsigned which = 0;
        if (call->getType()->getScalarType()->isFloatingPointTy())
            which = 2;
        else if (!signature.codes.empty() && signature.codes[0] == 1)
            which = 1;
        return replace_with_intrinsic(call, bif_row_intrinsic(entry, which), splat);
    }
    case bif_float_only:
        if (call->arg_size() == 0 || !bif_fp_allowed(call->getArgOperand(0)->getType(), entry.fp_mask))
            return false;
        return replace_with_intrinsic(call, bif_row_intrinsic(entry, 2), splat);
    case bif_by_math_mode: {
        // cos and sin have no precise intrinsic: the library computes them.
        const bif_intrinsic intrinsic = bif_row_intrinsic(entry, static_cast<unsigned>(mode));
        if (intrinsic.id == 0 || call->arg_size() == 0 ||
            !bif_fp_allowed(call->getArgOperand(0)->getType(), entry.fp_mask))
            return false;
        return replace_with_intrinsic(call, intrinsic, splat);
    }
    default:
        return false;
    }
}

} // namespace

math_mode bif_math_mode(const target_config *config)
{
    if (config == nullptr || !config->fast_relaxed_math)
        return math_mode::precise;
    return config->denorms_are_zero ? math_mode::fast_ftz : math_mode::fast;
}

bool bif_fp_allowed(const llvm::Type *type, uint8_t fp_mask)
{
    const llvm::Type *scalar = type->getScalarType();
    if (scalar->isHalfTy())
        return (fp_mask & bif_fp_half) != 0;
    if (scalar->isFloatTy())
        return (fp_mask & bif_fp_float) != 0;
    if (scalar->isDoubleTy())
        return (fp_mask & bif_fp_double) != 0;
    return false;
}

bif_intrinsic bif_row_intrinsic(const bif_replacement &entry, unsigned which)
{
    const uint32_t ids[3] = {entry.id0, entry.id1, entry.id2};
    return {ids[which], entry.is_drovane(which)};
}

llvm::Function *bif_intrinsic_for_shape(llvm::Module &module, bif_intrinsic intrinsic, llvm::FunctionType *shape)
{
    if (intrinsic.id == 0 || shape->isVarArg())
        return nullptr;
    llvm::SmallVector<llvm::Intrinsic::IITDescriptor, 8> table;
    if (intrinsic.drovane)
        vi::getIntrinsicInfoTableEntries(intrinsic.id, table);
    else if (intrinsic.id < llvm::Intrinsic::num_intrinsics)
        llvm::Intrinsic::getIntrinsicInfoTableEntries(intrinsic.id, table);
    if (table.empty())
        return nullptr;
    // The overloaded types as the signature reads them off the shape: every
    // type variable once, even where two of them are the same type.
    llvm::ArrayRef<llvm::Intrinsic::IITDescriptor> infos = table;
    llvm::SmallVector<llvm::Type *, 4> types;
    if (llvm::Intrinsic::matchIntrinsicSignature(shape, infos, types) != llvm::Intrinsic::MatchIntrinsicTypes_Match ||
        llvm::Intrinsic::matchIntrinsicVarArg(false, infos))
        return nullptr;
    if (intrinsic.drovane)
        return vi::getDeclaration(&module, intrinsic.id, types);
    const auto id = static_cast<llvm::Intrinsic::ID>(intrinsic.id);
    const std::string name = llvm::Intrinsic::isOverloaded(id) ? llvm::Intrinsic::getName(id, types, &module, shape)
                                                               : llvm::Intrinsic::getName(id).str();
    // LLVM would hand back a cast of a function of another type.
    if (llvm::GlobalValue *existing = module.getNamedValue(name)) {
        auto *function = llvm::dyn_cast<llvm::Function>(existing);
        if (function == nullptr || function->getFunctionType() != shape)
            return nullptr;
    }
    return llvm::Intrinsic::getDeclaration(&module, id, types);
}

llvm::Function *bif_intrinsic_declaration(llvm::CallInst *call, bif_intrinsic intrinsic,
                                          llvm::ArrayRef<llvm::Type *> operand_types)
{
    llvm::Type *result = call->getType();
    if (clccp_is_isnan(intrinsic) && (result = clccp_isnan_result(call)) == nullptr)
        return nullptr;
    llvm::SmallVector<llvm::Type *, 4> params(operand_types.begin(), operand_types.end());
    // A zero input is defined: the count is the width.
    if (clccp_is_ctlz(intrinsic))
        params.push_back(llvm::Type::getInt1Ty(call->getContext()));
    return bif_intrinsic_for_shape(*call->getModule(), intrinsic, llvm::FunctionType::get(result, params, false));
}

void bif_take_call_state(llvm::Value *value, const llvm::CallInst *call)
{
    auto *instruction = llvm::dyn_cast<llvm::Instruction>(value);
    if (instruction == nullptr)
        return;
    instruction->copyIRFlags(call);
    instruction->copyMetadata(*call);
    const bool is_call = llvm::isa<llvm::CallInst>(instruction);
    if (!is_call || instruction->getType() != call->getType())
        instruction->setMetadata(llvm::LLVMContext::MD_range, nullptr);
    // An access tag describes a memory access, which a compare or select is not.
    if (!is_call) {
        instruction->setMetadata(llvm::LLVMContext::MD_tbaa, nullptr);
        instruction->setMetadata(llvm::LLVMContext::MD_tbaa_struct, nullptr);
    }
}

bool replace_with_intrinsic(llvm::CallInst *call, bif_intrinsic intrinsic, bool splat)
{
    llvm::SmallVector<llvm::Type *, 4> types;
    for (llvm::Value *operand : call->args())
        types.push_back(splat ? clccp_splat_type(operand->getType(), call->getType()) : operand->getType());
    // Checked before any broadcast is built, so a call that stays leaves
    // nothing behind.
    if (bif_intrinsic_declaration(call, intrinsic, types) == nullptr)
        return false;
    llvm::SmallVector<llvm::Value *, 4> args;
    for (llvm::Value *operand : call->args())
        args.push_back(splat ? splat_to_vector(operand, call->getType(), call) : operand);
    return emit_intrinsic_call(call, intrinsic, args);
}

bool emit_intrinsic_call(llvm::CallInst *call, bif_intrinsic intrinsic, llvm::ArrayRef<llvm::Value *> args)
{
    llvm::SmallVector<llvm::Type *, 4> types;
    for (llvm::Value *arg : args)
        types.push_back(arg->getType());
    llvm::Function *declaration = bif_intrinsic_declaration(call, intrinsic, types);
    if (declaration == nullptr)
        return false;
    llvm::SmallVector<llvm::Value *, 4> operands(args.begin(), args.end());
    if (clccp_is_ctlz(intrinsic))
        operands.push_back(llvm::ConstantInt::getFalse(call->getContext()));

    llvm::IRBuilder<> builder(call);
    llvm::CallInst *replacement = builder.CreateCall(declaration, operands);
    bif_take_call_state(replacement, call);
    llvm::Value *value = replacement;
    if (clccp_is_isnan(intrinsic) && value->getType() != call->getType()) {
        if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(value->getType())) {
            // True lanes become all ones.
            value =
                builder.CreateTrunc(value, llvm::FixedVectorType::get(builder.getInt1Ty(), vector->getNumElements()));
            if (value->getType() != call->getType())
                value = builder.CreateSExt(value, call->getType());
        } else {
            // True becomes 1.
            value = builder.CreateZExt(value, call->getType());
        }
    }
    replace_bif_call(call, value, false);
    return true;
}

llvm::PreservedAnalyses clcc_replace_bifs_drovane_pass::run(llvm::Module &module, llvm::ModuleAnalysisManager &)
{
    return replace_bifs(*this, module) ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

bool replace_bifs(const clcc_replace_bifs_drovane_pass &pass, llvm::Module &module)
{
    const math_mode mode = bif_math_mode(pass.config);
    // Gathered first: the replacements add declarations.
    llvm::SmallVector<llvm::Function *, 16> declarations;
    for (llvm::Function &function : module)
        if (function.isDeclaration())
            declarations.push_back(&function);

    bool changed = false;
    for (llvm::Function *function : declarations) {
        bif_signature signature;
        if (!demangle_bif_name(*function, &signature))
            continue;
        const auto found = bif_replacement_map.find(signature.base_name());
        if (found == bif_replacement_map.end())
            continue;
        // Only calls of the built-in, each once: a call that merely passes
        // it along has nothing to replace. All of them before any changes.
        llvm::SmallVector<llvm::CallInst *, 16> calls;
        for (llvm::Use &use : function->uses()) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
            if (call != nullptr && call->isCallee(&use))
                calls.push_back(call);
        }
        for (llvm::CallInst *call : calls)
            changed |= clccp_replace_call(call, signature, found->second, mode);
    }
    return changed;
}

} // namespace clcc
