// The recursion check: calls inlined into their callers, recursions
// reported once each, the functions it leaves alone.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_recursion.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"

namespace {

class ClccRecursionTest : public ::testing::Test {
  protected:
    // The check run on a module of these function texts in this order.
    uint32_t check(const std::vector<const char *> &functions)
    {
        std::string text = "@gk = global i32 0\n@gf = global i32 0\n@gg = global i32 0\n";
        for (const char *f : functions)
            text += std::string(f) + "\n";
        llvm::SMDiagnostic error;
        module_ = llvm::parseAssemblyString(text, error, context_);
        EXPECT_NE(module_, nullptr) << error.getMessage().str() << "\n" << text;
        if (module_ == nullptr)
            return ~0u;
        log_.clear();
        uint32_t status = clcc::check_recursion(*module_, collector_);
        stream_.flush();
        EXPECT_FALSE(llvm::verifyModule(*module_, &llvm::errs()));
        return status;
    }
    // The names the function calls directly, in order.
    std::vector<std::string> callees(const char *name) const
    {
        std::vector<std::string> out;
        for (const llvm::Instruction &i : llvm::instructions(*module_->getFunction(name)))
            if (const auto *call = llvm::dyn_cast<llvm::CallBase>(&i))
                if (const llvm::Function *f = call->getCalledFunction())
                    out.push_back(f->getName().str());
        return out;
    }
    // The globals the function stores to: which bodies it holds.
    std::vector<std::string> stores(const char *name) const
    {
        std::vector<std::string> out;
        for (const llvm::Instruction &i : llvm::instructions(*module_->getFunction(name)))
            if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&i))
                out.push_back(store->getPointerOperand()->getName().str());
        return out;
    }
    size_t messages() const
    {
        size_t count = 0;
        for (size_t at = log_.find("error: "); at != std::string::npos; at = log_.find("error: ", at + 1))
            count++;
        return count;
    }

    llvm::LLVMContext context_;
    std::unique_ptr<llvm::Module> module_;
    std::string log_;
    llvm::raw_string_ostream stream_{log_};
    clcc::diagnostic_collector collector_{&stream_};
};

const char kernel_k[] = "define void @k() {\n  store i32 1, i32* @gk\n  call void @f()\n  ret void\n}";
const char calls_g[] = "define void @f() {\n  store i32 2, i32* @gf\n  call void @g()\n  ret void\n}";
const char leaf_g[] = "define void @g() {\n  store i32 3, i32* @gg\n  ret void\n}";

TEST_F(ClccRecursionTest, CallsAreInlinedInEveryModuleOrder)
{
    const std::vector<std::vector<const char *>> orders = {
        {kernel_k, calls_g, leaf_g}, {leaf_g, calls_g, kernel_k}, {calls_g, kernel_k, leaf_g}};
    for (const std::vector<const char *> &order : orders) {
        EXPECT_EQ(check(order), 0u);
        EXPECT_EQ(log_, "");
        EXPECT_TRUE(callees("k").empty());
        EXPECT_EQ(stores("k"), (std::vector<std::string>{"gk", "gf", "gg"}));
        // The inlined functions stay defined.
        EXPECT_FALSE(module_->getFunction("f")->isDeclaration());
        EXPECT_FALSE(module_->getFunction("g")->isDeclaration());
    }
}

TEST_F(ClccRecursionTest, EachRecursionIsReportedOnce)
{
    const char self_f[] = "define void @f() {\n  call void @f()\n  call void @f()\n  ret void\n}";
    const char f_to_g[] = "define void @f() {\n  call void @g()\n  call void @g()\n  ret void\n}";
    const char g_to_f[] = "define void @g() {\n  call void @f()\n  call void @f()\n  ret void\n}";
    const char k_to_a[] = "define void @k() {\n  call void @a()\n  ret void\n}";
    const char a_to_b[] = "define void @a() {\n  call void @b()\n  ret void\n}";
    const char b_to_c[] = "define void @b() {\n  call void @c()\n  ret void\n}";
    const char c_to_a[] = "define void @c() {\n  call void @a()\n  ret void\n}";
    struct Case {
        std::vector<const char *> functions;
        std::vector<const char *> named; // the names the one message holds
        const char *prefix;
    } cases[] = {
        {{self_f}, {"f"}, "error: recursion in f\n"},
        // A self-recursive function with a caller is not copied into it.
        {{kernel_k, self_f}, {"f"}, "error: recursion in f\n"},
        {{self_f, kernel_k}, {"f"}, "error: recursion in f\n"},
        {{f_to_g, g_to_f}, {"f", "g"}, "error: recursion detected between "},
        {{kernel_k, f_to_g, g_to_f}, {"f", "g"}, "error: recursion detected between "},
        {{k_to_a, a_to_b, b_to_c, c_to_a}, {"b", "c"}, "error: recursion detected between "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(check(c.functions), 3u);
        EXPECT_EQ(messages(), 1u) << log_;
        EXPECT_EQ(log_.rfind(c.prefix, 0), 0u) << log_;
        for (const char *name : c.named)
            EXPECT_NE(log_.find(std::string(" ") + name), std::string::npos) << log_;
    }
    // The one pair of the cycle names b and c, not a.
    EXPECT_TRUE(log_ == "error: recursion detected between b and c\n" ||
                log_ == "error: recursion detected between c and b\n")
        << log_;
    // A caller of the self-recursive function keeps its call.
    check({kernel_k, self_f});
    EXPECT_EQ(callees("k"), std::vector<std::string>{"f"});
}

TEST_F(ClccRecursionTest, ExcludedFunctionsAreNeitherExaminedNorInlined)
{
    struct Case {
        std::vector<const char *> functions;
        const char *caller;
        std::vector<std::string> calls; // what the caller still calls
    } cases[] = {
        {{"define void @f() noinline {\n  call void @f()\n  ret void\n}"}, "f", {"f"}},
        {{"define void @f(...) {\n  call void (...) @f()\n  ret void\n}",
          "define void @k() {\n  call void (...) @f()\n  ret void\n}"},
         "k",
         {"f"}},
        // Passed as a value only.
        {{leaf_g, "declare void @use(void ()*)", "define void @k() {\n  call void @use(void ()* @g)\n  ret void\n}"},
         "k",
         {"use"}},
        // Called through a cast.
        {{"define void @h(i32 %x) {\n  store i32 %x, i32* @gg\n  ret void\n}",
          "define void @k() {\n  call void bitcast (void (i32)* @h to void (i64)*)(i64 1)\n  ret void\n}"},
         "k",
         {}},
        // Called by an invoke.
        {{leaf_g, "declare i32 @personality(...)",
          "define void @k() personality i32 (...)* @personality {\n  invoke void @g() to label %done unwind label "
          "%pad\ndone:\n  ret void\npad:\n  %l = landingpad { i8*, i32 } cleanup\n  ret void\n}"},
         "k",
         {"g"}},
        {{}, nullptr, {}},
        {{"declare void @f()", "declare void @g()"}, nullptr, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(check(c.functions), 0u);
        EXPECT_EQ(log_, "");
        if (c.caller != nullptr) {
            EXPECT_EQ(callees(c.caller), c.calls) << c.caller;
            EXPECT_TRUE(stores(c.caller).empty()) << c.caller;
        }
    }
}

} // namespace
