// The known OpenCL extensions and the rules that mark the target's.

#include "compiler/clcc/frontend/vexa_clcc_extensions.h"

#include <algorithm>

#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

namespace {

// Rows are copied into a map keyed by name, so their order carries no meaning and a repeated name
// would keep its last row. Versions are written as the OpenCL C version times 100.
const struct {
    const char *name;
    // Compared with "less than or equal": a row with 120 passes at 120 and 200 but fails at 110,
    // even when its supported flag is set.
    uint32_t available_from;
    // Only carried into the entry; the availability test does not read it.
    // cl_khr_byte_addressable_store, core from 110, therefore still gets its macro line at 200.
    uint32_t core_from;
} clccp_known_extensions[] = {
    {"cl_khr_3d_image_writes", 100, 200},
    {"cl_khr_select_fprounding_mode", 100, 110},
    {"cl_khr_byte_addressable_store", 100, 110},
    {"cl_khr_fp16", 100, EXTENSION_NEVER_CORE},
    {"cl_khr_fp64", 100, 120},
    {"cl_khr_global_int32_base_atomics", 100, 110},
    {"cl_khr_global_int32_extended_atomics", 100, 110},
    {"cl_khr_local_int32_base_atomics", 100, 110},
    {"cl_khr_local_int32_extended_atomics", 100, 110},
    {"cl_khr_int64_base_atomics", 100, EXTENSION_NEVER_CORE},
    {"cl_khr_int64_extended_atomics", 100, EXTENSION_NEVER_CORE},
    {"cl_khr_gl_sharing", 100, EXTENSION_NEVER_CORE},
    {"cl_khr_icd", 100, EXTENSION_NEVER_CORE},
    {"cl_khr_gl_event", 110, EXTENSION_NEVER_CORE},
    {"cl_khr_d3d10_sharing", 110, EXTENSION_NEVER_CORE},
    {"cles_khr_int64", 110, EXTENSION_NEVER_CORE},
    {"cl_khr_context_abort", 120, EXTENSION_NEVER_CORE},
    {"cl_khr_d3d11_sharing", 120, EXTENSION_NEVER_CORE},
    {"cl_khr_depth_images", 120, EXTENSION_NEVER_CORE},
    {"cl_khr_dx9_media_sharing", 120, EXTENSION_NEVER_CORE},
    {"cl_khr_image2d_from_buffer", 120, EXTENSION_NEVER_CORE},
    {"cl_khr_initialize_memory", 120, EXTENSION_NEVER_CORE},
    {"cl_khr_gl_depth_images", 120, EXTENSION_NEVER_CORE},
    {"cl_khr_gl_msaa_sharing", 120, EXTENSION_NEVER_CORE},
    {"cl_khr_spir", 120, EXTENSION_NEVER_CORE},
    {"cl_khr_egl_event", 200, EXTENSION_NEVER_CORE},
    {"cl_khr_egl_image", 200, EXTENSION_NEVER_CORE},
    {"cl_khr_mipmap_image", 200, EXTENSION_NEVER_CORE},
    {"cl_khr_srgb_image_writes", 200, EXTENSION_NEVER_CORE},
    {"cl_khr_subgroups", 200, 200},
    {"cl_khr_terminate_context", 200, EXTENSION_NEVER_CORE},
    {"cl_clang_storage_class_specifiers", 100, EXTENSION_NEVER_CORE},
    {"cl_amd_media_ops", 100, EXTENSION_NEVER_CORE},
    {"cl_amd_media_ops2", 100, EXTENSION_NEVER_CORE},
    {"cl_qor_clock_sample", 120, EXTENSION_NEVER_CORE},
    {"cl_qor_core_id", 100, EXTENSION_NEVER_CORE},
    {"cl_qor_printf", 100, EXTENSION_NEVER_CORE},
    {"cl_qor_thread_limit_hint", 100, EXTENSION_NEVER_CORE},
    {"cl_qor_streaming", 100, EXTENSION_NEVER_CORE},
    {"cl_qor_matrix_multiply", 120, EXTENSION_NEVER_CORE},
    {"cl_qor_integer_dot_product_int8", 120, EXTENSION_NEVER_CORE},
    {"cl_qor_integer_dot_product_accumulate_int8", 120, EXTENSION_NEVER_CORE},
    {"cl_qor_integer_dot_product_accumulate_int16", 120, EXTENSION_NEVER_CORE},
    {"cl_qor_integer_dot_product_accumulate_saturate_int8", 120, EXTENSION_NEVER_CORE},
    {"cl_intel_subgroups", 120, EXTENSION_NEVER_CORE},
    {"cl_intel_subgroups_short", 120, EXTENSION_NEVER_CORE},
    {"cl_intel_device_side_avc_motion_estimation", 120, EXTENSION_NEVER_CORE},
};

} // namespace

bool target_has_feature(const target_config &config, const char *feature)
{
    return hwfeat_has_feature(config.features, hwfeat_feature_index(feature)) != 0;
}

// The array's size is fixed by the header's count, so the two change together: with too few names
// the tail would be null pointers, which extension_macro_lines would then use as strings.
const char *const extension_macro_names[EXTENSION_MACRO_COUNT] = {
    "cl_khr_fp64",
    "cl_khr_int64_base_atomics",
    "cl_khr_int64_extended_atomics",
    "cl_khr_global_int32_base_atomics",
    "cl_khr_global_int32_extended_atomics",
    "cl_khr_local_int32_base_atomics",
    "cl_khr_local_int32_extended_atomics",
    "cl_khr_byte_addressable_store",
    "cl_khr_depth_images",
    "cl_khr_subgroups",
    "cl_qor_clock_sample",
    "cl_qor_core_id",
    "cl_qor_printf",
    "cl_qor_thread_limit_hint",
    "cl_qor_streaming",
    "cl_khr_gl_msaa_sharing",
    "cl_qor_matrix_multiply",
    "cl_qor_integer_dot_product_int8",
    "cl_qor_integer_dot_product_accumulate_int8",
    "cl_qor_integer_dot_product_accumulate_int16",
    "cl_qor_integer_dot_product_accumulate_saturate_int8",
    "cl_khr_fp16",
    "cl_khr_3d_image_writes",
    "cl_clang_storage_class_specifiers",
};

void init_extension_table(extension_table *table)
{
    for (const auto &known : clccp_known_extensions) {
        extension_entry &entry = (*table)[known.name];
        // The subscript returns an existing entry if there is one, so the assignment clears flags
        // left from earlier use before the versions are filled in.
        entry = extension_entry();
        entry.available_from = known.available_from;
        entry.core_from = known.core_from;
    }
}

void set_extension_support(extension_table *table, llvm::StringRef name, bool value)
{
    // The sign is stripped as well as read, so the lookup below sees the bare name: "-cl_khr_fp64"
    // passed with true stores false under "cl_khr_fp64".
    if (name.consume_front("+"))
        value = true;
    else if (name.consume_front("-"))
        value = false;
    // Tested after the sign is gone, so "+all" and "-all" work too. Only entries already in the
    // table change; a name added later starts from its own call.
    if (name == "all") {
        for (auto &entry : *table)
            entry.getValue().supported = value;
        // Without this return an entry literally named "all" would be added to the table.
        return;
    }
    (*table)[name].supported = value;
}

bool extension_supported_for(const extension_table &table, llvm::StringRef name, uint32_t language_version)
{
    // A find, not a subscript, so asking about an unknown name adds nothing to the table; the end
    // test must stay ahead of the reads through the iterator.
    auto it = table.find(name);
    return it != table.end() && it->getValue().supported && it->getValue().available_from <= language_version;
}

uint32_t extension_language_version(const target_config &config)
{
    // C++ for OpenCL counts as 200 whatever cl_version holds.
    return config.cpp_version == 100 ? 200u : static_cast<uint32_t>(config.cl_version);
}

// Needs a table already filled by init_extension_table. On an empty one the names would be added
// with the default versions, and cl_qor_clock_sample would become available from 100 instead of
// 120.
void mark_target_extensions(extension_table *table, const target_config &config)
{
    for (const char *name :
         {"cl_khr_3d_image_writes", "cl_khr_byte_addressable_store", "cl_khr_fp16", "cl_khr_global_int32_base_atomics",
          "cl_khr_global_int32_extended_atomics", "cl_khr_local_int32_base_atomics",
          "cl_khr_local_int32_extended_atomics", "cl_qor_core_id", "cl_qor_printf", "cl_qor_thread_limit_hint"})
        set_extension_support(table, name, true);
    // No GPU model has double precision, nor an atomic message on 64-bit
    // data: a kernel using either is refused by the front end, not built
    // from something that is not what it asked for.
    for (const char *name : {"cl_khr_fp64", "cl_khr_int64_base_atomics", "cl_khr_int64_extended_atomics"})
        set_extension_support(table, name, false);

    // Both may be false for a GPU of neither family; subgroups and the dot products are then off,
    // while the unconditional extensions stay on.
    const bool drovane = target_has_feature(config, "Family_drovane");
    const bool sylmark = target_has_feature(config, "Family_sylmark");

    bool subgroups = false;
    // A cl_version of 120 leaves subgroups off even on a GPU with the features. The first family
    // needs both instruction features, the second needs none beyond its family.
    if (config.cl_version == 200 || config.cpp_version == 100)
        subgroups = (drovane && target_has_feature(config, "ISA_implements_instruction_clper") &&
                     target_has_feature(config, "ISA_implements_instructions_warp_lane_mask")) ||
                    sylmark;
    set_extension_support(table, "cl_khr_subgroups", subgroups);

    // Dot products: int8, accumulate int8, accumulate int16; the saturating
    // one only exists on the second generation.
    bool dot[3] = {false, false, false};
    if (drovane) {
        // The order decides: a GPU with the idp feature gets only the plain int8 product, even if
        // it also has the fma-pipe additions. With those additions alone it gets all three, with
        // neither it gets none.
        if (target_has_feature(config, "ISA_implements_instruction_idp"))
            dot[0] = true;
        else if (target_has_feature(config, "ISA_implements_instructions_fma_pipe_integer_additions"))
            dot[0] = dot[1] = dot[2] = true;
    } else if (sylmark) {
        dot[0] = dot[1] = true;
    }
    // These flags are set without regard to the language version; the rows start at 120, so at 110
    // a supported product still gets no macro.
    set_extension_support(table, "cl_qor_integer_dot_product_int8", dot[0]);
    set_extension_support(table, "cl_qor_integer_dot_product_accumulate_int8", dot[1]);
    set_extension_support(table, "cl_qor_integer_dot_product_accumulate_int16", dot[2]);
    if (!drovane && sylmark)
        set_extension_support(table, "cl_qor_integer_dot_product_accumulate_saturate_int8", true);

    set_extension_support(table, "cl_qor_clock_sample", true);
    if (sylmark)
        set_extension_support(table, "cl_qor_streaming", true);
}

std::string extension_macro_lines(const extension_table &table, uint32_t language_version)
{
    std::string lines;
    // Walks the fixed list rather than the map, whose iteration order is unspecified, so the same
    // configuration gives the same text.
    for (const char *name : extension_macro_names)
        if (extension_supported_for(table, name, language_version))
            lines += std::string("#define ") + name + " 1\n";
    return lines;
}

std::vector<std::string> extension_option_list(const extension_table &table)
{
    std::vector<std::string> names;
    for (const auto &entry : table)
        names.push_back(entry.getKey().str());
    // The map yields its keys in no particular order; sorting makes the list reproducible.
    std::sort(names.begin(), names.end());
    // Must come first: Clang applies the list from front to back, so a later "-all" would undo the
    // entries before it.
    std::vector<std::string> list{"-all"};
    // Takes the supported flag alone, with no version test: an entry available from 120 is written
    // with "+" even for a 110 configuration.
    for (const std::string &name : names)
        list.push_back((table.lookup(name).supported ? "+" : "-") + name);
    return list;
}

} // namespace clcc
