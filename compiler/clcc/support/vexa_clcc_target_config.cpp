// The target configuration's construction: the creation part, an empty
// log, the option state at its defaults and the four environment variables.

#include "compiler/clcc/support/vexa_clcc_target_config.h"

#include <stdlib.h>

namespace clcc {

namespace {

// Builds a target configuration from the creation settings and the environment, and translates
// between core names and GPU ids through one table. The constructor copies the sub-group size and
// its code as they stand, so set_sub_group_size has to run after the feature words are filled in
// and before construction. Row order matters to the lookup by id, which takes the first match.
const struct {
    const char *core;
    const char *revision;
    uint32_t gpu_id;
} clccp_core_revisions[] = {
    {"m01", "", 0xc0000},     {"m01", "r0p0", 0xc0000},  {"m01", "r0p1", 0xc0001},  {"m03", "", 0xd0000},
    {"m03", "r0p0", 0xd0000}, {"m03", "r0p1", 0xd0001},  {"m03", "r1p0", 0xd0100},  {"m03", "r1p1", 0xd0101},
    {"m04", "", 0x130000},    {"m04", "r0p0", 0x130000}, {"m02", "", 0xe0000},      {"m02", "r0p0", 0xe0000},
    {"m02", "r0p1", 0xe0001}, {"m02", "r0p2", 0xe0002},  {"m02", "r0p3", 0xe0003},  {"m05", "", 0xf0000},
    {"m05", "r0p0", 0xf0000}, {"m06", "", 0x120000},     {"m06", "r0p0", 0x120000}, {"m06", "r1p0", 0x120100},
};

} // namespace

// 0 can stand for "not found" because no row has that id. An empty revision is a key of its own:
// "m03" with "" gives 0xd0000.
uint32_t find_core_revision(const std::string &core, const std::string &revision)
{
    for (const auto &row : clccp_core_revisions)
        if (core == row.core && revision == row.revision)
            return row.gpu_id;
    return 0;
}

gpu_revision lookup_gpu_revision(const target_config &config)
{
    uint32_t gpu_id = config.gpu_id != 0 ? config.gpu_id : HWFEAT_DEFAULT_GPU_ID;
    // 0xc0000 stands in two rows and the earlier one wins, so the answer is "m01" with an empty
    // revision, not "r0p0"; 0xc0001 gives "r0p1".
    for (const auto &row : clccp_core_revisions)
        if (row.gpu_id == gpu_id)
            return {row.core, row.revision, row.gpu_id};
    return {"", "", 0};
}

void set_sub_group_size(target_creation *creation)
{
    // Width 8 is tested first and wins if both features are set.
    if (hwfeat_has_feature(creation->features, hwfeat_feature_index("Arch_WarpWidth8"))) {
        creation->sub_group_size = 8;
        creation->sub_group_size_code = 2;
    } else if (hwfeat_has_feature(creation->features, hwfeat_feature_index("Arch_WarpWidth16"))) {
        creation->sub_group_size = 16;
        creation->sub_group_size_code = 3;
    } else {
        creation->sub_group_size = 4;
        creation->sub_group_size_code = 1;
    }
}

// The bit-fields have no default in the class, so one left out of this list would start with an
// indeterminate value. Only run_back_end starts at 1.
target_config::target_config(const target_creation &creation, bool standalone)
    : little_endian(creation.little_endian), image_support(creation.image_support), arch(creation.arch),
      address_bits(creation.address_bits), gpu_id(creation.gpu_id), hw_features_text(creation.hw_features_text),
      sub_group_size(creation.sub_group_size), sub_group_size_code(creation.sub_group_size_code),
      kernel_stats_enabled(0), print_pass_sequence(0), print_available_passes(0), single_precision_constant(0),
      denorms_are_zero(0), opt_disable(0), spirv_transit(0), dump_llvm(0), reinject_llvm(0), mad_enable(0),
      no_signed_zeros(0), unsafe_math(0), finite_math_only(0), fast_relaxed_math(0), from_il(0),
      uniform_work_group_size(0), non_uniform_work_group_size(0), no_warnings(0), warnings_as_errors(0),
      all_warnings(0), container_none(0), container_source(0), container_bitcode(0), container_binary(0),
      run_back_end(1), allow_noinline(0), allow_vararg(0), verify_only(0), debug_info(0), verbose(0),
      print_build_info(0), print_default_target(0), create_library(0), enable_link_options(0), svm(0)
{
    for (uint32_t i = 0; i < HWFEAT_FEATURE_WORDS; i++)
        features[i] = creation.features[i];
    // Enabled with their default markers, then off: no transformation runs
    // and none counts as asked for.
    kernel_transforms.disable_all();
    // Presence counts; only the validation mode reads the value.
    spirv_transit = getenv("SPIRV_TRANSIT") != nullptr;
    // Unset keeps the text "disabled", while a variable set to nothing replaces it with an empty
    // text. The numeric mode is not touched here.
    if (const char *validate = getenv("SPIRV_TRANSIT_VALIDATE"))
        spirv_transit_validation_text = validate;
    // DUMP_LLVM=0 also switches this on.
    dump_llvm = getenv("DUMP_LLVM") != nullptr;
    reinject_llvm = getenv("REINJECT_LLVM") != nullptr;
    // Adds to the default classes, 1 | 4, which gives 7.
    if (standalone)
        option_classes |= OPTION_CLASS_STANDALONE;
}

target_config::~target_config()
{
    // Runs before the members are destroyed, while log_text still exists to receive what the
    // stream holds.
    log_stream.flush();
}

} // namespace clcc
