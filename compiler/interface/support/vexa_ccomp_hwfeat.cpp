/*
 * Answers questions about a GPU from constant tables; the functions here keep no mutable state. A
 * GPU id selects one row, which points at a three-word feature set and carries a bit mask of
 * hardware issues. Callers get the feature set copied into their own array, optionally changed by
 * an override string, and then query that array by bit index. Issue and revision lookups go back
 * to the row by id, so an override does not affect them. Feature names, bit numbers and override
 * items meet in one name table, whose index is the bit number.
 */
#include <stddef.h>
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace {

// Each name with the "Feature" form LLVM knows it by; the plain name starts
// behind the prefix.
const size_t cmpbepp_feature_prefix_length = 7;

// The position of an entry is the feature's bit number, and the header hard-codes some of them:
// "FeatureMultiviewIDVS" stands at 71, as HWFEAT_MULTIVIEW_IDVS says. Moving or inserting an entry
// therefore also changes what the bits of the default rows below mean. Each entry must start with
// the seven-character prefix, because lookups skip it without checking.
const char *const cmpbepp_feature_names[HWFEAT_FEATURE_COUNT] = {
    "FeatureArch_FAUSize64",
    "FeatureArch_TLSInterleave128",
    "FeatureArch_VertexEpilogueV11",
    "FeatureArch_VertexEpilogueV9",
    "FeatureArch_WarpWidth16",
    "FeatureArch_WarpWidth4",
    "FeatureArch_WarpWidth8",
    "FeatureComputeJobOffset",
    "FeatureDeepWarps",
    "FeatureFamily_drovane",
    "FeatureFamily_sylmark",
    "FeatureISA_implements_64_bit_clauses",
    "FeatureISA_implements_clper_cvt",
    "FeatureISA_implements_convert_f32_narrow",
    "FeatureISA_implements_dest_width_16_bit_replication",
    "FeatureISA_implements_extend_z0_s1",
    "FeatureISA_implements_extended_narrow_lod",
    "FeatureISA_implements_fadd_imm_narrow",
    "FeatureISA_implements_fround_f32_in_fma",
    "FeatureISA_implements_fround_f32_narrow",
    "FeatureISA_implements_i64_saturate",
    "FeatureISA_implements_instruction_clper",
    "FeatureISA_implements_instruction_csel_64",
    "FeatureISA_implements_instruction_davg",
    "FeatureISA_implements_instruction_delta",
    "FeatureISA_implements_instruction_fadd_ascale",
    "FeatureISA_implements_instruction_fma_mscale",
    "FeatureISA_implements_instruction_fma_pipe_ldexp",
    "FeatureISA_implements_instruction_fma_pipe_mux",
    "FeatureISA_implements_instruction_fma_pipe_swz",
    "FeatureISA_implements_instruction_frexpe_de",
    "FeatureISA_implements_instruction_idp",
    "FeatureISA_implements_instruction_imuld",
    "FeatureISA_implements_instruction_logic_imm",
    "FeatureISA_implements_instruction_mov_to_fau",
    "FeatureISA_implements_instruction_permute",
    "FeatureISA_implements_instruction_tex_weights",
    "FeatureISA_implements_instruction_vn_asst3",
    "FeatureISA_implements_instructions_add_pipe_compare_and_additions",
    "FeatureISA_implements_instructions_add_pipe_shift_logic",
    "FeatureISA_implements_instructions_fma_pipe_all_comparisons",
    "FeatureISA_implements_instructions_fma_pipe_all_conversions",
    "FeatureISA_implements_instructions_fma_pipe_integer_additions",
    "FeatureISA_implements_instructions_fma_pipe_logb_ilogb",
    "FeatureISA_implements_instructions_fp64",
    "FeatureISA_implements_instructions_insert_extract",
    "FeatureISA_implements_instructions_rot_32",
    "FeatureISA_implements_instructions_shift_add",
    "FeatureISA_implements_instructions_table2",
    "FeatureISA_implements_instructions_warp_lane_mask",
    "FeatureISA_implements_jump_relative",
    "FeatureISA_implements_large_cvt_unit",
    "FeatureISA_implements_last_write_hint",
    "FeatureISA_implements_ld_var_buf_offset_11",
    "FeatureISA_implements_ldexp_narrow",
    "FeatureISA_implements_ldexp_widen",
    "FeatureISA_implements_multiview_view_independent",
    "FeatureISA_implements_sample_location_message_preloads",
    "FeatureISA_implements_shift_logic_i32_cvt",
    "FeatureISA_implements_tex_weights_footprints",
    "FeatureISA_implements_texture_flexible_derivatives",
    "FeatureISA_implements_texture_projection",
    "FeatureISA_implements_var_tex_buf_source_format",
    "FeatureISA_implements_wait_resource",
    "FeatureISA_implements_z_last_read",
    "FeatureLayeredRendering",
    "FeatureLimitedModifiersWithFMAtoADDTemporaries",
    "FeatureWENDRIK_2846",
    "FeatureMallocedIDVS",
    "FeatureMessagePreloadDescriptor",
    "FeatureMultiDrawIndirect",
    "FeatureMultiviewIDVS",
    "FeatureNoGeometryGlobalAttributeOffset",
    "FeatureNumRegsVsNumThreads",
    "FeatureParallel64BitExecution",
    "FeaturePixelFormatDescriptor_v7",
    "FeaturePositionVariantEpilogue",
    "FeaturePrimaryShaderWait67",
    "FeatureShaderResourceTables",
    "FeatureStructuredBuffers",
    "FeatureSubpassFusion",
    "FeatureTLSAddressHashing",
};

// Default feature sets, shared by the GPUs of one row.
const uint32_t cmpbepp_features_gx06[] = {0x80208243, 0x02030001, 0x00023a24};
// Feature i is bit i % 32 of word i / 32. The low byte 0x23 of the first word sets bits 0, 1 and
// 5, so this row has Arch_FAUSize64, Arch_TLSInterleave128 and Arch_WarpWidth4.
const uint32_t cmpbepp_features_gx01[] = {0x7fc08a23, 0x0000ffe8, 0x00001000};
const uint32_t cmpbepp_features_gx03[] = {0x00200a23, 0x00010000, 0x00001a24};
// The gx03 row plus bit 13 of the last word: 64 + 13 = 77, PrimaryShaderWait67.
const uint32_t cmpbepp_features_gx03_r1[] = {0x00200a23, 0x00010000, 0x00003a24};
const uint32_t cmpbepp_features_gx02[] = {0x00200a23, 0x00010000, 0x00001004};
const uint32_t cmpbepp_features_gx07[] = {0x0010049a, 0x000c0010, 0x0002ca12};
// The gx07 row plus bit 28 of the middle word: 32 + 28 = 60,
// ISA_implements_texture_flexible_derivatives.
const uint32_t cmpbepp_features_gx09[] = {0x0010049a, 0x100c0010, 0x0002ca12};
const uint32_t cmpbepp_features_gx14[] = {0x0010059a, 0xd01c0000, 0x0003cbda};
// The gx14 row without features 70 (MultiDrawIndirect) and 72 (NoGeometryGlobalAttributeOffset).
const uint32_t cmpbepp_features_gx12[] = {0x0010059a, 0xd01c0000, 0x0003ca9a};
const uint32_t cmpbepp_features_gx15[] = {0x00045596, 0xd4300002, 0x0003cfdb};
// The gx15 row plus features 16 (ISA_implements_extended_narrow_lod) and 61
// (ISA_implements_texture_projection).
const uint32_t cmpbepp_features_gx13[] = {0x00055596, 0xf4300002, 0x0003cfdb};
const uint32_t cmpbepp_features_none[] = {0, 0, 0};

// The issue number must be below 32. A run of issues can be written as a difference of two bits:
// issue 15 minus issue 5 is 0x8000 - 0x20 = 0x7fe0, which is bits 5 to 14.
constexpr uint32_t cmpbepp_issue(uint32_t issue)
{
    return 1u << issue;
}

// Hardware issues carried by each product (bit i: issue i).
const uint32_t cmpbepp_issues_gx02_gx04 = cmpbepp_issue(1) | cmpbepp_issue(2) | cmpbepp_issue(4) | cmpbepp_issue(16);
const uint32_t cmpbepp_issues_gx02 = cmpbepp_issues_gx02_gx04 | cmpbepp_issue(3);
// Issues 5 to 14 are Gx01's alone.
const uint32_t cmpbepp_issues_gx01 = cmpbepp_issues_gx02 | (cmpbepp_issue(15) - cmpbepp_issue(5));
const uint32_t cmpbepp_issues_gx05 = cmpbepp_issues_gx02_gx04 | cmpbepp_issue(0) | cmpbepp_issue(15);
// r1p0 is the one known GPU without issue 2.
const uint32_t cmpbepp_issues_gx06_r1 = cmpbepp_issues_gx05 & ~cmpbepp_issue(2);
const uint32_t cmpbepp_issues_gx07 =
    cmpbepp_issue(0) | cmpbepp_issue(1) | cmpbepp_issue(2) | cmpbepp_issue(16) | cmpbepp_issue(17);
const uint32_t cmpbepp_issues_gx09 = cmpbepp_issue(2) | cmpbepp_issue(16) | cmpbepp_issue(17);
const uint32_t cmpbepp_issues_gx10 = cmpbepp_issue(2) | cmpbepp_issue(17);
const uint32_t cmpbepp_issues_gx13 = cmpbepp_issue(2);

// One row of the GPU table. Several rows may point at the same feature set, so editing a set
// changes each GPU that shares it.
struct cmpbepp_gpu {
    uint32_t gpu_id;
    const char *revision_name;
    // Points at HWFEAT_FEATURE_WORDS words. The pointer carries no length, so a shorter array
    // would be read past its end when it is copied.
    const uint32_t *features;
    uint32_t issues;
};

// The id packs product, major and minor: 0x120100 is product 0x12, r1p0. The search takes the
// first match, so ids must be unique, but the order of rows is free.
const cmpbepp_gpu cmpbepp_gpus[] = {
    {0x0c0000, "Gx01.r0p0", cmpbepp_features_gx01, cmpbepp_issues_gx01},
    {0x0c0001, "Gx01.r0p1", cmpbepp_features_gx01, cmpbepp_issues_gx01},
    {0x0d0000, "Gx03.r0p0", cmpbepp_features_gx03, cmpbepp_issues_gx02_gx04},
    {0x0d0001, "Gx03.r0p1", cmpbepp_features_gx03, cmpbepp_issues_gx02_gx04},
    {0x0d0100, "Gx03.r1p0", cmpbepp_features_gx03_r1, cmpbepp_issues_gx02_gx04},
    {0x0d0101, "Gx03.r1p1", cmpbepp_features_gx03_r1, cmpbepp_issues_gx02_gx04},
    {0x0e0000, "Gx02.r0p0", cmpbepp_features_gx02, cmpbepp_issues_gx02},
    {0x0e0001, "Gx02.r0p1", cmpbepp_features_gx02, cmpbepp_issues_gx02},
    {0x0e0002, "Gx02.r0p2", cmpbepp_features_gx02, cmpbepp_issues_gx02},
    {0x0e0003, "Gx02.r0p3", cmpbepp_features_gx02, cmpbepp_issues_gx02},
    {0x0f0000, "Gx05.r0p0", cmpbepp_features_gx06, cmpbepp_issues_gx05},
    {0x110000, "Gx07.r0p0", cmpbepp_features_gx07, cmpbepp_issues_gx07},
    {0x110001, "Gx07.r0p1", cmpbepp_features_gx07, cmpbepp_issues_gx07},
    {0x110002, "Gx07.r0p2", cmpbepp_features_gx07, cmpbepp_issues_gx07},
    {0x120000, "Gx06.r0p0", cmpbepp_features_gx06, cmpbepp_issues_gx05},
    {0x120100, "Gx06.r1p0", cmpbepp_features_gx06, cmpbepp_issues_gx06_r1},
    {0x130000, "Gx04.r0p0", cmpbepp_features_gx03_r1, cmpbepp_issues_gx02_gx04},
    {0x160000, "Gx08.r0p0", cmpbepp_features_gx07, cmpbepp_issues_gx07},
    {0x160001, "Gx08.r0p1", cmpbepp_features_gx07, cmpbepp_issues_gx07},
    {0x170000, "Gx11.r0p0", cmpbepp_features_gx09, cmpbepp_issues_gx09},
    {0x170100, "Gx11.r1p0", cmpbepp_features_gx09, cmpbepp_issues_gx09},
    {0x180000, "Gx09.r0p0", cmpbepp_features_gx09, cmpbepp_issues_gx09},
    {0x180001, "Gx09.r0p1", cmpbepp_features_gx09, cmpbepp_issues_gx09},
    {0x180100, "Gx09.r1p0", cmpbepp_features_gx09, cmpbepp_issues_gx09},
    {0x180101, "Gx09.r1p1", cmpbepp_features_gx09, cmpbepp_issues_gx09},
    {0x190000, "Gx14.r0p0", cmpbepp_features_gx14, cmpbepp_issues_gx13},
    {0x1a0000, "Gx16.r0p0", cmpbepp_features_gx14, cmpbepp_issues_gx13},
    {0x1b0000, "Gx12.r0p0", cmpbepp_features_gx12, cmpbepp_issues_gx10},
    {0x1c0000, "Gx10.r0p0", cmpbepp_features_gx14, cmpbepp_issues_gx10},
    {0x1d0000, "Gx15.r0p0", cmpbepp_features_gx15, cmpbepp_issues_gx13},
    {0x1e0000, "Gx13.r0p0", cmpbepp_features_gx13, cmpbepp_issues_gx13},
};

// An unnamed GPU has the defaults of the default GPU but no name and no
// issues.
const cmpbepp_gpu cmpbepp_gpu_unnamed = {0, "", cmpbepp_features_gx06, 0};
// Stands in for an id without a row. Its pointers are valid, so callers can copy the features and
// return the name without a special case.
const cmpbepp_gpu cmpbepp_gpu_unknown = {0, "", cmpbepp_features_none, 0};

// Never returns null. The whole id has to match: 0x0e0004 finds no row, although 0x0e0003 has one,
// and does not fall back to a neighbouring revision.
const cmpbepp_gpu *cmpbepp_find_gpu(uint32_t gpu_id)
{
    // Zero means that the caller named no GPU, which differs from naming one the table lacks: this
    // row has real default features, the unknown row has none.
    if (gpu_id == 0)
        return &cmpbepp_gpu_unnamed;
    for (const cmpbepp_gpu &gpu : cmpbepp_gpus) {
        if (gpu.gpu_id == gpu_id)
            return &gpu;
    }
    return &cmpbepp_gpu_unknown;
}

// Returns the comma or the terminator that ends the item, so items are compared in place without
// being copied. The item must not be null.
const char *cmpbepp_item_end(const char *item)
{
    const char *comma = strchr(item, ',');
    return comma != nullptr ? comma : item + strlen(item);
}

// Returns the lowest matching index from first on. The name may be followed by a comma and more
// items, and it must be given without the "Feature" prefix. An empty name matches nothing, since
// no plain name is empty.
uint32_t cmpbepp_find_name(const char *name, uint32_t first)
{
    if (name == nullptr)
        return HWFEAT_FEATURE_UNKNOWN;
    for (uint32_t i = first; i < HWFEAT_FEATURE_COUNT; i++) {
        if (hwfeat_override_item_equal(name, cmpbepp_feature_names[i] + cmpbepp_feature_prefix_length))
            return i;
    }
    return HWFEAT_FEATURE_UNKNOWN;
}

// One override item: its sign ('\0' for an empty item) and the index its
// name finds. The next item starts behind the comma, if any.
struct cmpbepp_override_item {
    char sign;
    uint32_t index;
    const char *end;
};

// Takes the first character as the sign whatever it is, and leaves judging it to the caller.
// "MultiviewIDVS" without a sign gives sign 'M' and the name "ultiviewIDVS", which is unknown.
cmpbepp_override_item cmpbepp_parse_item(const char *item)
{
    cmpbepp_override_item parsed;
    parsed.end = cmpbepp_item_end(item);
    parsed.sign = item < parsed.end ? item[0] : '\0';
    // An empty item must not be looked up: item + 1 would lie behind its comma, and the name of
    // the next item would be taken for this one.
    parsed.index = item < parsed.end ? cmpbepp_find_name(item + 1, 0) : HWFEAT_FEATURE_UNKNOWN;
    return parsed;
}

} // namespace

void hwfeat_get_default_features(uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t gpu_id)
{
    // The size is spelled out because the array parameter is really a pointer, so sizeof(features)
    // would give the pointer's size.
    memcpy(features, cmpbepp_find_gpu(gpu_id)->features, sizeof(uint32_t) * HWFEAT_FEATURE_WORDS);
}

void hwfeat_init_features(uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t gpu_id, const char *override)
{
    hwfeat_get_default_features(features, gpu_id);
    if (override == nullptr)
        return;
    const char *item = override;
    while (*item != '\0') {
        cmpbepp_override_item parsed = cmpbepp_parse_item(item);
        // Items apply from left to right, so the last one for a feature wins:
        // "+DeepWarps,-DeepWarps" leaves it clear. An unknown name changes only bit 82, which lies
        // inside the three words but belongs to no named feature.
        hwfeat_set_feature(features, parsed.index, parsed.sign == '+');
        // Stepping over the end is right for a comma only; behind the terminator the string is
        // over. After a trailing comma the loop condition stops instead.
        if (*parsed.end == '\0')
            break;
        item = parsed.end + 1;
    }
}

// Walks the items exactly as hwfeat_init_features does, but changes nothing. The result points
// into the override string and runs on to its end, not just to the next comma.
const char *hwfeat_find_bad_override(const char *override)
{
    if (override == nullptr)
        return nullptr;
    const char *item = override;
    while (*item != '\0') {
        cmpbepp_override_item parsed = cmpbepp_parse_item(item);
        // An empty item between two commas has the sign '\0' and is reported at its comma. A
        // single trailing comma is accepted, because the loop ends before another item is parsed.
        if ((parsed.sign != '+' && parsed.sign != '-') || parsed.index == HWFEAT_FEATURE_UNKNOWN)
            return item;
        if (*parsed.end == '\0')
            break;
        item = parsed.end + 1;
    }
    return nullptr;
}

uint32_t hwfeat_feature_index(const char *name)
{
    return cmpbepp_find_name(name, 0);
}

// Skips the first four names, so "Arch_FAUSize64" gives 82 here but 0 from hwfeat_feature_index.
uint32_t hwfeat_find_feature(const char *name)
{
    return cmpbepp_find_name(name, 4);
}

int hwfeat_override_item_equal(const char *a, const char *b)
{
    const char *a_end = cmpbepp_item_end(a);
    const char *b_end = cmpbepp_item_end(b);
    // With equal lengths, one loop bound covers both items, and a name that is only the beginning
    // of the other is rejected.
    if (a_end - a != b_end - b)
        return 0;
    for (; a < a_end; a++, b++) {
        // Folds ASCII letters by hand, so the result does not depend on the locale.
        char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return 0;
    }
    return 1;
}

int hwfeat_has_feature(const uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t index)
{
    // The limit is the 96 bits of storage, not the 82 named features, so bit 82 can be read and
    // written like the others. It also keeps the word index below 3.
    if (index >= HWFEAT_FEATURE_WORDS * 32)
        return 0;
    // Yields exactly 0 or 1, which hwfeat_next_feature_name needs for its subtraction. Index 71
    // reads bit 7 of word 2.
    return (features[index / 32] >> (index % 32)) & 1u;
}

int lir_features_have_multiview_idvs(const uint32_t features[HWFEAT_FEATURE_WORDS])
{
    return hwfeat_has_feature(features, HWFEAT_MULTIVIEW_IDVS);
}

void hwfeat_set_feature(uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t index, int value)
{
    if (index >= HWFEAT_FEATURE_WORDS * 32)
        return;
    uint32_t bit = 1u << (index % 32);
    if (value)
        features[index / 32] |= bit;
    else
        features[index / 32] &= ~bit;
}

// Works as an iterator: start with *index at 0 and call again with the same variable until null
// comes back. The returned names are constants of the table and need no release.
const char *hwfeat_next_feature_name(const uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t *index, int prefix,
                                     int8_t *diff, uint32_t gpu_id)
{
    // Without diff the defaults stay zero, so only features that are set get listed and gpu_id has
    // no effect.
    uint32_t defaults[HWFEAT_FEATURE_WORDS] = {0, 0, 0};
    if (diff != nullptr)
        hwfeat_get_default_features(defaults, gpu_id);
    for (uint32_t i = *index; i < HWFEAT_FEATURE_COUNT; i++) {
        int set = hwfeat_has_feature(features, i);
        int by_default = hwfeat_has_feature(defaults, i);
        if (!set && !by_default)
            continue;
        // Set but not default gives 1, default but not set gives -1, both give 0. With diff, a
        // returned name may thus be a feature the set lacks.
        if (diff != nullptr)
            *diff = static_cast<int8_t>(set - by_default);
        *index = i + 1;
        const char *name = cmpbepp_feature_names[i];
        return prefix ? name : name + cmpbepp_feature_prefix_length;
    }
    *index = HWFEAT_FEATURE_UNKNOWN;
    return nullptr;
}

// Width 4 wins over width 8, and 16 is the answer when neither bit is set. The Arch_WarpWidth16
// bit is not consulted, so an empty set also gives 16.
uint32_t hwfeat_get_warp_width(const uint32_t features[HWFEAT_FEATURE_WORDS])
{
    if (hwfeat_has_feature(features, HWFEAT_ARCH_WARP_WIDTH_4))
        return 4;
    if (hwfeat_has_feature(features, HWFEAT_ARCH_WARP_WIDTH_8))
        return 8;
    return 16;
}

int hwfeat_has_shader_resource_tables(const uint32_t features[HWFEAT_FEATURE_WORDS])
{
    return hwfeat_has_feature(features, HWFEAT_SHADER_RESOURCE_TABLES);
}

int hwfeat_gpu_has_issue(uint32_t gpu_id, uint32_t issue)
{
    // Keeps the shift within the 32-bit mask. Issue numbers run from 0 to 17.
    if (issue >= HWFEAT_ISSUE_COUNT)
        return 0;
    return (cmpbepp_find_gpu(gpu_id)->issues >> issue) & 1u;
}

const char *hwfeat_get_revision_name(uint32_t gpu_id)
{
    return cmpbepp_find_gpu(gpu_id)->revision_name;
}
