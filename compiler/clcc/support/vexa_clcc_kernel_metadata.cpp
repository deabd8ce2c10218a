// Kernel metadata operations of the library link and the transformations.

#include "compiler/clcc/support/vexa_clcc_kernel_metadata.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Operator.h>
#include <llvm/IR/Type.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <string.h>

#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc {

namespace {

const char clccp_reqd_size[] = "reqd_work_group_size";
const char clccp_size_hint[] = "work_group_size_hint";
const char clccp_reqd_multiple[] = "reqd_work_group_size_multiple";

llvm::MDNode *clccp_attachment(const llvm::Function &function, const char *kind)
{
    return get_function_metadata(function, kind, strlen(kind));
}

} // namespace

// Only the answer of demangle_bif_name matters here; the signature it fills is not read.
void mark_bifs_fast_math(llvm::Module &module)
{
    for (llvm::Function &function : module) {
        bif_signature signature;
        if (!demangle_bif_name(function, &signature))
            continue;
        // A declaration has no blocks, so the loop leaves it alone. FPMathOperator also covers
        // calls, selects and phis that yield floating-point values; the test has to come first,
        // because setFast is only valid on such operations.
        for (llvm::BasicBlock &block : function)
            for (llvm::Instruction &instruction : block)
                if (llvm::isa<llvm::FPMathOperator>(instruction))
                    instruction.setFast(true);
    }
}

llvm::Function *clone_kernel(llvm::Module &module, llvm::Function &kernel, const std::string &suffix,
                             llvm::ValueToValueMapTy &map)
{
    std::string name = kernel.getName().str() + suffix;
    // CloneFunction puts the copy into the kernel's module and fills `map` with the pairs of
    // original and cloned values, which the caller can use afterwards. If the new name is already
    // taken, LLVM makes it unique by adding to it.
    llvm::Function *clone = llvm::CloneFunction(&kernel, map);
    clone->setName(name);
    register_kernel_clone(module, &kernel, clone);
    return clone;
}

// With factor 8, no multiple, size 12 and hint 6, the size brings the factor to 4 (12 % 8 is 4, 12
// % 4 is 0) and the hint then brings it to 2. The factor only shrinks, so what fits the hint still
// divides the size.
void fit_to_work_group_size(const llvm::Function &function, uint32_t *factor, uint32_t dimension)
{
    llvm::MDNode *multiple_node = clccp_attachment(function, clccp_reqd_multiple);
    uint64_t multiple = multiple_node != nullptr ? get_md_integer(multiple_node, dimension) : 1;
    for (const char *kind : {clccp_reqd_size, clccp_size_hint}) {
        llvm::MDNode *node = clccp_attachment(function, kind);
        if (node == nullptr)
            continue;
        // A zero multiple, an absent operand or a size below the multiple gives 0, and such a kind
        // sets no limit. The test on `multiple` also keeps the division from dividing by zero.
        uint64_t q = multiple != 0 ? get_md_integer(node, dimension) / multiple : 0;
        if (q == 0)
            continue;
        while (*factor > 1 && q % *factor != 0)
            *factor /= 2;
    }
}

llvm::MDNode *get_kernel_heuristics(const llvm::Function &function)
{
    const llvm::Module *module = function.getParent();
    llvm::NamedMDNode *heuristics = module != nullptr ? module->getNamedMetadata("heuristics") : nullptr;
    if (heuristics == nullptr)
        return nullptr;
    // Operand 0 of an entry names its function; the first entry that matches wins.
    for (llvm::MDNode *node : heuristics->operands())
        if (node != nullptr && get_md_function(node, 0) == &function)
            return node;
    return nullptr;
}

uint64_t get_heuristic_value(const llvm::MDNode *node, unsigned index)
{
    return get_md_integer(node, index);
}

void scale_reqd_work_group_size_multiple(llvm::Module &module, llvm::Function &function, uint32_t factors[3])
{
    // The product is written back into the caller's array: factors 2, 1, 1 on multiples 4, 1, 1
    // become 8, 1, 1. Without the attachment the factors are stored as they came.
    if (llvm::MDNode *multiple = clccp_attachment(function, clccp_reqd_multiple))
        for (unsigned i = 0; i < 3; i++)
            factors[i] = static_cast<uint32_t>(uint64_t{factors[i]} * get_md_integer(multiple, i));
    llvm::Type *i32 = llvm::Type::getInt32Ty(module.getContext());
    llvm::Metadata *operands[3];
    for (unsigned i = 0; i < 3; i++)
        operands[i] = llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(i32, factors[i]));
    // fit_to_work_group_size divides by this value, so later calls see the scaled multiple: size
    // 64 over a multiple of 8 leaves 8 to be divided by a factor.
    set_function_metadata(function, clccp_reqd_multiple, strlen(clccp_reqd_multiple),
                          llvm::MDTuple::get(module.getContext(), operands));
}

} // namespace clcc
