// The trivial built-in rewriting pass: its walk over the module's built-in
// declarations, the name table of its handlers, and the handlers of the
// relational tests, select, as_T and the sub-group barrier.

#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>

#include <string>

#include "compiler/clcc/builtins/vexa_clcc_expansion_dispatch.h"

namespace clcc {

namespace {

// Replaces calls of simple OpenCL built-ins with a few LLVM instructions. The pass gathers the
// used declarations, demangles their names and offers the direct calls to the expansion dispatcher
// of its place. If that changes none of a declaration's calls, a handler is looked up by base name
// and given the whole call list. The handlers check a call's types before they build anything, so
// a call with an unexpected shape stays as it was. They report whether they changed something, and
// that result decides which analyses survive the pass.
struct clccp_relational_row {
    const char *name;
    bif_rewriter rewriter;
};

// The predicates differ in how they treat NaN. The ordered ones are false if either operand is
// NaN, which also holds for islessgreater (ONE), while isnotequal (UNE) is true, so that x != x
// holds for NaN as in C.
const clccp_relational_row clccp_relational_rows[] = {
    {"isequal", rewrite_relational<llvm::CmpInst::FCMP_OEQ>},
    {"isnotequal", rewrite_relational<llvm::CmpInst::FCMP_UNE>},
    {"isgreater", rewrite_relational<llvm::CmpInst::FCMP_OGT>},
    {"isgreaterequal", rewrite_relational<llvm::CmpInst::FCMP_OGE>},
    {"isless", rewrite_relational<llvm::CmpInst::FCMP_OLT>},
    {"islessequal", rewrite_relational<llvm::CmpInst::FCMP_OLE>},
    {"islessgreater", rewrite_relational<llvm::CmpInst::FCMP_ONE>},
    {"isordered", rewrite_relational<llvm::CmpInst::FCMP_ORD>},
    {"isunordered", rewrite_relational<llvm::CmpInst::FCMP_UNO>},
};

// Picks the handler for a base name, or null to leave the calls alone. Families with type or width
// suffixes match by prefix. The underscore in "as_" keeps out names such as asin and
// async_work_group_copy.
bif_rewriter clccp_find_rewriter(llvm::StringRef name)
{
    if (name.startswith("convert_"))
        return rewrite_convert;
    if (name.startswith("as_"))
        return rewrite_as_type;
    // Compared whole, because isgreater is also the beginning of isgreaterequal and isless of
    // islessequal.
    for (const clccp_relational_row &row : clccp_relational_rows)
        if (name == row.name)
            return row.rewriter;
    if (name.startswith("vload"))
        return rewrite_vload;
    // "_half" can be followed by a width and a rounding suffix, as in vstorea_half4_rtz, so it is
    // searched for anywhere in the name.
    if (name.startswith("vstore"))
        return name.contains("_half") ? rewrite_vstore_half : rewrite_vstore;
    if (name == "select")
        return rewrite_select;
    if (name == "sub_group_barrier")
        return rewrite_sub_group_barrier;
    return nullptr;
}

} // namespace

unsigned bif_lane_count(const llvm::Type *type)
{
    // A scalable vector would also count as 1 here, so callers that rely on the number test
    // bif_is_plain_value first.
    const auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
    return vector != nullptr ? vector->getNumElements() : 1;
}

bool bif_is_plain_value(const llvm::Type *type)
{
    // The lane count of a scalable vector is not known at compile time, so the lane comparisons
    // and shuffle masks could not be formed for it.
    if (type->isVectorTy() && !llvm::isa<llvm::FixedVectorType>(type))
        return false;
    return type->isIntOrIntVectorTy() || type->isFPOrFPVectorTy();
}

// The value must have the call's type, and the call pointer is dead afterwards.
void replace_bif_call(llvm::CallInst *call, llvm::Value *value, bool take_name)
{
    // An argument keeps its own name, which belongs to the function's signature rather than to
    // this call.
    if (take_name && !llvm::isa<llvm::Argument>(value))
        value->takeName(call);
    // Uses must move before the erase, since LLVM does not allow an instruction to be deleted
    // while it still has uses.
    call->replaceAllUsesWith(value);
    call->eraseFromParent();
}

int bif_rounding_mode(llvm::StringRef name)
{
    // In "convert_int_rte" the match is at 11 and the letter at 14 is 'e', giving 1. The result
    // also serves as an index into the half store's table of five conversions, so a caller has to
    // turn away -1 first.
    const size_t at = name.find("_rt");
    if (at == llvm::StringRef::npos || at + 3 >= name.size())
        return 0;
    switch (name[at + 3]) {
    case 'e':
        return 1;
    case 'z':
        return 2;
    case 'n':
        return 3;
    case 'p':
        return 4;
    default:
        return -1;
    }
}

llvm::PreservedAnalyses clcc_rewrite_trivial_bifs_pass::run(llvm::Module &module, llvm::ModuleAnalysisManager &)
{
    return rewrite_trivial_bifs(*this, module) ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

// Handles one declaration at a time and returns true if a dispatcher or a handler changed at least
// one call.
bool rewrite_trivial_bifs(const clcc_rewrite_trivial_bifs_pass &pass, llvm::Module &module)
{
    // Gathered first: the rewrites add declarations and erase calls.
    llvm::SmallVector<llvm::Function *, 16> functions;
    for (llvm::Function &function : module)
        if (function.isDeclaration() && !function.use_empty())
            functions.push_back(&function);

    bool changed = false;
    for (llvm::Function *function : functions) {
        bif_signature signature;
        if (!demangle_bif_name(*function, &signature))
            continue;
        // The base name is read after a sub-group reduction renamed the
        // declaration, which frees the name it pointed into.
        const std::string base = signature.base_name().str();
        signature.base = base.data();

        // Only direct calls: a use as a value (an argument, a stored
        // pointer) has no arguments to rewrite.
        llvm::SmallVector<llvm::CallInst *, 16> calls;
        // The calls are copied out before any rewrite, because erasing a call changes the use list
        // being walked here.
        for (llvm::User *user : function->users()) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(user);
            if (call != nullptr && call->getCalledOperand() == function)
                calls.push_back(call);
        }
        if (calls.empty())
            continue;

        // Every call is offered, even after an earlier one was expanded, since |= does not
        // short-circuit.
        bool expanded = false;
        for (llvm::CallInst *call : calls)
            expanded |= pass.at_link ? dispatch_link_time_expansion(call, signature, pass.config)
                                     : dispatch_trivial_expansion(call, signature, pass.config);
        // The list may now hold calls that the dispatcher erased, so it must not go on to a
        // handler.
        if (expanded) {
            // The calls the expansion declined stay calls.
            changed = true;
            continue;
        }
        if (bif_rewriter rewriter = clccp_find_rewriter(signature.base_name()))
            changed |= rewriter(calls.data(), calls.size(), signature);
    }
    return changed;
}

template <llvm::CmpInst::Predicate predicate>
bool rewrite_relational(llvm::CallInst *const *calls, size_t count, const bif_signature &)
{
    // The comparison gives i1 lanes, which are then extended to the integer type the built-in
    // returns. For isnotequal(NaN, 1.0) the scalar result is 1, and a vector lane with the same
    // operands is -1.
    bool changed = false;
    for (size_t i = 0; i < count; i++) {
        llvm::CallInst *call = calls[i];
        if (call->arg_size() != 2)
            continue;
        llvm::Value *a = call->getArgOperand(0);
        llvm::Value *b = call->getArgOperand(1);
        llvm::Type *result = call->getType();
        // Operands and result must agree in being scalar or vector and in lane count, but not in
        // lane width: the extension fits the i1 to whatever integer width the result has.
        if (!bif_is_plain_value(a->getType()) || !a->getType()->isFPOrFPVectorTy() || b->getType() != a->getType() ||
            !bif_is_plain_value(result) || !result->isIntOrIntVectorTy() ||
            result->isVectorTy() != a->getType()->isVectorTy() ||
            bif_lane_count(result) != bif_lane_count(a->getType()))
            continue;
        llvm::IRBuilder<> builder(call);
        llvm::Value *c = builder.CreateFCmp(predicate, a, b);
        // A true lane of a vector test is all ones, a true scalar 1.
        llvm::Value *r = result->isVectorTy() ? builder.CreateSExt(c, result) : builder.CreateZExt(c, result);
        replace_bif_call(call, r, true);
        changed = true;
    }
    return changed;
}

// The header only declares the template, so these instantiations provide the bodies that other
// files link against. A new predicate in the table needs a line here if another file is to use it.
template bool rewrite_relational<llvm::CmpInst::FCMP_OEQ>(llvm::CallInst *const *, size_t, const bif_signature &);
template bool rewrite_relational<llvm::CmpInst::FCMP_UNE>(llvm::CallInst *const *, size_t, const bif_signature &);
template bool rewrite_relational<llvm::CmpInst::FCMP_OGT>(llvm::CallInst *const *, size_t, const bif_signature &);
template bool rewrite_relational<llvm::CmpInst::FCMP_OGE>(llvm::CallInst *const *, size_t, const bif_signature &);
template bool rewrite_relational<llvm::CmpInst::FCMP_OLT>(llvm::CallInst *const *, size_t, const bif_signature &);
template bool rewrite_relational<llvm::CmpInst::FCMP_OLE>(llvm::CallInst *const *, size_t, const bif_signature &);
template bool rewrite_relational<llvm::CmpInst::FCMP_ONE>(llvm::CallInst *const *, size_t, const bif_signature &);
template bool rewrite_relational<llvm::CmpInst::FCMP_ORD>(llvm::CallInst *const *, size_t, const bif_signature &);
template bool rewrite_relational<llvm::CmpInst::FCMP_UNO>(llvm::CallInst *const *, size_t, const bif_signature &);

// Becomes an LLVM select, which takes the value for true first: the built-in's second argument b
// is chosen on true and a on false.
bool rewrite_select(llvm::CallInst *const *calls, size_t count, const bif_signature &)
{
    bool changed = false;
    for (size_t i = 0; i < count; i++) {
        llvm::CallInst *call = calls[i];
        if (call->arg_size() != 3)
            continue;
        llvm::Value *a = call->getArgOperand(0);
        llvm::Value *b = call->getArgOperand(1);
        llvm::Value *c = call->getArgOperand(2);
        llvm::Type *type = call->getType();
        llvm::Type *condition_type = c->getType();
        // A scalar condition may choose between two whole vectors, but a vector condition chooses
        // lane by lane and so needs as many lanes as the data.
        if (a->getType() != type || b->getType() != type || !bif_is_plain_value(condition_type) ||
            !condition_type->isIntOrIntVectorTy() ||
            (condition_type->isVectorTy() &&
             (!type->isVectorTy() || bif_lane_count(type) != bif_lane_count(condition_type))))
            continue;
        const bool vector = condition_type->isVectorTy();

        // An i1 the condition was extended from decides as it is; the
        // deepest one through the casts that keep its meaning (a vector
        // lane is tested by its sign bit, so zext does not).
        llvm::Value *condition = nullptr;
        llvm::Value *at = c;
        // With c = sext <4 x i1> %m to <4 x i32>, the walk ends with %m as the condition and no
        // compare is built. A zext lane of 1 has a clear sign bit and selects a, so looking
        // through it in a vector would reverse the choice.
        while (auto *cast = llvm::dyn_cast<llvm::CastInst>(at)) {
            const unsigned opcode = cast->getOpcode();
            if (opcode != llvm::Instruction::Trunc && opcode != llvm::Instruction::SExt &&
                (vector || opcode != llvm::Instruction::ZExt))
                break;
            at = cast->getOperand(0);
            if (at->getType()->getScalarSizeInBits() == 1)
                condition = at;
        }
        llvm::IRBuilder<> builder(call);
        // The two forms read the same number differently: 1 selects b as a scalar condition but a
        // as a vector lane, where -1 is needed to select b.
        if (condition == nullptr) {
            llvm::Constant *zero = llvm::Constant::getNullValue(condition_type);
            condition = vector ? builder.CreateICmpSLT(c, zero) : builder.CreateICmpNE(c, zero);
        }
        llvm::Value *r = builder.CreateSelect(condition, b, a);
        replace_bif_call(call, r, true);
        changed = true;
    }
    return changed;
}

bool rewrite_as_type(llvm::CallInst *const *calls, size_t count, const bif_signature &)
{
    if (count == 0 || calls[0]->arg_size() != 1)
        return false;
    // The first call sets the type pair for the whole list; a call with other types is declined in
    // rewrite_as_type_call.
    llvm::Type *source = calls[0]->getArgOperand(0)->getType();
    llvm::Type *destination = calls[0]->getType();
    bool changed = false;
    for (size_t i = 0; i < count; i++)
        changed |= rewrite_as_type_call(calls[i], source, destination);
    return changed;
}

bool rewrite_as_type_call(llvm::CallInst *call, llvm::Type *source, llvm::Type *destination)
{
    if (call->arg_size() != 1 || call->getArgOperand(0)->getType() != source || call->getType() != destination ||
        !bif_is_plain_value(source) || !bif_is_plain_value(destination))
        return false;
    llvm::Value *x = call->getArgOperand(0);
    const unsigned l = bif_lane_count(source), m = bif_lane_count(destination);
    const unsigned v = source->getScalarSizeInBits(), w = destination->getScalarSizeInBits();
    llvm::IRBuilder<> builder(call);
    llvm::Value *r = nullptr;
    // Equal total widths need at most a bitcast: float4 to int4 is 4 * 32 bits on both sides. For
    // identical types the operand itself is the result.
    if (l * v == m * w) {
        r = source == destination ? x : builder.CreateBitCast(x, destination);
    } else {
        // A three-lane vector is as wide as four lanes.
        if (l != 3 && m != 3)
            return false;
        // The mask keeps three lanes when the destination is the three-lane side, and has a fourth
        // index when the source is. In that case index 3 is past the source's lanes 0 to 2 and so
        // refers to the second shuffle operand.
        llvm::SmallVector<int, 4> mask = {0, 1, 2};
        if (l == 3)
            mask.push_back(3);
        const unsigned kept = mask.size();
        // Drops the fourth lane: for long2 to int3, 2 * 64 equals 4 * 32, so the source is cast to
        // <4 x i32> and lanes 0 to 2 are kept.
        if (l * v == 4 * w && destination->isVectorTy() && m == kept) {
            auto *four = llvm::FixedVectorType::get(destination->getScalarType(), 4);
            llvm::Value *wide = source == four ? x : builder.CreateBitCast(x, four);
            r = builder.CreateShuffleVector(wide, llvm::UndefValue::get(four), mask);
        } else if (4 * v == m * w && source->isVectorTy() && kept * v == m * w) {
            // The added lane reads the zero vector's first lane.
            llvm::Value *shuffled = builder.CreateShuffleVector(x, llvm::Constant::getNullValue(source), mask);
            // For int3 to long2 the source grows to four lanes of 32 bits, and those 128 bits are
            // then cast to two lanes of 64.
            r = shuffled->getType() == destination ? shuffled : builder.CreateBitCast(shuffled, destination);
        } else {
            // Reached for instance by float3 to short3, where neither side padded to four lanes
            // matches. Nothing has been built yet, so the call stays intact.
            return false;
        }
    }
    // The name is not passed on, because r can be the operand itself, which has a name of its own.
    replace_bif_call(call, r, false);
    return true;
}

bool rewrite_sub_group_barrier(llvm::CallInst *const *calls, size_t count, const bif_signature &)
{
    bool changed = false;
    for (size_t i = 0; i < count; i++) {
        llvm::CallInst *call = calls[i];
        // The call is erased without a replacement value, which works only if it returns nothing
        // that could be used.
        if (!call->getType()->isVoidTy())
            continue;
        // The memory scope argument does not narrow it: the GPU has only
        // the full fence.
        llvm::IRBuilder<> builder(call);
        llvm::FenceInst *fence =
            builder.CreateFence(llvm::AtomicOrdering::SequentiallyConsistent, llvm::SyncScope::System);
        // Carries the call's metadata, including its debug location, over to the fence, so it has
        // to come before the erase.
        fence->copyMetadata(*call);
        call->eraseFromParent();
        changed = true;
    }
    return changed;
}

} // namespace clcc
