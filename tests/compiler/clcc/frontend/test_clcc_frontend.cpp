// The front-end instance: include directories and embedded headers, the
// warning controls, the language and code-generation settings a module
// shows, and the target it is generated for.

#include <gtest/gtest.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Type.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/Path.h>

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/compiler/clcc/clcc_frontend_fixture.h"

namespace {

using clcc_test::compile;

// A fresh directory for files on disk, the process's current directory
// while the test runs.
class ClccFrontendFiles : public ::testing::Test {
  protected:
    // The old directory is saved before chdir, because TearDown needs it to get back. From then on
    // every relative path in a test, whether given to write() or to include_dirs, resolves inside
    // dir_.
    void SetUp() override
    {
        llvm::SmallString<128> dir;
        // createUniqueDirectory returns an error code, which converts to false on success.
        ASSERT_FALSE(llvm::sys::fs::createUniqueDirectory("clcc_frontend", dir));
        dir_ = std::string(dir);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        // The current directory belongs to the whole process, so it is restored before the tree is
        // removed; otherwise later tests would start in a deleted directory.
        ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
        llvm::sys::fs::remove_directories(dir_);
    }
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before a compile reads it. The parent directory must already exist, since ofstream does not
    // create one.
    void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

    std::string dir_;
    std::string old_cwd_;
};

TEST_F(ClccFrontendFiles, MissingIncludeDirectoryFailsBeforeTheSource)
{
    // With a good first entry the failure has to come from the second, which shows that the list
    // is walked in order and not rejected as a whole.
    llvm::sys::fs::create_directory("inc");
    auto config = clcc_test::first_generation();
    config->include_dirs = {"inc", "missing_one", "missing_two"};
    uint32_t status = 0;
    // No source has been handed over at this point: the include options alone make create return
    // null and set the status.
    EXPECT_EQ(clcc::frontend_instance::create(*config, &status), nullptr);
    EXPECT_EQ(status, 32u);
    // Only the first missing directory is looked at.
    EXPECT_EQ(config->log_text,
              "error: Failed to open directory 'missing_one'\nerror: Failed to handle include build options\n");
}

// Headers that exist twice carry different values, so the value seen tells which directory won.
// both.h is in a and b and must give 1 from a, the earlier entry; here.h is in the current
// directory and in b and must give 1 from the former, even in the angle-bracket form.
TEST_F(ClccFrontendFiles, IncludeDirectoriesComeAfterTheCurrentDirectory)
{
    llvm::sys::fs::create_directory("a");
    llvm::sys::fs::create_directory("b");
    write("a/only_a.h", "#define FROM_A 1\n");
    write("a/both.h", "#define BOTH 1\n");
    write("b/both.h", "#define BOTH 2\n");
    write("here.h", "#define HERE 1\n");
    write("b/here.h", "#define HERE 2\n");
    auto config = clcc_test::first_generation();
    config->include_dirs = {"a", "b"};
    // An llvm::Module must not outlive its LLVMContext, so the context is declared before the
    // result and destroyed after it.
    llvm::LLVMContext context;
    auto r = compile(*config, context,
                     "#include <only_a.h>\n#include \"both.h\"\n#include <here.h>\n"
                     "#if FROM_A != 1 || BOTH != 1 || HERE != 1\n#error wrong order\n#endif\n");
    EXPECT_EQ(r.status, 0u) << config->log_text;
}

// Of two embedded headers with one name the first counts, so TWICE is 1. A file on disk wins over
// an embedded header of the same name, so ON_DISK is 1 and not 2.
TEST_F(ClccFrontendFiles, EmbeddedHeaders)
{
    write("on_disk.h", "#define ON_DISK 1\n");
    // The directory "sub" is never created, so the include of this path can only be met by the
    // embedded header.
    llvm::SmallString<128> absolute(dir_);
    llvm::sys::path::append(absolute, "sub", "abs.h");
    auto config = clcc_test::first_generation();
    llvm::LLVMContext context;
    auto r = compile(*config, context,
                     "#include \"twice.h\"\n#include \"on_disk.h\"\n#include \"" + std::string(absolute) +
                         "\"\n"
                         "#if TWICE != 1 || ON_DISK != 1 || ABSOLUTE != 1\n#error wrong header\n#endif\n",
                     {{"twice.h", "#define TWICE 1\n"},
                      {"twice.h", "#define TWICE 2\n"},
                      {"on_disk.h", "#define ON_DISK 2\n"},
                      {std::string(absolute), "#define ABSOLUTE 1\n"}});
    EXPECT_EQ(r.status, 0u) << config->log_text;

    // The absolute name is not also "./" + name.
    auto config2 = clcc_test::first_generation();
    // The current directory is dir_, so "sub/abs.h" points to the same place as the absolute name,
    // and still the embedded header must not be found through it.
    r = compile(*config2, context, "#include \"sub/abs.h\"\n", {{std::string(absolute), "#define ABSOLUTE 1\n"}});
    EXPECT_EQ(r.status, 61u);
}

TEST(ClccFrontend, SyntaxErrorGivesNoModule)
{
    auto config = clcc_test::first_generation();
    llvm::LLVMContext context;
    auto r = compile(*config, context, "kernel void k(global int *p) { *p = ; }\n");
    EXPECT_EQ(r.status, 61u);
    EXPECT_EQ(r.module, nullptr);
    EXPECT_EQ(config->log_text.rfind("<source>:1:", 0), 0u) << config->log_text;
    EXPECT_NE(config->log_text.find("error: expected expression"), std::string::npos) << config->log_text;

    // The failure does not stay with the configuration's next compile.
    r = compile(*config, context, "kernel void k(global int *p) { *p = 1; }\n");
    EXPECT_EQ(r.status, 0u);
    EXPECT_NE(r.module, nullptr);
}

// The rows cover each control alone and the one combination where two disagree: with -w and
// -Werror together the warning is dropped before it can become an error, so the build succeeds
// with an empty log.
TEST(ClccFrontend, WarningControls)
{
    const std::string unused = "kernel void k(global int *p) { int unused; *p = 1; }\n";
    // The two definitions differ in value, which is what makes the preprocessor warn; an identical
    // redefinition would be accepted silently.
    const std::string shadowed = "#define X 1\n#define X 2\nkernel void k(global int *p) { *p = X; }\n";
    struct {
        const char *what;
        // A reference to one of the two strings above, which outlive the table.
        const std::string &source;
        bool no_warnings, as_errors, all;
        uint32_t status;
        const char *expected; // in the log, or nullptr for an empty log
    } cases[] = {
        {"default", shadowed, false, false, false, 0, "warning: 'X' macro redefined"},
        {"-w", shadowed, true, false, false, 0, nullptr},
        {"-Werror", shadowed, false, true, false, 61, "error: 'X' macro redefined"},
        {"-w -Werror", shadowed, true, true, false, 0, nullptr},
        {"unused by default", unused, false, false, false, 0, nullptr},
        {"-Wall", unused, false, false, true, 0, "warning: unused variable 'unused'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh configuration for each row keeps messages and switches of one row out of the
        // next.
        auto config = clcc_test::first_generation();
        config->no_warnings = c.no_warnings;
        config->warnings_as_errors = c.as_errors;
        config->all_warnings = c.all;
        llvm::LLVMContext context;
        auto r = compile(*config, context, c.source);
        EXPECT_EQ(r.status, c.status);
        // A module must be there exactly when the status is 0, so a warning does not cost the
        // module and an error never leaves one behind.
        EXPECT_EQ(r.module == nullptr, c.status != 0);
        // A null expectation is a check of its own: the log must be entirely empty, not merely
        // free of one message.
        if (c.expected == nullptr) {
            EXPECT_EQ(config->log_text, "");
        } else {
            EXPECT_NE(config->log_text.find(c.expected), std::string::npos) << config->log_text;
        }
    }
}

// GNU C accepts this arithmetic as an extension with a step of one byte; here it has to stop the
// build.
TEST(ClccFrontend, VoidPointerArithmeticIsAnError)
{
    auto config = clcc_test::first_generation();
    llvm::LLVMContext context;
    auto r = compile(*config, context, "kernel void k(global void *p, global int *q) { *q = (int)(p + 1 - p); }\n");
    EXPECT_EQ(r.status, 61u);
    EXPECT_NE(config->log_text.find("error: arithmetic on a pointer to void"), std::string::npos) << config->log_text;
}

// The device offers no 64-bit atomics: a kernel using them fails as before,
// and the log says why after Clang's error; 32-bit atomics and other
// ambiguous calls get no such note.
TEST(ClccFrontend, SixtyFourBitAtomicsAreExplainedInTheLog)
{
    // The text is matched whole, with its closing newline, so a change to the wording in the front
    // end must be made here too.
    const char note[] = "note: the device offers no 64-bit atomics: cl_khr_int64_base_atomics and "
                        "cl_khr_int64_extended_atomics are not supported\n";
    struct {
        const char *source;
        uint32_t status;
        const char *error; // Clang's, before the note; nullptr when the build succeeds
        size_t notes;
        // Rows that leave this out compile as OpenCL C 2.0; only the last row sets another
        // version.
        int32_t cl_version = 200;
    } cases[] = {
        {"kernel void k(global long *p) { atom_add(p, 1L); }\n", 61, "error: call to 'atom_add' is ambiguous", 1},
        {"kernel void k(global ulong *p) { atom_max(p, 1UL); }\n", 61, "error: call to 'atom_max' is ambiguous", 1},
        {"kernel void k(local long *p) { atom_cmpxchg(p, 1L, 2L); atom_inc(p); }\n", 61,
         "error: call to 'atom_cmpxchg' is ambiguous", 2},
        {"kernel void k(global atomic_long *p) { atomic_fetch_add(p, 1); }\n", 61,
         "error: unknown type name 'atomic_long'", 1},
        {"kernel void k(global int *p) { atom_add(p, 1); atomic_add(p, 1); }\n", 0, nullptr, 0},
        {"kernel void k(global atomic_int *p) { atomic_fetch_add(p, 1); }\n", 0, nullptr, 0},
        {"void __attribute__((overloadable)) f(int a, float b);\n"
         "void __attribute__((overloadable)) f(float a, int b);\n"
         "kernel void k(global int *p) { f(1, 1); }\n",
         61, "error: call to 'f' is ambiguous", 0},
        {"kernel void k(global my_type *p) { }\n", 61, "error: unknown type name 'my_type'", 0},
        // Before OpenCL C 2.0 no atomic type exists, of any width.
        {"kernel void k(global atomic_long *p) { }\n", 61, "error: unknown type name 'atomic_long'", 0, 120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        auto config = clcc_test::first_generation();
        config->cl_version = c.cl_version;
        llvm::LLVMContext context;
        auto r = compile(*config, context, c.source);
        EXPECT_EQ(r.status, c.status) << config->log_text;
        const std::string &log = config->log_text;
        size_t notes = 0;
        // The search resumes one character behind each hit, so every note is counted once. The
        // third row calls two functions on a 64-bit pointer and must get 2 notes, one for each
        // error.
        for (size_t at = log.find(note); at != std::string::npos; at = log.find(note, at + 1))
            notes++;
        EXPECT_EQ(notes, c.notes) << log;
        if (c.error != nullptr) {
            size_t error = log.find(c.error);
            // The position is compared below, so a missing message has to end the test here
            // instead of going on as npos.
            ASSERT_NE(error, std::string::npos) << log;
            if (c.notes != 0) {
                EXPECT_LT(error, log.find(note)) << "the note follows Clang's error";
            }
        }
    }
}

// The source is a helper called from a kernel, so that the access to the vector and the call that
// reaches it can be examined in separate functions. Two runs suffice for both settings, as
// flushing of denormals is switched on only together with level 0.
TEST(ClccFrontend, ModuleCarriesTheTargetAndCodeGenerationSettings)
{
    const std::string source = "void helper(global float3 *p) { *p = *p * 2.0f; }\n"
                               "kernel void k(global float3 *vectors, int count) { helper(vectors + count); }\n";
    for (int level : {-1, 0}) {
        SCOPED_TRACE(level);
        auto config = clcc_test::first_generation();
        config->opt_level = level;
        config->denorms_are_zero = level == 0;
        llvm::LLVMContext context;
        auto r = compile(*config, context, source);
        // The module is dereferenced next, so a failed build must end the test here.
        ASSERT_EQ(r.status, 0u) << config->log_text;
        llvm::Module &m = *r.module;
        EXPECT_EQ(m.getTargetTriple(), "drovane");
        // The layout has no entry for address space 0, so pointers there keep LLVM's default of 64
        // bits; only address space 8 is given 32-bit pointers.
        EXPECT_EQ(m.getDataLayoutStr(), "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32");
        EXPECT_EQ(m.getModuleIdentifier(), "");
        // Clang can mark functions optnone at level 0, and LLVM passes would then skip them. The
        // attribute must be missing at both levels.
        for (const llvm::Function &f : m)
            EXPECT_FALSE(f.hasFnAttribute(llvm::Attribute::OptimizeNone)) << f.getName().str();
        // The 3-element access is not widened to 4 elements.
        const llvm::Function *helper = m.getFunction("helper");
        ASSERT_NE(helper, nullptr);
        // By default Clang loads a 3-element vector as 4 elements and shuffles one away, so a load
        // whose own type has 3 elements shows that the access kept its width.
        bool vec3_load = false;
        for (const llvm::BasicBlock &b : *helper)
            for (const llvm::Instruction &i : b)
                if (const auto *load = llvm::dyn_cast<llvm::LoadInst>(&i))
                    if (const auto *v = llvm::dyn_cast<llvm::FixedVectorType>(load->getType()))
                        vec3_load |= v->getNumElements() == 3;
        EXPECT_TRUE(vec3_load);
        // Calls keep the library-call simplification away; denormals
        // flush with the option.
        bool nobuiltin_call = false;
        for (const llvm::BasicBlock &b : *m.getFunction("k"))
            for (const llvm::Instruction &i : b)
                if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&i))
                    nobuiltin_call |= call->isNoBuiltin();
        EXPECT_TRUE(nobuiltin_call);
        // An attribute that is not present reads as an empty string, which is what the run without
        // the option expects. The other value holds two modes, for results and for operands: both
        // flush to a zero that keeps its sign.
        EXPECT_EQ(helper->getFnAttribute("denormal-fp-math-f32").getValueAsString(),
                  level == 0 ? "preserve-sign,preserve-sign" : "");
        // Kernel-argument metadata with the names.
        const llvm::Function *kernel = m.getFunction("k");
        ASSERT_NE(kernel, nullptr);
        // Clang writes argument names only on request, so their presence shows the setting. There
        // is one operand for each parameter, here "vectors" and "count".
        const llvm::MDNode *names = kernel->getMetadata("kernel_arg_name");
        ASSERT_NE(names, nullptr);
        ASSERT_EQ(names->getNumOperands(), 2u);
        EXPECT_EQ(llvm::cast<llvm::MDString>(names->getOperand(0))->getString(), "vectors");
        EXPECT_NE(m.getNamedMetadata("opencl.kernels"), nullptr);
    }
}

// The triple is the family's name, with "32" appended for 32-bit addresses. A configuration
// without a family still yields an instance, with an empty triple.
TEST(ClccFrontend, TargetFollowsFamilyAndAddressWidth)
{
    struct {
        const char *family;
        uint32_t bits;
        const char *triple;
    } cases[] = {
        {"Family_drovane", 64, "drovane"},
        {"Family_drovane", 32, "drovane32"},
        {"Family_sylmark", 64, "sylmark"},
        {"Family_sylmark", 32, "sylmark32"},
        {nullptr, 64, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.triple);
        auto config = c.family ? clcc_test::config_with({c.family}) : clcc_test::config_with({});
        config->address_bits = c.bits;
        // Starting from 1 makes the later check for 0 prove that create wrote the status.
        uint32_t status = 1;
        auto instance = clcc::frontend_instance::create(*config, &status);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(instance->triple(), c.triple);
    }
}

TEST(ClccFrontend, ModuleImportsLoadNothing)
{
    auto config = clcc_test::first_generation();
    llvm::LLVMContext context;
    auto r = compile(*config, context, "#pragma clang module import anything\nkernel void k() {}\n");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(config->log_text, "");
}

// The source is valid, so the failure can only come from the mode. The first run asks for
// verification with nothing to emit, the second for preprocessed output without verification.
TEST(ClccFrontend, StandaloneModesReturnAFailure)
{
    for (int verify : {1, 0}) {
        auto config = clcc_test::first_generation();
        config->verify_only = verify;
        config->emit_mask = verify ? 0u : static_cast<uint32_t>(clcc::EMIT_PREPROCESSED);
        llvm::LLVMContext context;
        auto r = compile(*config, context, "kernel void k() {}\n");
        EXPECT_EQ(r.status, 61u);
        EXPECT_EQ(r.module, nullptr);
    }
}

} // namespace
