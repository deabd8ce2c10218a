// The predefined text: the define list, the driver's lines for each
// language and address width, the prelude at every language level, and the
// runtime/compiler interface records on both sides.

#include <gtest/gtest.h>

#include <stddef.h>

#include <string>

#include "compiler/clcc/vexa_clcc_shared.h"
#include "tests/compiler/clcc/clcc_frontend_fixture.h"

namespace {

using clcc_test::compile;

// Joins the instance's own text and the appended text in that order. The tests below compare
// positions in the result, so the order of the two steps matters.
std::string predefines_of(clcc::target_config &config)
{
    // Starts as a failure value, so that the check for 0 shows create has set it.
    uint32_t status = 1;
    auto instance = clcc::frontend_instance::create(config, &status);
    EXPECT_EQ(status, 0u);
    std::string text = instance->predefines();
    clcc::frontend_instance::append_predefines(&text, config);
    return text;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A name alone is defined as 1, "BAR=" gives an empty value, and only the first equals sign
// splits, so "A=B=C" defines A as B=C.
TEST(ClccPredefines, DefineListComesFirst)
{
    auto config = clcc_test::first_generation();
    config->defines = {"FOO", "BAR=", "A=B=C", "__ENDIAN_LITTLE__"};
    std::string text = predefines_of(*config);
    // A search from position 0 backwards can match only at the start, so this is a prefix test.
    // The extension macro at its end shows that nothing stands between the list and the extension
    // macros.
    EXPECT_EQ(text.rfind("#define FOO 1\n#define BAR \n#define A B=C\n#define __ENDIAN_LITTLE__ 1\n"
                         "#define cl_khr_global_int32_base_atomics 1\n",
                         0),
              0u)
        << text.substr(0, 200);
    // The driver's lines follow the extension macros; the prelude follows
    // the lines.
    size_t version = text.find("#define __OPENCL_VERSION__ CL_VERSION_2_0\n");
    ASSERT_NE(version, std::string::npos);
    // If the macro were absent, find would return npos, the largest size_t, and the comparison
    // would fail as well.
    EXPECT_LT(text.find("#define cl_khr_3d_image_writes 1\n"), version);
    EXPECT_LT(version, text.find(clcc::prelude_text));
}

// The define list comes before the driver's lines, so the driver has the last word: CLK_SUCCESS is
// first 7, then 0, and the source sees 0. The user's define is not dropped silently, as the
// redefinition warning stays in the log.
TEST(ClccPredefines, DefineOfADriverMacroIsRedefined)
{
    auto config = clcc_test::first_generation();
    config->defines = {"CLK_SUCCESS=7"};
    config->cl_version = 200;
    llvm::LLVMContext context;
    auto r = compile(*config, context, "#if CLK_SUCCESS != 0\n#error not redefined\n#endif\n");
    EXPECT_EQ(r.status, 0u) << config->log_text;
    EXPECT_TRUE(contains(config->log_text, "warning: 'CLK_SUCCESS' macro redefined")) << config->log_text;
}

// Exactly one of the two versions is nonzero in a row, and it selects C or C++. The entries are
// fragments of the text: "size_t;" matches the end of the typedef, so its absence in the 32-bit
// row shows that the type is not declared there.
TEST(ClccPredefines, DriverLinesByLanguageAndWidth)
{
    struct {
        const char *what;
        int32_t cl, cpp;
        uint32_t bits;
        bool svm;
        const char *present[3];
        const char *absent[3];
    } cases[] = {
        {"1.1",
         110,
         0,
         64,
         false,
         {"#define __OPENCL_C_VERSION__ CL_VERSION_1_1\n", "#define __SIZE_MAX__ 18446744073709551615u\n",
          "typedef unsigned long size_t;typedef signed long intptr_t;typedef unsigned long uintptr_t;\n"},
         {"cl_qor_printf : enable", "#define __CLCC_ENABLE_CL20_ATOMICS__", nullptr}},
        {"1.2 32-bit",
         120,
         0,
         32,
         false,
         {"#define __OPENCL_C_VERSION__ CL_VERSION_1_2\n", "#define __SIZE_MAX__ 4294967295u\n",
          "#pragma OPENCL EXTENSION cl_qor_printf : enable\n"},
         {"size_t;", "intptr_t;", nullptr}},
        {"2.0 svm",
         200,
         0,
         64,
         true,
         {"#define __OPENCL_C_VERSION__ CL_VERSION_2_0\n", "#define __CLCC_ENABLE_CL20_ATOMICS__\n", nullptr},
         {"__OPENCL_CPP_VERSION__ __CL", nullptr, nullptr}},
        {"C++",
         0,
         100,
         64,
         false,
         {"#define __OPENCL_CPP_VERSION__ __CL_CPP_VERSION_1_0__\n", "cl_qor_printf : enable\n", nullptr},
         {"#define __OPENCL_C_VERSION__", nullptr, nullptr}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All rows use the same generation, so differences in the text come from the four settings
        // below.
        auto config = clcc_test::first_generation();
        config->cl_version = c.cl;
        config->cpp_version = c.cpp;
        config->address_bits = c.bits;
        config->svm = c.svm;
        std::string text = predefines_of(*config);
        for (const char *p : c.present) {
            // Unused slots of the fixed-size arrays are null and are skipped.
            if (p) {
                EXPECT_TRUE(contains(text, p)) << p;
            }
        }
        for (const char *a : c.absent) {
            if (a) {
                EXPECT_FALSE(contains(text, a)) << a;
            }
        }
    }
}

// Variable arguments have to be switched on, while the streaming lines come with the second
// generation.
TEST(ClccPredefines, VariableArgumentsAndStreamingLines)
{
    auto config = clcc_test::second_generation();
    config->allow_vararg = 1;
    std::string text = predefines_of(*config);
    EXPECT_TRUE(contains(text, "typedef __builtin_va_list va_list;\n#define va_start(ap, param)"));
    // The match includes the spacing inside the attribute and the #endif right behind it, so the
    // line must be the last one of its conditional block.
    EXPECT_TRUE(contains(text, "#define cl_qor_streaming_external __attribute__((address_space(6 )))\n#endif\n"));
    // The temporary configuration lives until the end of the full expression, so the reference
    // passed on stays valid during the call.
    EXPECT_FALSE(contains(predefines_of(*clcc_test::first_generation()), "cl_qor_streaming"));

    // The streaming qualifiers reach a second-generation source.
    llvm::LLVMContext context;
    // The text found above is checked here through a real compile: a missing macro would reach the
    // #error and give a nonzero status.
    auto r = compile(*config, context, "#ifndef cl_qor_streaming_internal\n#error no streaming\n#endif\n");
    EXPECT_EQ(r.status, 0u) << config->log_text;
}

// A kernel that uses the prelude's names: the prelude itself, and this,
// parse without a diagnostic.
const char *const prelude_user = "kernel void k(global float4 *f, global uint *u, global ptrdiff_t *d) {\n"
                                 "    *f = (float4)(M_PI_F, FLT_EPSILON, MAXFLOAT, 0.0f);\n"
                                 "    u[0] = CLK_UNORM_INT8 + CLK_RGBA + CHAR_BIT + CLK_GLOBAL_MEM_FENCE;\n"
                                 "    *d = (ptrdiff_t)(f - f);\n"
                                 "}\n";

// Four language levels, with and without svm, on two generations make 16 compiles of the same
// kernel.
TEST(ClccPredefines, PreludeParsesCleanlyAtEveryLevel)
{
    // Each pair holds the C version and the C++ version, and the one not in use is 0.
    for (auto lang : {std::make_pair(110, 0), std::make_pair(120, 0), std::make_pair(200, 0), std::make_pair(0, 100)}) {
        for (bool svm : {false, true}) {
            SCOPED_TRACE(std::to_string(lang.first) + "/" + std::to_string(lang.second) + (svm ? " svm" : ""));
            // The braced list deduces a single element type, so both functions must keep the same
            // signature.
            for (auto make : {clcc_test::first_generation, clcc_test::second_generation}) {
                auto config = make();
                config->cl_version = lang.first;
                config->cpp_version = lang.second;
                config->svm = svm;
                // With all warnings on, even a minor complaint about the prelude would show up in
                // the log, which must stay empty.
                config->all_warnings = 1;
                llvm::LLVMContext context;
                auto r = compile(*config, context, prelude_user);
                EXPECT_EQ(r.status, 0u);
                EXPECT_EQ(config->log_text, "");
            }
        }
    }
}

// Each row compiles a source that names something from the prelude. Where the level lacks the
// name, the compile fails with 61; where a macro is tested, a wrong value reaches #error and fails
// in the same way. The svm rows show that the atomics can be had in 1.2 as well, since the switch
// brings them in without raising the version.
TEST(ClccPredefines, LanguageLevelsSeeTheirDeclarations)
{
    struct {
        const char *what;
        int32_t cl, cpp;
        bool svm;
        const char *source;
        uint32_t status;
    } cases[] = {
        {"C++: no C version", 0, 100, false, "#ifdef __OPENCL_C_VERSION__\n#error\n#endif\n", 0},
        {"C++: version 100", 0, 100, false, "#if __OPENCL_CPP_VERSION__ != 100\n#error\n#endif\n", 0},
        {"C++: 2.0 records", 0, 100, false, "kernel void k(global ndrange_t *r, global __pipe_t *p) {}\n", 0},
        {"2.0 records", 200, 0, false, "kernel void k(global ndrange_t *r, global __reserve_id_t *p) {}\n", 0},
        {"2.0 depth images", 200, 0, false, "kernel void k(__clcc_image2d_depth_rw_t i) {}\n", 0},
        {"1.2 no depth images", 120, 0, false, "kernel void k(__clcc_image2d_depth_rw_t i) {}\n", 61},
        {"1.1: no pipe record", 110, 0, false, "kernel void k(global __pipe_t *p) {}\n", 61},
        {"1.1: no 1d images", 110, 0, false, "kernel void k(__clcc_image1d_ro_t i) {}\n", 61},
        {"1.2: no atomics", 120, 0, false, "kernel void k(global int *p) { *p = memory_order_relaxed; }\n", 61},
        {"1.2 svm: atomics", 120, 0, true,
         "kernel void k(global atomic_int *a, global atomic_uint *u, global atomic_flag *f, global int *p)"
         " { *p = memory_order_acq_rel + memory_scope_device + ATOMIC_FLAG_INIT; }\n",
         0},
        // No GPU model has 64-bit atomics: neither the 64-bit types nor the
        // pointer-sized ones of a 64-bit compile exist.
        {"2.0: no atomic_ulong", 200, 0, false, "kernel void k(global atomic_ulong *l) {}\n", 61},
        {"2.0: no atomic_uintptr_t", 200, 0, false, "kernel void k(global atomic_uintptr_t *u) {}\n", 61},
        {"1.2 svm: no atomic_size_t", 120, 0, true, "kernel void k(global atomic_size_t *s) {}\n", 61},
        {"2.0: atomic_flag", 200, 0, false, "kernel void k(global atomic_flag *f) {}\n", 0},
        {"2.0 enqueue codes", 200, 0, false,
         "kernel void k(global int *p) { *p = CLK_ENQUEUE_FLAGS_WAIT_KERNEL + CLK_PROFILING_COMMAND_EXEC_TIME; }\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The configuration is new for each row, so the empty-log check below sees only this row's
        // messages.
        auto config = clcc_test::first_generation();
        config->cl_version = c.cl;
        config->cpp_version = c.cpp;
        config->svm = c.svm;
        llvm::LLVMContext context;
        auto r = compile(*config, context, c.source);
        EXPECT_EQ(r.status, c.status) << config->log_text;
        // Rows that compile must also be silent. For the failing rows the status is enough, and
        // the log is printed only when the status differs.
        if (c.status == 0) {
            EXPECT_EQ(config->log_text, "");
        }
    }
}

// A 32-bit compile keeps the __SIZE_MAX__ macro but has no size_t, so a source that names the type
// does not compile.
TEST(ClccPredefines, ThirtyTwoBitCompileHasNoSizeType)
{
    auto config = clcc_test::first_generation();
    config->address_bits = 32;
    llvm::LLVMContext context;
    // The macro is 4294967295u at this width, which fits a uint without loss.
    auto r = compile(*config, context, "kernel void k(global uint *p) { *p = (uint)__SIZE_MAX__; }\n");
    EXPECT_EQ(r.status, 0u) << config->log_text;
    EXPECT_EQ(r.module->getTargetTriple(), "drovane32");
    // The same configuration is used again, so only the source differs from the compile that
    // succeeded.
    r = compile(*config, context, "kernel void k(global size_t *p) {}\n");
    EXPECT_EQ(r.status, 61u);
}

// The records' sizes and offsets as the runtime compiles them...
TEST(ClccSharedHeader, RuntimeRecords)
{
    // The three arrays take 24 bytes each behind the first 8: 8 + 24 = 32, 32 + 24 = 56 and 56 +
    // 24 = 80, so the record has no padding at its end. The device checks below repeat these
    // numbers, and a change to the layout has to be made on both sides.
    EXPECT_EQ(sizeof(clcc_ndrange), 80u);
    EXPECT_EQ(offsetof(clcc_ndrange, global_work_size), 8u);
    EXPECT_EQ(offsetof(clcc_ndrange, local_work_size), 32u);
    EXPECT_EQ(offsetof(clcc_ndrange, global_work_offset), 56u);
    EXPECT_EQ(sizeof(clcc_reserve_id), 12u);
    EXPECT_EQ(offsetof(clcc_reserve_id, index), 4u);
    EXPECT_EQ(offsetof(clcc_reserve_id, count), 8u);
    // write_count starts at 40 and leaves 4 bytes up to the end at 44.
    EXPECT_EQ(sizeof(clcc_pipe), 44u);
    EXPECT_EQ(offsetof(clcc_pipe, mutex), 32u);
    EXPECT_EQ(offsetof(clcc_pipe, write_count), 40u);
    EXPECT_EQ(sizeof(vcl_device_command_queue), 32u);
    EXPECT_EQ(offsetof(vcl_device_command_queue, queue), 16u);
    EXPECT_EQ(offsetof(vcl_device_command_queue, buffer), 24u);
    EXPECT_EQ(sizeof(vcl_device_queue_content), 400u);
    EXPECT_EQ(offsetof(vcl_device_queue_content, name), 4u);
    EXPECT_EQ(offsetof(vcl_device_queue_content, block_context), 132u);
    // From here to queue there are 344 - 264 = 80 bytes, the size checked for clcc_ndrange above.
    // A record that grows moves every field behind it.
    EXPECT_EQ(offsetof(vcl_device_queue_content, ndrange), 264u);
    EXPECT_EQ(offsetof(vcl_device_queue_content, queue), 344u);
    EXPECT_EQ(offsetof(vcl_device_queue_content, owner_payload), 352u);
    EXPECT_EQ(offsetof(vcl_device_queue_content, num_locals), 360u);
    EXPECT_EQ(offsetof(vcl_device_queue_content, locals), 368u);
    // The last field starts 8 bytes before the end of the 400-byte record.
    EXPECT_EQ(offsetof(vcl_device_queue_content, magic), 392u);
    EXPECT_EQ(sizeof(vcl_clk_event_admin), 32u);
    EXPECT_EQ(offsetof(vcl_clk_event_admin, next_unused), 24u);
    // The four states add up to 6, as 0 + 1 + 2 + 3 do; the device checks pin CL_QUEUED to 3.
    EXPECT_EQ(VCL_COMPLETE + VCL_RUNNING + VCL_SUBMITTED + VCL_QUEUED, 6);
    EXPECT_EQ(VCL_ENQUEUE_ERR_NO_EVENTS, 5);
    EXPECT_EQ(CLCC_CHANNEL_ORDER_COUNT, 13);
    // The device code checks CLK_ABGR as 0x10B0 + 19, so this value and the device constant have
    // to move together.
    EXPECT_EQ(CLCC_ABGR, 19);
    EXPECT_EQ(CLCC_RGBA_QFBC_SUPERBLOCK_64X4_QOR, 22);
    EXPECT_EQ(CLCC_CHANNEL_TYPE_COUNT, 15);
}

// ...and the same in device code.
TEST(ClccSharedHeader, DeviceRecords)
{
    // Each line is a static assertion, so the compile itself is the test and no kernel has to run.
    // The macro puts the condition's text into the message, so the log names the check that
    // failed.
    const std::string checks = "#define CHECK(c) _Static_assert(c, #c)\n"
                               "CHECK(sizeof(ndrange_t) == 80);\n"
                               "CHECK(__builtin_offsetof(ndrange_t, global_work_offset) == 56);\n"
                               "CHECK(sizeof(clcc_reserve_id) == 12);\n"
                               "CHECK(__builtin_offsetof(clcc_reserve_id, count) == 8);\n"
                               "CHECK(sizeof(__pipe_t) == 44);\n"
                               "CHECK(__builtin_offsetof(clcc_pipe, mutex) == 32);\n"
                               "CHECK(sizeof(__device_command_queue) == 32);\n"
                               "CHECK(__builtin_offsetof(__device_command_queue, buffer) == 24);\n"
                               "CHECK(sizeof(__device_queue_content) == 400);\n"
                               "CHECK(__builtin_offsetof(__device_queue_content, ndrange) == 264);\n"
                               "CHECK(__builtin_offsetof(__device_queue_content, locals) == 368);\n"
                               "CHECK(__builtin_offsetof(__device_queue_content, magic) == 392);\n"
                               "CHECK(sizeof(__clk_event_admin) == 32);\n"
                               "CHECK(CL_QUEUED == 3 && VCL_ENQUEUE_ERR_NO_EVENTS == 5);\n"
                               "CHECK(CLK_UNORM_INT8 == 0x10D2 && CLK_ABGR == 0x10B0 + 19);\n";
    // Both levels that have these records are compiled, 2.0 and C++. A false assertion gives a
    // nonzero status and a message, and both are checked.
    for (auto lang : {std::make_pair(200, 0), std::make_pair(0, 100)}) {
        SCOPED_TRACE(lang.first);
        auto config = clcc_test::first_generation();
        config->cl_version = lang.first;
        config->cpp_version = lang.second;
        llvm::LLVMContext context;
        auto r = compile(*config, context, checks);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(config->log_text, "");
    }
}

} // namespace
