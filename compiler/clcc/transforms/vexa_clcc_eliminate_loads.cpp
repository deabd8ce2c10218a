// Redundant loads and image reads of one block replaced by the earlier
// value.

#include "compiler/clcc/transforms/vexa_clcc_eliminate_loads.h"

#include "compiler/clcc/support/vexa_clcc_helpers.h"

#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/Analysis/ScalarEvolutionExpressions.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Transforms/Utils/Local.h>

#include <mutex>
#include <vector>

namespace clcc {

namespace {

// Whether scalar evolution proves the two values equal; it describes no
// floating-point value.
bool clccp_same_scev(llvm::ScalarEvolution &scev, llvm::Value *a, llvm::Value *b)
{
    if (!scev.isSCEVable(a->getType()) || !scev.isSCEVable(b->getType()))
        return false;
    return scev.getMinusSCEV(scev.getSCEV(a), scev.getSCEV(b))->isZero();
}

// The earlier load whose value `load` reads again, or none.
llvm::LoadInst *clccp_earlier_load(const eliminate_loads_state &state,
                                   const std::vector<llvm::Instruction *> &operations, size_t index)
{
    auto *load = llvm::cast<llvm::LoadInst>(operations[index]);
    const llvm::MemoryLocation location = llvm::MemoryLocation::get(load);
    while (index-- > 0) {
        llvm::Instruction *earlier = operations[index];
        if (auto *store = llvm::dyn_cast<llvm::StoreInst>(earlier)) {
            if (state.alias_analysis->alias(llvm::MemoryLocation::get(store), location) != llvm::AliasResult::NoAlias)
                return nullptr;
            continue;
        }
        if (auto *call = llvm::dyn_cast<llvm::CallBase>(earlier)) {
            if (llvm::isModSet(state.alias_analysis->getModRefInfo(call, location)))
                return nullptr;
            continue;
        }
        auto *other = llvm::cast<llvm::LoadInst>(earlier);
        if (other->getType() != load->getType())
            return nullptr;
        if (state.alias_analysis->alias(llvm::MemoryLocation::get(other), location) == llvm::AliasResult::MustAlias)
            return other;
        if (other->getPointerAddressSpace() == load->getPointerAddressSpace() &&
            clccp_same_scev(*state.scalar_evolution, load->getPointerOperand(), other->getPointerOperand()))
            return other;
    }
    return nullptr;
}

// A call of "__translate_sampler_initializer" on an integer constant:
// that constant, else none.
const llvm::ConstantInt *clccp_constant_sampler(const llvm::Value *value)
{
    const auto *call = llvm::dyn_cast<llvm::CallBase>(value);
    if (call == nullptr || call->getCalledFunction() == nullptr ||
        call->getCalledFunction()->getName() != "__translate_sampler_initializer" || call->arg_size() < 1)
        return nullptr;
    return llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0));
}

bool clccp_same_coordinates(llvm::ScalarEvolution &scev, llvm::Value *a, llvm::Value *b)
{
    if (a == b)
        return true;
    if (a->getType() != b->getType())
        return false;
    const auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(a->getType());
    if (vector == nullptr)
        return clccp_same_scev(scev, a, b);
    // The fourth lane of a four-lane coordinate is padding.
    const unsigned count = vector->getNumElements() == 4 ? 3 : vector->getNumElements();
    llvm::SmallVector<llvm::Value *, 4> lanes_a;
    llvm::SmallVector<llvm::Value *, 4> lanes_b;
    if (!collect_vector_lanes(a, count, lanes_a) || !collect_vector_lanes(b, count, lanes_b))
        return false;
    for (unsigned lane = 0; lane < count; lane++) {
        // Even one value in both lanes: floating-point coordinates match
        // only as one whole value.
        if (!clccp_same_scev(scev, lanes_a[lane], lanes_b[lane]))
            return false;
    }
    return true;
}

bool clccp_same_image_read(llvm::ScalarEvolution &scev, llvm::CallBase &read, llvm::CallBase &earlier)
{
    if (read.getCalledFunction()->getName() != earlier.getCalledFunction()->getName())
        return false;
    if (read.arg_size() < 3 || earlier.arg_size() < 3 || read.getArgOperand(0) != earlier.getArgOperand(0))
        return false;
    const llvm::ConstantInt *sampler = clccp_constant_sampler(read.getArgOperand(1));
    if (sampler == nullptr || sampler != clccp_constant_sampler(earlier.getArgOperand(1)))
        return false;
    return clccp_same_coordinates(scev, read.getArgOperand(2), earlier.getArgOperand(2));
}

bool clccp_eliminate_in_block(eliminate_loads_state &state, llvm::BasicBlock &block)
{
    std::vector<llvm::Instruction *> operations;
    std::vector<llvm::CallBase *> reads;
    for (llvm::Instruction &instruction : block) {
        if (llvm::isa<llvm::LoadInst>(instruction) || llvm::isa<llvm::StoreInst>(instruction)) {
            operations.push_back(&instruction);
            continue;
        }
        auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction);
        if (call == nullptr)
            continue;
        const llvm::Function *callee = call->getCalledFunction();
        if (callee != nullptr && state.read_image_functions.count(callee) != 0) {
            reads.push_back(call);
            continue;
        }
        // A call through a pointer may write anything.
        if (callee != nullptr && state.alias_analysis->onlyReadsMemory(callee))
            continue;
        operations.push_back(call);
    }

    bool changed = false;
    for (size_t index = operations.size(); index-- > 0;) {
        if (!llvm::isa<llvm::LoadInst>(operations[index]))
            continue;
        if (llvm::LoadInst *earlier = clccp_earlier_load(state, operations, index)) {
            operations[index]->replaceAllUsesWith(earlier);
            changed = true;
        }
    }
    for (size_t index = reads.size(); index-- > 0;) {
        for (size_t at = index; at-- > 0;) {
            if (clccp_same_image_read(*state.scalar_evolution, *reads[index], *reads[at])) {
                reads[index]->replaceAllUsesWith(reads[at]);
                changed = true;
                break;
            }
        }
    }
    if (changed)
        llvm::SimplifyInstructionsInBlock(&block, nullptr);
    return changed;
}

} // namespace

void collect_read_image_functions(eliminate_loads_state &state, llvm::Module &module)
{
    for (const llvm::Function &function : module) {
        bif_signature signature;
        if (demangle_bif_name(function, &signature) && signature.base_name().startswith("read_image"))
            state.read_image_functions.insert(&function);
    }
}

bool collect_vector_lanes(llvm::Value *value, unsigned count, llvm::SmallVectorImpl<llvm::Value *> &lanes)
{
    lanes.assign(count, nullptr);
    unsigned found = 0;
    while (auto *insert = llvm::dyn_cast<llvm::InsertElementInst>(value)) {
        const auto *index = llvm::dyn_cast<llvm::ConstantInt>(insert->getOperand(2));
        if (index == nullptr || !index->getValue().ult(count))
            break;
        const uint64_t lane = index->getZExtValue();
        if (lanes[lane] == nullptr) {
            lanes[lane] = insert->getOperand(1);
            found++;
        }
        value = insert->getOperand(0);
    }
    return found == count;
}

bool eliminate_redundant_loads(eliminate_loads_state &state, llvm::Function &function)
{
    bool changed = false;
    for (llvm::BasicBlock &block : function)
        changed |= clccp_eliminate_in_block(state, block);
    return changed;
}

llvm::PreservedAnalyses EliminateLoadsPass::run(llvm::Function &function, llvm::FunctionAnalysisManager &manager)
{
    state_.alias_analysis = &manager.getResult<llvm::AAManager>(function);
    state_.scalar_evolution = &manager.getResult<llvm::ScalarEvolutionAnalysis>(function);
    collect_read_image_functions(state_, *function.getParent());
    const bool changed = eliminate_redundant_loads(state_, function);
    state_.read_image_functions.clear();
    return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

char eliminate_loads_legacy::ID = 0;

eliminate_loads_legacy::eliminate_loads_legacy() : llvm::FunctionPass(ID)
{
    initializeeliminate_loads_legacyPass(*llvm::PassRegistry::getPassRegistry());
}

llvm::StringRef eliminate_loads_legacy::getPassName() const
{
    return "Eliminate redundant loads";
}

bool eliminate_loads_legacy::doInitialization(llvm::Module &module)
{
    collect_read_image_functions(state_, module);
    return false;
}

bool eliminate_loads_legacy::doFinalization(llvm::Module &)
{
    state_.read_image_functions.clear();
    return false;
}

void eliminate_loads_legacy::getAnalysisUsage(llvm::AnalysisUsage &usage) const
{
    usage.addRequired<llvm::AAResultsWrapperPass>();
    usage.addRequired<llvm::ScalarEvolutionWrapperPass>();
    usage.setPreservesCFG();
}

bool eliminate_loads_legacy::runOnFunction(llvm::Function &function)
{
    state_.alias_analysis = &getAnalysis<llvm::AAResultsWrapperPass>().getAAResults();
    state_.scalar_evolution = &getAnalysis<llvm::ScalarEvolutionWrapperPass>().getSE();
    return eliminate_redundant_loads(state_, function);
}

void initializeeliminate_loads_legacyPass(llvm::PassRegistry &registry)
{
    static std::once_flag once;
    std::call_once(once, [&registry] {
        llvm::initializeAAResultsWrapperPassPass(registry);
        llvm::initializeScalarEvolutionWrapperPassPass(registry);
        registry.registerPass(
            *new llvm::PassInfo("Eliminate redundant load operations and read_image calls", "eliminate_loads",
                                &eliminate_loads_legacy::ID,
                                llvm::PassInfo::NormalCtor_t(llvm::callDefaultCtor<eliminate_loads_legacy>), false,
                                false),
            true);
    });
}

} // namespace clcc
