// The driver's OpenCL function attributes and the kernel metadata, through
// small compiles.

#include "tests/compiler/llvm-changes/test_llx_clang_support.h"

#include <gtest/gtest.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Metadata.h>

namespace {

using vexa_test::compile;
using vexa_test::Compiled;
using vexa_test::gnu_c;
using vexa_test::opencl;

const char *const enable_hint = "#pragma OPENCL EXTENSION cl_qor_thread_limit_hint : enable\n";

// Text to stream into a failed assertion. It yields an empty string when there are no errors, so
// it can be used on any result without checking first.
std::string first_error(const Compiled &C)
{
    return C.Errors.empty() ? "" : C.Errors[0];
}

// The single i32 of a function's "qor_thread_limit_hint", or -1 without.
int64_t hint_of(const Compiled &C, const char *Kernel)
{
    // A failed compile has a null Module, and getFunction returns null for a name that is not
    // there. Each step passes the null on, so both cases end in -1 like a function without the
    // metadata.
    const llvm::Function *F = C.Module ? C.Module->getFunction(Kernel) : nullptr;
    const llvm::MDNode *N = F ? F->getMetadata("qor_thread_limit_hint") : nullptr;
    if (!N)
        return -1;
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and so compile only
    // in functions returning void.
    EXPECT_EQ(N->getNumOperands(), 1u);
    auto *V = llvm::mdconst::extract<llvm::ConstantInt>(N->getOperand(0));
    EXPECT_EQ(V->getType()->getIntegerBitWidth(), 32u);
    // Zero extension keeps the whole unsigned 32-bit range positive: 4294967295 comes back as
    // itself. Sign extension would turn it into -1, the value that means no hint.
    return static_cast<int64_t>(V->getZExtValue());
}

// The text of a function's "kernel_attributes", or "<none>" without.
std::string attributes_of(const Compiled &C, const char *Kernel)
{
    const llvm::Function *F = C.Module ? C.Module->getFunction(Kernel) : nullptr;
    const llvm::MDNode *N = F ? F->getMetadata("kernel_attributes") : nullptr;
    // Kept apart from the empty string, which is what a kernel without attributes yields: its node
    // exists and holds an empty text.
    if (!N)
        return "<none>";
    EXPECT_EQ(N->getNumOperands(), 1u);
    // The string is copied out, so the result does not depend on the module staying alive.
    return llvm::cast<llvm::MDString>(N->getOperand(0))->getString().str();
}

// Names of the functions in the "opencl.kernels" list, in the order of the list, so a comparison
// with an expected vector checks order and repeats as well as membership.
std::vector<std::string> registered_kernels(const Compiled &C)
{
    std::vector<std::string> Names;
    const llvm::NamedMDNode *K = C.Module ? C.Module->getNamedMetadata("opencl.kernels") : nullptr;
    // The test of K in the loop condition makes a missing module or a missing list give an empty
    // vector. Operand 0 of each entry is the kernel function itself.
    for (unsigned I = 0; K && I < K->getNumOperands(); ++I)
        Names.push_back(llvm::mdconst::extract<llvm::Function>(K->getOperand(I)->getOperand(0))->getName().str());
    return Names;
}

TEST(LlxClangAttrs, ThreadLimitHintNeedsItsExtensionInOpenCl)
{
    const std::string Kernel = "kernel __attribute__((qor_thread_limit_hint(64))) void k(void) {}\n";
    Compiled Without = compile(Kernel, opencl());
    EXPECT_FALSE(Without.Ok);
    // ASSERT, since the next line indexes Errors[0], which must exist.
    ASSERT_EQ(Without.Errors.size(), 1u);
    EXPECT_EQ(Without.Errors[0], "'qor_thread_limit_hint' attribute is not supported for this target");
    EXPECT_EQ(Without.Module, nullptr);

    Compiled With = compile(enable_hint + Kernel, opencl());
    ASSERT_TRUE(With.Ok) << first_error(With);
    // The message after << is evaluated only when the expectation fails, that is when there is at
    // least one warning, so Warnings[0] is never read from an empty vector.
    EXPECT_TRUE(With.Warnings.empty()) << With.Warnings[0];
    EXPECT_EQ(hint_of(With, "k"), 64);

    // The state at the attribute counts: the later disable cancels the enable before it.
    Compiled Disabled = compile(
        enable_hint + std::string("#pragma OPENCL EXTENSION cl_qor_thread_limit_hint : disable\n") + Kernel, opencl());
    EXPECT_FALSE(Disabled.Ok);

    // The directive only counts from where it stands.
    Compiled After = compile(Kernel + enable_hint, opencl());
    EXPECT_FALSE(After.Ok);

    // Outside OpenCL there is no extension to enable.
    Compiled C = compile("__attribute__((qor_thread_limit_hint(64))) void f(void) {}\n", gnu_c());
    EXPECT_TRUE(C.Ok) << first_error(C);
    EXPECT_TRUE(C.Warnings.empty());
}

// Repeated hints and the limits of the argument. With two different values the compile succeeds
// with a warning, the numeric hint is the first one, 16, and the attribute text still lists both
// in source order.
TEST(LlxClangAttrs, ThreadLimitHintDuplicatesAndRange)
{
    Compiled Two = compile(enable_hint + std::string("kernel __attribute__((qor_thread_limit_hint(16))) "
                                                     "__attribute__((qor_thread_limit_hint(32))) void k(void) {}\n"),
                           opencl());
    ASSERT_TRUE(Two.Ok) << first_error(Two);
    ASSERT_EQ(Two.Warnings.size(), 1u);
    EXPECT_EQ(Two.Warnings[0], "attribute 'qor_thread_limit_hint' is already applied with different parameters");
    EXPECT_EQ(hint_of(Two, "k"), 16);
    EXPECT_EQ(attributes_of(Two, "k"), "qor_thread_limit_hint(16) qor_thread_limit_hint(32)");

    // Equal values are a harmless repeat: no warning, unlike 16 followed by 32 above.
    Compiled Same = compile(enable_hint + std::string("kernel __attribute__((qor_thread_limit_hint(16))) "
                                                      "__attribute__((qor_thread_limit_hint(16))) void k(void) {}\n"),
                            opencl());
    ASSERT_TRUE(Same.Ok) << first_error(Same);
    EXPECT_TRUE(Same.Warnings.empty());

    // Error is compared only in rows where Ok is false. The accepted hints 0 and 4294967295 are
    // the ends of the unsigned 32-bit range, and 4294967296 is the first value past it.
    struct {
        const char *Attr;
        bool Ok;
        const char *Error;
    } const values[] = {
        {"qor_thread_limit_hint(0)", true, ""},
        {"qor_thread_limit_hint(4294967295)", true, ""},
        {"qor_thread_limit_hint(4294967296)", false,
         "integer constant expression evaluates to value 4294967296 that cannot be represented in a 32-bit unsigned "
         "integer type"},
        {"qor_thread_limit_hint(1.5)", false, "'qor_thread_limit_hint' attribute requires an integer constant"},
        {"qor_thread_limit_hint()", false, "'qor_thread_limit_hint' attribute takes one argument"},
        {"qor_thread_limit_hint(1, 2)", false, "'qor_thread_limit_hint' attribute takes one argument"},
        {"opencl_version(0)", true, ""},
        {"opencl_version(4294967296)", false,
         "integer constant expression evaluates to value 4294967296 that cannot be represented in a 32-bit unsigned "
         "integer type"},
    };
    for (const auto &V : values) {
        // Adds the attribute to failure messages, which would otherwise point at the same line for
        // each row.
        SCOPED_TRACE(V.Attr);
        Compiled C =
            compile(enable_hint + std::string("kernel __attribute__((") + V.Attr + ")) void k(void) {}\n", opencl());
        EXPECT_EQ(C.Ok, V.Ok);
        if (!V.Ok) {
            // A failed ASSERT leaves the whole test, not just this row, so later rows and the
            // check after the loop would not run.
            ASSERT_EQ(C.Errors.size(), 1u);
            EXPECT_EQ(C.Errors[0], V.Error);
        }
    }
    Compiled Max = compile(enable_hint + std::string("kernel __attribute__((qor_thread_limit_hint(4294967295))) "
                                                     "__attribute__((opencl_version(-1))) void k(void) {}\n"),
                           opencl());
    // The largest hint must come back unsigned through hint_of, not as -1, which would look like a
    // missing hint.
    EXPECT_EQ(hint_of(Max, "k"), 4294967295);
    // The text keeps the sign of opencl_version(-1), while the hint prints as an unsigned number.
    EXPECT_EQ(attributes_of(Max, "k"), "qor_thread_limit_hint(4294967295) opencl_version(-1)");
}

// Misplaced attributes differ in severity: the hint on a variable is an error, the other two are
// warnings. One error is enough to fail the compile, so a second source without the hint is needed
// to look at the module.
TEST(LlxClangAttrs, OnAVariableEachIsDiagnosedAndDropped)
{
    Compiled C = compile("__attribute__((qor_thread_limit_hint(1))) int a;\n"
                         "__attribute__((opencl_version(1))) int b;\n"
                         "__attribute__((opencl_extension(\"cl_khr_fp64\"))) int c;\n"
                         "__attribute__((annotate(\"kept\"))) int d;\n",
                         gnu_c());
    EXPECT_FALSE(C.Ok);
    EXPECT_EQ(C.Errors, std::vector<std::string>{"'qor_thread_limit_hint' attribute only applies to functions"});
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
    // the comma between the two strings would split the macro argument.
    EXPECT_EQ(C.Warnings, (std::vector<std::string>{"'opencl_version' attribute only applies to functions",
                                                    "OpenCL extension attribute can only be used with function"}));

    // Without the error, the module shows what stayed on the variables: an
    // annotation of their own only.
    Compiled Kept = compile("__attribute__((opencl_version(1))) int b = 1;\n"
                            "__attribute__((annotate(\"kept\"), opencl_version(1))) void e(void) {}\n"
                            "__attribute__((opencl_extension(\"cl_khr_fp64\"))) int c = 1;\n"
                            "__attribute__((annotate(\"kept\"))) int d = 1;\n",
                            gnu_c());
    ASSERT_TRUE(Kept.Ok) << first_error(Kept);
    std::string IR = Kept.ir();
    // Clang collects annotations in this one global array, one element per annotation, so its
    // length tells how many survived.
    const llvm::GlobalVariable *List = Kept.Module->getNamedGlobal("llvm.global.annotations");
    // Must be an ASSERT, as the next statement dereferences List.
    ASSERT_NE(List, nullptr);
    // d and e keep their own annotation, e loses its opencl_version one.
    EXPECT_EQ(llvm::cast<llvm::ArrayType>(List->getValueType())->getNumElements(), 2u);
    EXPECT_NE(IR.find("kept"), std::string::npos) << IR;
    EXPECT_EQ(IR.find("vexa"), std::string::npos) << IR;
    // Matches the attribute names with an underscore. The metadata name "opencl.kernels" has a dot
    // and would not match, so it is checked separately.
    EXPECT_EQ(IR.find("opencl_"), std::string::npos) << IR;
    // No kernel, no kernel list.
    EXPECT_EQ(Kept.Module->getNamedMetadata("opencl.kernels"), nullptr);
}

// Only an unprefixed literal without parentheses is accepted, and it may be empty. An integer, the
// L, u8, u and U prefixes and a parenthesized string are all refused with the same message.
TEST(LlxClangAttrs, OpenClExtensionTakesAnOrdinaryStringLiteral)
{
    struct {
        const char *Arg;
        bool Ok;
    } const args[] = {
        {"\"cl_khr_fp64\"", true},
        {"\"\"", true},
        {"1", false},
        {"L\"cl_khr_fp64\"", false},
        {"u8\"cl_khr_fp64\"", false},
        {"(\"cl_khr_fp64\")", false},
        {"u\"cl_khr_fp64\"", false},
        {"U\"cl_khr_fp64\"", false},
    };
    for (const auto &A : args) {
        SCOPED_TRACE(A.Arg);
        // A declaration is enough, since the argument is checked without any call of f.
        Compiled C = compile(std::string("__attribute__((opencl_extension(") + A.Arg + "))) int f(int);\n", gnu_c());
        EXPECT_EQ(C.Ok, A.Ok);
        if (!A.Ok) {
            // Comparing the whole vector also proves that no second error follows the first.
            EXPECT_EQ(C.Errors, std::vector<std::string>{"'opencl_extension' attribute requires parameter 1 to be a "
                                                         "string"});
        }
    }
}

// The extension named on a function is checked where the function is called, against the
// extensions enabled at that point. Declaring such a function is no error, as the "no call" row
// shows.
TEST(LlxClangAttrs, CallsOfExtensionFunctions)
{
    const char *const fp64 = "#pragma OPENCL EXTENSION cl_khr_fp64 : enable\n";
    const char *const fp64_off = "#pragma OPENCL EXTENSION cl_khr_fp64 : disable\n";
    // f takes and returns int, so its widths already match. The bitwidth error in the table
    // therefore comes from the extension name "invalid", not from the signature.
    auto decl = [](const char *Ext) {
        return std::string("__attribute__((opencl_extension(\"") + Ext + "\"))) int f(int);\n";
    };
    const std::string call = "kernel void k(global int *p) { *p = f(1); }\n";
    const std::string needs_fp64 = "use of declaration 'f' requires cl_khr_fp64 extension to be enabled";
    const std::string bitwidth = "Argument and result of function 'f' must have the same bitwidth";
    // Each source is compiled under its own Std, which matters for cl_khr_fp64: the same text
    // fails as CL1.1 and compiles as CL1.2. Enabling an unknown name does not satisfy the call,
    // and an empty name leaves two spaces in the message where the name would stand.
    struct {
        const char *Name;
        std::string Source;
        const char *Std;
        std::string Error; // empty: compiles
    } const cases[] = {
        {"fp64 not enabled", decl("cl_khr_fp64") + call, "CL1.1", needs_fp64},
        {"fp64 enabled", fp64 + decl("cl_khr_fp64") + call, "CL1.1", ""},
        {"fp64 enabled after the call", decl("cl_khr_fp64") + call + fp64, "CL1.1", needs_fp64},
        {"fp64 enabled, then disabled", fp64 + decl("cl_khr_fp64") + fp64_off + call, "CL1.1", needs_fp64},
        {"fp64 enabled, all disabled", fp64 + decl("cl_khr_fp64") + "#pragma OPENCL EXTENSION all : disable\n" + call,
         "CL1.1", needs_fp64},
        {"fp64 is core from 1.2", decl("cl_khr_fp64") + call, "CL1.2", ""},
        {"thread limit hint enabled", enable_hint + decl("cl_qor_thread_limit_hint") + call, "CL1.2", ""},
        {"thread limit hint not enabled", decl("cl_qor_thread_limit_hint") + call, "CL1.2",
         "use of declaration 'f' requires cl_qor_thread_limit_hint extension to be enabled"},
        {"invalid", decl("invalid") + call, "CL1.2", bitwidth},
        {"invalid with fp64 enabled", fp64 + decl("invalid") + call, "CL1.1", bitwidth},
        {"empty name", decl("") + call, "CL1.2", "use of declaration 'f' requires  extension to be enabled"},
        {"unknown name enabled", "#pragma OPENCL EXTENSION cl_vexa_unknown : enable\n" + decl("cl_vexa_unknown") + call,
         "CL1.2", "use of declaration 'f' requires cl_vexa_unknown extension to be enabled"},
        {"no call", decl("invalid") + "kernel void k(void) {}\n", "CL1.2", ""},
    };
    for (const auto &Case : cases) {
        SCOPED_TRACE(Case.Name);
        Compiled C = compile(Case.Source, opencl(Case.Std));
        // An empty Error marks a row that must compile. Otherwise exactly that one error is
        // expected, and no module.
        if (Case.Error.empty()) {
            EXPECT_TRUE(C.Ok) << first_error(C);
        } else {
            EXPECT_FALSE(C.Ok);
            EXPECT_EQ(C.Errors, std::vector<std::string>{Case.Error});
            EXPECT_EQ(C.Module, nullptr);
        }
    }
    // Outside OpenCL a call is never checked.
    Compiled InC = compile(decl("invalid") + "int g(void) { return f(1); }\n", gnu_c());
    EXPECT_TRUE(InC.Ok) << first_error(InC);
}

// The metadata of several kernels in one module. "second" is defined before "first", so source
// order and alphabetical order differ and the expected list can tell them apart.
TEST(LlxClangAttrs, KernelMetadata)
{
    Compiled C = compile(enable_hint + std::string("kernel __attribute__((reqd_work_group_size(8, 8, 1))) "
                                                   "__attribute__((qor_thread_limit_hint(64))) void second(void) {}\n"
                                                   "void helper(void) {}\n"
                                                   "kernel void first(void) { helper(); }\n"
                                                   "kernel __attribute__((opencl_extension(\"cl_khr_fp64\"))) "
                                                   "__attribute__((opencl_version(120))) "
                                                   "__attribute__((vec_type_hint(int))) void third(void) {}\n"),
                         opencl());
    ASSERT_TRUE(C.Ok) << first_error(C);
    // The text holds the standard attributes along with the added ones, in source order, while the
    // hint also has a node of its own.
    EXPECT_EQ(attributes_of(C, "second"), "reqd_work_group_size(8, 8, 1) qor_thread_limit_hint(64)");
    EXPECT_EQ(hint_of(C, "second"), 64);
    EXPECT_EQ(attributes_of(C, "first"), "");
    EXPECT_EQ(hint_of(C, "first"), -1);
    // Arguments are printed by kind: the string with its quotes, the number plain, the type by its
    // name.
    EXPECT_EQ(attributes_of(C, "third"), "opencl_extension(\"cl_khr_fp64\") opencl_version(120) vec_type_hint(int)");
    EXPECT_EQ(attributes_of(C, "helper"), "<none>");
    EXPECT_EQ(hint_of(C, "helper"), -1);
    // Kernels are listed in order of definition, and "helper" is absent although a kernel calls
    // it.
    EXPECT_EQ(registered_kernels(C), (std::vector<std::string>{"second", "first", "third"}));
    // A definition inherits the attributes of an earlier declaration.
    Compiled Inherited = compile(enable_hint + std::string("kernel __attribute__((qor_thread_limit_hint(8))) "
                                                           "void p(void);\nkernel void p(void) {}\n"),
                                 opencl());
    ASSERT_TRUE(Inherited.Ok) << first_error(Inherited);
    EXPECT_EQ(hint_of(Inherited, "p"), 8);
    EXPECT_EQ(attributes_of(Inherited, "p"), "qor_thread_limit_hint(8)");
    // Declared and then defined, p is still listed just once.
    EXPECT_EQ(registered_kernels(Inherited), std::vector<std::string>{"p"});

    // The attributes leave no annotation behind.
    EXPECT_EQ(C.Module->getNamedGlobal("llvm.global.annotations"), nullptr);
    // C is the first module, whose kernel "third" carries opencl_extension and opencl_version, so
    // those two are covered here as well as the hint.
    EXPECT_EQ(C.ir().find("vexa"), std::string::npos);
    // Clang's own kernel metadata stays.
    EXPECT_NE(C.Module->getFunction("second")->getMetadata("reqd_work_group_size"), nullptr);
}

} // namespace
