// Configurations made from a window system's native formats instead of the
// built-in table: a fixed set of RGB format groups and YUV candidates, cut
// down to the formats the GPU supports, from which each native format
// record takes the configurations of its fourcc.

#include "egl/src/vexa_egl_api.h"

#include <string.h>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Builds a display's configuration array from the native format records its window system offers.
// The candidate tables are first cut to the fourccs and conversions that
// egl_cobj_surface_format_create accepts, and the records then mark the RGB groups they cover. One
// walk over records and unmarked groups runs twice on the same input, first to count and then to
// fill, so the numbering and the array size agree. Attribute slices are allocated between the two
// passes, because filling a configuration clears everything except its slice pointer and id. The
// display receives the new array last, so a failed allocation leaves its array and count as they
// were.
struct eglp_rgb_group {
    // Layouts that share this depth, stencil and sample set. Entries from fourcc_count onwards
    // carry no meaning, and the first one stands for the whole group when no record covers it.
    uint32_t fourccs[4];
    uint32_t fourcc_count;
    int32_t depth;
    int32_t stencil;
    // One configuration is made per entry below sample_count. An entry of 0 is a configuration
    // without multisampling, whose sample_buffers is 0 as well.
    int32_t samples[4];
    uint32_t sample_count;
};

#define F(s) eglp_fourcc(s[0], s[1], s[2], s[3])
// Row order decides configuration ids, since the walk visits the rows from top to bottom. A fourcc
// may sit in several rows: BG24 is in two, with 2 and 4 sample counts, so a record for it yields 6
// configurations when the GPU supports the format.
const eglp_rgb_group kRgbGroups[] = {
    {{F("BG16"), F("RG16")}, 2, 0, 0, {0}, 1},
    {{F("BG16"), F("RG16")}, 2, 24, 0, {0}, 1},
    {{F("BG16"), F("RG16")}, 2, 24, 8, {0, 4, 8, 16}, 4},
    {{F("BG24"), F("RG24"), F("XB24")}, 3, 0, 0, {0, 4}, 2},
    {{F("BG24"), F("RG24"), F("XB24")}, 3, 24, 8, {0, 4, 8, 16}, 4},
    {{F("AB24"), F("AR24"), F("RA24"), F("BA24")}, 4, 0, 0, {0}, 1},
    {{F("AB24"), F("AR24"), F("RA24"), F("BA24")}, 4, 24, 0, {0}, 1},
    {{F("AB24"), F("AR24"), F("RA24"), F("BA24")}, 4, 24, 8, {0, 4, 8, 16}, 4},
    {{F("AB15"), F("AR15"), F("RA15"), F("BA15")}, 4, 24, 8, {0, 4}, 2},
    {{F("AB12"), F("AR12"), F("RA12"), F("BA12")}, 4, 24, 8, {0, 4}, 2},
    {{F("AB4H")}, 1, 24, 8, {0}, 1},
    {{F("AB30")}, 1, 24, 8, {0}, 1},
};
constexpr uint32_t kRgbGroupCount = sizeof(kRgbGroups) / sizeof(kRgbGroups[0]);

// What EGL_EXT_yuv_surface says of each YUV candidate.
struct eglp_yuv_candidate {
    uint32_t fourcc;
    bool all_conversions; // the six conversion words, or full-range BT.2020 only
    int32_t order;
    int32_t planes;
    int32_t subsample;
    int32_t plane_bpp;
};

// A fourcc has to appear once here, because the lookup stops at the first match and the row index
// also addresses the conversion arrays of eglp_candidates.
const eglp_yuv_candidate kYuvCandidates[] = {
    {F("AYUV"), true, EGL_YUV_ORDER_AYUV_EXT, 1, EGL_YUV_SUBSAMPLE_4_4_4_EXT, EGL_YUV_PLANE_BPP_8_EXT},
    {F("YUYV"), true, EGL_YUV_ORDER_YUYV_EXT, 1, EGL_YUV_SUBSAMPLE_4_2_2_EXT, EGL_YUV_PLANE_BPP_8_EXT},
    {F("NV12"), true, EGL_YUV_ORDER_YUV_EXT, 2, EGL_YUV_SUBSAMPLE_4_2_0_EXT, EGL_YUV_PLANE_BPP_8_EXT},
    {F("NV21"), true, EGL_YUV_ORDER_YVU_EXT, 2, EGL_YUV_SUBSAMPLE_4_2_0_EXT, EGL_YUV_PLANE_BPP_8_EXT},
    {F("NV16"), true, EGL_YUV_ORDER_YUV_EXT, 2, EGL_YUV_SUBSAMPLE_4_2_2_EXT, EGL_YUV_PLANE_BPP_8_EXT},
    {F("YV12"), true, EGL_YUV_ORDER_YVU_EXT, 3, EGL_YUV_SUBSAMPLE_4_2_0_EXT, EGL_YUV_PLANE_BPP_8_EXT},
    {F("YU24"), true, EGL_YUV_ORDER_YUV_EXT, 3, EGL_YUV_SUBSAMPLE_4_4_4_EXT, EGL_YUV_PLANE_BPP_8_EXT},
    {F("Q410"), true, EGL_YUV_ORDER_YUV_EXT, 3, EGL_YUV_SUBSAMPLE_4_4_4_EXT, EGL_YUV_PLANE_BPP_10_EXT},
    {F("Y410"), false, EGL_YUV_ORDER_AYUV_EXT, 1, EGL_YUV_SUBSAMPLE_4_4_4_EXT, EGL_YUV_PLANE_BPP_10_EXT},
    {F("Y210"), false, EGL_YUV_ORDER_YUYV_EXT, 1, EGL_YUV_SUBSAMPLE_4_2_2_EXT, EGL_YUV_PLANE_BPP_10_EXT},
    {F("Y0L2"), false, EGL_YUV_ORDER_YUV_EXT, 1, EGL_YUV_SUBSAMPLE_4_2_0_EXT, EGL_YUV_PLANE_BPP_10_EXT},
    {F("P210"), false, EGL_YUV_ORDER_YUV_EXT, 2, EGL_YUV_SUBSAMPLE_4_2_2_EXT, EGL_YUV_PLANE_BPP_10_EXT},
    {F("P010"), false, EGL_YUV_ORDER_YUV_EXT, 2, EGL_YUV_SUBSAMPLE_4_2_0_EXT, EGL_YUV_PLANE_BPP_10_EXT},
};
constexpr uint32_t kYuvCandidateCount = sizeof(kYuvCandidates) / sizeof(kYuvCandidates[0]);
constexpr uint32_t kAb4h = F("AB4H");
constexpr uint32_t kAb30 = F("AB30");
#undef F

// The order is the order in which a YUV format's configurations are numbered: limited range before
// full range for each colour standard.
constexpr uint32_t kAllConversions[] = {0x1, 0x10001, 0x2, 0x10002, 0x3, 0x10003};
constexpr uint32_t kFullRange2020 = 0x10003;

// The candidate set after the formats the GPU refuses are taken out.
struct eglp_candidates {
    // Copies of the table rows with the refused fourccs squeezed out. A group may end up with a
    // fourcc_count of 0 and then produces nothing.
    eglp_rgb_group groups[kRgbGroupCount];
    // Set when a record that is expanded by group has a fourcc in the group. The walk then skips
    // the group's own configurations without a record.
    bool group_marked[kRgbGroupCount];
    // Accepted conversion words, packed at the front of each row; conversion_count says how many
    // are valid.
    uint32_t conversions[kYuvCandidateCount][6];
    uint32_t conversion_count[kYuvCandidateCount];
    bool yuv_marked[kYuvCandidateCount];
};

void eglp_candidates_init(eglp_candidates *c)
{
    // The conversion counters below are incremented in place and the marks are only ever set, so
    // both have to start from zero.
    memset(c, 0, sizeof(*c));
    for (uint32_t g = 0; g < kRgbGroupCount; g++) {
        eglp_rgb_group &group = c->groups[g];
        // Copies depth, stencil and samples along with the fourccs; the loop then overwrites the
        // fourccs from the front. If the second of three is refused, the third moves to index 1
        // and the count becomes 2.
        group = kRgbGroups[g];
        uint32_t kept = 0;
        for (uint32_t i = 0; i < kRgbGroups[g].fourcc_count; i++)
            if (egl_cobj_surface_format_create(kRgbGroups[g].fourccs[i], 0, 0) != 0)
                group.fourccs[kept++] = kRgbGroups[g].fourccs[i];
        group.fourcc_count = kept;
    }
    for (uint32_t y = 0; y < kYuvCandidateCount; y++) {
        const eglp_yuv_candidate &yc = kYuvCandidates[y];
        // The single word is read as an array of one element, so word_count has to be 1 in that
        // case.
        const uint32_t *words = yc.all_conversions ? kAllConversions : &kFullRange2020;
        uint32_t word_count = yc.all_conversions ? 6 : 1;
        for (uint32_t i = 0; i < word_count; i++)
            if (egl_cobj_surface_format_create(yc.fourcc, 0, words[i]) != 0)
                c->conversions[y][c->conversion_count[y]++] = words[i];
    }
}

int32_t eglp_yuv_candidate_of(uint32_t fourcc)
{
    for (uint32_t y = 0; y < kYuvCandidateCount; y++)
        if (kYuvCandidates[y].fourcc == fourcc)
            return static_cast<int32_t>(y);
    // The caller must test for -1 before indexing; a YUV fourcc without a candidate row gets no
    // configuration.
    return -1;
}

// Looks at the reduced group when called with eglp_candidates, so a fourcc the GPU refuses is not
// found and yields no configurations.
bool eglp_group_has(const eglp_rgb_group &group, uint32_t fourcc)
{
    for (uint32_t i = 0; i < group.fourcc_count; i++)
        if (group.fourccs[i] == fourcc)
            return true;
    return false;
}

// Calls `fill` (fourcc, record, depth, stencil, samples, conversion word)
// once per configuration in the order they are numbered, and answers how
// many there are.
template <typename Fill>
uint32_t eglp_native_walk(const eglp_candidates &c, const eglp_native_format *records, uint32_t record_count, Fill fill)
{
    // The fill callback must not affect the path taken, because the count from one pass sizes the
    // array that the next one writes.
    uint32_t n = 0;
    for (uint32_t r = 0; r < record_count; r++) {
        const eglp_native_format *rec = &records[r];
        if (eglp_fourcc_is_yuv(rec->fourcc)) {
            int32_t y = eglp_yuv_candidate_of(rec->fourcc);
            // Testing y >= 0 in the loop condition keeps an unknown fourcc from indexing the
            // arrays with -1.
            for (uint32_t i = 0; y >= 0 && i < c.conversion_count[y]; i++, n++)
                fill(rec->fourcc, rec, 0, 0, 0, c.conversions[y][i]);
        } else if ((rec->flags & EGLP_NATIVE_SINGLE) != 0) {
            // A single record bypasses the groups, so its format has not been checked against the
            // GPU yet and is tested here.
            if (egl_cobj_surface_format_create(rec->fourcc, 0, 0) != 0) {
                fill(rec->fourcc, rec, 0, 0, 0, 0);
                n++;
            }
        } else {
            // The record's fourcc is used in each group that has it, so two records with the same
            // fourcc both get the full set of configurations.
            for (const eglp_rgb_group &g : c.groups) {
                if (!eglp_group_has(g, rec->fourcc))
                    continue;
                for (uint32_t s = 0; s < g.sample_count; s++, n++)
                    fill(rec->fourcc, rec, g.depth, g.stencil, g.samples[s], 0);
            }
        }
    }
    // Groups that no record claimed still give configurations, made from their first surviving
    // fourcc with no record and so without window or pixmap support. With no records and every
    // format supported, the table gives 24 of them. Records flagged EGLP_NATIVE_SINGLE do not
    // claim a group.
    for (uint32_t g = 0; g < kRgbGroupCount; g++) {
        const eglp_rgb_group &group = c.groups[g];
        if (group.fourcc_count == 0 || c.group_marked[g])
            continue;
        for (uint32_t s = 0; s < group.sample_count; s++, n++)
            fill(group.fourccs[0], nullptr, group.depth, group.stencil, group.samples[s], 0);
    }
    return n;
}

void eglp_config_init_yuv(eglp_config *config, uint32_t fourcc, uint32_t conversion)
{
    int32_t y = eglp_yuv_candidate_of(fourcc);
    if (y >= 0) {
        config->yuv_order = kYuvCandidates[y].order;
        config->yuv_planes = kYuvCandidates[y].planes;
        config->yuv_subsample = kYuvCandidates[y].subsample;
        config->yuv_plane_bpp = kYuvCandidates[y].plane_bpp;
    }
    // The conversion word splits into bit 16 for the range and the low byte for the standard:
    // 0x10002 gives full range and BT.709, 0x1 gives limited range and BT.601.
    config->yuv_depth_range =
        (conversion & 0x10000) != 0 ? EGL_YUV_DEPTH_RANGE_FULL_EXT : EGL_YUV_DEPTH_RANGE_LIMITED_EXT;
    switch (conversion & 0xFF) {
    case 1:
        config->yuv_csc_standard = EGL_YUV_CSC_STANDARD_601_EXT;
        break;
    case 2:
        config->yuv_csc_standard = EGL_YUV_CSC_STANDARD_709_EXT;
        break;
    case 3:
        config->yuv_csc_standard = EGL_YUV_CSC_STANDARD_2020_EXT;
        break;
    default:
        config->yuv_csc_standard = EGL_NONE;
        break;
    }
    // Fourcc and conversion are kept beside the decoded attributes, since together they are what
    // the surface format word was created from.
    config->yuv_fourcc = fourcc;
    config->yuv_conversion = conversion;
}

} // namespace

// The window-system slice receives the record's own pairs over the
// defaults.
void eglp_config_init_from_format(eglp_config *config, uint32_t fourcc, const eglp_native_format *record, int32_t depth,
                                  int32_t stencil, int32_t samples, uint32_t conversion)
{
    // The slice and the id were assigned before this call and must survive the memset; losing the
    // slice pointer would leave the record's window-system pairs without a destination.
    int32_t *slice = config->winsys_attributes;
    int32_t id = config->config_id;
    memset(config, 0, sizeof(*config));
    config->winsys_attributes = slice;
    config->config_id = id;

    const bool yuv = eglp_fourcc_is_yuv(fourcc) != 0;
    const bool single = record != nullptr && (record->flags & EGLP_NATIVE_SINGLE) != 0;
    // The walk passes only combinations for which this word is nonzero. RGB formats arrive with a
    // conversion of 0.
    cobj_format format = egl_cobj_surface_format_create(fourcc, 0, conversion);
    if (yuv) {
        int32_t sizes[4] = {0, 0, 0, 0};
        egl_color_buffer_get_yuva_comp_sizes(format, sizes);
        // Only the first component counts for YUV. A reported size of 16 is stored as 10, and
        // other sizes are stored unchanged.
        config->buffer_size = sizes[0] == 16 ? 10 : sizes[0];
        config->yuv = 1;
        config->color_buffer_type = EGL_YUV_BUFFER_EXT;
        config->component_type = EGL_COLOR_COMPONENT_TYPE_FIXED_EXT;
        eglp_config_init_yuv(config, fourcc, conversion);
    } else {
        cobj_component_layout layout;
        cobj_format_get_component_layout(&format, &layout);
        int32_t *sizes[4] = {&config->red_size, &config->green_size, &config->blue_size, &config->alpha_size};
        // buffer_size is the sum of the four channels and relies on the memset for its starting
        // value: 5, 6, 5 and 0 bits give 16.
        for (uint32_t i = 0; i < 4; i++) {
            *sizes[i] = layout.channel[i].size;
            config->buffer_size += layout.channel[i].size;
        }
        config->component_type = layout.channel[0].type == COBJ_TYPE_FLOAT ? EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT
                                                                           : EGL_COLOR_COMPONENT_TYPE_FIXED_EXT;
        config->color_buffer_type = EGL_RGB_BUFFER;
        // At most one of the two bind flags is set, chosen by whether the format has alpha. AB4H
        // and single-configuration records keep both at 0.
        if (fourcc != kAb4h && !single) {
            config->bind_to_texture_rgb = config->alpha_size == 0 ? 1 : 0;
            config->bind_to_texture_rgba = config->alpha_size != 0 ? 1 : 0;
        }
        config->yuv_order = EGL_NONE;
        config->yuv_subsample = EGL_NONE;
        config->yuv_depth_range = EGL_NONE;
        config->yuv_csc_standard = EGL_NONE;
        config->yuv_plane_bpp = EGL_NONE;
        // YUV configurations skip this branch, so their surface type starts at 0 and their pbuffer
        // limits stay 0.
        config->surface_type = EGL_PBUFFER_BIT;
        config->max_pbuffer_width = 8192;
        config->max_pbuffer_height = 8192;
        // 8192 times 8192, so the pixel limit does not restrict further than width and height do.
        config->max_pbuffer_pixels = 67108864;
    }
    config->depth_size = depth;
    config->stencil_size = stencil;
    config->samples = samples;
    config->sample_buffers = samples != 0 ? 1 : 0;
    // The two values differ in EGL_OPENGL_ES_BIT, the default renderable type in eglChooseConfig,
    // so YUV configurations are selected only when the caller asks for another renderable type.
    config->conformant = yuv || fourcc == kAb4h || fourcc == kAb30 ? 0x44 : 0x45;
    config->renderable_type = yuv ? 0x44 : 0x45;
    config->caveat = EGL_NONE;
    config->transparent_type = EGL_NONE;
    config->max_swap_interval = 1;
    if (record != nullptr) {
        if ((record->flags & EGLP_NATIVE_WINDOW) != 0)
            config->surface_type |= EGL_WINDOW_BIT;
        if ((record->flags & EGLP_NATIVE_PIXMAP) != 0)
            config->surface_type |= EGL_PIXMAP_BIT;
        if ((record->flags & EGLP_NATIVE_PRESERVED) != 0)
            config->surface_type |= EGL_SWAP_BEHAVIOR_PRESERVED_BIT;
        config->min_swap_interval = record->min_swap_interval;
        config->max_swap_interval = record->max_swap_interval;
        config->native_visual_id = record->native_visual_id;
        config->native_visual_type = record->native_visual_type;
        config->format_variant = record->format_variant;
        // The pointer is kept, not the contents, so the records have to live as long as the
        // configurations.
        config->native_record = record;
        // Comes last, when the slice pointer is back in place and the fields above hold their
        // values.
        eglp_config_set_attributes(config, record->attributes);
    }
}

// Answers 1 on success, also when there is nothing to offer, and 0 when an allocation fails. The
// window system's table must have the config formats slot.
uint32_t eglp_display_init_native_configs(egl_display *d)
{
    eglp_candidates c;
    eglp_candidates_init(&c);

    void *records_out = nullptr;
    uint32_t record_count = 0;
    eglp_winsys_get_config_formats(d->winsys)(d->winsys_display, &d->native_attributes, &d->native_attribute_count,
                                              &records_out, &record_count);
    // Selection indexes this list up to the count, so a missing list has to go with a count of 0.
    if (d->native_attributes == nullptr)
        d->native_attribute_count = 0;
    const auto *records = static_cast<const eglp_native_format *>(records_out);
    if (records == nullptr)
        record_count = 0;

    // Marking has to finish before the first walk, which decides from the marks which groups stand
    // on their own.
    for (uint32_t r = 0; r < record_count; r++) {
        if (eglp_fourcc_is_yuv(records[r].fourcc)) {
            int32_t y = eglp_yuv_candidate_of(records[r].fourcc);
            if (y >= 0)
                c.yuv_marked[y] = true;
        } else if ((records[r].flags & EGLP_NATIVE_SINGLE) == 0) {
            for (uint32_t g = 0; g < kRgbGroupCount; g++)
                c.group_marked[g] = c.group_marked[g] || eglp_group_has(c.groups[g], records[r].fourcc);
        }
    }

    // Counted by the same walk that fills, so that records sharing a group
    // cannot outgrow the array.
    uint32_t count = eglp_native_walk(c, records, record_count,
                                      [](uint32_t, const eglp_native_format *, int32_t, int32_t, int32_t, uint32_t) {});
    // An empty result is a valid state and avoids a zero-sized allocation.
    if (count == 0) {
        d->configs = nullptr;
        d->config_count = 0;
        return 1;
    }
    auto *configs = static_cast<eglp_config *>(
        cmem_heap_alloc(eglp_device_heap(d), static_cast<uint64_t>(count) * sizeof(eglp_config)));
    if (configs == nullptr)
        return 0;
    memset(configs, 0, static_cast<uint64_t>(count) * sizeof(eglp_config));
    if (eglp_config_alloc_winsys_slices(d, configs, count) != EGL_SUCCESS) {
        cmem_heap_free(configs);
        return 0;
    }
    uint32_t next = 0;
    eglp_native_walk(c, records, record_count,
                     [&](uint32_t fourcc, const eglp_native_format *rec, int32_t depth, int32_t stencil,
                         int32_t samples, uint32_t conversion) {
                         eglp_config *config = &configs[next++];
                         // next has already advanced, so ids run from 1 to count in walk order.
                         config->config_id = static_cast<int32_t>(next);
                         eglp_config_init_from_format(config, fourcc, rec, depth, stencil, samples, conversion);
                     });
    d->configs = configs;
    d->config_count = count;
    return 1;
}
