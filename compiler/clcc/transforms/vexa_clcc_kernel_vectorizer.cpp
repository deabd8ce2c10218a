// The kernel vectorizer: which kernels get a vectorised variant, in which
// dimension and of which width, the clone and its rewritten work-item
// queries, and the walk that widens the kernel's instructions.

#include "compiler/clcc/transforms/vexa_clcc_kernel_vectorizer.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Metadata.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <string.h>

#include "compiler/clcc/analysis/vexa_clcc_uniform_variables.h"
#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_kernel_metadata.h"
#include "compiler/clcc/support/vexa_clcc_transform_options.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"
#include "compiler/clcc/transforms/vexa_clcc_transform_pipeline.h"

namespace clcc {

namespace {

// The metadata kind that choose_width looks up on the kernel; only the type of its first operand
// counts there.
const char clccp_vec_type_hint[] = "vec_type_hint";

// The widest vector a hint may ask for: 128 bits of one-byte elements.
constexpr uint32_t clccp_widest_hint = 16;

// Blocks still without a terminator are tolerated and count as no return. is_candidate insists on
// a result of exactly 1.
unsigned clccp_return_blocks(const llvm::Function &function)
{
    unsigned count = 0;
    for (const llvm::BasicBlock &block : function)
        count += llvm::isa_and_nonnull<llvm::ReturnInst>(block.getTerminator());
    return count;
}

// Whether every id query the rewriting gives the lanes' ids in dimension d
// (a constant d or a dimension known only at run time) is one the
// uniformity analysis takes as differing in d. A query it does not count
// (a run-time dimension is counted for none, some names not at all) would
// leave what the kernel computes from it scalar: every lane one id.
bool clccp_ids_differ_in(const UniformVariableState *uniformity, llvm::Function &function, uint32_t d)
{
    // The filter mirrors rewrite_work_item_ids: same name test, one argument, and a constant other
    // than d is skipped. If the two drift apart, a query could get lane ids while its users stay
    // scalar. For d = 0, a query of constant 1 is ignored, while one whose argument is computed
    // must be in values[0] or the kernel is refused. Without a uniformity result, nothing is
    // refused.
    for (llvm::BasicBlock &block : function)
        for (llvm::Instruction &instruction : block) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
            const llvm::Function *callee = call != nullptr ? call->getCalledFunction() : nullptr;
            if (callee == nullptr || !is_work_item_id_name(callee->getName()) || call->arg_size() != 1)
                continue;
            const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0));
            if (constant != nullptr && constant->getValue() != d)
                continue;
            if (uniformity != nullptr && uniformity->values[d].count(call) == 0)
                return false;
        }
    return true;
}

// A direct call of a work-item query of one integer argument.
llvm::CallInst *clccp_query_call(llvm::Instruction &instruction, llvm::Function *&callee)
{
    // A non-null result guarantees a non-null `callee`, so callers test the result first. Indirect
    // calls give null, which also keeps them from matching a query function the module lacks.
    auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
    if (call == nullptr || call->arg_size() != 1 || !call->getArgOperand(0)->getType()->isIntegerTy() ||
        !call->getType()->isIntegerTy())
        return nullptr;
    callee = call->getCalledFunction();
    return callee != nullptr ? call : nullptr;
}

// (argument == d) in the argument's own type.
llvm::Value *clccp_is_dimension(llvm::IRBuilder<> &builder, llvm::Value *argument, uint32_t d)
{
    // The constant takes the argument's type because both sides of an integer compare must have
    // the same type.
    return builder.CreateICmpEQ(argument, llvm::ConstantInt::get(argument->getType(), d));
}

} // namespace

kernel_vectorizer_pass::kernel_vectorizer_pass(const kernel_vectorizer_options *options)
    : options(options), legal_lengths{2, 3, 4, 8, 16}
{
}

// Placeholders, the processed list and the builder stay behind along with the value maps, so a
// pass may be moved between kernels but not while vectorize_kernel runs.
kernel_vectorizer_pass::kernel_vectorizer_pass(kernel_vectorizer_pass &&other) noexcept
    : legality(other.legality), uniformity(other.uniformity), options(other.options), module(other.module),
      width(other.width), dimension(other.dimension), legal_lengths(std::move(other.legal_lengths)),
      i32_type(other.i32_type), intptr_type(other.intptr_type), data_layout(other.data_layout)
{
}

kernel_vectorizer_pass::~kernel_vectorizer_pass() = default;

llvm::PreservedAnalyses kernel_vectorizer_pass::run(llvm::Module &program, llvm::ModuleAnalysisManager &manager)
{
    // Both results belong to the analysis manager and describe the module before any clone exists.
    // Questions about legality or uniformity therefore have to be put for the source kernel and
    // its values, not for the clone's.
    legality = &manager.getResult<kernel_transformation_analysis_pass>(program);
    uniformity = &manager.getResult<UniformVariableAnalysisPass>(program);
    const bool changed = vectorize_module(program);
    return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

bool kernel_vectorizer_pass::vectorize_module(llvm::Module &program)
{
    module = &program;
    // These types and the data layout belong to this module and its context, so they are set anew
    // on each call, before the helpers that use them.
    i32_type = llvm::Type::getInt32Ty(program.getContext());
    data_layout = &program.getDataLayout();
    intptr_type = data_layout->getPointerSizeInBits(0) == 64 ? llvm::Type::getInt64Ty(program.getContext()) : i32_type;
    llvm::SmallVector<llvm::Function *, 8> keep;
    bool changed = false;
    // Clones are appended while the walk runs; they are not listed yet and
    // are skipped.
    for (llvm::Function &function : program) {
        if (function.isDeclaration() || !is_in_named_metadata(program, &function, "transform"))
            continue;
        if (is_candidate(function)) {
            dimension = options->dimension;
            width = options->width;
            // has_uniform_control_flow also rejects a dimension out of range, whether given by
            // option or tried by choose_dimension. It must stay ahead of clccp_ids_differ_in,
            // which indexes the uniformity values by dimension unchecked.
            const bool ok = (options->dimension_given ? has_uniform_control_flow(function, dimension)
                                                      : choose_dimension(function, dimension)) &&
                            clccp_ids_differ_in(uniformity, function, dimension);
            // A width given by option skips the hints altogether. Otherwise choose_width must find
            // one, and its false leaves the kernel as it is.
            if (ok && (options->width_given || choose_width(function, dimension, width))) {
                // The width is passed by address and may come back changed, so it is tested only
                // afterwards. A width of 1 or 0 leaves nothing to widen, and the kernel itself is
                // kept in the list.
                fit_to_work_group_size(function, &width, dimension);
                if (width > 1) {
                    keep.push_back(vectorize_kernel(function, vectorize_variant_suffix(dimension, width)));
                    changed = true;
                    continue;
                }
            }
        }
        keep.push_back(&function);
    }
    // The list is rebuilt only after the walk. Were a clone listed earlier, the walk would reach
    // it at the end of the module and take it for another kernel to vectorise.
    erase_named_metadata(program, "transform");
    for (llvm::Function *function : keep)
        if (!is_in_named_metadata(program, function, "transform"))
            add_to_named_metadata(program, function, "transform");
    return changed;
}

bool kernel_vectorizer_pass::is_candidate(llvm::Function &function)
{
    // A missing legality result blocks nothing here, though choose_dimension then finds no
    // dimension, so such a kernel also needs one given by option.
    return is_kernel(function) && clccp_return_blocks(function) == 1 &&
           (legality == nullptr || !legality->is_blocked(&function));
}

bool kernel_vectorizer_pass::has_uniform_control_flow(llvm::Function &function, uint32_t d)
{
    if (d >= kernel_transformation_dimensions)
        return false;
    if (uniformity == nullptr)
        return true;
    // One block in the set for d is enough to refuse: lanes share a single control flow, so a
    // block that only some of them should enter cannot be expressed by widening.
    for (llvm::BasicBlock &block : function)
        if (uniformity->blocks[d].count(&block) != 0)
            return false;
    return true;
}

bool kernel_vectorizer_pass::choose_dimension(llvm::Function &function, uint32_t &d)
{
    // Lower dimensions win. A kernel that queries 0 and 1 but branches on its id in 0 gets 1,
    // provided its control flow is uniform there. `d` is left untouched when none fits.
    for (uint32_t candidate = 0; candidate < kernel_transformation_dimensions; candidate++) {
        if (legality != nullptr && legality->uses_dimension(&function, candidate) &&
            has_uniform_control_flow(function, candidate)) {
            d = candidate;
            return true;
        }
    }
    return false;
}

bool kernel_vectorizer_pass::choose_width(llvm::Function &function, uint32_t d, uint32_t &w)
{
    (void)d;
    // A node without integer constants at both hint positions is taken as
    // no hint at all.
    llvm::MDNode *heuristics = get_kernel_heuristics(function);
    if (heuristics != nullptr &&
        (heuristics->getNumOperands() < 3 || !llvm::mdconst::hasa<llvm::ConstantInt>(heuristics->getOperand(1)) ||
         !llvm::mdconst::hasa<llvm::ConstantInt>(heuristics->getOperand(2))))
        heuristics = nullptr;
    // A non-zero value at position 2 refuses the kernel even when it carries a type hint, so this
    // test has to come before the hint is read.
    if (heuristics != nullptr && get_heuristic_value(heuristics, 2) != 0)
        return false;
    llvm::MDNode *hint = get_function_metadata(function, clccp_vec_type_hint, strlen(clccp_vec_type_hint));
    if (hint != nullptr && hint->getNumOperands() > 0) {
        if (auto *value = llvm::dyn_cast_or_null<llvm::ValueAsMetadata>(hint->getOperand(0).get())) {
            // The width is how many values of the hinted type fill 128 bits: a 32-bit float gives
            // 4, a 64-bit type 2, an 8-bit type 16. A type of 128 bits or more, one whose size is
            // no power of two (three floats, 96 bits), or one below 8 bits gives no width, and the
            // heuristics decide instead.
            const uint64_t bits = data_layout->getTypeSizeInBits(value->getType()).getFixedSize();
            if (bits != 0 && bits < 128 && (bits & (bits - 1)) == 0 && 128 / bits <= clccp_widest_hint) {
                w = static_cast<uint32_t>(128 / bits);
                return true;
            }
        }
    }
    if (heuristics == nullptr)
        return false;
    // The tests depend on their order: 1 gives width 4, then 0, 2 and 3 give 2. Values 4 to 8 give
    // 2 only while options->implicit is 0, and anything larger gives no width.
    const uint64_t v = get_heuristic_value(heuristics, 1);
    if (v == 1)
        w = 4;
    else if (v <= 3)
        w = 2;
    else if (v <= 8 && options->implicit == 0)
        w = 2;
    else
        return false;
    return true;
}

// Works on the clone alone, in phases: queries are rewritten, copied instructions widened,
// placeholders resolved, and replaced instructions erased. The source kernel is only read.
// `module`, `width` and `dimension` must be set beforehand, and the per-kernel maps are valid only
// during this call.
llvm::Function *kernel_vectorizer_pass::vectorize_kernel(llvm::Function &function, const std::string &suffix)
{
    llvm::ValueToValueMapTy map(128);
    llvm::Function *clone = clone_kernel(*module, function, suffix, map);
    source_of.clear();
    // Inverts the clone map, so that a value of the clone leads back to the kernel value it was
    // copied from, which is the one the analyses know.
    for (const auto &entry : map)
        if (entry.second != nullptr)
            source_of[entry.second] = const_cast<llvm::Value *>(entry.first);
    // Only the widened dimension has a factor other than 1: width 4 in dimension 1 gives {1, 4,
    // 1}.
    uint32_t multiples[3] = {1, 1, 1};
    multiples[dimension] = width;
    scale_reqd_work_group_size_multiple(*module, *clone, multiples);

    builder = std::make_unique<llvm::IRBuilder<>>(clone->getContext());
    widened.clear();
    lanes.clear();
    vector_placeholders.clear();
    lane_placeholders.clear();
    id_calls.clear();
    processed.clear();

    // Both rewrites must precede the walk. Users of a size find it already multiplied, and users
    // of an id find its vector in `widened`.
    rewrite_work_sizes(*clone);
    rewrite_work_item_ids(*clone);

    // Iterating the source kernel rather than the clone keeps the walk steady while instructions
    // are added to the clone. It visits just the copies, so the multiplications and vectors built
    // by the two rewrites are not widened again.
    for (llvm::BasicBlock &block : function)
        for (llvm::Instruction &instruction : block)
            if (auto *copy = llvm::dyn_cast_or_null<llvm::Instruction>(map.lookup(&instruction)))
                vectorize_instruction(copy);

    // A value still without a form when its placeholder is resolved is one
    // the walk left alone: it serves every lane as it is.
    llvm::Instruction *entry_end = clone->getEntryBlock().getTerminator();
    // Each placeholder stands for the vector form of a value that was needed before that form
    // existed, as can happen with a phi fed from later in a loop. The real form is built at the
    // end of the block defining the value, where the value is available; arguments and constants
    // use the end of the entry block.
    for (const auto &entry : vector_placeholders) {
        llvm::Value *value = entry.second;
        auto *instruction = llvm::dyn_cast<llvm::Instruction>(value);
        place_builder(instruction != nullptr ? instruction->getParent()->getTerminator() : entry_end);
        llvm::Value *vector =
            widened.count(value) != 0 || lanes.count(value) != 0 ? get_vector(value) : broadcast(value);
        // Uses move first, since a value must have none left when it is deleted. The tracking
        // handles in `widened` follow the replacement too. The placeholder is in no block, hence
        // deleteValue instead of eraseFromParent.
        entry.first->replaceAllUsesWith(vector);
        entry.first->deleteValue();
    }
    vector_placeholders.clear();
    llvm::Instruction *entry_first = &*clone->getEntryBlock().getFirstInsertionPt();
    for (const auto &entry : lane_placeholders) {
        llvm::Value *value = entry.second.first;
        llvm::Instruction *point = llvm::dyn_cast<llvm::Instruction>(value);
        // An id's vector form follows the query; lanes of a phi's form
        // come after the block's phis.
        auto form = widened.find(value);
        // The lane may be extracted from the vector form, so the builder has to stand after that
        // form, not merely after the scalar value.
        if (form != widened.end())
            if (auto *made = llvm::dyn_cast<llvm::Instruction>(&*form->second))
                point = made->getNextNode();
        if (point != nullptr && llvm::isa<llvm::PHINode>(point))
            point = &*point->getParent()->getFirstInsertionPt();
        place_builder(point != nullptr ? point : entry_first);
        llvm::Value *lane =
            widened.count(value) != 0 || lanes.count(value) != 0 ? get_lane(value, entry.second.second) : value;
        entry.first->replaceAllUsesWith(lane);
        entry.first->deleteValue();
    }
    lane_placeholders.clear();

    // The forms are all in place; the maps would only follow the erased
    // instructions' replacement.
    widened.clear();
    lanes.clear();
    // Replaced instructions may still use one another, even in a cycle through a phi. Pointing the
    // remaining uses at undef first lets them be erased in any order.
    for (llvm::Instruction *instruction : processed) {
        instruction->replaceAllUsesWith(llvm::UndefValue::get(instruction->getType()));
        instruction->eraseFromParent();
    }
    processed.clear();
    id_calls.clear();
    source_of.clear();
    builder.reset();
    return clone;
}

void kernel_vectorizer_pass::rewrite_work_sizes(llvm::Function &clone)
{
    // The mangled names of the forms taking one unsigned int. Either lookup gives null when the
    // module lacks the function, and then no call matches it.
    llvm::Function *global_size = module->getFunction("_Z15get_global_sizej");
    llvm::Function *local_size = module->getFunction("_Z14get_local_sizej");
    for (llvm::BasicBlock &block : clone) {
        for (auto it = block.begin(); it != block.end();) {
            // The iterator moves on before anything is inserted, so the new instructions behind
            // the call are not visited.
            llvm::Instruction &instruction = *it++;
            llvm::Function *callee = nullptr;
            llvm::CallInst *call = clccp_query_call(instruction, callee);
            if (call == nullptr || (callee != global_size && callee != local_size))
                continue;
            llvm::Value *argument = call->getArgOperand(0);
            auto *constant = llvm::dyn_cast<llvm::ConstantInt>(argument);
            if (constant != nullptr && constant->getValue() != dimension)
                continue;
            builder->SetInsertPoint(call->getNextNode());
            // The uses are gathered before the product is built, because the product and the
            // select read the call themselves. Replacing all uses afterwards would make them
            // operands of themselves.
            llvm::SmallVector<llvm::Use *, 8> uses;
            for (llvm::Use &use : call->uses())
                uses.push_back(&use);
            // With width 4, a launch of 1024 work-items is dispatched as 256, and the clone's
            // query answers 256 * 4 = 1024 again.
            llvm::Value *result = builder->CreateNUWMul(call, llvm::ConstantInt::get(call->getType(), width));
            // A dimension known only at run time is compared there: the scaled size is chosen if
            // it equals the widened dimension, the plain answer otherwise.
            if (constant == nullptr)
                result = builder->CreateSelect(clccp_is_dimension(*builder, argument, dimension), result, call);
            for (llvm::Use *use : uses)
                use->set(result);
        }
    }
}

void kernel_vectorizer_pass::rewrite_work_item_ids(llvm::Function &clone)
{
    for (llvm::BasicBlock &block : clone) {
        for (auto it = block.begin(); it != block.end();) {
            llvm::Instruction &instruction = *it++;
            llvm::Function *callee = nullptr;
            llvm::CallInst *call = clccp_query_call(instruction, callee);
            if (call == nullptr || !is_work_item_id_name(callee->getName()))
                continue;
            llvm::Value *argument = call->getArgOperand(0);
            auto *constant = llvm::dyn_cast<llvm::ConstantInt>(argument);
            if (constant != nullptr && constant->getValue() != dimension)
                continue;
            // Only queries whose constant argument is the widened dimension are recorded; one with
            // a run-time dimension may give all lanes the same id.
            if (constant != nullptr)
                id_calls.insert(call);
            builder->SetInsertPoint(call->getNextNode());
            llvm::Type *type = call->getType();
            // The first lane's id. With width 4, the clone's work-item 3 covers ids 12 to 15: 3 *
            // 4 = 12 is splatted and the offsets 0, 1, 2, 3 are added.
            llvm::Value *scaled = builder->CreateNUWMul(call, llvm::ConstantInt::get(type, width));
            // The lane offsets are of the query's own type: the pointer-sized
            // integer wherever the queries answer in pointer-sized words.
            llvm::SmallVector<llvm::Constant *, 16> offsets;
            for (uint32_t lane = 0; lane < width; lane++)
                offsets.push_back(llvm::ConstantInt::get(type, lane));
            llvm::Value *ids =
                builder->CreateNUWAdd(builder->CreateVectorSplat(width, scaled), llvm::ConstantVector::get(offsets));
            // If the run-time dimension turns out to be another one, every lane gets the plain id:
            // 3, 3, 3, 3 instead of 12, 13, 14, 15.
            if (constant == nullptr)
                ids = builder->CreateSelect(clccp_is_dimension(*builder, argument, dimension), ids,
                                            builder->CreateVectorSplat(width, call));
            // Unlike a size query, the call keeps its scalar uses here. Its vector has a different
            // type and cannot simply replace it, so users pick up the vector through this entry
            // when they are widened.
            widened[call] = ids;
        }
    }
}

} // namespace clcc
