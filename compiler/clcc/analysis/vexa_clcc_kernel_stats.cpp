// Gathering the statistics of one function, and the three pass forms that
// hold a statistics object.

#include "compiler/clcc/analysis/vexa_clcc_kernel_stats.h"

#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/FileSystem.h>

#include <algorithm>
#include <mutex>
#include <system_error>

namespace clcc {

namespace {

// Counts what one function's IR does and serves the figures through three pass forms. A pass
// stores the function's post-dominator tree and loop information in its KernelStats and then calls
// run, which clears the old figures, visits the instructions, walks the loop nest and, when a file
// is open, writes the record. count_instruction sorts by opcode and sends pointer operands and
// call arguments to classify_access, which needs the tree to tell accesses on every path from the
// others. The analysis and legacy forms hold a null collector and an empty file name, so they
// gather without writing.
uint32_t clccp_loop_walk(const llvm::Loop &loop, uint32_t &loops)
{
    loops++;
    // An outermost loop has depth 1, so a nest of three loops adds 3 to `loops` and returns 3,
    // while two loops side by side inside one outer loop add 3 but return 2.
    uint32_t depth = loop.getLoopDepth();
    for (const llvm::Loop *inner : loop.getSubLoops())
        depth = std::max(depth, clccp_loop_walk(*inner, loops));
    return depth;
}

} // namespace

uint32_t kernel_stats_bit_size(const llvm::Type *type)
{
    switch (type->getTypeID()) {
    case llvm::Type::HalfTyID:
        return 16;
    case llvm::Type::FloatTyID:
        return 32;
    case llvm::Type::DoubleTyID:
    case llvm::Type::X86_MMXTyID:
        return 64;
    case llvm::Type::X86_FP80TyID:
        return 80;
    case llvm::Type::FP128TyID:
    case llvm::Type::PPC_FP128TyID:
        return 128;
    case llvm::Type::IntegerTyID:
        return type->getIntegerBitWidth();
    case llvm::Type::FixedVectorTyID: {
        const auto *vector = llvm::cast<llvm::FixedVectorType>(type);
        // A vector counts with its full width: <4 x float> gives 4 * 32 = 128. A vector of
        // pointers gives 0, since its element does.
        return vector->getNumElements() * kernel_stats_bit_size(vector->getElementType());
    }
    default:
        return 0;
    }
}

KernelStats::KernelStats(diagnostic_collector *collector_, std::string file_name_)
    : collector(collector_), file_name(std::move(file_name_))
{
}

KernelStats::~KernelStats() = default;

llvm::StringRef KernelStats::name() const
{
    return "OpenCL kernel statistics";
}

// Nothing is held between functions that could be released.
void KernelStats::release_memory() {}

bool KernelStats::run(llvm::Function &function)
{
    // The passes reuse one object for function after function, so without this reset the counts
    // would add up across functions. first_record, warned and file_warned are left alone because
    // they span the runs.
    loads.clear();
    stores.clear();
    calls.clear();
    bifls.clear();
    arith_types.clear();
    operation_types.clear();
    access.clear();
    scalar_ops = vector_ops = fp_to_int = int_to_fp = basic_blocks = 0;
    insert_elements = extract_elements = shuffle_vectors = max_loop_depth = loops = 0;

    // The file is opened before counting because warn_unoptimized stays silent while no stream is
    // open. Append mode keeps the records of earlier functions, as the file is opened again in
    // each run. If opening fails, the figures are still gathered and only the writing is dropped.
    if (!file_name.empty()) {
        std::error_code error;
        auto file = std::make_unique<llvm::raw_fd_ostream>(file_name, error, llvm::sys::fs::OF_Append);
        if (error)
            warn_file(error.message());
        else
            stream.file = std::move(file);
    }
    if (stream.file != nullptr)
        *stream.file << "[\n";

    // Needs a function with a body: a declaration has no entry block.
    entry_instruction = &function.getEntryBlock().front();
    for (const llvm::BasicBlock &block : function) {
        basic_blocks++;
        for (const llvm::Instruction &instruction : block)
            count_instruction(instruction);
    }
    // Iterating the loop information yields the outermost loops only; clccp_loop_walk reaches the
    // inner ones and counts them through its reference parameter.
    for (const llvm::Loop *loop : *loop_info)
        max_loop_depth = std::max(max_loop_depth, clccp_loop_walk(*loop, loops));

    if (stream.file != nullptr) {
        llvm::raw_fd_ostream &out = *stream.file;
        if (first_record)
            first_record = false;
        else
            out << ",\n";
        // This must follow the counting, and it takes the object as mutable: for a kernel's
        // non-pointer arguments the writer adds read flags to `access`.
        write_kernel_stats_record(*this, function, out);
        out << "\n]\n";
        // Closing flushes the buffer, so a write error that is still pending shows up in the check
        // that follows.
        out.close();
        // A failed write must not end the build: LLVM's stream would stop
        // the process at its destruction with the error still set.
        if (out.has_error()) {
            warn_file(out.error().message());
            out.clear_error();
        }
        // Back to null, so that the next run writes only if its own open succeeds.
        stream.file.reset();
    }
    return false;
}

// `type` starts as the instruction's result type and is replaced where that says little. The last
// statement counts every instruction once under its opcode and this type, so a store of a float is
// entered as store with float, not with void.
void KernelStats::count_instruction(const llvm::Instruction &instruction)
{
    llvm::Type *type = instruction.getType();
    switch (instruction.getOpcode()) {
    case llvm::Instruction::Ret:
        // A return has type void itself, so the type of the returned value is used; a plain `ret
        // void` keeps void.
        if (const llvm::Value *value = llvm::cast<llvm::ReturnInst>(instruction).getReturnValue())
            type = value->getType();
        break;
    case llvm::Instruction::Add:
    case llvm::Instruction::FAdd:
    case llvm::Instruction::Sub:
    case llvm::Instruction::FSub:
    case llvm::Instruction::Mul:
    case llvm::Instruction::FMul:
    case llvm::Instruction::UDiv:
    case llvm::Instruction::SDiv:
    case llvm::Instruction::FDiv:
    case llvm::Instruction::URem:
    case llvm::Instruction::SRem:
    case llvm::Instruction::FRem:
    case llvm::Instruction::Shl:
    case llvm::Instruction::LShr:
    case llvm::Instruction::AShr:
    case llvm::Instruction::And:
    case llvm::Instruction::Or:
    case llvm::Instruction::Xor:
        // One instruction counts once whatever its number of lanes: an fadd on <4 x float> adds 1
        // to vector_ops, not 4.
        if (type->isVectorTy())
            vector_ops++;
        else
            scalar_ops++;
        arith_types[type]++;
        break;
    case llvm::Instruction::Alloca:
        // An alloca is taken as the sign that the IR may not have been optimized.
        warn_unoptimized();
        break;
    case llvm::Instruction::Load:
        // The key is the loaded width in bits; pointers and aggregates gather under 0.
        loads[kernel_stats_bit_size(type)]++;
        classify_access(llvm::cast<llvm::LoadInst>(instruction).getPointerOperand(), instruction,
                        KERNEL_STATS_READ_EVERY_PATH);
        break;
    case llvm::Instruction::Store: {
        const auto &store = llvm::cast<llvm::StoreInst>(instruction);
        // A store yields void, so both its width and its type come from the stored value.
        type = store.getValueOperand()->getType();
        stores[kernel_stats_bit_size(type)]++;
        classify_access(store.getPointerOperand(), instruction, KERNEL_STATS_WRITE_EVERY_PATH);
        break;
    }
    case llvm::Instruction::FPToUI:
    case llvm::Instruction::FPToSI:
        fp_to_int++;
        break;
    case llvm::Instruction::UIToFP:
    case llvm::Instruction::SIToFP:
        int_to_fp++;
        break;
    case llvm::Instruction::Call:
        count_call(llvm::cast<llvm::CallInst>(instruction));
        break;
    case llvm::Instruction::ExtractElement:
        extract_elements++;
        break;
    case llvm::Instruction::InsertElement:
        insert_elements++;
        break;
    case llvm::Instruction::ShuffleVector:
        shuffle_vectors++;
        break;
    // Other opcodes, such as compares and selects, show up only in operation_types.
    default:
        break;
    }
    operation_types[{instruction.getOpcode(), type}]++;
}

void KernelStats::count_call(const llvm::CallInst &call)
{
    // Without a Function as the called operand there is no name to demangle and no parameter to
    // inspect, so such a call adds only its operation_types entry.
    const auto *callee = llvm::dyn_cast<llvm::Function>(call.getCalledOperand());
    if (callee == nullptr)
        return;
    bif_signature signature;
    // A name that demangles as a built-in function puts the callee in bifls, any other in calls,
    // so a callee is never in both.
    if (demangle_bif_name(*callee, &signature))
        bifls[callee]++;
    else
        calls[callee]++;
    // Both bounds matter: a variadic call can pass more arguments than the callee has parameters,
    // and the extra ones are not classified.
    for (unsigned index = 0; index < callee->arg_size() && index < call.arg_size(); index++) {
        // Values passed directly can only be read. A pointer parameter counts as read when it is
        // marked readonly, and otherwise as written.
        const bool read = callee->hasParamAttribute(index, llvm::Attribute::ReadOnly) ||
                          !callee->getArg(index)->getType()->isPointerTy();
        classify_access(call.getArgOperand(index), call,
                        read ? KERNEL_STATS_READ_EVERY_PATH : KERNEL_STATS_WRITE_EVERY_PATH);
    }
}

void KernelStats::classify_access(const llvm::Value *value, const llvm::Instruction &instruction, uint32_t base)
{
    llvm::SmallVector<const llvm::Value *, 4> objects;
    // The limit 0 lets the search go back through casts and address arithmetic without a step
    // limit. A select or phi between two pointer arguments yields both, and both are then marked.
    llvm::getUnderlyingObjects(value, objects, nullptr, 0);
    const llvm::Function *function = instruction.getFunction();
    for (const llvm::Value *object : objects) {
        const auto *argument = llvm::dyn_cast<llvm::Argument>(object);
        if (argument == nullptr || argument->getParent() != function)
            continue;
        // Every path: the access's block post-dominates the entry. The
        // tree answers yes for an entry block it does not hold and no for
        // an access block it does not hold.
        const bool every_path = post_dom_tree->dominates(instruction.getParent(), &function->getEntryBlock());
        // Relies on each some-path bit standing directly above its every-path bit: write 1 becomes
        // 2, read 4 becomes 8. Flags accumulate, so a read on every path and a write on some give
        // 4 | 2 = 6.
        access[argument] |= every_path ? base : base << 1;
    }
}

void KernelStats::warn_unoptimized()
{
    if (stream.file == nullptr || warned || collector == nullptr)
        return;
    message_handle warning = make_warning_message(*collector);
    *warning << "Kernel statistics is possibly collected on an unoptimized IR.\n"
             << "This may cause inaccuracy in an argument access type computation.";
    release_message(warning);
    warned = true;
}

void KernelStats::warn_file(const std::string &reason)
{
    // file_name stays the same for the object's life, so later functions would likely repeat the
    // same message.
    if (file_warned || collector == nullptr)
        return;
    message_handle warning = make_warning_message(*collector);
    *warning << "Kernel statistics could not be written to '" << file_name << "': " << reason;
    release_message(warning);
    file_warned = true;
}

KernelStatsPass::KernelStatsPass(diagnostic_collector *collector, std::string file_name)
    : stats_(collector, std::move(file_name))
{
}

llvm::PreservedAnalyses KernelStatsPass::run(llvm::Function &function, llvm::FunctionAnalysisManager &manager)
{
    // Both pointers must be renewed for each function before run, since they refer to results that
    // belong to this function alone.
    stats_.post_dom_tree = &manager.getResult<llvm::PostDominatorTreeAnalysis>(function);
    stats_.loop_info = &manager.getResult<llvm::LoopAnalysis>(function);
    stats_.run(function);
    return llvm::PreservedAnalyses::all();
}

llvm::AnalysisKey KernelStatsAnalysisPass::Key;

KernelStatsAnalysisPass::KernelStatsAnalysisPass() : stats_(nullptr, std::string()) {}

KernelStatsAnalysisPass::Result KernelStatsAnalysisPass::run(llvm::Function &function,
                                                             llvm::FunctionAnalysisManager &manager)
{
    stats_.post_dom_tree = &manager.getResult<llvm::PostDominatorTreeAnalysis>(function);
    stats_.loop_info = &manager.getResult<llvm::LoopAnalysis>(function);
    stats_.run(function);
    // Returns a copy, because the next function's run overwrites stats_. The copy also carries the
    // borrowed tree and loop pointers, but its counts do not depend on them.
    return stats_;
}

char kernel_stats_legacy::ID = 0;

kernel_stats_legacy::kernel_stats_legacy() : llvm::FunctionPass(ID), stats_(nullptr, std::string())
{
    initializekernel_stats_legacyPass(*llvm::PassRegistry::getPassRegistry());
}

void kernel_stats_legacy::getAnalysisUsage(llvm::AnalysisUsage &usage) const
{
    // runOnFunction fetches these two with getAnalysis, which works only for passes declared as
    // required here.
    usage.addRequired<llvm::LoopInfoWrapperPass>();
    usage.addRequired<llvm::PostDominatorTreeWrapperPass>();
    usage.setPreservesAll();
}

bool kernel_stats_legacy::runOnFunction(llvm::Function &function)
{
    stats_.post_dom_tree = &getAnalysis<llvm::PostDominatorTreeWrapperPass>().getPostDomTree();
    stats_.loop_info = &getAnalysis<llvm::LoopInfoWrapperPass>().getLoopInfo();
    stats_.run(function);
    return false;
}

void initializekernel_stats_legacyPass(llvm::PassRegistry &registry)
{
    static std::once_flag once;
    // The constructor calls this for each instance, and call_once makes the repeats harmless. The
    // final `true` hands the allocated PassInfo to the registry, which frees it.
    std::call_once(once, [&registry] {
        llvm::initializeLoopInfoWrapperPassPass(registry);
        llvm::initializePostDominatorTreeWrapperPassPass(registry);
        registry.registerPass(
            *new llvm::PassInfo("OpenCL kernel statistics", "kernelstats", &kernel_stats_legacy::ID,
                                llvm::PassInfo::NormalCtor_t(llvm::callDefaultCtor<kernel_stats_legacy>), false, true),
            true);
    });
}

} // namespace clcc
