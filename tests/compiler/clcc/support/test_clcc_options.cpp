// The option parser: the two tables, the matching rules, the cross-option
// checks and the kernel transformation setters.

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "tests/support/vexa_scoped_env.h"

namespace {

// The step handed to parse() decides which options are admitted and which status a refused one
// gives: the cases below expect 60 for COMPILE, 58 for LINK and 32 for BUILD.
constexpr uint32_t COMPILE = 0, LINK = 1, BUILD = 2;

// One parse on a fresh configuration: its status and everything it logged.
struct ParseCase {
    // Cut at spaces by parse(), so a value that itself contains a space cannot be written here.
    const char *options;
    uint32_t mode;
    uint32_t status;
    // Compared as a whole, so an empty text also asserts that nothing was logged, and each message
    // needs its closing newline.
    const char *log;
};

// Each test starts on a non-standalone configuration built by SetUp(). Options and log text pile
// up in config_ from one parse to the next, so a test that wants a clean slate calls fresh()
// again, while one that checks accumulation leaves it out.
class ClccOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override { fresh(); }

    // Replaces config_ altogether. The environment is read while the configuration is constructed,
    // so a test that sets a variable must call this while that variable is still in force.
    void fresh(bool standalone = false)
    {
        clcc::target_creation creation;
        // The features go in before set_sub_group_size(), which gets nothing but the creation to
        // work from; swapping the two would have it look at features not yet filled in.
        hwfeat_init_features(creation.features, creation.gpu_id, nullptr);
        clcc::set_sub_group_size(&creation);
        config_ = std::make_unique<clcc::target_config>(creation, standalone);
    }

    // The status of one parse; log() has what it reported.
    uint32_t parse(const std::string &options, uint32_t mode)
    {
        // Splits at spaces and at nothing else, then parses into the current config_, on top of
        // whatever earlier parses left there.
        return config_->parse(clcc::split(options, ' '), mode);
    }
    std::string log()
    {
        // Pushes buffered output into log_text before it is copied. The text covers everything
        // since construction, not just the last parse.
        config_->log_stream.flush();
        return config_->log_text;
    }

    // Rebuilds the configuration first, so the order of a table's rows does not matter, and leaves
    // config_ behind for the caller to look into further.
    void expect_parse(const ParseCase &k)
    {
        fresh();
        EXPECT_EQ(parse(k.options, k.mode), k.status) << k.options << " in " << k.mode;
        EXPECT_EQ(log(), k.log) << k.options << " in " << k.mode;
    }

    // Destroyed and rebuilt by fresh(), so a reference into it, such as one to kernel_transforms,
    // must be taken again afterwards.
    std::unique_ptr<clcc::target_config> config_;
};

TEST_F(ClccOptionsTest, VersionRequirements)
{
    // A fresh configuration stands at OpenCL C 1.2, which is below the 2.0 this option asks for.
    EXPECT_EQ(parse("-cl-uniform-work-group-size", BUILD), 32u);
    EXPECT_EQ(log(), "error: OpenCL C option '-cl-uniform-work-group-size' requires at least OpenCL C 2.0\n");
    for (const char *with :
         {"-cl-std=CL2.0 -cl-uniform-work-group-size", "-cl-std=CLC++ -cl-uniform-work-group-size"}) {
        fresh();
        EXPECT_EQ(parse(with, BUILD), 0u) << with;
        EXPECT_EQ(log(), "") << with;
    }
    // Still the configuration of the last pass, the CLC++ one. Its cl_version is 0 and yet the 2.0
    // requirement was met, so the C++ version has to count as well; comparing cl_version with 200
    // alone would refuse it.
    EXPECT_EQ(config_->cl_version, 0);
    EXPECT_EQ(config_->cpp_version, 100);

    // The link step's options need 1.2: each unmet one is reported.
    fresh();
    // The version is set by a COMPILE parse because LINK does not admit -cl-std; the second parse
    // then finds 1.1 still in place.
    EXPECT_EQ(parse("-cl-std=CL1.1", COMPILE), 0u);
    EXPECT_EQ(parse("-cl-denorms-are-zero -create-library", LINK), 58u);
    // Both options are reported although the first already fails, and not in the order given:
    // -create-library comes first here but second in the options.
    EXPECT_EQ(log(), "error: OpenCL C option '-create-library' requires at least OpenCL C 1.2\n"
                     "error: OpenCL C option '-cl-denorms-are-zero' requires at least OpenCL C 1.2\n");
}

TEST_F(ClccOptionsTest, StepsAdmitTheirOptions)
{
    // The wording depends on the option's spelling: text starting with -cl- is called an OpenCL C
    // option, anything else is named after the step. A missing -I parameter logs two messages, and
    // a deprecated option logs a warning but keeps status 0. For '-o out' just '-o' is reported,
    // because the walk ends there.
    const ParseCase cases[] = {
        {"-emit=bc", BUILD, 32, "error: unknown build option '-emit=bc'\n"},
        {"-cl-std=CL2.0", LINK, 58, "error: unknown OpenCL C option '-cl-std=CL2.0'\n"},
        {"-I", COMPILE, 60, "error: -I parameter missing\nerror: unknown compile option '-I'\n"},
        {"-create-library", COMPILE, 60, "error: unknown compile option '-create-library'\n"},
        {"-create-library", LINK, 0, ""},
        {"-create-library", BUILD, 0, ""},
        {"-cl-denorms-are-zero", COMPILE, 0, ""},
        {"-cl-denorms-are-zero", LINK, 0, ""},
        {"-cl-denorms-are-zero", BUILD, 0, ""},
        {"-O2", LINK, 58, "error: unknown link option '-O2'\n"},
        {"-cl-bogus", COMPILE, 60, "error: unknown OpenCL C option '-cl-bogus'\n"},
        {"-cl-std=CL3.0", BUILD, 32,
         "error: unsupported OpenCL C version 'CL3.0' (currently supported: 'CL1.1', 'CL1.2', 'CL2.0' and "
         "'CLC++')\n"},
        {"-o out", BUILD, 32, "error: unknown build option '-o'\n"},
        {"prog.cl", BUILD, 32, "error: unknown build option 'prog.cl'\n"},
        {"-cl-strict-aliasing", BUILD, 0, "warning: ignoring deprecated OpenCL C option '-cl-strict-aliasing'\n"},
        {"-w -Werror -Wall -g -cl-kernel-arg-info -cl-qor-svm", COMPILE, 0, ""},
        {"-pass-sequence=a,b", BUILD, 0, ""},
    };
    for (const ParseCase &k : cases)
        expect_parse(k);
}

TEST_F(ClccOptionsTest, AnErrorStopsTheWalk)
{
    EXPECT_EQ(parse("-cl-bogus -DAFTER", BUILD), 32u);
    // A successful parse would have added __ENDIAN_LITTLE__ and __IMAGE_SUPPORT__ even with no -D,
    // so an empty list shows that this final stage was skipped too.
    EXPECT_TRUE(config_->defines.empty()) << "nothing after the error is read, nor predefined";
    EXPECT_EQ(config_->recorded_options, std::vector<std::string>{});
}

TEST_F(ClccOptionsTest, ValuesAreRecordedJoinedToTheirNames)
{
    // Mixes values joined to their option with values in the next token; both forms must end up
    // the same.
    EXPECT_EQ(parse("-I inc -Iinc2 -D N=4 -cl-std=CL2.0 -O 3", COMPILE), 0u);
    EXPECT_EQ(config_->include_dirs, (std::vector<std::string>{"inc", "inc2"}));
    EXPECT_EQ(config_->recorded_options,
              (std::vector<std::string>{"-Iinc", "-Iinc2", "-DN=4", "-cl-std=CL2.0", "-O3"}));
    EXPECT_EQ(config_->joined_options(), "-Iinc -Iinc2 -DN=4 -cl-std=CL2.0 -O3");
    // The predefined names come after the user's own, in this order, once the whole option list
    // has been read.
    EXPECT_EQ(config_->defines, (std::vector<std::string>{"N=4", "__ENDIAN_LITTLE__", "__IMAGE_SUPPORT__"}));
    EXPECT_EQ(config_->cl_version, 200);
    EXPECT_EQ(config_->opt_level, 3);
    // A COMPILE parse with no container option still asks for bitcode and binary and keeps the
    // back end running.
    EXPECT_TRUE(config_->container_bitcode && config_->container_binary && config_->run_back_end);
    // The failure status follows the step last parsed: 61 after COMPILE here, 14 after the BUILD
    // parse below.
    EXPECT_EQ(config_->failure_status(), 61u);
    EXPECT_EQ(config_->spirv_transit_validation, 0u);
    // A later step adds to what the earlier one set.
    EXPECT_EQ(parse("-cl-fast-relaxed-math", BUILD), 0u);
    EXPECT_EQ(config_->failure_status(), 14u);
    // One option sets five flags: its own and the four narrower ones it implies.
    EXPECT_TRUE(config_->fast_relaxed_math && config_->finite_math_only && config_->unsafe_math &&
                config_->mad_enable && config_->no_signed_zeros);
    // The second parse named no directory, so the two from the first must still be there.
    EXPECT_EQ(config_->include_dirs.size(), 2u);
    EXPECT_EQ(config_->defines.back(), "__IMAGE_SUPPORT__");
    EXPECT_FALSE(config_->is_standalone());
    EXPECT_FALSE(config_->emits(clcc::EMIT_BC));
}

TEST_F(ClccOptionsTest, TabsStayInsideTokens)
{
    // The tab does not separate tokens, so this is one -D whose value runs on to the end of the
    // text.
    EXPECT_EQ(parse("-DA\t-DB", BUILD), 0u);
    EXPECT_EQ(config_->defines.front(), "A\t-DB");
}

TEST_F(ClccOptionsTest, OptimisationLevels)
{
    // The level may be joined or separate, and text after the digit is ignored: '2x' counts as 2.
    for (const char *options : {"-O2", "-O 2", "-O2x"}) {
        fresh();
        EXPECT_EQ(parse(options, BUILD), 0u) << options;
        EXPECT_EQ(config_->opt_level, 2) << options;
    }
    fresh();
    EXPECT_EQ(parse("-Ofast", BUILD), 0u);
    // An unusable level leaves the field at -1, the value a fresh configuration starts with, and
    // the parse still succeeds with a warning.
    EXPECT_EQ(config_->opt_level, -1);
    EXPECT_EQ(log(), "warning: ignoring invalid optimization level 'fast'\n");
}

TEST_F(ClccOptionsTest, TransformationOptions)
{
    // The setters' 32 is passed on unchanged, so the first row expects 32 in COMPILE where an
    // unknown option would give 60. A second request for an already enabled transformation is
    // refused, but one after -fno-kernel-unroller is fine. The -O0 and -cl-opt-disable warnings
    // appear when a kernel unroller or vectorizer was asked for, not for -fdim-interchange, and
    // with both present just the -cl-opt-disable one is logged.
    const ParseCase cases[] = {
        {"-fkernel-unroller -fkernel-unroller=4", COMPILE, 32,
         "error: invalid kernel unroller option '4' (or multiple kernel unroller options specified)\n"},
        {"-fkernel-unroller -fkernel-unroller=4", BUILD, 32,
         "error: invalid kernel unroller option '4' (or multiple kernel unroller options specified)\n"},
        {"-fkernel-unroller -fkernel-unroller", BUILD, 32, "error: multiple kernel unroller options specified\n"},
        {"-fkernel-unroller -fkernel-unroller-stride=x2", BUILD, 32,
         "error: invalid kernel unroller option 'x2' (or multiple kernel unroller options specified)\n"},
        {"-fkernel-vectorizer -fkernel-vectorizer", BUILD, 32, "error: multiple kernel vectorizer options specified\n"},
        {"-fkernel-vectorizer=3", BUILD, 32,
         "error: invalid kernel vectorizer option '3' (or multiple kernel vectorizer options specified)\n"},
        {"-fkernel-vectorizer=x16", BUILD, 0, ""},
        {"-fno-kernel-unroller -fkernel-unroller", BUILD, 0, ""},
        {"-fkernel-unroller -fno-kernel-unroller", BUILD, 0, ""},
        {"-O0 -fkernel-vectorizer", BUILD, 0,
         "warning: Kernel transformations are only enabled at optimization level '-O1' and higher\n"},
        {"-O0", BUILD, 0, ""},
        {"-cl-opt-disable", BUILD, 0, ""},
        {"-cl-opt-disable -fdim-interchange", BUILD, 0, ""},
        {"-cl-opt-disable -fkernel-vectorizer -O0", BUILD, 0,
         "warning: Kernel transformations are disabled when '-cl-opt-disable' is enabled\n"},
        {"-fkernel-unroller=4", LINK, 58, "error: unknown link option '-fkernel-unroller=4'\n"},
    };
    for (const ParseCase &k : cases) {
        expect_parse(k);
        // These two options must leave everything switched off even when a transformation was
        // requested, whatever the order on the command line.
        if (std::string(k.options).find("-O0") != std::string::npos ||
            std::string(k.options).find("-cl-opt-disable") != std::string::npos) {
            // Taken inside the loop because expect_parse() has just replaced the configuration it
            // points into.
            const clcc::kernel_transformation_options &t = config_->kernel_transforms;
            EXPECT_EQ(t.dim_interchange | t.unroller.enabled | t.vectorizer.enabled, 0) << k.options;
        }
    }
    fresh();
    // 'x16' carries a dimension and a width, while 'y' carries a dimension alone, so the unroller
    // ends up strided with no factor given.
    EXPECT_EQ(parse("-fkernel-vectorizer=x16 -fkernel-unroller-stride=y -fdim-interchange", BUILD), 0u);
    const clcc::kernel_transformation_options &t = config_->kernel_transforms;
    EXPECT_EQ(t.dim_interchange, 1);
    EXPECT_TRUE(t.vectorizer.enabled && t.vectorizer.dimension_given && t.vectorizer.width_given);
    EXPECT_EQ(t.vectorizer.width, 16u);
    // Starts at 1 in a fresh configuration; an explicit option clears it.
    EXPECT_EQ(t.vectorizer.implicit, 0u);
    EXPECT_TRUE(t.unroller.enabled && t.unroller.strided && t.unroller.dimension_given && !t.unroller.factor_given);
    // Dimensions are numbered from zero: x is 0, y is 1 and z is 2.
    EXPECT_EQ(t.unroller.dimension, 1u);
}

TEST_F(ClccOptionsTest, TransformationValues)
{
    // A value is an optional letter x, y or z followed by an optional decimal count. The outputs
    // are written even when the value is refused: 'w4' is read as a count that has no digits and
    // leaves 0, and '4a' stops at the letter and leaves 4, both with count_given set.
    struct Case {
        const char *value;
        uint32_t status;
        uint8_t dimension_given;
        uint32_t dimension;
        uint8_t count_given;
        uint32_t count;
    } cases[] = {
        {"", 0, 0, 0, 0, 0},  {"x4", 0, 1, 0, 1, 4},  {"8", 0, 0, 0, 1, 8},   {"y", 0, 1, 1, 0, 0},
        {"z", 0, 1, 2, 0, 0}, {"w4", 32, 0, 0, 1, 0}, {"4a", 32, 0, 0, 1, 4}, {"x", 0, 1, 0, 0, 0},
    };
    for (const Case &k : cases) {
        // Starting at 9, a value no row expects, shows up any output that the parser leaves
        // unwritten.
        uint8_t dimension_given = 9, count_given = 9;
        uint32_t dimension = 9, count = 9;
        EXPECT_EQ(clcc::parse_transformation_value(k.value, &dimension_given, &dimension, &count_given, &count),
                  k.status)
            << k.value;
        EXPECT_EQ(dimension_given, k.dimension_given) << k.value;
        // Without a letter the dimension has no meaning, so its value is not checked.
        if (k.dimension_given) {
            EXPECT_EQ(dimension, k.dimension) << k.value;
        }
        EXPECT_EQ(count_given, k.count_given) << k.value;
        EXPECT_EQ(count, k.count) << k.value;
    }
    // A count past 32 bits is refused rather than wrapped to a small one.
    uint8_t dimension_given = 0, count_given = 0;
    uint32_t dimension = 0, count = 0;
    // The largest value that fits in 32 bits is still accepted.
    EXPECT_EQ(clcc::parse_transformation_value("4294967295", &dimension_given, &dimension, &count_given, &count), 0u);
    EXPECT_EQ(count, 4294967295u);
    // 4294967296 is one more than that and would wrap to 0.
    EXPECT_EQ(clcc::parse_transformation_value("x4294967296", &dimension_given, &dimension, &count_given, &count), 32u);
    // This one would wrap to 1215752191, which looks like an ordinary count.
    EXPECT_EQ(clcc::parse_transformation_value("99999999999", &dimension_given, &dimension, &count_given, &count), 32u);
    // 'x3' and '32' are well-formed values, so it is the vectorizer's own limit on widths that
    // refuses them; '4a' already fails in the value parser.
    for (const char *refused : {"x3", "32", "4a"}) {
        clcc::kernel_vectorizer_options v;
        // Options constructed on their own start enabled, and a request on top of an enabled
        // transformation is refused. Clearing the flag makes the result depend on the text alone.
        v.enabled = 0;
        EXPECT_EQ(v.set(refused), 32u) << refused;
    }
    clcc::kernel_vectorizer_options v;
    v.enabled = 0;
    EXPECT_EQ(v.set("z"), 0u);
    EXPECT_EQ(v.dimension, 2u);
    EXPECT_EQ(v.width_given, 0);
    clcc::kernel_unroller_options u;
    u.enabled = 0;
    // The value parser refused this same text above, and the unroller's setter has to report that
    // too.
    EXPECT_EQ(u.set("w4", 0), 32u);
}

TEST_F(ClccOptionsTest, ValidationModeIsReadAtEveryParse)
{
    {
        // Restored at the end of the block, before any parse runs. The configuration keeps the
        // text it read when built, so the parses below still see 'strict'.
        ScopedEnv strict("SPIRV_TRANSIT_VALIDATE", "strict");
        fresh();
    }
    for (uint32_t mode : {COMPILE, LINK, BUILD}) {
        // An unsupported mode fails a parse that has no options at all, with the status of its
        // step, although the message is worded as a warning.
        EXPECT_EQ(parse("", mode), mode == COMPILE ? 60u : mode == LINK ? 58u : 32u);
    }
    EXPECT_EQ(log(), "warning: SPIR-V transit validation mode strict not supported\n"
                     "warning: SPIR-V transit validation mode strict not supported\n"
                     "warning: SPIR-V transit validation mode strict not supported\n");
    {
        // An empty variable differs from an unset one: it replaces the default text 'disabled' and
        // is then rejected, which is where the two spaces in the message come from.
        ScopedEnv empty("SPIRV_TRANSIT_VALIDATE", "");
        fresh();
    }
    EXPECT_EQ(parse("", BUILD), 32u);
    EXPECT_EQ(log(), "warning: SPIR-V transit validation mode  not supported\n");
    for (const char *text : {"enable", "enabled", "warn", "disable"}) {
        ScopedEnv mode("SPIRV_TRANSIT_VALIDATE", text);
        fresh();
        EXPECT_EQ(parse("", BUILD), 0u) << text;
    }
    // Belongs to the last configuration of the loop, the one built with 'disable'.
    EXPECT_EQ(config_->spirv_transit_validation, 0u);
}

TEST_F(ClccOptionsTest, StandaloneOptions)
{
    fresh(true);
    EXPECT_TRUE(config_->is_standalone());
    // -x holds for the files after it until the next -x: prog.txt is recorded as kind 0 and a.b as
    // kind 1, without their extensions being consulted.
    EXPECT_EQ(parse("-core=m03 -revision=r1p1 -x cl prog.txt -x ll a.b -emit=bc,bin -o out.bin -kernel=k", BUILD), 0u);
    EXPECT_EQ(config_->gpu_id, 0xd0101u);
    EXPECT_EQ(config_->input_files, (std::vector<std::pair<std::string, uint32_t>>{{"prog.txt", 0}, {"a.b", 1}}));
    // emits() is true when at least one bit of the mask was requested. Bitcode was and SPIR-V was
    // not, so the pair passes and SPIR-V alone fails.
    EXPECT_TRUE(config_->emits(clcc::EMIT_BC | clcc::EMIT_SPIR_V));
    EXPECT_FALSE(config_->emits(clcc::EMIT_SPIR_V));
    EXPECT_EQ(config_->output_file, "out.bin");
    EXPECT_EQ(config_->kernel_names.count("k"), 1u);

    fresh(true);
    // A revision without a core matches no combination, whereas leaving out both, as the next
    // parse does, falls back to the default GPU.
    EXPECT_EQ(parse("-revision=r0p0", BUILD), 32u);
    EXPECT_EQ(log(), "error: unrecognised core/revision combination\n");
    fresh(true);
    // With no -x the extension decides. 'k.spv' is known and is recorded as kind 2; the other two
    // are taken as LLVM IR with a warning each.
    EXPECT_EQ(parse("noext k.spv q.zz", BUILD), 0u);
    EXPECT_EQ(config_->gpu_id, 0x120100u) << "neither option selects the default GPU";
    EXPECT_EQ(log(), "warning: No file extension. Assuming LLVM IR file.\n"
                     "warning: Unknown file extension 'zz'. Assuming LLVM IR file.\n");
    EXPECT_EQ(config_->input_files[1].second, 2u);

    // The lists stop at their first bad entry: 'what' is reported from the middle of -emit, and
    // '+Nonsense' before '-x' is looked at. Some rows use entries that are valid alone and fail
    // through their combination, such as -container=none beside -container=bc, or --hw-features
    // given twice.
    struct Case {
        const char *options;
        const char *log;
    } refused[] = {
        {"-emit=", "error: Missing option for -emit\n"},
        {"-emit=bc,what,bin", "error: unknown emit option \"what\"\n"},
        {"-container=tar", "error: invalid chunk name '-container=tar'\n"},
        {"-container=none -container=bc", "error: cannot request -container=none with other container options\n"},
        {"-container=cl", "error: cannot request for container with source code only\n"},
        {"-b arm", "error: invalid target name '-b arm'\n"},
        {"-x cobol", "error: Unknown file type 'cobol'.\n"},
        {"--hw-features=+Nonsense,-x", "error: Invalid --hw-features option: +Nonsense\n"},
        {"--hw-features=+Arch_WarpWidth8 --hw-features=-Arch_WarpWidth8",
         "error: --hw-features specified more than once (multiple options can be comma separated, e.g. "
         "\"--hw-features=+x,-y\")\n"},
    };
    for (const Case &k : refused) {
        fresh(true);
        EXPECT_EQ(parse(k.options, BUILD), 32u) << k.options;
        EXPECT_EQ(log(), k.log) << k.options;
    }
    fresh(true);
    EXPECT_EQ(parse("-container=none", BUILD), 0u);
    // The option is accepted but does not show up among the recorded ones.
    EXPECT_EQ(config_->joined_options(), "");

    fresh(true);
    EXPECT_EQ(parse("--hw-features=-Arch_WarpWidth16,+Arch_WarpWidth8", BUILD), 0u);
    // The sub-group size is worked out again after the features change, so it follows the 8-wide
    // warp just switched on.
    EXPECT_EQ(config_->sub_group_size, 8u);
    // An ASSERT, because the next check dereferences the optional.
    ASSERT_TRUE(config_->hw_features_text.has_value());
    EXPECT_EQ(*config_->hw_features_text, "-Arch_WarpWidth16,+Arch_WarpWidth8");
}

TEST_F(ClccOptionsTest, ExistingStatisticsFileIsRefused)
{
    // mkstemp() overwrites the six X characters in place, so this must be a writable array and not
    // a pointer to a literal.
    char path[] = "/tmp/clcc_stats_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file's existence is what matters; nothing is written through the descriptor.
    close(fd);
    // The statistics option is a standalone developer one.
    fresh(true);
    EXPECT_EQ(parse(std::string("-kernel-stats=") + path, BUILD), 32u);
    EXPECT_EQ(log(), std::string("error: kernel statistics file already exists ") + path + "\n");
    // Once the file is gone the very same path is accepted, so the refusal above was about the
    // file and not the name.
    unlink(path);
    fresh(true);
    EXPECT_EQ(parse(std::string("-kernel-stats=") + path, BUILD), 0u);
    EXPECT_TRUE(config_->kernel_stats_enabled);
}

TEST_F(ClccOptionsTest, CoreRevisionTable)
{
    EXPECT_EQ(clcc::find_core_revision("m06", "r1p0"), 0x120100u);
    // An empty revision is a valid key of its own.
    EXPECT_EQ(clcc::find_core_revision("m01", ""), 0xc0000u);
    // Core names are case-sensitive, and 0 is the answer for no match.
    EXPECT_EQ(clcc::find_core_revision("M01", ""), 0u);
    clcc::gpu_revision row = clcc::lookup_gpu_revision(*config_);
    EXPECT_EQ(row.core, "m06");
    EXPECT_EQ(row.revision, "r1p0");
    EXPECT_EQ(row.gpu_id, 0x120100u);
    // Several rows share this id, one of them with an empty revision, so the result depends on the
    // table's order.
    config_->gpu_id = 0xd0000;
    row = clcc::lookup_gpu_revision(*config_);
    EXPECT_EQ(row.revision, "") << "the first row of the id wins";
    // An id missing from the table gives an empty row with id 0.
    config_->gpu_id = 0x99;
    row = clcc::lookup_gpu_revision(*config_);
    EXPECT_EQ(row.gpu_id, 0u);
    EXPECT_EQ(row.core, "");
    // Zero is not treated as an unknown id; it stands for the default GPU.
    config_->gpu_id = 0;
    EXPECT_EQ(clcc::lookup_gpu_revision(*config_).gpu_id, 0x120100u);
}

} // namespace
