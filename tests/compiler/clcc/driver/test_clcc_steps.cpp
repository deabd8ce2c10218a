// The build, compile and link steps on real OpenCL C source, and the
// built-in functions the front end declares on demand.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "tests/compiler/clcc/clcc_compiler_fixture.h"

namespace {

class ClccStepsTest : public ClccCompilerFixture {
  protected:
    // The names of the module's function declarations.
    static std::vector<std::string> declarations(clcc::compiler *c)
    {
        std::vector<std::string> out;
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        if (c->module != nullptr)
            for (const llvm::Function &f : *c->module)
                if (f.isDeclaration())
                    out.push_back(f.getName().str());
        return out;
    }
    clcc::compiler *compiled(const char *source, const char *options)
    {
        clcc::compiler *c = make();
        EXPECT_EQ(c->compile(source, options, 0, nullptr, nullptr), 0u) << log(c);
        return c;
    }
};

const char work_item_source[] = "kernel void fill(global uint *out) { out[get_global_id(0)] = get_global_id(0); }\n"
                                "kernel void copy(global uint *out) { out[get_global_id(0)] = 1; }\n";

TEST_F(ClccStepsTest, SourceBuildsIntoAProgramWithItsKernels)
{
    clcc::compiler *c = make();
    ASSERT_EQ(c->build(work_item_source, "-cl-std=CL1.2"), 0u) << log(c);
    EXPECT_EQ(c->program_kind, clcc::PROGRAM_KIND_EXECUTABLE);
    EXPECT_EQ(names(c), (std::vector<std::string>{"fill", "copy"}));
    // The work-item function comes from the library: only the hardware id
    // it reads is left declared.
    EXPECT_EQ(declarations(c), std::vector<std::string>{"llvm.drovane.1465"});
    // The variant compile inlines the work-item function and compiles the
    // kernel.
    clcc::kernel *k = nullptr;
    EXPECT_EQ(c->get_kernel("fill", &k), 0u) << log(c);
    EXPECT_NE(k, nullptr);
    EXPECT_EQ(c->get_kernel("x", &k), 35u);
    EXPECT_NE(log(c).find("error: invalid kernel name 'x'\n"), std::string::npos);
}

TEST_F(ClccStepsTest, BuildFailuresGiveTheirStatusAndLog)
{
    struct Case {
        const char *source;
        const char *options;
        uint32_t status;
        uint32_t kind;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"kernel void k() {}", "-cl-std=CL9.9", 32, clcc::PROGRAM_KIND_NONE, {}},
        {"kernel void k( {}",
         "",
         14,
         clcc::PROGRAM_KIND_EXECUTABLE,
         {"<source>:1:16: error: ", "error: Compiler frontend failed (error code 61)\n"}},
        // Front-end builtins outside the allowed few are ordinary names.
        {"kernel void k(global int *p) { *p = __builtin_expect(*p, 1); }",
         "",
         14,
         clcc::PROGRAM_KIND_EXECUTABLE,
         {"__builtin_expect"}},
        // Versions gate the built-ins: this one needs OpenCL C 2.0.
        {"kernel void k(global ulong *p) { *p = get_enqueued_local_size(0); }",
         "-cl-std=CL1.2",
         14,
         clcc::PROGRAM_KIND_EXECUTABLE,
         {"get_enqueued_local_size"}},
        {"void f() {}", "", 14, clcc::PROGRAM_KIND_EXECUTABLE, {"program contains no kernel information"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        clcc::compiler *compiler = make();
        EXPECT_EQ(compiler->build(c.source, c.options), c.status);
        EXPECT_EQ(compiler->program_kind, c.kind);
        for (const std::string &line : c.lines)
            EXPECT_NE(log(compiler).find(line), std::string::npos) << log(compiler);
        EXPECT_TRUE(names(compiler).empty());
    }
}

TEST_F(ClccStepsTest, BuiltInsFollowTheLanguageAndTheAddressWidth)
{
    struct Case {
        const char *options;
        uint32_t bits;
        uint32_t status;
    };
    const Case cases[] = {
        {"-cl-std=CL2.0", 64, 0},
        {"-cl-std=CLC++", 64, 0},
        {"-cl-std=CL1.1", 64, 14},
        // The work-item table is the 64-bit one.
        {"-cl-std=CL2.0", 32, 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.options) + (c.bits == 32 ? " 32-bit" : ""));
        clcc::compiler *compiler = make(c.bits);
        EXPECT_EQ(compiler->build("kernel void k(global ulong *p) { *p = get_enqueued_local_size(0); }", c.options),
                  c.status)
            << log(compiler);
    }
}

TEST_F(ClccStepsTest, OverloadsMarkedWithAnExtensionAreCheckedAtTheCall)
{
    struct Case {
        const char *argument;
        uint32_t status;
    };
    // The address-sized reinterpretation takes 8-byte sources; the others
    // are declared under the extension "invalid", whose calls the
    // extension check refuses.
    const Case cases[] = {
        {"(int2)(1, 2)", 0},
        {"(uchar8)(1)", 0},
        {"1.0f", 14},
        {"(uint)1", 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        clcc::compiler *compiler = make();
        std::string source = std::string("kernel void k(global ulong *p) { *p = as_size_t(") + c.argument + "); }";
        EXPECT_EQ(compiler->build(source.c_str(), ""), c.status) << log(compiler);
        if (c.status != 0) {
            EXPECT_NE(log(compiler).find("must have the same bitwidth"), std::string::npos) << log(compiler);
        }
    }
}

TEST_F(ClccStepsTest, CompileMakesAnObjectFromSourceAndHeaders)
{
    clcc::compiler *c = make();
    const char *header_names[] = {"n.h"};
    const char *header_sources[] = {"#define N 4\n"};
    EXPECT_EQ(
        c->compile("#include \"n.h\"\nkernel void k(global int *p) { *p = N; }", "", 1, header_names, header_sources),
        0u)
        << log(c);
    EXPECT_EQ(c->program_kind, clcc::PROGRAM_KIND_COMPILED_OBJECT);
    EXPECT_NE(c->module, nullptr);

    // Nothing to compile: no source and no module.
    clcc::compiler *empty = make();
    EXPECT_EQ(empty->compile(nullptr, "", 0, nullptr, nullptr), 3u);
    EXPECT_EQ(empty->program_kind, clcc::PROGRAM_KIND_COMPILED_OBJECT);
    EXPECT_EQ(log(empty), "error: Build called before compile.\n\nerror: Compiler middle failed (error code 3)\n");

    // An empty text is an empty translation unit.
    clcc::compiler *blank = make();
    EXPECT_EQ(blank->compile("", "", 0, nullptr, nullptr), 0u) << log(blank);
}

TEST_F(ClccStepsTest, ABuildOfTheHeldModuleOptimisesLinksAndChecks)
{
    struct Case {
        const char *what;
        const char *compiled; // none: nothing compiled first
        const char *options;
        uint32_t status;
        uint32_t kind;
        std::string log_line;
        std::vector<std::string> kernels;
    };
    const Case cases[] = {
        {"a compiled module",
         "kernel void k(global int *p) { *p = 1; }",
         "",
         0,
         clcc::PROGRAM_KIND_EXECUTABLE,
         "",
         {"k"}},
        {"bad options",
         "kernel void k(global int *p) { *p = 1; }",
         "-cl-std=CL9.9",
         32,
         clcc::PROGRAM_KIND_COMPILED_OBJECT,
         "",
         {}},
        // The library link's 59 is a build failure.
        {"no kernels",
         "void f() {}",
         "",
         14,
         clcc::PROGRAM_KIND_EXECUTABLE,
         "error: program contains no kernel information\n",
         {}},
        {"no module", nullptr, "", 3, clcc::PROGRAM_KIND_EXECUTABLE, "error: invalid source module.\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clcc::compiler *compiler = c.compiled != nullptr ? compiled(c.compiled, "") : make();
        const std::string before = log(compiler);
        EXPECT_EQ(compiler->build_loaded(c.options), c.status) << log(compiler);
        EXPECT_EQ(compiler->program_kind, c.kind);
        EXPECT_EQ(names(compiler), c.kernels);
        if (!c.log_line.empty()) {
            EXPECT_EQ(log(compiler).substr(before.size()), c.log_line);
        }
    }
}

TEST_F(ClccStepsTest, KeptSourcesFollowTheContainerFlag)
{
    const char first_source[] = "kernel void a(global int *p) { *p = 1; }";
    const char second_source[] = "kernel void b(global int *p) { *p = 2; }";
    auto keeping = [&](clcc::compiler *c) {
        c->config->container_source = 1;
        c->config->container_bitcode = 1;
        return c;
    };
    clcc::compiler *first = keeping(make());
    ASSERT_EQ(first->compile(first_source, "", 0, nullptr, nullptr), 0u) << log(first);
    EXPECT_EQ(first->source_text, first_source);
    clcc::compiler *second = compiled(second_source, "");
    EXPECT_EQ(second->source_text, "");

    clcc::compiler *inputs[] = {first, second};
    clcc::compiler *program = keeping(make());
    uint32_t kind = 0;
    ASSERT_EQ(program->link("", 2, inputs, &kind), 0u) << log(program);
    const std::string identifier = first->module->getModuleIdentifier();
    EXPECT_EQ(identifier, second->module->getModuleIdentifier());
    EXPECT_EQ(program->source_text,
              "// Program: " + identifier + "\n\n" + first_source + "\n\n// Program: " + identifier + "\n\n\n\n");
    // Without the flag a link keeps no text.
    clcc::compiler *plain = make();
    ASSERT_EQ(plain->link("", 2, inputs, &kind), 0u) << log(plain);
    EXPECT_EQ(plain->source_text, "");
}

TEST_F(ClccStepsTest, LinkJoinsCompiledObjects)
{
    clcc::compiler *first = compiled("kernel void a(global int *p) { *p = 1; }", "-cl-std=CL2.0");
    clcc::compiler *second = compiled("kernel void b(global int *p) { *p = 2; }", "-cl-std=CLC++");

    clcc::compiler *program = make();
    clcc::compiler *inputs[] = {first, second};
    uint32_t kind = 0;
    ASSERT_EQ(program->link("", 2, inputs, &kind), 0u) << log(program);
    EXPECT_EQ(kind, clcc::PROGRAM_KIND_EXECUTABLE);
    EXPECT_EQ(names(program), (std::vector<std::string>{"a", "b"}));
    // C++ for OpenCL wins over OpenCL C.
    EXPECT_EQ(program->config->cl_version, 0);
    EXPECT_EQ(program->config->cpp_version, 100);

    clcc::compiler *library = make();
    ASSERT_EQ(library->link("-create-library", 1, inputs, &kind), 0u) << log(library);
    EXPECT_EQ(kind, clcc::PROGRAM_KIND_LIBRARY);
    EXPECT_TRUE(names(library).empty());
    EXPECT_EQ(log(library), "");

    // A kernel two inputs define fails the link; the process goes on.
    clcc::compiler *again = compiled("kernel void a(global int *p) { *p = 3; }", "-cl-std=CL2.0");
    clcc::compiler *clashing[] = {first, again};
    clcc::compiler *clash = make();
    EXPECT_EQ(clash->link("", 2, clashing, &kind), clcc::CLCC_STATUS_LINK_FAILURE);
    EXPECT_NE(log(clash).find("error: Linking globals named 'a': symbol multiply defined!\n"), std::string::npos)
        << log(clash);
    EXPECT_NE(log(clash).find("error: Linker failed.\n"), std::string::npos) << log(clash);

    // With no inputs the common module stays empty, and no input can want
    // uniform work-groups.
    struct Empty {
        const char *options;
        uint32_t status;
        uint32_t kind;
    };
    const Empty empty_cases[] = {{"-create-library", 0, clcc::PROGRAM_KIND_LIBRARY},
                                 {"", clcc::CLCC_STATUS_LINK_FAILURE, clcc::PROGRAM_KIND_NONE}};
    for (const Empty &e : empty_cases) {
        SCOPED_TRACE(e.options);
        clcc::compiler *none = make();
        kind = 7;
        EXPECT_EQ(none->link(e.options, 0, nullptr, &kind), e.status) << log(none);
        // The step's kind is written out after a failure too.
        EXPECT_EQ(none->program_kind, e.kind);
        EXPECT_EQ(kind, e.kind);
        EXPECT_TRUE(none->config->non_uniform_work_group_size);
        ASSERT_NE(none->module, nullptr);
        EXPECT_EQ(none->module->getModuleIdentifier(), "Common module");
        EXPECT_TRUE(none->module->empty());
    }

    clcc::compiler *bad = make();
    kind = 7;
    EXPECT_EQ(bad->link("-no-such-option", 1, inputs, &kind), 58u);
    EXPECT_EQ(kind, 7u);
}

// A link allows non-uniform work-groups only when every input was compiled
// with -cl-qor-non-uniform-work-group-size, whatever their order; the
// OpenCL C 1.2 kernels otherwise require uniform ones.
TEST_F(ClccStepsTest, LinkAllowsNonUniformGroupsOnlyWhenEveryInputDoes)
{
    clcc::compiler *with =
        compiled("kernel void a(global int *p) { *p = 1; }", "-cl-std=CL1.2 -cl-qor-non-uniform-work-group-size");
    clcc::compiler *also =
        compiled("kernel void b(global int *p) { *p = 2; }", "-cl-std=CL1.2 -cl-qor-non-uniform-work-group-size");
    clcc::compiler *without = compiled("kernel void c(global int *p) { *p = 3; }", "-cl-std=CL1.2");
    ASSERT_TRUE(with->config->non_uniform_work_group_size);
    ASSERT_FALSE(without->config->non_uniform_work_group_size);
    struct Case {
        const char *what;
        std::vector<clcc::compiler *> inputs;
        bool non_uniform;
    };
    const Case cases[] = {
        {"one with", {with}, true},
        {"two with", {with, also}, true},
        {"with, then without", {with, without}, false},
        {"without, then with", {without, with}, false},
        {"one without", {without}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clcc::compiler *program = make();
        uint32_t kind = 0;
        std::vector<clcc::compiler *> inputs = c.inputs;
        ASSERT_EQ(program->link("", uint32_t(inputs.size()), inputs.data(), &kind), 0u) << log(program);
        EXPECT_EQ(bool(program->config->non_uniform_work_group_size), c.non_uniform);
        EXPECT_EQ(program->requires_uniform_work_groups(), !c.non_uniform);
    }
}

TEST_F(ClccStepsTest, NoinlineStaysOnBuiltInsOnly)
{
    struct Case {
        bool allow_noinline;
        std::vector<std::string> inlined;
    };
    const Case cases[] = {
        {false, {"plain", "helper", "_Z3absi"}},
        {true, {"plain", "_Z3absi"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.allow_noinline);
        clcc::compiler *compiler = make();
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> parsed =
            llvm::parseAssemblyString("define void @plain() { ret void }\n"
                                      "define void @helper() noinline { ret void }\n"
                                      "define void @_Z3absi() { ret void }\n"
                                      "declare void @_Z3maxii() noinline\n"
                                      "declare void @__clcc_internal() noinline\n",
                                      error, clcc::current_shared_context(lock).context);
        ASSERT_NE(parsed, nullptr);
        compiler->module = parsed.release();
        compiler->config->allow_noinline = c.allow_noinline;
        compiler->mark_always_inline();
        std::vector<std::string> inlined;
        for (const llvm::Function &f : *compiler->module) {
            bool always = f.hasFnAttribute(llvm::Attribute::AlwaysInline);
            bool never = f.hasFnAttribute(llvm::Attribute::NoInline);
            EXPECT_NE(always, never) << f.getName().str();
            if (always)
                inlined.push_back(f.getName().str());
        }
        EXPECT_EQ(inlined, c.inlined);
    }
}

} // namespace

TEST_F(ClccStepsTest, AWidthFiveOverloadNeedsItsTypeBeforeTheFirstUse)
{
    const char *typedef_line = "typedef int int5 __attribute__((ext_vector_type(5)));\n";
    const char *scalar_use = "int first(int a) { return clamp(a, 0, 1); }\n";
    const char *vector_use = "kernel void k(global int *p) { int5 v = (int5)(p[0]); v = clamp(v, v, v); *p = v.s0; }\n";
    struct Case {
        const char *what;
        std::string source;
        uint32_t status;
    };
    const Case cases[] = {
        {"typedef first", std::string(typedef_line) + vector_use, 0},
        // The first use declared the overloads without the width-5 ones.
        {"typedef after the first use", std::string(scalar_use) + typedef_line + vector_use, 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clcc::compiler *compiler = make();
        EXPECT_EQ(compiler->build(c.source.c_str(), ""), c.status) << log(compiler);
        if (c.status != 0) {
            EXPECT_NE(log(compiler).find("no matching function for call to 'clamp'"), std::string::npos)
                << log(compiler);
        }
    }
}
