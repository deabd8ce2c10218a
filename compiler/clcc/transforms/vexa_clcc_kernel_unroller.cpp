// The kernel unroller: variants whose work-items each do the work of
// several work-items of the kernel along one dimension.

#include "compiler/clcc/transforms/vexa_clcc_kernel_unroller.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <utility>

#include "compiler/clcc/analysis/vexa_clcc_kernel_stats.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_kernel_metadata.h"
#include "compiler/clcc/support/vexa_clcc_transform_options.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"
#include "compiler/clcc/transforms/vexa_clcc_transform_pipeline.h"

namespace clcc {

namespace {

const char clccp_get_global_id[] = "_Z13get_global_idj";
const char clccp_get_global_size[] = "_Z15get_global_sizej";
const char clccp_get_local_id[] = "_Z12get_local_idj";
const char clccp_get_local_size[] = "_Z14get_local_sizej";
const char clccp_get_group_id[] = "_Z12get_group_idj";

// Each copy repeats the whole body; a factor beyond any work-group size
// could never be launched and would only grow the clone.
constexpr uint32_t clccp_largest_factor = 1024;

enum clccp_query_kind { CLCCP_GLOBAL_ID, CLCCP_LOCAL_ID, CLCCP_SIZE };

bool clccp_is_query_shape(const llvm::Function *function)
{
    if (function == nullptr)
        return true;
    llvm::FunctionType *type = function->getFunctionType();
    return type->getReturnType()->isIntegerTy() && type->getNumParams() == 1 && !type->isVarArg() &&
           type->getParamType(0)->isIntegerTy();
}

bool clccp_calls(const llvm::CallInst &call, const llvm::Function *function)
{
    return function != nullptr && call.getCalledOperand() == function;
}

unsigned clccp_return_blocks(const llvm::Function &function)
{
    unsigned count = 0;
    for (const llvm::BasicBlock &block : function)
        if (llvm::isa_and_nonnull<llvm::ReturnInst>(block.getTerminator()))
            count++;
    return count;
}

llvm::BasicBlock *clccp_first_return_block(llvm::Function &function)
{
    for (llvm::BasicBlock &block : function)
        if (llvm::isa_and_nonnull<llvm::ReturnInst>(block.getTerminator()))
            return &block;
    return nullptr;
}

// Whether the memory a by-value argument points to is only ever loaded
// (directly or through address arithmetic of it). Each work-item owns its
// copy of such an argument, yet all copies of an unrolled body share the
// clone's one argument: a write by one copy would be seen by the next.
bool clccp_only_loaded(const llvm::Value *pointer)
{
    for (const llvm::User *user : pointer->users()) {
        if (llvm::isa<llvm::LoadInst>(user))
            continue;
        if ((llvm::isa<llvm::GetElementPtrInst>(user) || llvm::isa<llvm::BitCastInst>(user)) && clccp_only_loaded(user))
            continue;
        return false;
    }
    return true;
}

bool clccp_writes_by_value_argument(const llvm::Function &function)
{
    for (const llvm::Argument &argument : function.args())
        if (argument.hasByValAttr() && !clccp_only_loaded(&argument))
            return true;
    return false;
}

// Moves the fixed-size allocas of a copy's first block into the clone's
// entry block: anywhere else they would be allocated at run time, not laid
// out in the frame.
void clccp_hoist_static_allocas(llvm::BasicBlock &copy_entry, llvm::BasicBlock &clone_entry)
{
    llvm::Instruction *first = &*clone_entry.getFirstInsertionPt();
    for (auto it = copy_entry.begin(); it != copy_entry.end();) {
        auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(&*it++);
        if (alloca != nullptr && llvm::isa<llvm::ConstantInt>(alloca->getArraySize()))
            alloca->moveBefore(first);
    }
}

} // namespace

void collect_memory_accesses(llvm::Function &function, unroller_access_set &accesses)
{
    for (llvm::BasicBlock &block : function)
        for (llvm::Instruction &instruction : block)
            if (llvm::isa<llvm::LoadInst>(instruction) || llvm::isa<llvm::StoreInst>(instruction))
                accesses.insert(&instruction);
}

kernel_unroller_pass::kernel_unroller_pass(const kernel_unroller_options *options) : options_(options) {}

kernel_unroller_pass::~kernel_unroller_pass() = default;

llvm::PreservedAnalyses kernel_unroller_pass::run(llvm::Module &module, llvm::ModuleAnalysisManager &manager)
{
    legality_ = &manager.getResult<kernel_transformation_analysis_pass>(module);
    function_analyses_ = &manager.getResult<llvm::FunctionAnalysisManagerModuleProxy>(module).getManager();
    const bool changed = unroll_module(module);
    legality_ = nullptr;
    function_analyses_ = nullptr;
    current_stats_ = nullptr;
    return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

const KernelStats &kernel_unroller_pass::get_kernel_stats(llvm::Function &function)
{
    return function_analyses_->getResult<KernelStatsAnalysisPass>(function);
}

void kernel_unroller_pass::begin_run(llvm::Module &module)
{
    get_global_id_ = module.getFunction(clccp_get_global_id);
    get_global_size_ = module.getFunction(clccp_get_global_size);
    get_local_id_ = module.getFunction(clccp_get_local_id);
    get_local_size_ = module.getFunction(clccp_get_local_size);
    get_group_id_ = module.getFunction(clccp_get_group_id);
    queries_usable_ = true;
    for (const llvm::Function *query :
         {get_global_id_, get_global_size_, get_local_id_, get_local_size_, get_group_id_})
        queries_usable_ = queries_usable_ && clccp_is_query_shape(query);
    builder_ = std::make_unique<llvm::IRBuilder<>>(module.getContext());
    metadata_builder_ = std::make_unique<llvm::MDBuilder>(module.getContext());
    llvm::MDNode *root = metadata_builder_->createTBAARoot("TBAA Root");
    work_item_type_ = metadata_builder_->createTBAANode("work-item", root, false);
}

bool kernel_unroller_pass::unroll_module(llvm::Module &module)
{
    begin_run(module);
    llvm::SmallVector<llvm::Function *, 8> listed;
    bool changed = false;
    // Clones are appended while the walk runs; they are not listed yet and
    // are skipped.
    for (llvm::Function &function : module) {
        if (function.isDeclaration() || !is_in_named_metadata(module, &function, "transform"))
            continue;
        auto keep = [&] { listed.push_back(&function); };
        if (!is_kernel(function) || !queries_usable_ || (legality_ != nullptr && legality_->is_blocked(&function)) ||
            clccp_return_blocks(function) != 1 || clccp_writes_by_value_argument(function)) {
            keep();
            continue;
        }
        uint32_t dimension = kernel_transformation_dimensions;
        if (options_->dimension_given) {
            dimension = options_->dimension;
        } else if (legality_ != nullptr) {
            for (uint32_t d = 0; d < kernel_transformation_dimensions && dimension == kernel_transformation_dimensions;
                 d++)
                if (legality_->uses_dimension(&function, d))
                    dimension = d;
        }
        if (dimension >= kernel_transformation_dimensions) {
            keep();
            continue;
        }
        current_stats_ = &get_kernel_stats(function);
        uint32_t factor = 0;
        if (options_->factor_given)
            factor = options_->factor;
        else if (!choose_factor(function, dimension, &factor))
            factor = 0;
        // An explicit 0 asks for nothing to be made, as a declining
        // heuristic does; the fitting below needs a factor of at least 1.
        if (factor == 0 || factor > clccp_largest_factor) {
            keep();
            continue;
        }
        fit_to_work_group_size(function, &factor, dimension);
        if (factor <= 1) {
            keep();
            continue;
        }
        const bool strided = options_->strided != 0;
        std::string suffix = unroll_variant_suffix(dimension, factor, strided);
        listed.push_back(unroll_kernel(function, suffix, factor, dimension, strided));
        changed = true;
    }
    erase_named_metadata(module, "transform");
    for (llvm::Function *function : listed)
        add_to_named_metadata(module, function, "transform");
    current_stats_ = nullptr;
    builder_.reset();
    metadata_builder_.reset();
    return changed;
}

bool kernel_unroller_pass::choose_factor(llvm::Function &function, uint32_t dimension, uint32_t *factor)
{
    (void)dimension;
    const bool requested = options_->implicit == 0;
    if (current_stats_ == nullptr || current_stats_->max_loop_depth > (requested ? 1u : 0u))
        return false;
    size_t count = 0;
    for (const llvm::BasicBlock &block : function)
        count += block.size();
    if (count < 20)
        *factor = 4;
    else if (count < 40)
        *factor = 2;
    else if (count < 100 && requested)
        *factor = 2;
    else
        return false;
    return true;
}

void kernel_unroller_pass::collect_work_item_calls(llvm::Function &function, unroller_call_set &ids,
                                                   unroller_call_set &local_ids, unroller_call_set &sizes)
{
    for (llvm::BasicBlock &block : function)
        for (llvm::Instruction &instruction : block) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
            if (call == nullptr)
                continue;
            if (clccp_calls(*call, get_global_id_))
                ids.insert(call);
            else if (clccp_calls(*call, get_local_id_))
                local_ids.insert(call);
            else if (clccp_calls(*call, get_global_size_) || clccp_calls(*call, get_local_size_))
                sizes.insert(call);
        }
}

void kernel_unroller_pass::declare_work_item_queries(llvm::Module &module)
{
    llvm::LLVMContext &context = module.getContext();
    llvm::Type *result = module.getDataLayout().getPointerSize(0) == 8 ? llvm::Type::getInt64Ty(context)
                                                                       : llvm::Type::getInt32Ty(context);
    llvm::FunctionType *type = llvm::FunctionType::get(result, {llvm::Type::getInt32Ty(context)}, false);
    const std::pair<const char *, llvm::Function **> queries[] = {
        {clccp_get_local_size, &get_local_size_},
        {clccp_get_group_id, &get_group_id_},
        {clccp_get_local_id, &get_local_id_},
    };
    for (const auto &query : queries) {
        if (llvm::Function *existing = module.getFunction(query.first)) {
            *query.second = existing;
            continue;
        }
        *query.second = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, query.first, module);
    }
}

llvm::Function *kernel_unroller_pass::unroll_kernel(llvm::Function &function, const std::string &suffix,
                                                    uint32_t factor, uint32_t dimension, bool strided)
{
    llvm::Module &module = *function.getParent();
    llvm::BasicBlock *return_block = clccp_first_return_block(function);
    llvm::BasicBlock *entry = &function.getEntryBlock();
    unroller_call_set ids, local_ids, sizes;
    unroller_access_set accesses;
    collect_work_item_calls(function, ids, local_ids, sizes);
    collect_memory_accesses(function, accesses);

    llvm::ValueToValueMapTy map(128);
    llvm::Function *clone = clone_kernel(module, function, suffix, map);
    uint32_t multiples[3] = {1, 1, 1};
    multiples[dimension] = factor;
    scale_reqd_work_group_size_multiple(module, *clone, multiples);
    if (strided)
        declare_work_item_queries(module);

    if (rewrite_copy(ids, local_ids, sizes, map, factor, 0, dimension, strided))
        add_to_named_metadata(module, &function, "relink_bifl");
    tag_copy_accesses(accesses, map, 0);

    for (uint32_t copy = 1; copy < factor; copy++) {
        auto *previous_return = llvm::cast<llvm::BasicBlock>(map[return_block]);
        // Cloning into the clone again appends the kernel's attachments a
        // second time (a second !dbg is invalid): the clone keeps its own.
        llvm::SmallVector<std::pair<unsigned, llvm::MDNode *>, 8> attachments;
        clone->getAllMetadata(attachments);
        llvm::SmallVector<llvm::ReturnInst *, 4> returns;
        llvm::CloneFunctionInto(clone, &function, map, llvm::CloneFunctionChangeType::GlobalChanges, returns, "",
                                nullptr);
        clone->clearMetadata();
        for (const auto &attachment : attachments)
            clone->addMetadata(attachment.first, *attachment.second);
        auto *copy_entry = llvm::cast<llvm::BasicBlock>(map[entry]);
        clccp_hoist_static_allocas(*copy_entry, clone->getEntryBlock());
        llvm::ReplaceInstWithInst(previous_return->getTerminator(), llvm::BranchInst::Create(copy_entry));
        if (rewrite_copy(ids, local_ids, sizes, map, factor, copy, dimension, strided))
            add_to_named_metadata(module, &function, "relink_bifl");
        tag_copy_accesses(accesses, map, copy);
    }
    return clone;
}

llvm::Value *kernel_unroller_pass::call_query(llvm::Function *query, llvm::Value *dimension, llvm::Type *type)
{
    llvm::FunctionType *signature = query->getFunctionType();
    llvm::Value *argument = builder_->CreateZExtOrTrunc(dimension, signature->getParamType(0));
    llvm::Value *result = builder_->CreateCall(signature, query, {argument});
    return builder_->CreateZExtOrTrunc(result, type);
}

llvm::Value *kernel_unroller_pass::rewritten_query(llvm::CallInst *query, int kind, uint32_t factor, uint32_t copy,
                                                   bool strided)
{
    llvm::Type *type = query->getType();
    llvm::Value *dimension = query->getArgOperand(0);
    llvm::Constant *times = llvm::ConstantInt::get(type, factor);
    llvm::Constant *index = llvm::ConstantInt::get(type, copy);
    if (kind == CLCCP_SIZE)
        return builder_->CreateMul(times, query);
    if (!strided) {
        llvm::Value *scaled = builder_->CreateMul(times, query);
        return copy > 0 ? builder_->CreateAdd(index, scaled) : scaled;
    }
    if (kind == CLCCP_LOCAL_ID) {
        llvm::Value *size = call_query(get_local_size_, dimension, type);
        return builder_->CreateAdd(query, builder_->CreateMul(size, index));
    }
    llvm::Value *size = call_query(get_local_size_, dimension, type);
    llvm::Value *group = call_query(get_group_id_, dimension, type);
    llvm::Value *local = call_query(get_local_id_, dimension, type);
    llvm::Value *id = builder_->CreateAdd(builder_->CreateMul(builder_->CreateMul(size, group), times), local);
    return copy > 0 ? builder_->CreateAdd(id, builder_->CreateMul(size, index)) : id;
}

bool kernel_unroller_pass::rewrite_copy(const unroller_call_set &ids, const unroller_call_set &local_ids,
                                        const unroller_call_set &sizes, llvm::ValueToValueMapTy &map, uint32_t factor,
                                        uint32_t copy, uint32_t dimension, bool strided)
{
    bool added = false;
    const std::pair<const unroller_call_set *, int> groups[] = {
        {&ids, CLCCP_GLOBAL_ID}, {&local_ids, CLCCP_LOCAL_ID}, {&sizes, CLCCP_SIZE}};
    for (const auto &group : groups) {
        for (llvm::CallInst *original : *group.first) {
            // The first copy's local ids already are those of the work-items
            // it stands for.
            if (strided && group.second == CLCCP_LOCAL_ID && copy == 0)
                continue;
            llvm::Value *argument = original->getArgOperand(0);
            auto *constant = llvm::dyn_cast<llvm::ConstantInt>(argument);
            if (constant != nullptr && constant->getValue() != dimension)
                continue;
            auto *query = llvm::cast<llvm::CallInst>(map[original]);
            // The uses wait on a placeholder, so that the new value may use
            // the query itself.
            auto *placeholder =
                new llvm::LoadInst(query->getType(), llvm::UndefValue::get(query->getType()->getPointerTo()), "", false,
                                   llvm::Align(1), static_cast<llvm::Instruction *>(nullptr));
            query->replaceAllUsesWith(placeholder);
            builder_->SetInsertPoint(query->getNextNode());
            llvm::Value *value = rewritten_query(query, group.second, factor, copy, strided);
            if (constant == nullptr) {
                llvm::Value *own = query->getArgOperand(0);
                llvm::Value *is_dimension =
                    builder_->CreateICmpEQ(llvm::ConstantInt::get(own->getType(), dimension), own);
                value = builder_->CreateSelect(is_dimension, value, query);
            }
            placeholder->replaceAllUsesWith(value);
            placeholder->deleteValue();
            if (strided && group.second != CLCCP_SIZE)
                added = true;
        }
    }
    return added;
}

void kernel_unroller_pass::tag_copy_accesses(const unroller_access_set &accesses, llvm::ValueToValueMapTy &map,
                                             uint32_t copy)
{
    llvm::MDNode *type =
        metadata_builder_->createTBAAStructTypeNode(std::to_string(copy), {{work_item_type_, uint64_t{copy}}});
    llvm::MDNode *tag = metadata_builder_->createTBAAStructTagNode(type, work_item_type_, copy, false);
    for (llvm::Instruction *access : accesses)
        if (auto *copied = llvm::dyn_cast_or_null<llvm::Instruction>(map.lookup(access)))
            copied->setMetadata(llvm::LLVMContext::MD_tbaa, tag);
}

} // namespace clcc
