// The gates and types of one declared built-in overload, on a translation
// unit parsed by Clang itself, so that records the table does not carry
// (an extension that is never supported) can be given too; and the printf
// record of the table.

#include <gtest/gtest.h>

#include <clang/AST/ASTContext.h>
#include <clang/AST/Attr.h>
#include <clang/AST/Decl.h>
#include <clang/Frontend/ASTUnit.h>
#include <clang/Lex/Preprocessor.h>
#include <clang/Tooling/Tooling.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_builtin_declarer.h"
#include "compiler/clcc/builtins/vexa_clcc_builtins.h"
#include "compiler/clcc/frontend/vexa_clcc_extensions.h"

namespace {

// The aliases the records' type texts name, as the prelude declares them.
const char aliases[] = "typedef int __clcc_int;\ntypedef char __clcc_char;\n";

// Parses a unit that holds nothing but the aliases, with the standard headers switched off, so a
// function found later under a test's name was put there by the declarer. The result can be null,
// which callers check.
std::unique_ptr<clang::ASTUnit> parsed(const char *standard)
{
    return clang::tooling::buildASTFromCodeWithArgs(aliases, {"-x", "cl", standard, "-cl-no-stdinc", "-nostdinc"},
                                                    "input.cl");
}

// Looks the name up in the translation unit and keeps the functions, one entry per overload.
// `Idents.get` creates an identifier that was not there, so an undeclared name gives an empty list
// and not an error.
std::vector<const clang::FunctionDecl *> declared(clang::ASTUnit &unit, const char *name)
{
    clang::ASTContext &context = unit.getASTContext();
    std::vector<const clang::FunctionDecl *> out;
    for (clang::NamedDecl *decl :
         context.getTranslationUnitDecl()->lookup(clang::DeclarationName(&context.Idents.get(name))))
        if (const auto *function = llvm::dyn_cast<clang::FunctionDecl>(decl))
            out.push_back(function);
    return out;
}

// The table is initialised before the two names are switched on. `cl_khr_fp64` is left out on
// purpose, as the gate test needs an extension without support.
clcc::extension_set target_extensions()
{
    clcc::extension_set set;
    clcc::init_extension_table(&set.table);
    for (const char *name : {"cl_khr_fp16", "cl_qor_printf"})
        clcc::set_extension_support(&set.table, name, true);
    return set;
}

// A parameter count of 1, shifted to its place in the flag word. The records combine it by `|`
// with the minimum version, written as 120 for 1.2, and with attribute flags.
constexpr uint64_t one_param = 1ull << CLCC_BUILTIN_NPARAMS_SHIFT;

// Each case declares one overload in a fresh unit and checks whether it appears. Both gates have
// to pass: the language version must reach the record's, and a listed extension must be supported.
// A version of 0 and a null extension set no gate.
TEST(ClccBuiltinDeclarer, VersionAndExtensionGates)
{
    struct Case {
        const char *what;
        const char *standard;
        const char *extension;
        uint64_t version;
        bool declared;
    };
    const Case cases[] = {
        {"no gate", "-cl-std=CL1.1", nullptr, 0, true},
        {"1.2 overload at 1.1", "-cl-std=CL1.1", nullptr, 120, false},
        {"2.0 overload at 1.1", "-cl-std=CL1.1", nullptr, 200, false},
        {"1.2 overload at 1.2", "-cl-std=CL1.2", nullptr, 120, true},
        {"2.0 overload in C++ for OpenCL", "-cl-std=clc++", nullptr, 200, true},
        // cl_khr_fp64 is never supported.
        {"fp64 overload", "-cl-std=CL1.2", "cl_khr_fp64", 0, false},
        {"fp64 overload in C++ for OpenCL", "-cl-std=clc++", "cl_khr_fp64", 0, false},
        {"supported extension", "-cl-std=CL1.2", "cl_khr_fp16", 0, true},
        // Names outside the macro list do not gate: the declaration carries
        // the name for the call check.
        {"name outside the list", "-cl-std=CL1.2", "invalid", 0, true},
    };
    const clcc::extension_set extensions = target_extensions();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<clang::ASTUnit> unit = parsed(c.standard);
        ASSERT_NE(unit, nullptr);
        // The head holds the return type text, the extension and the flag word; the parameter type
        // texts follow it in the record. The declarer receives just the head's address, so the
        // count in the flags has to agree with the record's size.
        const clcc::builtin_record<1> record = {
            {"%4__clcc_int", c.extension, c.version | CLCC_BUILTIN_CONST | one_param}, {"%4__clcc_int"}};
        clcc::declare_builtin_overload(&extensions, &unit->getASTContext(), &unit->getPreprocessor(), nullptr, nullptr,
                                       "gated", &record.head);
        std::vector<const clang::FunctionDecl *> found = declared(*unit, "gated");
        ASSERT_EQ(found.size(), c.declared ? 1u : 0u);
        // For a gated overload the empty list is the whole result, and `found[0]` would not exist.
        if (!c.declared)
            continue;
        const clang::FunctionDecl *f = found[0];
        EXPECT_TRUE(f->isImplicit());
        EXPECT_TRUE(f->hasAttr<clang::OverloadableAttr>());
        // The flag in the record selects the const attribute and must not bring the pure one with
        // it.
        EXPECT_TRUE(f->hasAttr<clang::ConstAttr>());
        EXPECT_FALSE(f->hasAttr<clang::PureAttr>());
        ASSERT_EQ(f->getNumParams(), 1u);
        EXPECT_EQ(f->getParamDecl(0)->getName(), "a0");
    }
}

// A type name the unit does not declare drops that overload without an error and without affecting
// the next.
TEST(ClccBuiltinDeclarer, AnUndeclaredTypeSkipsTheOverloadOnly)
{
    std::unique_ptr<clang::ASTUnit> unit = parsed("-cl-std=CL1.2");
    ASSERT_NE(unit, nullptr);
    const clcc::extension_set extensions = target_extensions();
    // `int5` is missing first as a return type and then as a parameter type, with a good record
    // between them. The good one must survive a failure before it, and the last must not leave a
    // half-built function behind.
    const clcc::builtin_record<1> records[] = {
        {{"%4int5", nullptr, 110 | one_param}, {"%4int5"}},
        {{"%4__clcc_int", nullptr, 110 | one_param}, {"%4__clcc_int"}},
        {{"%4__clcc_int", nullptr, 110 | one_param}, {"%4int5"}},
    };
    for (const auto &record : records)
        clcc::declare_builtin_overload(&extensions, &unit->getASTContext(), &unit->getPreprocessor(), nullptr, nullptr,
                                       "widths", &record.head);
    std::vector<const clang::FunctionDecl *> found = declared(*unit, "widths");
    ASSERT_EQ(found.size(), 1u);
    clang::ASTContext &context = unit->getASTContext();
    ASSERT_EQ(found[0]->getNumParams(), 1u);
    // `hasSameType` looks through typedefs, so the alias counts as `int`. Qualifiers are removed
    // first because a parameter type may carry an address space.
    EXPECT_TRUE(context.hasSameType(found[0]->getParamDecl(0)->getType().getUnqualifiedType(), context.IntTy));
}

// Goes through the table's own `printf` record instead of a hand-written one: the callback is
// looked up by name and then declares the function in the unit.
TEST(ClccBuiltinDeclarer, PrintfTakesAConstantFormatAndAnyArguments)
{
    std::unique_ptr<clang::ASTUnit> unit = parsed("-cl-std=CL1.2");
    ASSERT_NE(unit, nullptr);
    clang::ASTContext &context = unit->getASTContext();
    clcc::builtin_callback callback = clcc::lookup_builtin("printf");
    ASSERT_NE(callback, nullptr);
    const clcc::extension_set extensions = target_extensions();
    // Installed before the callback runs, since the callback takes no declarer as an argument.
    clcc::set_builtin_declarer(clcc::declare_builtin_overload);
    callback(&extensions, &context, &unit->getPreprocessor(), nullptr, nullptr);
    std::vector<const clang::FunctionDecl *> found = declared(*unit, "printf");
    ASSERT_EQ(found.size(), 1u);
    // `getAs` looks through type sugar and gives null for a function without a prototype, so the
    // checks below need the assertion.
    const auto *type = found[0]->getType()->getAs<clang::FunctionProtoType>();
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->isVariadic());
    EXPECT_TRUE(context.hasSameType(type->getReturnType().getUnqualifiedType(), context.IntTy));
    // The variable arguments are not counted: the format is the one fixed parameter.
    ASSERT_EQ(type->getNumParams(), 1u);
    // The parameter itself is private; it points at constant const char.
    clang::QualType format = type->getParamType(0);
    EXPECT_EQ(format.getAddressSpace(), clang::LangAS::opencl_private);
    ASSERT_TRUE(format->isPointerType());
    // Address space and const are checked on the pointed-to type, apart from the pointer's own.
    // Mixing up the two levels would give a constant pointer to private text.
    clang::QualType pointee = format->getPointeeType();
    EXPECT_EQ(pointee.getAddressSpace(), clang::LangAS::opencl_constant);
    EXPECT_TRUE(pointee.isConstQualified());
    EXPECT_FALSE(pointee.isVolatileQualified());
    EXPECT_TRUE(context.hasSameType(pointee.getUnqualifiedType(), context.CharTy));
    EXPECT_EQ(found[0]->getParamDecl(0)->getName(), "a0");
}

} // namespace
