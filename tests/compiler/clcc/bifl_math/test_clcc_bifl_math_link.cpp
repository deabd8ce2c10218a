// The math built-ins in the embedded library: every name the manifest lists
// for them is defined there, and a program calling each (the width-generic
// ones at every OpenCL C width) links, verifies and declares nothing but
// intrinsics afterwards.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/vexa_clcc_library.h"
#include "compiler/clcc/vexa_clcc_platform.h"
#include "compiler/clcc/vexa_clcc_registry.h"
#include "tests/compiler/clcc/bifl/bifl_call_program.h"

namespace {

TEST(ClccBiflMath, EveryListedNameIsDefinedAndLinksAtEveryWidth)
{
    std::vector<std::string> names = bifl_manifest_names(VEXA_BIFL_MANIFEST, {"math"});
    ASSERT_GT(names.size(), 60u);
    clcc::unload_platform_compiler();
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    clcc::shared_context &context = clcc::current_shared_context(lock);
    llvm::Module *library = clcc::get_bifl_module(context, 1);
    ASSERT_NE(library, nullptr);

    // In the shared context, so gone before the context is.
    auto owned = std::make_unique<llvm::Module>("program", library->getContext());
    llvm::Module &program = *owned;
    program.setDataLayout(library->getDataLayout());
    program.setTargetTriple(library->getTargetTriple());
    auto *kernelType = llvm::FunctionType::get(llvm::Type::getVoidTy(program.getContext()), false);
    auto *kernel = llvm::Function::Create(kernelType, llvm::GlobalValue::ExternalLinkage, "k", program);
    llvm::IRBuilder<> b(llvm::BasicBlock::Create(program.getContext(), "entry", kernel));
    std::vector<std::string> called;
    for (const std::string &name : names) {
        llvm::Function *generic = library->getFunction(name);
        ASSERT_NE(generic, nullptr) << name;
        ASSERT_FALSE(generic->isDeclaration()) << name;
        bool vector = name.find("Dv5_") != std::string::npos;
        for (unsigned width : vector ? std::vector<unsigned>{2, 3, 4, 8, 16} : std::vector<unsigned>{1}) {
            llvm::FunctionType *type = generic->getFunctionType();
            // A name of one width (ldexp of a vector and one exponent) keeps
            // its own types.
            auto typeAt = [&](llvm::Type *t) { return vector ? bifl_at_width(t, width) : t; };
            std::vector<llvm::Type *> params;
            for (llvm::Type *p : type->params())
                params.push_back(typeAt(p));
            auto *callee = llvm::FunctionType::get(typeAt(type->getReturnType()), params, type->isVarArg());
            std::string callName = vector ? bifl_at_width_name(name, width) : name;
            llvm::FunctionCallee f = program.getOrInsertFunction(callName, callee);
            std::vector<llvm::Value *> args;
            for (llvm::Type *p : params)
                args.push_back(llvm::Constant::getNullValue(p));
            b.CreateCall(f, args);
            called.push_back(callName);
        }
    }
    b.CreateRetVoid();

    EXPECT_EQ(clcc::bifl_link(program, *library), 0u);
    std::string problems;
    llvm::raw_string_ostream out(problems);
    EXPECT_FALSE(llvm::verifyModule(program, &out)) << out.str();
    for (const std::string &name : called) {
        llvm::Function *f = program.getFunction(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_FALSE(f->isDeclaration()) << name << " has no body after the link";
    }
    for (const llvm::Function &f : program) {
        if (f.isDeclaration()) {
            EXPECT_TRUE(f.getName().startswith("llvm.")) << f.getName().str() << " is left declared";
        }
    }
    owned.reset();
    lock.unlock();
    clcc::unload_platform_compiler();
}

} // namespace
