// The kernel registry: attribute records read from a module's kernel
// metadata, the listed names, kernel objects by name, the uniform
// work-group rule and the program-scope size.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace {

class ClccKernelRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u); }
    void TearDown() override { clcc::compiler::destroy(compiler_); }

    void load(const std::string &ir)
    {
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> parsed =
            llvm::parseAssemblyString(ir, error, clcc::current_shared_context(lock).context);
        ASSERT_NE(parsed, nullptr) << error.getMessage().str();
        delete compiler_->module;
        compiler_->module = parsed.release();
    }
    uint32_t read()
    {
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        return compiler_->read_kernel_attributes();
    }
    std::vector<std::string> names()
    {
        clcc::kernel_list list{0, nullptr};
        EXPECT_EQ(compiler_->get_kernels(&list), 0u);
        return std::vector<std::string>(list.names, list.names + list.count);
    }
    const clcc::kernel_attributes *info(const char *name)
    {
        auto found = compiler_->find_kernel_info(name, strlen(name));
        return found == compiler_->kernel_infos.end() ? nullptr : &found->second;
    }
    std::string log() { return compiler_->get_build_log(); }

    clcc::compiler *compiler_ = nullptr;
};

const char kernels_ir[] = R"IR(
define void @a() !reqd_work_group_size !1 { ret void }
define void @b() !reqd_work_group_size_multiple !2 !work_group_size_hint !3 !qor_thread_limit_hint !4
    !kernel_attributes !5 { ret void }
define void @c() !kernel_attributes !4 { ret void }
!opencl.kernels = !{!10, !11, !12, !13, !14}
!1 = !{i32 8, i32 4, i32 1}
!2 = !{i32 2, i32 1, i32 1}
!3 = !{i64 16, i64 2, i64 1}
!4 = !{i64 4294967360}
!5 = !{!"vec_type_hint(int4)"}
!10 = !{void ()* @a}
!11 = !{void ()* @b}
!12 = !{void ()* @c}
!13 = !{}
!14 = !{!"not a value"}
)IR";

TEST_F(ClccKernelRegistryTest, AttachmentsBecomeOneRecordPerKernel)
{
    load(kernels_ir);
    EXPECT_EQ(read(), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));

    const clcc::kernel_attributes *a = info("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->has_reqd_work_group_size);
    EXPECT_EQ(std::vector<uint64_t>(a->reqd_work_group_size, a->reqd_work_group_size + 3),
              (std::vector<uint64_t>{8, 4, 1}));
    EXPECT_FALSE(a->has_reqd_work_group_size_multiple);
    EXPECT_FALSE(a->has_work_group_size_hint);
    EXPECT_FALSE(a->has_thread_limit_hint);
    EXPECT_EQ(a->reqd_work_group_size_multiple[0] + a->work_group_size_hint[0] + a->thread_limit_hint, 0u);
    EXPECT_EQ(a->attribute_text, "");

    const clcc::kernel_attributes *b = info("b");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->has_reqd_work_group_size);
    EXPECT_TRUE(b->has_reqd_work_group_size_multiple);
    EXPECT_EQ(b->reqd_work_group_size_multiple[0], 2u);
    EXPECT_TRUE(b->has_work_group_size_hint);
    EXPECT_EQ(std::vector<uint64_t>(b->work_group_size_hint, b->work_group_size_hint + 3),
              (std::vector<uint64_t>{16, 2, 1}));
    // The hint keeps its low 32 bits.
    EXPECT_TRUE(b->has_thread_limit_hint);
    EXPECT_EQ(b->thread_limit_hint, 64u);
    EXPECT_EQ(b->attribute_text, "vec_type_hint(int4)");

    // A text attachment whose operand is not a string gives no text.
    ASSERT_NE(info("c"), nullptr);
    EXPECT_EQ(info("c")->attribute_text, "");
    EXPECT_EQ(log(), "");
}

TEST_F(ClccKernelRegistryTest, NoKernelInformationIsAnErrorOnlyWhenCodeIsWanted)
{
    const char *modules[] = {"define void @f() { ret void }", "!opencl.kernels = !{}"};
    for (const char *ir : modules) {
        for (bool back_end : {true, false}) {
            SCOPED_TRACE(std::string(ir) + (back_end ? ", device code wanted" : ""));
            clcc::compiler::destroy(compiler_);
            ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
            load(ir);
            compiler_->config->run_back_end = back_end;
            compiler_->register_kernel("old", 3, clcc::kernel_attributes());
            EXPECT_EQ(read(), back_end ? 59u : 0u);
            EXPECT_EQ(log(),
                      std::string(back_end ? "error: " : "warning: ") + "program contains no kernel information\n");
            EXPECT_EQ(names(), back_end ? std::vector<std::string>() : std::vector<std::string>{"old"});
        }
    }
}

TEST_F(ClccKernelRegistryTest, InvalidKernelInformationLeavesNoRecords)
{
    struct Case {
        const char *what;
        const char *third;
    };
    const Case cases[] = {
        {"an entry that is not a function", "@g = global i32 0\n!12 = !{i32* @g}"},
        {"size operands that are not integers", "define void @c() !reqd_work_group_size !20 { ret void }\n"
                                                "!12 = !{void ()* @c}\n!20 = !{!\"x\", i32 1, i32 1}"},
        {"too few size operands", "define void @c() !work_group_size_hint !20 { ret void }\n"
                                  "!12 = !{void ()* @c}\n!20 = !{i32 1}"},
        {"a hint that is not an integer", "define void @c() !qor_thread_limit_hint !20 { ret void }\n"
                                          "!12 = !{void ()* @c}\n!20 = !{}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clcc::compiler::destroy(compiler_);
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
        load(std::string("define void @a() { ret void }\ndefine void @b() { ret void }\n"
                         "!opencl.kernels = !{!10, !11, !12}\n!10 = !{void ()* @a}\n!11 = !{void ()* @b}\n") +
             c.third);
        EXPECT_EQ(read(), 59u);
        EXPECT_TRUE(compiler_->kernel_infos.empty());
        EXPECT_TRUE(names().empty());
        EXPECT_EQ(log(), "error: program contains invalid kernel information\n");
    }
}

TEST_F(ClccKernelRegistryTest, VariantNamesAreRegisteredButNotListed)
{
    clcc::kernel_attributes first;
    first.attribute_text = "first";
    compiler_->register_kernel("k", 1, first);
    compiler_->register_kernel("k.unrolled", 10, clcc::kernel_attributes());
    clcc::kernel_attributes second;
    second.has_thread_limit_hint = true;
    compiler_->register_kernel("k", 1, second);
    EXPECT_EQ(names(), std::vector<std::string>{"k"});
    ASSERT_NE(info("k.unrolled"), nullptr);
    EXPECT_TRUE(info("k")->has_thread_limit_hint);
    EXPECT_EQ(info("k")->attribute_text, "");
    EXPECT_EQ(compiler_->find_kernel_info("x", 1), compiler_->kernel_infos.end());
    EXPECT_FALSE(compiler_->has_all_kernel_objects());
    compiler_->clear_kernel_infos();
    EXPECT_TRUE(compiler_->has_all_kernel_objects());
}

TEST_F(ClccKernelRegistryTest, KernelObjectsComeFromRegisteredNames)
{
    clcc::kernel *got = nullptr;
    EXPECT_EQ(compiler_->get_kernel("x", &got), 35u);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(log(), "error: invalid kernel name 'x'\n");

    // A registered name whose object cannot be built yet: no object kept.
    compiler_->register_kernel("made", 4, clcc::kernel_attributes());
    EXPECT_EQ(compiler_->get_kernel("made", &got), 34u);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(compiler_->kernels.count("made"), 0u);

    // An object the program has is handed out again and again.
    std::unique_ptr<clcc::kernel> restored = compiler_->make_kernel("kept", "");
    clcc::kernel *expected = restored.get();
    compiler_->kernels["kept"] = std::move(restored);
    compiler_->register_kernel("kept", 4, clcc::kernel_attributes());
    clcc::kernel *again = nullptr;
    EXPECT_EQ(compiler_->get_kernel("kept", &got), 0u);
    EXPECT_EQ(compiler_->get_kernel("kept", &again), 0u);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(again, expected);
}

TEST_F(ClccKernelRegistryTest, UniformWorkGroupsFollowTheLanguageAndOptions)
{
    struct Case {
        const char *options;
        bool from_il;
        bool required;
    };
    const Case cases[] = {
        {"-cl-std=CL1.2", false, true},
        {"-cl-std=CL1.1", false, true},
        {"-cl-std=CL2.0", false, false},
        {"-cl-std=CLC++", false, false},
        {"-cl-std=CL1.2 -cl-qor-non-uniform-work-group-size", false, false},
        {"-cl-std=CL2.0 -cl-uniform-work-group-size", false, true},
        {"-cl-std=CL1.2", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        // A parse keeps what earlier parses set.
        clcc::compiler::destroy(compiler_);
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        ASSERT_EQ(compiler_->parse_options(c.options, 2), 0u);
        compiler_->config->from_il = c.from_il;
        EXPECT_EQ(compiler_->requires_uniform_work_groups(), c.required);
    }
}

TEST_F(ClccKernelRegistryTest, ProgramScopeSizeIsTheBlocksAllocationSize)
{
    uint64_t size = 1;
    EXPECT_EQ(compiler_->get_global_variable_total_size(&size), 0u);
    EXPECT_EQ(size, 0u);
    compiler_->global_variable_total_size = 12;
    load("define void @f() { ret void }");
    EXPECT_EQ(compiler_->get_global_variable_total_size(&size), 0u);
    EXPECT_EQ(size, 12u);
    // Store size 9, rounded up to the 8-byte alignment of its i64.
    load("target datalayout = \"e-i64:64\"\n@__bifl_psv_const_init = global { i64, i8 } zeroinitializer");
    EXPECT_EQ(compiler_->get_global_variable_total_size(&size), 0u);
    EXPECT_EQ(size, 16u);
}

} // namespace

namespace {

// A function in a module of the 64-bit Drovane target.
const char drovane_module[] = "target datalayout = \"e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32\"\n"
                              "target triple = \"drovane\"\ndefine void @f() { ret void }";

TEST_F(ClccKernelRegistryTest, TargetMachineIsMadeOnceForTheModulesTriple)
{
    {
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        clcc::target_machine_result none = compiler_->get_target_machine();
        EXPECT_EQ(none.machine, nullptr);
        EXPECT_EQ(none.status, 34u);
    }
    load(drovane_module);
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    clcc::target_machine_result made = compiler_->get_target_machine();
    ASSERT_EQ(made.status, 0u);
    ASSERT_NE(made.machine, nullptr);
    EXPECT_EQ(compiler_->module->getTargetTriple(), "drovane---vbs2");
    EXPECT_EQ(made.machine->getTargetCPU().str(), hwfeat_get_revision_name(0x120100));
    EXPECT_EQ(compiler_->get_target_machine().machine, made.machine);
}

TEST_F(ClccKernelRegistryTest, TargetMachineNeedsAKnownGpuAndAnOwnTriple)
{
    load("target triple = \"x86_64-unknown-linux\"\ntarget datalayout = \"e-i64:64\"\n"
         "define void @f() { ret void }");
    {
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        testing::internal::CaptureStdout();
        clcc::target_machine_result rejected = compiler_->get_target_machine();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rejected.machine, nullptr);
        EXPECT_EQ(rejected.status, 34u);
        EXPECT_EQ(printed, "Incorrect triple and/or datalayout! triple: " + compiler_->module->getTargetTriple() +
                               ", datalayout e-i64:64\n");
    }
    clcc::compiler::destroy(compiler_);
    ASSERT_EQ(clcc::compiler::create({2, 64, 0x7fff0000, 0}, &compiler_), 0u);
    load(drovane_module);
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    clcc::target_machine_result refused = compiler_->get_target_machine();
    EXPECT_EQ(refused.machine, nullptr);
    EXPECT_EQ(refused.status, 60u);
}

TEST_F(ClccKernelRegistryTest, TargetMachineTakesTheLevelTheFeaturesAndTheDenormalMode)
{
    struct Case {
        const char *what;
        bool opt_disable;
        int32_t opt_level;
        uint32_t level;
    };
    const Case cases[] = {
        {"-cl-opt-disable", true, 3, 0},
        {"-O0", false, 0, 0},
        {"-O1", false, 1, 1},
        {"-O2", false, 2, 2},
        {"-O3", false, 3, 3},
        {"no level", false, -1, 2},
        {"a level out of range", false, 7, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        compiler_->config->opt_disable = c.opt_disable;
        compiler_->config->opt_level = c.opt_level;
        EXPECT_EQ(clcc::code_generation_level(*compiler_->config), c.level);
    }
    for (bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "denormals flushed" : "denormals kept");
        clcc::compiler::destroy(compiler_);
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
        compiler_->config->hw_features_text = std::string("+Arch_WarpWidth8,-Arch_WarpWidth4");
        compiler_->config->denorms_are_zero = flush;
        load(drovane_module);
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        clcc::target_machine_result made = compiler_->get_target_machine();
        ASSERT_EQ(made.status, 0u);
        ASSERT_NE(made.machine, nullptr);
        EXPECT_EQ(made.machine->getTargetFeatureString().str(), "+arch_warpwidth8,-arch_warpwidth4");
        EXPECT_EQ(made.machine->Options.getRawFPDenormalMode(),
                  flush ? llvm::DenormalMode::getPositiveZero() : llvm::DenormalMode::getIEEE());
    }
}

// A kernel whose dispatch operations throw, as a failing allocation inside
// them would.
class throwing_kernel : public clcc::kernel {
  public:
    using clcc::kernel::kernel;
    uint32_t make_dispatch_info(const void *, const clcc::ndrange &, clcc::dispatch_info *out) const override
    {
        out->code.size = 7;
        throw std::bad_alloc();
    }
    uint32_t select_variant_for_ndrange(const void *, const clcc::ndrange &, clcc::dispatch_info *out) const override
    {
        out->range.work_dim = 7;
        throw std::runtime_error("select");
    }
    const clcc::kernel_variant *get_current_variant() const override { throw std::logic_error("current"); }
};

TEST_F(ClccKernelRegistryTest, KernelEntryPointsTurnExceptionsIntoOutOfMemory)
{
    throwing_kernel k(*compiler_, "k", "");
    const clcc::ndrange range = {1, {64, 1, 1}, {16, 1, 1}, {0, 0, 0}};
    uint8_t code_byte = 1;
    for (int entry = 0; entry < 2; entry++) {
        SCOPED_TRACE(entry == 0 ? "make_dispatch_info" : "select_variant");
        clcc::dispatch_info out;
        out.code = {4, &code_byte, 5, 6};
        out.range = range;
        const uint32_t status = entry == 0 ? clcc::kernel_make_dispatch_info(&k, range, nullptr, &out)
                                           : clcc::kernel_select_variant(&k, range, nullptr, &out);
        EXPECT_EQ(status, 2u);
        // The record was zeroed before the kernel wrote to it.
        EXPECT_EQ(out.code.data, nullptr);
        EXPECT_EQ(out.code.flags + out.range.global_size[0] + out.range.local_size[0], 0u);
        EXPECT_EQ(entry == 0 ? out.range.work_dim : static_cast<uint32_t>(out.code.size), 0u);
    }
    clcc::variant_code code = {4, &code_byte, 5, 6};
    EXPECT_EQ(clcc::kernel_get_variant_code(&k, &code), 2u);
    EXPECT_EQ(code.size + code.flags + code.reserved, 0u);
    EXPECT_EQ(code.data, nullptr);
}

TEST(ClccAssembly, OnlyATextIsAssembled)
{
    const clcc::compiler_create_record target = {2, 64, 0, 0};
    int argument = 0;
    // Without a text nothing is assembled and nothing can fail.
    EXPECT_EQ(clcc::assemble_for_revision(target, &argument, nullptr, nullptr, {nullptr, 0}), 0u);
    EXPECT_EQ(clcc::assemble_for_revision(target, &argument, nullptr, nullptr, {nullptr, 12}), 0u);
    // A text reaches the assembler, whose status comes back: "nop" is no
    // line of the back end's text output.
    const char text[] = "nop";
    EXPECT_EQ(clcc::assemble_for_revision(target, nullptr, nullptr, nullptr, {text, sizeof text - 1}),
              clcc::assemble_for_gpu_revision(target, nullptr, nullptr, nullptr, text, sizeof text - 1));
    EXPECT_EQ(clcc::assemble_for_revision(target, nullptr, nullptr, nullptr, {text, sizeof text - 1}), 31u);
}

} // namespace
