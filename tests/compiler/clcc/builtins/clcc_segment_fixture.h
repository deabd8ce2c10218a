#ifndef TESTS_CLCC_SEGMENT_FIXTURE_H
#define TESTS_CLCC_SEGMENT_FIXTURE_H

// The segment tests of the address-space conversions made constant: the
// segment bases and the loaded sizes replaced by a test's values, so that
// the folded IR can be held against a reference. Shared by the conversion
// and generic load/store rewriter tests.

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <stdint.h>

#include <vector>

#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace clcc_test {

struct segments {
    uint64_t local_base;
    uint64_t local_size;
    uint64_t private_base;
    uint64_t private_size;

    bool in_local(uint64_t p) const { return p >= local_base && p < local_base + local_size; }
    bool in_private(uint64_t p) const { return p >= private_base && p < private_base + private_size; }
};

class SegmentFixture : public RewriteFixture {
  protected:
    // Every call of the two base intrinsics and every load of a size
    // symbol becomes the constant of `s`.
    static void make_constant(llvm::Module &module, const segments &s)
    {
        std::vector<llvm::Instruction *> replaced;
        for (llvm::Function &function : module)
            for (llvm::BasicBlock &block : function)
                for (llvm::Instruction &instruction : block) {
                    llvm::Value *by = nullptr;
                    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
                        llvm::Function *callee = call->getCalledFunction();
                        const llvm::StringRef name = callee != nullptr ? callee->getName() : "";
                        if (name == "llvm.drovane.1547")
                            by = llvm::ConstantInt::get(call->getType(), s.local_base);
                        else if (name == "llvm.drovane.1606")
                            by = llvm::ConstantInt::get(call->getType(), s.private_base);
                    } else if (auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction)) {
                        const llvm::StringRef name = load->getPointerOperand()->getName();
                        if (name == "__bifl_local_mem_size")
                            by = llvm::ConstantInt::get(load->getType(), s.local_size);
                        else if (name == "__bifl_private_mem_size")
                            by = llvm::ConstantInt::get(load->getType(), s.private_size);
                    }
                    if (by != nullptr) {
                        instruction.replaceAllUsesWith(by);
                        replaced.push_back(&instruction);
                    }
                }
        for (llvm::Instruction *instruction : replaced)
            instruction->eraseFromParent();
    }

    // The folds until nothing is left to fold: a compare of constants folds
    // to a constant expression first, which the data layout folds further.
    void fold_constant(llvm::Module &module)
    {
        for (int round = 0; round < 3; round++)
            fold(module);
    }

    // Whether a folded branch condition holds: a constant, or the one
    // compare LLVM leaves, of a cast pointer with null (a non-null generic
    // pointer may be null in another space, so it does not fold). False
    // when the condition is neither.
    static bool condition_of(const llvm::Value *condition, bool *holds)
    {
        if (const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(condition)) {
            *holds = constant->isOne();
            return true;
        }
        const auto *compare = llvm::dyn_cast<llvm::ConstantExpr>(condition);
        uint64_t address;
        if (compare == nullptr || compare->getOpcode() != llvm::Instruction::ICmp ||
            compare->getPredicate() != llvm::CmpInst::ICMP_NE || !compare->getOperand(1)->isNullValue() ||
            !address_of(compare->getOperand(0), &address))
            return false;
        *holds = address != 0;
        return true;
    }

    // The address a constant pointer holds, looking through pointer casts;
    // false for anything but null or a cast integer.
    static bool address_of(const llvm::Constant *pointer, uint64_t *address)
    {
        if (pointer == nullptr)
            return false;
        if (pointer->isNullValue()) {
            *address = 0;
            return true;
        }
        const auto *expression = llvm::dyn_cast<llvm::ConstantExpr>(pointer);
        if (expression == nullptr)
            return false;
        if (expression->getOpcode() == llvm::Instruction::AddrSpaceCast ||
            expression->getOpcode() == llvm::Instruction::BitCast)
            return address_of(expression->getOperand(0), address);
        const auto *integer = llvm::dyn_cast<llvm::ConstantInt>(expression->getOperand(0));
        if (expression->getOpcode() != llvm::Instruction::IntToPtr || integer == nullptr)
            return false;
        *address = integer->getZExtValue();
        return true;
    }
};

} // namespace clcc_test

#endif
