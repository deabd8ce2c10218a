// Loads and stores through generic pointers, rewritten in two phases: the
// accesses whose pointer comes from a conversion first, in place, then the
// others, each split out into the three-way run-time dispatch.

#include "compiler/clcc/builtins/vexa_clcc_gas_rewriter.h"

#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/ValueHandle.h>

#include <string.h>

#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_library.h"
#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"

namespace clcc {

namespace {

constexpr unsigned clccp_generic_space = 4;
constexpr unsigned clccp_private_space = 0;
constexpr size_t clccp_cast_rows = sizeof address_space_casts / sizeof address_space_casts[0];

// The generic pointer a load or store goes through; null for any other
// instruction or space.
llvm::Value *clccp_generic_pointer(llvm::Instruction &instruction)
{
    llvm::Value *pointer = nullptr;
    if (auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction))
        pointer = load->getPointerOperand();
    else if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
        pointer = store->getPointerOperand();
    if (pointer == nullptr || pointer->getType()->getPointerAddressSpace() != clccp_generic_space)
        return nullptr;
    return pointer;
}

// The type loaded or stored.
llvm::Type *clccp_access_type(const generic_access &access)
{
    if (auto *store = llvm::dyn_cast<llvm::StoreInst>(access.access))
        return store->getValueOperand()->getType();
    return access.access->getType();
}

// The alignment in 32 bits: 0 stands for the one beyond them, 4 GiB.
uint32_t clccp_alignment_word(llvm::Align alignment)
{
    return alignment.value() < llvm::Value::MaximumAlignment ? static_cast<uint32_t>(alignment.value()) : 0;
}

generic_access clccp_describe(llvm::Instruction &instruction, llvm::Value *pointer)
{
    generic_access access = {&instruction,
                             llvm::cast<llvm::PointerType>(pointer->getType()),
                             0,
                             false,
                             false,
                             llvm::AtomicOrdering::NotAtomic,
                             llvm::SyncScope::System};
    if (auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction)) {
        access.alignment = clccp_alignment_word(load->getAlign());
        access.is_volatile = load->isVolatile();
        access.ordering = load->getOrdering();
        access.scope = load->getSyncScopeID();
    } else {
        auto *store = llvm::cast<llvm::StoreInst>(&instruction);
        access.alignment = clccp_alignment_word(store->getAlign());
        access.is_volatile = store->isVolatile();
        access.ordering = store->getOrdering();
        access.scope = store->getSyncScopeID();
    }
    access.is_atomic = access.ordering != llvm::AtomicOrdering::NotAtomic;
    return access;
}

// The access again, through `pointer`, at the builder's place: the same
// volatility, alignment, ordering and scope. The load, or null for a store.
llvm::Instruction *clccp_copy_access(llvm::IRBuilder<> &builder, const generic_access &access, llvm::Value *pointer)
{
    const llvm::Align alignment(access.alignment != 0 ? access.alignment : llvm::Value::MaximumAlignment);
    if (auto *store = llvm::dyn_cast<llvm::StoreInst>(access.access)) {
        llvm::StoreInst *copy =
            builder.CreateAlignedStore(store->getValueOperand(), pointer, alignment, access.is_volatile);
        copy->setAtomic(access.ordering, access.scope);
        return nullptr;
    }
    llvm::LoadInst *copy = builder.CreateAlignedLoad(clccp_access_type(access), pointer, alignment, access.is_volatile);
    copy->setAtomic(access.ordering, access.scope);
    return copy;
}

// The cast that the pointer comes from through getelementptr and bitcast,
// or null when the walk ends anywhere else. Unreachable code may hold a
// cycle of them, which ends the walk too.
llvm::AddrSpaceCastInst *clccp_source_cast(llvm::Value *pointer)
{
    llvm::SmallPtrSet<const llvm::Value *, 8> seen;
    llvm::Value *at = pointer;
    while (auto *instruction = llvm::dyn_cast<llvm::Instruction>(at)) {
        if (auto *cast = llvm::dyn_cast<llvm::AddrSpaceCastInst>(instruction))
            return cast;
        if ((!llvm::isa<llvm::GetElementPtrInst>(instruction) && !llvm::isa<llvm::BitCastInst>(instruction)) ||
            !seen.insert(instruction).second)
            return nullptr;
        at = instruction->getOperand(0);
    }
    return nullptr;
}

// Phase 1 for one function: the accesses that lead back to a conversion
// use its source space; the others are appended to `dispatched`.
void clccp_rewrite_converted(llvm::Function &function, std::vector<generic_access> &dispatched)
{
    llvm::SmallPtrSet<llvm::AddrSpaceCastInst *, 4> casts;
    for (llvm::BasicBlock &block : function) {
        llvm::SmallVector<llvm::Instruction *, 4> replaced;
        for (llvm::Instruction &instruction : block) {
            llvm::Value *pointer = clccp_generic_pointer(instruction);
            if (pointer == nullptr)
                continue;
            const generic_access access = clccp_describe(instruction, pointer);
            llvm::AddrSpaceCastInst *cast = clccp_source_cast(pointer);
            if (cast == nullptr) {
                dispatched.push_back(access);
                continue;
            }
            llvm::Value *source = cast->getOperand(0);
            llvm::PointerType *wanted =
                llvm::PointerType::get(clccp_access_type(access), source->getType()->getPointerAddressSpace());
            llvm::IRBuilder<> builder(&instruction);
            llvm::Value *direct;
            if (cast == pointer) {
                direct = builder.CreateBitCast(source, wanted);
                casts.insert(cast);
            } else {
                // The chain stays for later folding.
                direct = builder.CreateAddrSpaceCast(pointer, wanted);
            }
            if (llvm::Instruction *load = clccp_copy_access(builder, access, direct))
                instruction.replaceAllUsesWith(load);
            replaced.push_back(&instruction);
        }
        for (llvm::Instruction *instruction : replaced)
            instruction->eraseFromParent();
    }
    for (llvm::AddrSpaceCastInst *cast : casts)
        if (cast->use_empty())
            cast->eraseFromParent();
}

// q = the generic pointer as i8*, r = the conversion of q (expanded in
// place), and r as a pointer to the accessed type in `space`.
llvm::Value *clccp_converted_pointer(llvm::IRBuilder<> &builder, const address_space_cast &row, llvm::Value *pointer,
                                     llvm::Type *type)
{
    llvm::Module &module = *builder.GetInsertBlock()->getModule();
    llvm::LLVMContext &context = module.getContext();
    llvm::PointerType *generic_bytes = llvm::Type::getInt8PtrTy(context, clccp_generic_space);
    llvm::FunctionCallee conversion = module.getOrInsertFunction(
        row.name,
        llvm::FunctionType::get(llvm::Type::getInt8PtrTy(context, row.address_space), {generic_bytes}, false));
    llvm::Value *bytes = builder.CreateBitCast(pointer, generic_bytes);
    llvm::CallInst *call = builder.CreateCall(conversion, {bytes});
    // The cast is the call itself for an i8 access; the handle follows the
    // call's replacement.
    llvm::WeakTrackingVH typed = builder.CreateBitCast(call, llvm::PointerType::get(type, row.address_space));
    expand_address_space_conversion(call, row.name, strlen(row.name));
    return typed;
}

// The fixed-size allocas after `instruction` in the entry block moved
// ahead of it: split off with it they would be dynamic allocas. Their size
// is a constant, so nothing they read comes later.
void clccp_keep_entry_allocas(llvm::Instruction *instruction)
{
    llvm::BasicBlock *block = instruction->getParent();
    if (block != &block->getParent()->getEntryBlock())
        return;
    llvm::SmallVector<llvm::AllocaInst *, 4> fixed;
    for (llvm::Instruction *at = instruction->getNextNode(); at != nullptr; at = at->getNextNode())
        if (auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(at))
            if (alloca->isStaticAlloca())
                fixed.push_back(alloca);
    for (llvm::AllocaInst *alloca : fixed)
        alloca->moveBefore(instruction);
}

// Phase 2 for one access: global test, local test, private fallback, and
// the loaded values merged after them.
void clccp_dispatch(const generic_access &access)
{
    llvm::Instruction *instruction = access.access;
    llvm::Value *pointer = clccp_generic_pointer(*instruction);
    llvm::Type *type = clccp_access_type(access);
    clccp_keep_entry_allocas(instruction);
    llvm::BasicBlock *block = instruction->getParent();
    llvm::Function &function = *block->getParent();
    llvm::LLVMContext &context = function.getContext();
    if (&block->front() != instruction)
        block = block->splitBasicBlock(instruction, "gas_rw_prels");
    llvm::BasicBlock *post = block->splitBasicBlock(instruction->getNextNode(), "gas_rw_postls");
    llvm::SmallSetVector<llvm::Instruction *, 4> entries;
    for (llvm::BasicBlock *predecessor : llvm::predecessors(block))
        entries.insert(predecessor->getTerminator());

    llvm::SmallVector<std::pair<llvm::Instruction *, llvm::BasicBlock *>, 3> loads;
    llvm::BasicBlock *fallback = block;
    for (size_t row = clccp_cast_rows; row-- > 0;) {
        const address_space_cast &cast = address_space_casts[row];
        if (cast.address_space == clccp_private_space) {
            // Only this copy keeps the access's place in the source: the
            // builder before it takes its debug location, those of the
            // new blocks none.
            llvm::IRBuilder<> builder(instruction);
            llvm::Value *typed = clccp_converted_pointer(builder, cast, pointer, type);
            loads.push_back({clccp_copy_access(builder, access, typed), block});
            continue;
        }
        const std::string prefix = std::string("gas_rw") + cast.name;
        llvm::BasicBlock *taken = llvm::BasicBlock::Create(context, prefix + "_true", &function, fallback);
        llvm::BasicBlock *test = llvm::BasicBlock::Create(context, prefix + "_cond", &function, taken);
        llvm::IRBuilder<> builder(test);
        llvm::Value *typed = clccp_converted_pointer(builder, cast, pointer, type);
        llvm::Value *inside = builder.CreateICmpNE(typed, llvm::Constant::getNullValue(typed->getType()));
        builder.CreateCondBr(inside, taken, fallback);
        builder.SetInsertPoint(taken);
        loads.push_back({clccp_copy_access(builder, access, typed), taken});
        builder.CreateBr(post);
        fallback = test;
    }
    for (llvm::Instruction *terminator : entries)
        for (unsigned i = 0; i < terminator->getNumSuccessors(); i++)
            if (terminator->getSuccessor(i) == block)
                terminator->setSuccessor(i, fallback);
    if (llvm::isa<llvm::LoadInst>(instruction)) {
        llvm::PHINode *merged = llvm::PHINode::Create(type, static_cast<unsigned>(loads.size()), "", &post->front());
        for (const auto &incoming : loads)
            merged->addIncoming(incoming.first, incoming.second);
        instruction->replaceAllUsesWith(merged);
    }
    instruction->eraseFromParent();
}

} // namespace

bool rewrite_generic_accesses(llvm::Module &module)
{
    std::vector<generic_access> dispatched;
    for (llvm::Function &function : module)
        clccp_rewrite_converted(function, dispatched);
    for (const generic_access &access : dispatched)
        clccp_dispatch(access);
    return true;
}

llvm::PreservedAnalyses GASLdStRewriterPass::run(llvm::Module &M, llvm::ModuleAnalysisManager &)
{
    rewrite_generic_accesses(M);
    return llvm::PreservedAnalyses::none();
}

} // namespace clcc
