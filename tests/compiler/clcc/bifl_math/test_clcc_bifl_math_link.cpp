// The math built-ins in the embedded library: every name the manifest lists
// for them is defined there, and a program calling each (the width-generic
// ones at every OpenCL C width) links, verifies and declares nothing but
// intrinsics afterwards; and each is, instruction for instruction and
// constant for constant, the body the host harness's ULP check runs.

#include <gtest/gtest.h>

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <dirent.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/binary/vexa_clcc_library.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_platform.h"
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

// A body as the code generator sees it: each instruction's opcode and
// result width, and its operands: constants by value (a polynomial's
// coefficients by their bits), functions by name, arguments and earlier
// instructions by position. Pointer types (their address spaces, which the
// library's finishing stage sets) do not enter.
std::string bifl_body_print(const llvm::Function &f)
{
    std::map<const llvm::Value *, unsigned> position;
    unsigned next = 0;
    for (const llvm::Argument &a : f.args())
        position[&a] = next++;
    for (const llvm::BasicBlock &block : f) {
        position[&block] = next++;
        for (const llvm::Instruction &i : block)
            position[&i] = next++;
    }
    std::string text;
    llvm::raw_string_ostream out(text);
    for (const llvm::BasicBlock &block : f)
        for (const llvm::Instruction &i : block) {
            out << i.getOpcodeName() << ":" << (i.getType()->isPointerTy() ? 0 : i.getType()->getScalarSizeInBits());
            for (const llvm::Value *v : i.operands()) {
                if (const auto *c = llvm::dyn_cast<llvm::ConstantFP>(v))
                    out << " f" << c->getValueAPF().bitcastToAPInt().getZExtValue();
                else if (const auto *n = llvm::dyn_cast<llvm::ConstantInt>(v))
                    out << " i" << n->getValue().getZExtValue();
                else if (const auto *g = llvm::dyn_cast<llvm::Function>(v))
                    out << " @" << g->getName();
                else if (position.count(v) != 0)
                    out << " %" << position[v];
                else
                    out << " c" << unsigned(v->getValueID());
            }
            out << "\n";
        }
    return out.str();
}

// The math parts the host harness compiled, from the sources the embedded
// library is compiled from with the same front-end options.
TEST(ClccBiflMath, TheGpuBodiesAreTheOnesTheHostUlpCheckRuns)
{
    std::vector<std::string> names = bifl_manifest_names(VEXA_BIFL_MANIFEST, {"math"});
    llvm::LLVMContext host;
    std::vector<std::unique_ptr<llvm::Module>> parts;
    DIR *dir = opendir(VEXA_BIFL_HOST_MATH_PARTS);
    ASSERT_NE(dir, nullptr) << VEXA_BIFL_HOST_MATH_PARTS;
    for (dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.rfind("vexa_bifl_math", 0) != 0 || file.size() < 3 || file.substr(file.size() - 3) != ".bc")
            continue;
        auto buffer = llvm::MemoryBuffer::getFile(std::string(VEXA_BIFL_HOST_MATH_PARTS) + "/" + file);
        ASSERT_TRUE(bool(buffer)) << file;
        llvm::Expected<std::unique_ptr<llvm::Module>> module = llvm::parseBitcodeFile(**buffer, host);
        ASSERT_TRUE(bool(module)) << file << ": " << llvm::toString(module.takeError());
        parts.push_back(std::move(*module));
    }
    closedir(dir);
    ASSERT_GE(parts.size(), 5u);

    clcc::unload_platform_compiler();
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    llvm::Module *library = clcc::get_bifl_module(clcc::current_shared_context(lock), 1);
    ASSERT_NE(library, nullptr);
    size_t compared = 0;
    for (const std::string &name : names) {
        const llvm::Function *checked = nullptr;
        for (const auto &part : parts)
            if (const llvm::Function *f = part->getFunction(name))
                if (!f->isDeclaration())
                    checked = f;
        if (checked == nullptr)
            continue;
        llvm::Function *gpu = library->getFunction(name);
        ASSERT_NE(gpu, nullptr) << name;
        // The library's bodies are read when first asked for.
        llvm::Error read = gpu->materialize();
        ASSERT_FALSE(bool(read)) << name << ": " << llvm::toString(std::move(read));
        const std::string body = bifl_body_print(*gpu);
        EXPECT_NE(body.find("ret:"), std::string::npos) << name << " has no body";
        EXPECT_EQ(body, bifl_body_print(*checked)) << name;
        compared++;
    }
    // Every math name of the manifest is one of the host's parts.
    EXPECT_EQ(compared, names.size());
    lock.unlock();
    clcc::unload_platform_compiler();
}

} // namespace
