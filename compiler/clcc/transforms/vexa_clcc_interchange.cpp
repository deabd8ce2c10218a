// The dimension interchange of a kernel's module, asked for by an
// annotation on the kernel.

#include "compiler/clcc/transforms/vexa_clcc_interchange.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Metadata.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <mutex>

#include "compiler/clcc/analysis/vexa_clcc_uniform_variables.h"
#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

namespace {

const char clccp_interchanged[] = "interchanged";
const char clccp_pass_name[] = "interchange";
const char clccp_annotation[] = "interchange";
constexpr size_t clccp_annotation_length = sizeof(clccp_annotation) - 1;
constexpr uint32_t clccp_dimensions = 3;

// get_local_id to get_num_groups: the queries that take a dimension and
// answer in terms of the launched range (not __get_first_local_id).
bool clccp_is_dimension_query(const llvm::Function &callee)
{
    bif_signature signature;
    if (!demangle_bif_name(callee, &signature))
        return false;
    for (uint32_t row = wi_get_local_id; row <= wi_get_num_groups; row++)
        if (signature.base_name() == work_item_query_table[row].builtin)
            return true;
    return false;
}

// The bytes of the string constant behind an annotation's text operand,
// its terminating NUL included; false for anything else.
bool clccp_annotation_text(const llvm::Constant *operand, llvm::StringRef *text)
{
    const auto *global = llvm::dyn_cast<llvm::GlobalVariable>(operand->stripPointerCasts());
    if (global == nullptr || !global->hasInitializer())
        return false;
    const auto *data = llvm::dyn_cast<llvm::ConstantDataArray>(global->getInitializer());
    if (data == nullptr || !data->getElementType()->isIntegerTy(8))
        return false;
    *text = data->getRawDataValues();
    return true;
}

} // namespace

uint32_t apply_dimension_interchange(llvm::Module &module, llvm::Function &kernel, compiler &owner)
{
    // What already went through the interchange would be swapped back.
    if (get_function_metadata(kernel, clccp_interchanged, sizeof(clccp_interchanged) - 1) != nullptr) {
        file_error(owner.config->diagnostics,
                   "Invalid kernel module given as input (contains metadata for interchange).");
        return CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE;
    }
    const bool enabled = owner.config->kernel_transforms.dim_interchange != 0;
    interchange_fields fields;
    // The annotations go with the stripping.
    if (enabled)
        fields.requested = read_interchange_annotation(kernel, &fields.first_dimension, &fields.second_dimension);
    strip_module_except(module, &kernel);
    add_to_named_metadata(module, &kernel, "transform");
    if (enabled) {
        llvm::legacy::PassManager passes;
        passes.add(new interchange_legacy_pass(fields));
        passes.run(module);
    }
    return CLCC_STATUS_SUCCESS;
}

bool read_interchange_annotation(const llvm::Function &kernel, uint32_t *first, uint32_t *second)
{
    const llvm::GlobalVariable *annotations = kernel.getParent()->getGlobalVariable("llvm.global.annotations", true);
    if (annotations == nullptr || !annotations->hasInitializer())
        return false;
    const auto *records = llvm::dyn_cast<llvm::ConstantArray>(annotations->getInitializer());
    if (records == nullptr || records->getNumOperands() == 0)
        return false;
    bool found = false;
    // The plain annotation means dimensions 0 and 1 whatever came before
    // it; a pair is kept only when it is valid, so that a cancelled one
    // never reaches the kernel.
    uint32_t a = 0;
    uint32_t b = 1;
    for (const llvm::Use &element : records->operands()) {
        const auto *record = llvm::dyn_cast<llvm::ConstantStruct>(element.get());
        if (record == nullptr || record->getNumOperands() < 2)
            continue;
        const auto *annotated = llvm::dyn_cast<llvm::Function>(record->getOperand(0)->stripPointerCasts());
        if (annotated == nullptr || annotated->getName() != kernel.getName())
            continue;
        llvm::StringRef text;
        if (!clccp_annotation_text(record->getOperand(1), &text) || !text.startswith(clccp_annotation))
            continue;
        if (text.size() == clccp_annotation_length + 1) {
            if (found)
                return false;
            found = true;
            a = 0;
            b = 1;
        } else if (text.size() == clccp_annotation_length + 3) {
            const uint32_t x = static_cast<uint8_t>(text[clccp_annotation_length]) - uint32_t('0');
            const uint32_t y = static_cast<uint8_t>(text[clccp_annotation_length + 1]) - uint32_t('0');
            if (x < clccp_dimensions && y < clccp_dimensions && x != y) {
                if (found)
                    return false;
                found = true;
                a = x;
                b = y;
            } else {
                found = false;
            }
        } else if (found) {
            return false;
        }
    }
    if (found) {
        *first = a;
        *second = b;
    }
    return found;
}

bool interchange_function(llvm::Function &function, uint32_t a, uint32_t b)
{
    llvm::SmallVector<llvm::CallInst *, 16> queries;
    for (llvm::BasicBlock &block : function)
        for (llvm::Instruction &instruction : block) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
            if (call == nullptr)
                continue;
            // A call through a cast is not rewritten.
            const auto *callee = llvm::dyn_cast<llvm::Function>(call->getCalledOperand());
            // A query declared without an integer dimension has nothing
            // to swap.
            if (callee == nullptr || call->arg_size() == 0 || !call->getArgOperand(0)->getType()->isIntegerTy())
                continue;
            if (clccp_is_dimension_query(*callee))
                queries.push_back(call);
        }
    bool changed = false;
    for (llvm::CallInst *call : queries) {
        llvm::Value *dimension = call->getArgOperand(0);
        llvm::Constant *first = llvm::ConstantInt::get(dimension->getType(), a);
        llvm::Constant *second = llvm::ConstantInt::get(dimension->getType(), b);
        if (llvm::isa<llvm::ConstantInt>(dimension)) {
            if (dimension == first)
                call->setArgOperand(0, second);
            else if (dimension == second)
                call->setArgOperand(0, first);
            else
                continue;
            changed = true;
            continue;
        }
        llvm::IRBuilder<> builder(call);
        llvm::Value *is_first = builder.CreateICmpEQ(first, dimension, "cmp1");
        llvm::Value *is_second = builder.CreateICmpEQ(second, dimension, "cmp2");
        llvm::Value *swapped = builder.CreateSelect(is_first, second, dimension, "sel1");
        swapped = builder.CreateSelect(is_second, first, swapped, "sel2");
        call->setArgOperand(0, swapped);
        changed = true;
    }
    llvm::LLVMContext &context = function.getContext();
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    llvm::Metadata *operands[] = {
        llvm::MDString::get(context, clccp_interchanged),
        llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(i32, a)),
        llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(i32, b)),
    };
    set_function_metadata(function, clccp_interchanged, sizeof(clccp_interchanged) - 1,
                          llvm::MDNode::get(context, operands));
    return changed;
}

bool interchange_module(const interchange_fields &fields, llvm::Module &module)
{
    if (!fields.requested)
        return false;
    bool changed = false;
    for (llvm::Function &function : module)
        if (!function.isDeclaration())
            changed |= interchange_function(function, fields.first_dimension, fields.second_dimension);
    return changed;
}

llvm::PreservedAnalyses interchange_pass::run(llvm::Module &module, llvm::ModuleAnalysisManager &)
{
    return interchange_module(fields_, module) ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

char interchange_legacy_pass::ID = 0;

interchange_legacy_pass::interchange_legacy_pass() : interchange_legacy_pass(interchange_fields()) {}

interchange_legacy_pass::interchange_legacy_pass(const interchange_fields &fields)
    : llvm::ModulePass(ID), fields_(fields)
{
    initializeinterchange_legacy_passPass(*llvm::PassRegistry::getPassRegistry());
}

llvm::StringRef interchange_legacy_pass::getPassName() const
{
    return clccp_pass_name;
}

void interchange_legacy_pass::getAnalysisUsage(llvm::AnalysisUsage &usage) const
{
    usage.addRequired<llvm::ScalarEvolutionWrapperPass>();
    usage.addRequired<UniformVariableAnalysisLegacyPass>();
    usage.setPreservesCFG();
}

bool interchange_legacy_pass::runOnModule(llvm::Module &module)
{
    return interchange_module(fields_, module);
}

void initializeinterchange_legacy_passPass(llvm::PassRegistry &registry)
{
    static std::once_flag once;
    std::call_once(once, [&registry] {
        llvm::initializeScalarEvolutionWrapperPassPass(registry);
        initializeUniformVariableAnalysisLegacyPass(registry);
        registry.registerPass(
            *new llvm::PassInfo("Interchange two NDRange dimensions of annotated kernels", clccp_pass_name,
                                &interchange_legacy_pass::ID,
                                llvm::PassInfo::NormalCtor_t(llvm::callDefaultCtor<interchange_legacy_pass>), false,
                                false),
            true);
    });
}

} // namespace clcc
