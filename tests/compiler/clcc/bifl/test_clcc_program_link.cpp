// Linking one program's module into another and the unresolved-symbol check
// of a finished program.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/bifl/vexa_clcc_program_link.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace {

class ClccProgramLinkTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        if (lock_.owns_lock())
            lock_.unlock();
        for (clcc::compiler *c : made_)
            clcc::compiler::destroy(c);
    }
    // The shared context, held from the first module on (as the compiler's
    // steps hold it).
    llvm::LLVMContext &context()
    {
        if (!lock_.owns_lock())
            lock_ = clcc::ensure_shared_context();
        return clcc::current_shared_context(lock_).context;
    }
    // A compiler holding the module of this IR; none for null. Compilers
    // are made without the lock, which their creation takes.
    clcc::compiler *make(const char *ir)
    {
        if (lock_.owns_lock())
            lock_.unlock();
        clcc::compiler *c = nullptr;
        EXPECT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 0u);
        made_.push_back(c);
        if (ir != nullptr) {
            llvm::SMDiagnostic error;
            c->module = llvm::parseAssemblyString(ir, error, context()).release();
            EXPECT_NE(c->module, nullptr) << error.getMessage().str();
        }
        return c;
    }
    static std::string log(clcc::compiler *c) { return c->get_build_log(); }

    std::vector<clcc::compiler *> made_;
    clcc::clcc_lock lock_;
};

// Counts what reaches it, so a test sees which handler the context has.
struct counting_handler : llvm::DiagnosticHandler {
    explicit counting_handler(int &seen) : seen(seen) {}
    bool handleDiagnostics(const llvm::DiagnosticInfo &) override
    {
        seen++;
        return true;
    }
    int &seen;
};

TEST_F(ClccProgramLinkTest, UnresolvedSymbolsAreEachReported)
{
    struct Case {
        const char *ir;
        uint32_t status;
        const char *log;
    };
    const Case cases[] = {
        // Constant space: reported; global space and runtime values: not.
        {"@c = external addrspace(2) constant i32\n"
         "@g = external addrspace(1) global i32\n"
         "@__bifl_work_dim = external addrspace(999) global i32\n",
         59, "error: Global variable definition not found: 'c'\n"},
        // Intrinsics, mangled and "__" names are the compiler's to supply.
        {"declare i32 @_Z13get_global_idj(i32)\n"
         "declare void @__translate_sampler_initializer(i32)\n"
         "declare i32 @llvm.drovane.1465(i32)\n"
         "declare i32 @llvm.ctpop.i32(i32)\n"
         "define void @k() { ret void }\n",
         0, ""},
        // Every name gets its own message, variables first.
        {"declare void @helper()\n"
         "declare i32 @_helper(i32)\n"
         "@c = external addrspace(2) constant i32\n"
         "define void @k() { call void @helper() ret void }\n",
         59,
         "error: Global variable definition not found: 'c'\n"
         "error: Function definition not found: 'helper'\n"
         "error: Function definition not found: '_helper'\n"},
        // Definitions satisfy the check.
        {"@c = addrspace(2) constant i32 1\ndefine void @helper() { ret void }\n", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ir);
        clcc::compiler *program = make(c.ir);
        ASSERT_NE(program->module, nullptr);
        const size_t functions = program->module->size();
        EXPECT_EQ(clcc::check_unresolved_symbols(*program), c.status);
        EXPECT_EQ(log(program), c.log);
        // The check changes nothing.
        EXPECT_EQ(program->module->size(), functions);
    }
    // No module, nothing to report.
    clcc::compiler *empty = make(nullptr);
    EXPECT_EQ(clcc::check_unresolved_symbols(*empty), 0u);
}

TEST_F(ClccProgramLinkTest, LinkCopiesTheOtherModuleAndRestoresTheHandler)
{
    int seen = 0;
    context().setDiagnosticHandler(std::make_unique<counting_handler>(seen));

    clcc::compiler *self = make("define i32 @a() { %r = call i32 @b() ret i32 %r }\ndeclare i32 @b()\n");
    clcc::compiler *other = make("define i32 @b() { ret i32 7 }\n");
    EXPECT_EQ(clcc::link_program_module(*self, *other), 0u);
    EXPECT_EQ(log(self), "");
    const llvm::Function *b = self->module->getFunction("b");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isDeclaration());
    // The other program keeps its own module.
    ASSERT_NE(other->module->getFunction("b"), nullptr);
    EXPECT_FALSE(other->module->getFunction("b")->isDeclaration());
    EXPECT_EQ(other->module->getFunction("a"), nullptr);

    // An input without a module adds nothing.
    clcc::compiler *none = make(nullptr);
    EXPECT_EQ(clcc::link_program_module(*self, *none), 0u);

    // Two definitions of one function: LLVM's diagnostic as an error, then
    // the link's own message; our handler is back afterwards.
    clcc::compiler *again = make("define i32 @b() { ret i32 8 }\n");
    EXPECT_EQ(clcc::link_program_module(*self, *again), 59u);
    EXPECT_EQ(log(self), "error: Linking globals named 'b': symbol multiply defined!\n"
                         "error: Linker failed.\n");
    EXPECT_EQ(seen, 0);
    context().diagnose(llvm::DiagnosticInfoInlineAsm("after the link"));
    EXPECT_EQ(seen, 1);
    context().setDiagnosticHandler(std::make_unique<llvm::DiagnosticHandler>());
}

TEST_F(ClccProgramLinkTest, EveryLinkerDiagnosticIsAnError)
{
    clcc::compiler *self = make(nullptr);
    struct Case {
        llvm::DiagnosticSeverity severity;
        const char *text;
    };
    const Case cases[] = {{llvm::DS_Warning, "a warning"}, {llvm::DS_Error, "an error"}, {llvm::DS_Note, "a note"}};
    std::string expected;
    for (const Case &c : cases) {
        clcc::linker_diagnostic_handler(llvm::DiagnosticInfoInlineAsm(c.text, c.severity), &self->config->diagnostics);
        expected += std::string("error: ") + c.text + "\n";
    }
    EXPECT_EQ(log(self), expected);
}

} // namespace
