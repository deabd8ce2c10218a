// The recursion check: one walk over the module that inlines each direct
// call of a function into its caller and records the recursions it meets.

#include "compiler/clcc/driver/vexa_clcc_recursion.h"

#include <llvm/Analysis/CallGraph.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <functional>
#include <set>
#include <utility>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"

namespace clcc {

namespace {

// Ordered by the functions' identity; a mutual recursion is stored with the
// lower identity first, so each pair is stored once.
using clccp_recursion_pair = std::pair<const llvm::Function *, const llvm::Function *>;
using clccp_recursion_set = std::set<clccp_recursion_pair, std::less<clccp_recursion_pair>>;

clccp_recursion_pair clccp_ordered_pair(const llvm::Function *a, const llvm::Function *b)
{
    return std::less<const llvm::Function *>()(b, a) ? clccp_recursion_pair(b, a) : clccp_recursion_pair(a, b);
}

bool clccp_node_calls(const llvm::CallGraphNode &node, const llvm::Function *target)
{
    for (const llvm::CallGraphNode::CallRecord &record : node)
        if (record.second != nullptr && record.second->getFunction() == target)
            return true;
    return false;
}

// Inlines the calls of `callee` into its callers until none is left to
// inline or the inliner refuses one; the recursions met go into `found`.
void clccp_inline_callers(llvm::Function &callee, llvm::CallGraph &graph, clccp_recursion_set &found)
{
    llvm::CallGraphNode &node = *graph[&callee];
    // A function calling itself is never copied into its callers: each copy
    // would carry a new call of it and the walk would not end.
    const bool calls_itself = clccp_node_calls(node, &callee);
    bool restart = true;
    while (restart) {
        restart = false;
        for (llvm::Use &use : callee.uses()) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
            if (call == nullptr || !call->isCallee(&use))
                continue;
            llvm::Function *caller = call->getFunction();
            if (caller == &callee) {
                found.insert(clccp_recursion_pair(&callee, &callee));
                continue;
            }
            if (clccp_node_calls(node, caller)) {
                found.insert(clccp_ordered_pair(&callee, caller));
                continue;
            }
            if (calls_itself)
                continue;
            llvm::InlineFunctionInfo record(&graph);
            if (!llvm::InlineFunction(*call, record, nullptr, true).isSuccess())
                return;
            // The inlining took this use away and may have added others.
            restart = true;
            break;
        }
    }
}

} // namespace

uint32_t check_recursion(llvm::Module &module, diagnostic_collector &diagnostics)
{
    llvm::CallGraph graph(module);
    clccp_recursion_set found;
    for (llvm::Function &function : module) {
        if (function.isDeclaration() || function.isVarArg() || function.hasFnAttribute(llvm::Attribute::NoInline))
            continue;
        clccp_inline_callers(function, graph, found);
    }
    if (found.empty())
        return CLCC_STATUS_SUCCESS;
    for (const clccp_recursion_pair &pair : found) {
        message_handle message = make_error_message(diagnostics);
        if (pair.first == pair.second)
            *message << "recursion in " << pair.first->getName();
        else
            *message << "recursion detected between " << pair.first->getName() << " and " << pair.second->getName();
        release_message(message);
    }
    return CLCC_STATUS_INVALID_MODULE;
}

} // namespace clcc
