/*
 * Interprets one function for one work-item, block by block from its entry, and keeps an unsigned
 * 64-bit number for each IR value it has computed. Control follows the branches until a return;
 * each store to a global adds its name and value to the trace, so two functions can be compared by
 * what they store and in which order. The text builders further down return IR source that a
 * caller still has to parse. The kernel lists that kernel_with_body() writes have the form
 * listed() reads, with the function as operand 0 of each node.
 */
#ifndef TESTS_CLCC_UNROLL_FIXTURE_H
#define TESTS_CLCC_UNROLL_FIXTURE_H

// Kernels in IR text for the unroller and the transformation pipeline, and
// a small evaluator of their work-item arithmetic: a kernel run for one
// work-item gives the values it stores to globals, in order, so that a
// variant's copies can be held against the kernel's own work-items.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc_test {

// One work-item of a launch without global offset, per dimension.
struct work_item {
    // The defaults describe a launch of a single work-item: ids 0 and sizes 1 in each dimension.
    // Ids are taken as given, so a caller keeps group[d] below groups[d] and local[d] below
    // local_size[d].
    uint64_t group[3] = {0, 0, 0};
    uint64_t local[3] = {0, 0, 0};
    uint64_t local_size[3] = {1, 1, 1};
    uint64_t groups[3] = {1, 1, 1};
};

using store_trace = std::vector<std::pair<std::string, uint64_t>>;

// The work-item queries, the integer arithmetic, selects, compares, casts,
// phis and branches; anything else fails the test.
class work_item_evaluator {
  public:
    work_item_evaluator(const work_item &item, std::vector<uint64_t> arguments)
        : item_(item), arguments_(std::move(arguments))
    {
    }

    // Values are cleared on entry, so one evaluator can run several functions in turn with the
    // same work-item and arguments.
    store_trace run(const llvm::Function &function)
    {
        store_trace stores;
        values_.clear();
        // Arguments match by position, and parameters beyond the given list read as 0. They are
        // not cut to the parameter's width, so a caller passes numbers that fit it.
        for (const llvm::Argument &argument : function.args())
            values_[&argument] = argument.getArgNo() < arguments_.size() ? arguments_[argument.getArgNo()] : 0;
        const llvm::BasicBlock *block = &function.getEntryBlock();
        const llvm::BasicBlock *previous = nullptr;
        // The limit counts blocks entered, not instructions; it ends the walk of a loop whose exit
        // condition never comes true.
        for (unsigned steps = 0; block != nullptr && steps < 100000; steps++) {
            const llvm::BasicBlock *next = nullptr;
            for (const llvm::Instruction &instruction : *block) {
                if (const auto *phi = llvm::dyn_cast<llvm::PHINode>(&instruction)) {
                    // The block left last selects the incoming value. The entry block, where
                    // previous is still null, has no phis in valid IR.
                    values_[phi] = value(phi->getIncomingValueForBlock(previous));
                } else if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction)) {
                    // The operand has to be the global itself: an address formed by a cast or an
                    // offset is another kind of value and fails the expectation.
                    const auto *global = llvm::dyn_cast<llvm::GlobalVariable>(store->getPointerOperand());
                    EXPECT_NE(global, nullptr) << "a store to something else than a global";
                    if (global != nullptr)
                        stores.emplace_back(global->getName().str(), value(store->getValueOperand()));
                } else if (const auto *branch = llvm::dyn_cast<llvm::BranchInst>(&instruction)) {
                    // The unconditional case is tested first because such a branch has no
                    // condition to ask for. Successor 0 is the target of a true condition.
                    next = branch->isUnconditional() || value(branch->getCondition()) != 0 ? branch->getSuccessor(0)
                                                                                           : branch->getSuccessor(1);
                } else if (llvm::isa<llvm::ReturnInst>(instruction)) {
                    next = nullptr;
                } else {
                    // A terminator other than a branch or return also comes here: compute()
                    // reports it, next stays null and the walk ends.
                    values_[&instruction] = compute(instruction);
                }
            }
            previous = block;
            block = next;
        }
        return stores;
    }

  private:
    // Cuts a result to the width of an integer type, so that arithmetic wraps as in IR: for i32,
    // 0xFFFFFFFF + 1 is 0x100000000 and becomes 0. Width 64 is handled apart, since shifting a
    // 64-bit one by 64 is undefined in C++.
    static uint64_t mask(const llvm::Type *type, uint64_t v)
    {
        unsigned bits = type->getIntegerBitWidth();
        return bits >= 64 ? v : v & ((uint64_t{1} << bits) - 1);
    }
    uint64_t value(const llvm::Value *v)
    {
        // Constants are zero-extended to agree with the masked results: an i32 -1 reads as
        // 0xFFFFFFFF.
        if (const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(v))
            return constant->getZExtValue();
        auto found = values_.find(v);
        EXPECT_NE(found, values_.end()) << "no value yet for an operand";
        return found != values_.end() ? found->second : 0;
    }
    uint64_t query(llvm::StringRef name, uint64_t d)
    {
        // A dimension above 2 has size 1 and id 0, as in OpenCL C. Deciding this first also keeps
        // d within the three-element arrays below.
        if (d > 2)
            return name.contains("size") ? 1 : 0;
        // Group 2 with local size 8 and local id 3 gives 2 * 8 + 3 = 19.
        if (name == "_Z13get_global_idj")
            return item_.group[d] * item_.local_size[d] + item_.local[d];
        if (name == "_Z12get_local_idj")
            return item_.local[d];
        if (name == "_Z15get_global_sizej")
            return item_.groups[d] * item_.local_size[d];
        if (name == "_Z14get_local_sizej")
            return item_.local_size[d];
        if (name == "_Z12get_group_idj")
            return item_.group[d];
        ADD_FAILURE() << "unexpected call of " << name.str();
        return 0;
    }
    uint64_t compute(const llvm::Instruction &instruction)
    {
        llvm::Type *type = instruction.getType();
        if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
            const llvm::Function *callee = call->getCalledFunction();
            EXPECT_NE(callee, nullptr);
            // Argument 0 is read as the dimension, and the answer is cut to the call's return
            // type. An indirect call has no callee and yields 0 after the failure above.
            return callee != nullptr ? mask(type, query(callee->getName(), value(call->getArgOperand(0)))) : 0;
        }
        if (const auto *binary = llvm::dyn_cast<llvm::BinaryOperator>(&instruction)) {
            uint64_t a = value(binary->getOperand(0)), b = value(binary->getOperand(1));
            switch (binary->getOpcode()) {
            case llvm::Instruction::Add:
                return mask(type, a + b);
            case llvm::Instruction::Sub:
                return mask(type, a - b);
            case llvm::Instruction::Mul:
                return mask(type, a * b);
            case llvm::Instruction::Shl:
                // An IR shift has a defined result only for amounts below the type's width, which
                // keeps the C++ shift defined too.
                return mask(type, a << b);
            // Or and And of operands that fit the width cannot exceed it, so no mask is needed.
            case llvm::Instruction::Or:
                return a | b;
            case llvm::Instruction::And:
                return a & b;
            // Other opcodes match none of the casts below and reach the failure at the end.
            default:
                break;
            }
        }
        // Operands are held zero-extended, so equality and unsigned order can be compared
        // directly; a signed predicate would need sign extension first and ends in the failure
        // below.
        if (const auto *compare = llvm::dyn_cast<llvm::ICmpInst>(&instruction)) {
            uint64_t a = value(compare->getOperand(0)), b = value(compare->getOperand(1));
            switch (compare->getPredicate()) {
            case llvm::CmpInst::ICMP_EQ:
                return a == b;
            case llvm::CmpInst::ICMP_NE:
                return a != b;
            case llvm::CmpInst::ICMP_ULT:
                return a < b;
            default:
                break;
            }
        }
        if (const auto *select = llvm::dyn_cast<llvm::SelectInst>(&instruction))
            return value(select->getCondition()) != 0 ? value(select->getTrueValue()) : value(select->getFalseValue());
        // A zero extension leaves the number as it is, while a truncation drops high bits: i64
        // 0x100000005 to i32 gives 5.
        if (llvm::isa<llvm::ZExtInst>(instruction) || llvm::isa<llvm::TruncInst>(instruction))
            return mask(type, value(instruction.getOperand(0)));
        ADD_FAILURE() << "the evaluator does not know " << instruction.getOpcodeName();
        return 0;
    }

    work_item item_;
    std::vector<uint64_t> arguments_;
    // Keyed by the address of the IR value; in a loop, each pass overwrites the numbers of the one
    // before.
    std::map<const llvm::Value *, uint64_t> values_;
};

// The names of the functions a named list holds, in order.
inline std::vector<std::string> listed(const llvm::Module &module, const char *name)
{
    // A module without the list gives an empty vector, and nodes for which no function is found
    // are skipped.
    std::vector<std::string> names;
    if (const llvm::NamedMDNode *list = module.getNamedMetadata(name))
        for (const llvm::MDNode *node : list->operands())
            if (const llvm::Function *function = clcc::get_md_function(node, 0))
                names.push_back(function->getName().str());
    return names;
}

inline void expect_verifies(const llvm::Module &module)
{
    std::string text;
    llvm::raw_string_ostream out(text);
    // verifyModule() returns true for a broken module, and its reasons end up in the failure
    // message.
    EXPECT_FALSE(llvm::verifyModule(module, &out)) << out.str();
}

// A kernel @k() listed in "opencl.kernels" and "transform" whose body
// (after its global id in dimension 0, %v0, in block %entry) is `body`;
// `attachments` go on its definition, `metadata` after the module's own
// nodes (from !1).
inline std::string kernel_with_body(const std::string &body, const std::string &attachments = "",
                                    const std::string &metadata = "")
{
    // The closing brace follows `body` directly, so the body brings its own terminator and final
    // newline; it may open further blocks. Node !0 is taken by the kernel's entry.
    return "declare i64 @_Z13get_global_idj(i32)\n"
           "define void @k() " +
           attachments + " {\nentry:\n  %v0 = call i64 @_Z13get_global_idj(i32 0)\n" + body +
           "}\n!opencl.kernels = !{!0}\n!transform = !{!0}\n!0 = !{void ()* @k}\n" + metadata;
}

// A loop-free kernel of exactly `count` instructions (at least 2).
inline std::string kernel_of_size(unsigned count, const std::string &attachments = "", const std::string &metadata = "")
{
    std::string body;
    // The call for %v0 and the return make two, and each round adds one: a count of 5 gives %v1 to
    // %v3. Every add uses the result before it.
    for (unsigned i = 1; i + 1 < count; i++)
        body += "  %v" + std::to_string(i) + " = add i64 %v" + std::to_string(i - 1) + ", 1\n";
    return kernel_with_body(body + "  ret void\n", attachments, metadata);
}

// Functions a kernel transformation leaves: @helper (no kernel), @blocked
// (an atomic call), @two_returns and @no_queries; then the kernel `name`,
// which qualifies, and the kernel @unlisted. No metadata.
inline std::string functions_to_leave(const std::string &name)
{
    // The name is pasted in as it stands and must differ from the other functions here, or the
    // text would define one twice. A caller that wants the function listed as a kernel appends the
    // metadata.
    return R"(declare i64 @_Z13get_global_idj(i32)
declare i32 @_Z10atomic_addPU3AS1Vii(i32 addrspace(1)*, i32)
define void @helper() {
  %g = call i64 @_Z13get_global_idj(i32 0)
  ret void
}
define void @blocked(i32 addrspace(1)* %p) {
  %g = call i64 @_Z13get_global_idj(i32 0)
  %v = call i32 @_Z10atomic_addPU3AS1Vii(i32 addrspace(1)* %p, i32 1)
  ret void
}
define void @two_returns(i1 %c) {
  %g = call i64 @_Z13get_global_idj(i32 0)
  br i1 %c, label %a, label %b
a:
  ret void
b:
  ret void
}
define void @no_queries() {
  ret void
}
define void @)" +
           name +
           R"(() {
  %g = call i64 @_Z13get_global_idj(i32 0)
  ret void
}
define void @unlisted() {
  %g = call i64 @_Z13get_global_idj(i32 0)
  ret void
}
)";
}

} // namespace clcc_test

#endif
