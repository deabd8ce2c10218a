#ifndef VEXA_CCOMP_HWFEAT_H
#define VEXA_CCOMP_HWFEAT_H

// What the compiler knows about each GPU: a 96-bit set of named hardware
// features derived from the GPU id by a fixed table (optionally changed by an
// override string such as "+MultiviewIDVS,-Arch_FAUSize64"), the hardware
// issues that need workarounds, and the revision names. Nothing here talks to
// a GPU; every operation is a pure function of its arguments.

#include <stdint.h>

// product << 16 | revision major << 8 | revision minor.
#define HWFEAT_GPU_ID(product, major, minor) ((uint32_t)(product) << 16 | (uint32_t)(major) << 8 | (uint32_t)(minor))
// The GPU a caller that names none gets.
#define HWFEAT_DEFAULT_GPU_ID 0x120100u

#define HWFEAT_FEATURE_WORDS 3u
// Bits 0 to 81 are named; what matches no name is reported (and written) as
// bit 82, which nothing reads.
#define HWFEAT_FEATURE_COUNT 82u
#define HWFEAT_FEATURE_UNKNOWN 82u
#define HWFEAT_ISSUE_COUNT 18u

#define HWFEAT_ARCH_WARP_WIDTH_4 5u
#define HWFEAT_ARCH_WARP_WIDTH_8 6u
#define HWFEAT_FAMILY_DROVANE 9u
#define HWFEAT_FAMILY_SYLMARK 10u
#define HWFEAT_ISA_LARGE_CVT_UNIT 51u
#define HWFEAT_LAYERED_RENDERING 65u
#define HWFEAT_MALLOCED_IDVS 68u
#define HWFEAT_MULTIVIEW_IDVS 71u
#define HWFEAT_SHADER_RESOURCE_TABLES 78u
#define HWFEAT_STRUCTURED_BUFFERS 79u
#define HWFEAT_SUBPASS_FUSION 80u

// The head of the compiler options: which GPU, and what it can do.
struct hwfeat_gpu_info {
    uint32_t gpu_id;
    uint32_t features[HWFEAT_FEATURE_WORDS];
};

void hwfeat_get_default_features(uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t gpu_id);
// The defaults, then the override items in order; override may be NULL.
// Bad items are not reported here (see hwfeat_find_bad_override).
void hwfeat_init_features(uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t gpu_id, const char *override);
// The first item (at its sign) whose sign is neither '+' nor '-' or whose
// name matches no feature; NULL when there is none.
const char *hwfeat_find_bad_override(const char *override);
// 0 to 82 over every name.
uint32_t hwfeat_feature_index(const char *name);
// 4 to 82: the names from index 4 on.
uint32_t hwfeat_find_feature(const char *name);
// Items end at a comma or the string's end; case is ignored.
int hwfeat_override_item_equal(const char *a, const char *b);
int hwfeat_has_feature(const uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t index);
void hwfeat_set_feature(uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t index, int value);
// Whether the GPU renders several views of a vertex shader in one pass.
int lir_features_have_multiview_idvs(const uint32_t features[HWFEAT_FEATURE_WORDS]);
// From *index on, the next feature set in features, or with diff non-NULL set
// in features or in the defaults of gpu_id (*diff: +1 added, -1 removed, 0
// kept). Names carry "Feature" in front with prefix set. NULL (and *index 82)
// at the end.
const char *hwfeat_next_feature_name(const uint32_t features[HWFEAT_FEATURE_WORDS], uint32_t *index, int prefix,
                                     int8_t *diff, uint32_t gpu_id);
uint32_t hwfeat_get_warp_width(const uint32_t features[HWFEAT_FEATURE_WORDS]);
int hwfeat_has_shader_resource_tables(const uint32_t features[HWFEAT_FEATURE_WORDS]);
int hwfeat_gpu_has_issue(uint32_t gpu_id, uint32_t issue);
// "Gx06.r1p0"; "" for a GPU the tables do not know.
const char *hwfeat_get_revision_name(uint32_t gpu_id);

#endif
