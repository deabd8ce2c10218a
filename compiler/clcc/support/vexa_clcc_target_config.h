#ifndef VEXA_CLCC_TARGET_CONFIG_H
#define VEXA_CLCC_TARGET_CONFIG_H

// One compiler's target configuration: the target it generates code for,
// the state the option parses of its steps accumulate, and its build log
// with the collector that writes it.

#include <llvm/Support/raw_ostream.h>

#include <stdint.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_transform_options.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace clcc {

// The configuration's first part, which the compiler object fills before
// construction.
struct target_creation {
    uint8_t little_endian = 1;
    uint8_t image_support = 1;
    uint32_t arch = 2;
    uint32_t address_bits = 64;
    uint32_t gpu_id = HWFEAT_DEFAULT_GPU_ID;
    std::optional<std::string> hw_features_text; // none: no overrides
    uint32_t features[HWFEAT_FEATURE_WORDS] = {};
    uint8_t sub_group_size = 4;
    uint32_t sub_group_size_code = 1;
};

// The sub-group size of a feature set: 8 (code 2) with "Arch_WarpWidth8",
// else 16 (code 3) with "Arch_WarpWidth16", else 4 (code 1).
void set_sub_group_size(target_creation *creation);

// Option classes: bit 0 standard, bit 1 standalone, bit 2 developer.
enum : uint32_t {
    OPTION_CLASS_STANDARD = 1,
    OPTION_CLASS_STANDALONE = 2,
    OPTION_CLASS_DEVELOPER = 4,
};

class target_config {
  public:
    target_config(const target_creation &creation, bool standalone);
    ~target_config();
    target_config(const target_config &) = delete;
    target_config &operator=(const target_config &) = delete;

    struct parse_state;

    // The option parse of a step (mode 0 compile, 1 link, 2 build): 0, or
    // a failure status (mostly the step's invalid-options status). Every
    // problem is reported to the build log; nothing is undone.
    uint32_t parse(const std::vector<std::string> &tokens, uint32_t mode);
    // The recorded options joined by spaces; "" with "-container=none".
    std::string joined_options() const;
    // 61, 59 or 14 for a failed compile, link or build.
    uint32_t failure_status() const;
    uint32_t invalid_options_status() const;
    bool emits(uint32_t kinds) const { return (emit_mask & kinds) != 0; }
    bool is_standalone() const { return (option_classes & OPTION_CLASS_STANDALONE) != 0; }
    // The OpenCL C versions the given options need: 0, or the
    // invalid-options status after reporting each unmet one.
    uint32_t check_version_requirements();

    // The three matching tests of an option (class mask, step mode) on the
    // current token; a match of a standard option records it.
    bool match_flag(parse_state &state, const char *name, uint32_t classes, uint32_t option_mode);
    bool match_value(parse_state &state, const char *name, uint32_t classes, uint32_t option_mode, std::string *value);
    bool match_compile_value(parse_state &state, const char *name, std::string *value);

    uint8_t little_endian;
    uint8_t image_support;
    uint32_t arch;
    uint32_t address_bits;
    uint32_t gpu_id;
    std::optional<std::string> hw_features_text;
    uint32_t features[HWFEAT_FEATURE_WORDS];
    uint8_t sub_group_size;
    uint32_t sub_group_size_code;

    std::string log_text;
    llvm::raw_string_ostream log_stream{log_text};
    diagnostic_collector diagnostics{&log_stream};

    // (file name, language 0 OpenCL C / 1 LLVM IR / 2 SPIR-V)
    std::vector<std::pair<std::string, uint32_t>> input_files;
    std::string output_file;
    std::set<std::string> kernel_names;
    std::vector<std::string> include_dirs;
    std::vector<std::string> defines;
    kernel_transformation_options kernel_transforms;
    uint8_t kernel_stats_enabled : 1;
    std::string kernel_stats_file;
    int32_t opt_level = -1;
    std::string pass_sequence;
    std::string pass_sequence_file;

    uint8_t print_pass_sequence : 1;
    uint8_t print_available_passes : 1;
    uint8_t single_precision_constant : 1;
    uint8_t denorms_are_zero : 1;
    uint8_t opt_disable : 1;
    uint8_t spirv_transit : 1;

    std::string spirv_transit_validation_text = "disabled";
    uint32_t spirv_transit_validation = 0; // meaningful after a parse

    uint8_t dump_llvm : 1;
    uint8_t reinject_llvm : 1;
    uint8_t mad_enable : 1;
    uint8_t no_signed_zeros : 1;
    uint8_t unsafe_math : 1;
    uint8_t finite_math_only : 1;
    uint8_t fast_relaxed_math : 1;

    int32_t cl_version = 120;
    int32_t cpp_version = 0;

    uint8_t from_il : 1;
    uint8_t uniform_work_group_size : 1;
    uint8_t non_uniform_work_group_size : 1;
    uint8_t no_warnings : 1;
    uint8_t warnings_as_errors : 1;
    uint8_t all_warnings : 1;

    uint32_t emit_mask = 0;

    uint8_t container_none : 1;
    uint8_t container_source : 1;
    uint8_t container_bitcode : 1;
    uint8_t container_binary : 1;
    uint8_t run_back_end : 1;
    uint8_t allow_noinline : 1;
    uint8_t allow_vararg : 1;
    uint8_t verify_only : 1;

    uint8_t debug_info : 1;
    uint8_t verbose : 1;
    uint8_t print_build_info : 1;
    uint8_t print_default_target : 1;
    uint8_t create_library : 1;
    uint8_t enable_link_options : 1;
    uint8_t svm : 1;

    std::string hw_features_option;
    uint32_t option_classes = OPTION_CLASS_STANDARD | OPTION_CLASS_DEVELOPER;
    uint32_t mode = 0;
    std::vector<std::string> recorded_options;
};

// Emit kinds of "-emit=".
enum : uint32_t {
    EMIT_PREPROCESSED = 1,
    EMIT_FRONTEND = 2,
    EMIT_OPTS = 4,
    EMIT_LINKER = 8,
    EMIT_BC = 16,
    EMIT_BIN = 32,
    EMIT_TRANSFORMS = 64,
    EMIT_FINAL_OPTS = 128,
    EMIT_SPIR_V = 512,
};

// One row of the core and revision table.
struct gpu_revision {
    std::string core;
    std::string revision;
    uint32_t gpu_id;
};

// The GPU id of a core and revision pair (both compared exactly), or 0.
uint32_t find_core_revision(const std::string &core, const std::string &revision);
// The first row for the configured GPU id (0 is looked up as 0x120100);
// empty names and id 0 for a GPU the table does not know.
gpu_revision lookup_gpu_revision(const target_config &config);
// The code-generation level (0 to 3) of the configuration's target machine:
// 0 with "-cl-opt-disable", else the optimisation level, 2 when none or
// one out of range was given.
uint32_t code_generation_level(const target_config &config);
// The feature string of the configuration's target machines: the feature
// overrides in lower case, "" without overrides.
std::string target_feature_string(const target_config &config);

} // namespace clcc

#endif
