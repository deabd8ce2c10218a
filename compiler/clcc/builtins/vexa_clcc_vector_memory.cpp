// The vector data loads and stores (vload<n>, vload_half<n>,
// vloada_half<n>, vstore<n>, vstore_half<n>, vstorea_half<n>) as one
// address computation and one load or store of the memory type, with the
// half forms' widening after the load or rounding before the store.

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>

#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

// By rounding (none, rte, rtz, rtn, rtp).
const vi::ID clccp_to_half[5] = {vi::drovane_fptrunc_te, vi::drovane_fptrunc_te, vi::drovane_fptrunc_tz,
                                 vi::drovane_fptrunc_down, vi::drovane_fptrunc_up};

struct clccp_access {
    // The memory type and the elements one unit of the offset advances.
    llvm::Type *memory;
    unsigned stride;
    const char *mul_name;
    bool mul_nsw;
};

// The address of element o * stride of `pointer` as a pointer to the
// memory type, in the pointer's address space. A three-lane vector takes
// the space of four, so it is counted in elements rather than in vectors.
llvm::Value *clccp_address(llvm::IRBuilder<> &builder, llvm::Value *pointer, llvm::Value *offset,
                           const clccp_access &access, const llvm::DataLayout &layout)
{
    auto *pointer_type = llvm::cast<llvm::PointerType>(pointer->getType());
    llvm::Type *memory = access.memory;
    llvm::Type *element = memory->getScalarType();
    llvm::Type *target = llvm::PointerType::get(memory, pointer_type->getAddressSpace());
    const auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(memory);
    const bool padded = vector != nullptr &&
                        layout.getTypeAllocSize(memory) != vector->getNumElements() * layout.getTypeAllocSize(element);
    if (!padded) {
        llvm::Value *base = pointer->getType() == target ? pointer : builder.CreateBitCast(pointer, target);
        return builder.CreateInBoundsGEP(memory, base, offset);
    }
    llvm::Type *pointee = pointer_type->isOpaque() ? element : pointer_type->getNonOpaquePointerElementType();
    llvm::Value *index = builder.CreateMul(offset, llvm::ConstantInt::get(offset->getType(), access.stride),
                                           access.mul_name, false, access.mul_nsw);
    llvm::Value *address = builder.CreateInBoundsGEP(pointee, pointer, index);
    return builder.CreateBitCast(address, target);
}

// The padded form counts in the pointer's element type, which must be
// sized; checked before anything is built.
bool clccp_can_count_in(const llvm::Value *pointer)
{
    const auto *pointer_type = llvm::cast<llvm::PointerType>(pointer->getType());
    return pointer_type->isOpaque() || pointer_type->getNonOpaquePointerElementType()->isSized();
}

bool clccp_is_address(const llvm::Value *offset, const llvm::Value *pointer)
{
    return offset->getType()->isIntegerTy() && pointer->getType()->isPointerTy() && clccp_can_count_in(pointer);
}

using clccp_call_rewriter = bool (*)(llvm::CallInst *call, llvm::StringRef name, const llvm::DataLayout &layout);

// Every call, in the data layout of the first call's module.
bool clccp_rewrite_each(llvm::CallInst *const *calls, size_t count, const bif_signature &signature,
                        clccp_call_rewriter rewrite)
{
    if (count == 0)
        return false;
    const llvm::DataLayout &layout = calls[0]->getModule()->getDataLayout();
    bool changed = false;
    for (size_t i = 0; i < count; i++)
        changed |= rewrite(calls[i], signature.base_name(), layout);
    return changed;
}

// vstore<n>(data, offset, pointer): the pointer is taken as it is.
bool clccp_rewrite_vstore_call(llvm::CallInst *call, llvm::StringRef, const llvm::DataLayout &layout)
{
    if (call->arg_size() != 3 || !call->getType()->isVoidTy())
        return false;
    llvm::Value *data = call->getArgOperand(0);
    llvm::Value *offset = call->getArgOperand(1);
    llvm::Value *pointer = call->getArgOperand(2);
    if (!bif_is_plain_value(data->getType()) || !clccp_is_address(offset, pointer))
        return false;
    const clccp_access access{data->getType(), bif_lane_count(data->getType()), "", false};
    llvm::IRBuilder<> builder(call);
    llvm::Value *address = clccp_address(builder, pointer, offset, access, layout);
    builder.CreateAlignedStore(data, address, layout.getABITypeAlign(data->getType()->getScalarType()));
    call->eraseFromParent();
    return true;
}

} // namespace

bool rewrite_vload_call(llvm::CallInst *call, llvm::StringRef name, const llvm::DataLayout &layout)
{
    if (call->arg_size() != 2)
        return false;
    llvm::Value *offset = call->getArgOperand(0);
    llvm::Value *pointer = call->getArgOperand(1);
    llvm::Type *result = call->getType();
    if (!clccp_is_address(offset, pointer) || !bif_is_plain_value(result))
        return false;
    llvm::LLVMContext &context = call->getContext();
    const bool half = name.contains("_half");
    const unsigned n = bif_lane_count(result);
    clccp_access access{result, n, "mul", false};
    if (half) {
        llvm::Type *half_type = llvm::Type::getHalfTy(context);
        llvm::Type *float_type = llvm::Type::getFloatTy(context);
        access.memory = result->isVectorTy() ? llvm::FixedVectorType::get(half_type, n) : half_type;
        if (result->isVectorTy() && name.size() > 5 && name[5] == 'a' && n == 3)
            access.stride = 4;
        // The halves are widened to float.
        if (result != (result->isVectorTy() ? llvm::FixedVectorType::get(float_type, n) : float_type))
            return false;
    }
    // The access goes through the pointer before a cast to another address
    // space, in its own space.
    if (auto *cast = llvm::dyn_cast<llvm::AddrSpaceCastInst>(pointer))
        if (clccp_can_count_in(cast->getOperand(0)))
            pointer = cast->getOperand(0);
    llvm::IRBuilder<> builder(call);
    llvm::Value *address = clccp_address(builder, pointer, offset, access, layout);
    llvm::Value *value =
        builder.CreateAlignedLoad(access.memory, address, layout.getABITypeAlign(access.memory->getScalarType()));
    if (half)
        value = builder.CreateFPExt(value, result);
    replace_bif_call(call, value, true);
    return true;
}

bool rewrite_vload(llvm::CallInst *const *calls, size_t count, const bif_signature &signature)
{
    return clccp_rewrite_each(calls, count, signature, rewrite_vload_call);
}

bool rewrite_vstore(llvm::CallInst *const *calls, size_t count, const bif_signature &signature)
{
    return clccp_rewrite_each(calls, count, signature, clccp_rewrite_vstore_call);
}

bool rewrite_vstore_half_call(llvm::CallInst *call, llvm::StringRef name, const llvm::DataLayout &layout)
{
    if (call->arg_size() != 3 || !call->getType()->isVoidTy())
        return false;
    llvm::Value *data = call->getArgOperand(0);
    llvm::Value *offset = call->getArgOperand(1);
    llvm::Value *pointer = call->getArgOperand(2);
    const int rounding = bif_rounding_mode(name);
    if (rounding < 0 || !bif_is_plain_value(data->getType()) || !data->getType()->isFPOrFPVectorTy() ||
        !clccp_is_address(offset, pointer))
        return false;
    const unsigned n = bif_lane_count(data->getType());
    llvm::Type *half_type = llvm::Type::getHalfTy(call->getContext());
    llvm::Type *memory = data->getType()->isVectorTy() ? llvm::FixedVectorType::get(half_type, n) : half_type;
    llvm::Function *convert = vi::getDeclaration(call->getModule(), clccp_to_half[rounding], {memory, data->getType()});
    if (convert == nullptr)
        return false;
    llvm::IRBuilder<> builder(call);
    llvm::Value *halves = builder.CreateCall(convert, {data});
    const clccp_access access{memory, name.startswith("vstorea") && n == 3 ? 4u : n, "", true};
    llvm::Value *address = clccp_address(builder, pointer, offset, access, layout);
    builder.CreateAlignedStore(halves, address, layout.getABITypeAlign(half_type));
    call->eraseFromParent();
    return true;
}

bool rewrite_vstore_half(llvm::CallInst *const *calls, size_t count, const bif_signature &signature)
{
    return clccp_rewrite_each(calls, count, signature, rewrite_vstore_half_call);
}

} // namespace clcc
