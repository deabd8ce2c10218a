// DRM fourcc and format modifier to the 64-bit surface format word, and the
// check that a surface format can back a configuration. Pbuffers, native
// configurations, images and every window-system back end describe buffers
// by fourcc; the GPU side only knows the format word.

#include "egl/src/vexa_egl_api.h"

#include <initializer_list>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_config.h"
#include "surfaces/vexa_cobj_format.h"

// Turns a buffer description into one format word and judges whether a configuration can use such
// a word. The fourcc is looked up in two tables, then the modifier supplies the layout bits and
// may replace the format id or order in the looked-up copy. The pixel format is assembled only
// after that, so the two steps cannot be swapped. The finished word has to pass the validity
// check, and zero stands for a refusal at any stage. The compatibility test starts from a finished
// word and compares its component sizes with the configuration's attributes.
const eglp_drm_rgb_format drm_rgb_format_table[EGLP_DRM_RGB_FORMATS] = {
    {eglp_fourcc('R', 'G', '1', '6'), 0x40, 0x14}, {eglp_fourcc('B', 'G', '1', '6'), 0x40, 0x10},
    {eglp_fourcc('A', 'R', '1', '5'), 0x41, 0x4},  {eglp_fourcc('A', 'B', '1', '5'), 0x41, 0x0},
    {eglp_fourcc('R', 'A', '1', '5'), 0x42, 0x0},  {eglp_fourcc('B', 'A', '1', '5'), 0x42, 0x4},
    {eglp_fourcc('A', 'R', '1', '2'), 0xBA, 0x4},  {eglp_fourcc('A', 'B', '1', '2'), 0xBA, 0x0},
    {eglp_fourcc('R', 'A', '1', '2'), 0xBA, 0xC},  {eglp_fourcc('B', 'A', '1', '2'), 0xBA, 0x8},
    {eglp_fourcc('X', 'R', '2', '4'), 0xBB, 0x14}, {eglp_fourcc('X', 'B', '2', '4'), 0xBB, 0x10},
    {eglp_fourcc('R', 'X', '2', '4'), 0xBB, 0x1C}, {eglp_fourcc('B', 'X', '2', '4'), 0xBB, 0x18},
    {eglp_fourcc('A', 'R', '2', '4'), 0xBB, 0x4},  {eglp_fourcc('A', 'B', '2', '4'), 0xBB, 0x0},
    {eglp_fourcc('R', 'A', '2', '4'), 0xBB, 0xC},  {eglp_fourcc('B', 'A', '2', '4'), 0xBB, 0x8},
    {eglp_fourcc('R', 'G', '2', '4'), 0xB3, 0x14}, {eglp_fourcc('B', 'G', '2', '4'), 0xB3, 0x10},
    {eglp_fourcc('A', 'B', '3', '0'), 0x43, 0x0},  {eglp_fourcc('A', 'B', '4', 'H'), 0xDF, 0x0},
    {eglp_fourcc('R', '8', ' ', ' '), 0xA3, 0x10}, {eglp_fourcc('G', 'R', '3', '2'), 0x8C, 0x10},
};

// Rows may share a format id and differ only in the later columns: NV12 and NV21 both use 0x26,
// with 0 and 1 in the fourth.
const eglp_drm_yuv_format drm_yuv_format_table[EGLP_DRM_YUV_FORMATS] = {
    {eglp_fourcc('A', 'Y', 'U', 'V'), 0x21, 0, 4, 0}, {eglp_fourcc('Y', 'U', 'Y', 'V'), 0x22, 0, 0, 0},
    {eglp_fourcc('N', 'V', '1', '2'), 0x26, 0, 0, 3}, {eglp_fourcc('N', 'V', '2', '1'), 0x26, 0, 1, 3},
    {eglp_fourcc('N', 'V', '1', '6'), 0x24, 0, 0, 0}, {eglp_fourcc('Y', '2', '1', '0'), 0x32, 0, 0, 1},
    {eglp_fourcc('P', '0', '1', '0'), 0x37, 0, 0, 3}, {eglp_fourcc('P', '2', '1', '0'), 0x35, 0, 0, 1},
    {eglp_fourcc('Y', 'V', '1', '2'), 0x27, 0, 0, 3}, {eglp_fourcc('Y', 'U', '1', '2'), 0x27, 0, 0, 3},
    {eglp_fourcc('Y', 'U', '0', '8'), 0x1B, 0, 0, 3}, {eglp_fourcc('Y', 'U', '1', '0'), 0x2B, 0, 0, 3},
    {eglp_fourcc('Y', '0', 'L', '2'), 0x2A, 0, 0, 3}, {eglp_fourcc('Y', '4', '1', '0'), 0x28, 0, 2, 0},
    {eglp_fourcc('N', 'V', '1', '5'), 0x2F, 0, 0, 3}, {eglp_fourcc('Y', 'U', '2', '4'), 0x38, 0, 0, 0},
    {eglp_fourcc('Y', 'V', '2', '4'), 0x38, 0, 1, 0}, {eglp_fourcc('Q', '4', '1', '0'), 0x39, 0, 0, 0},
    {eglp_fourcc('Q', '4', '0', '1'), 0x39, 0, 1, 0},
};

namespace {

constexpr uint32_t kVendorQor = 0x08;
// Compared as a whole value before the vendor test in eglp_layout_word, which it would fail: its
// top byte is 0x04, not 0x08.
constexpr uint64_t kTile16x16 = 0x0400000000000002ull;
// The vendor byte and the four type bits below it. Both parameter functions let these through
// because eglp_layout_word has already checked them.
constexpr uint64_t kVendorTypeBits = 0xFFF0000000000000ull;

// One fourcc as the word builder sees it; the compressed layouts override
// the format id of a few.
struct eglp_drm_format {
    uint32_t fourcc;
    uint32_t format_id;
    uint32_t order;
    bool yuv;
    // Null for RGB; otherwise it points into the static table, so it needs no freeing. Only code
    // that has tested yuv may follow it.
    const eglp_drm_yuv_format *yuv_row;
};

// Copies the matching row, so later changes to the id or order never reach the tables. On a miss
// *out is left as it was, and the caller must not read it.
bool eglp_drm_lookup(uint32_t fourcc, eglp_drm_format *out)
{
    for (const eglp_drm_rgb_format &r : drm_rgb_format_table)
        if (r.fourcc == fourcc) {
            *out = {fourcc, r.format_id, r.order, false, nullptr};
            return true;
        }
    for (const eglp_drm_yuv_format &y : drm_yuv_format_table)
        if (y.fourcc == fourcc) {
            *out = {fourcc, y.format_id, y.order, true, &y};
            return true;
        }
    return false;
}

bool eglp_fourcc_in(uint32_t fourcc, std::initializer_list<uint32_t> list)
{
    for (uint32_t f : list)
        if (f == fourcc)
            return true;
    return false;
}

constexpr uint32_t kP010 = eglp_fourcc('P', '0', '1', '0');
constexpr uint32_t kP210 = eglp_fourcc('P', '2', '1', '0');
constexpr uint32_t kY210 = eglp_fourcc('Y', '2', '1', '0');
constexpr uint32_t kNv12 = eglp_fourcc('N', 'V', '1', '2');
constexpr uint32_t kNv16 = eglp_fourcc('N', 'V', '1', '6');
constexpr uint32_t kNv15 = eglp_fourcc('N', 'V', '1', '5');
constexpr uint32_t kBg16 = eglp_fourcc('B', 'G', '1', '6');

// Block-compressed layout: the option bits, or false when the modifier or
// the fourcc cannot take it.
bool eglp_qfbc_params(eglp_drm_format *f, uint64_t modifier, uint64_t *word)
{
    // A bit outside the mask, such as bit 7, refuses the modifier instead of being ignored.
    constexpr uint64_t allowed = 0x7Full | 0x1F00ull | kVendorTypeBits;
    if ((modifier & ~allowed) != 0)
        return false;
    // Block numbers run from 1 to 4 and are stored less one from bit 32 of the word, so block 2 is
    // stored as 1.
    uint64_t block = modifier & 0xF;
    if (block < 1 || block > 4)
        return false;
    bool tiled = (modifier & 0x100) != 0;
    if ((modifier & 0x10) != 0 && f->yuv)
        return false;
    // Bit 0x200 is accepted only together with 0x100 and only for RGB. It has no row in the bit
    // table below, so the word does not record it.
    if ((modifier & 0x200) != 0 && (!tiled || f->yuv))
        return false;
    if (f->yuv) {
        if (f->order != 0)
            return false;
        // These three have a separate id when block-compressed: P010 goes from 0x37 to 47, which
        // is 0x2F. The fourccs in the list that follows keep their table id, and any other YUV
        // fourcc is refused.
        if (f->fourcc == kP010)
            f->format_id = 47;
        else if (f->fourcc == kP210)
            f->format_id = 46;
        else if (f->fourcc == kY210)
            f->format_id = 44;
        else if (!eglp_fourcc_in(f->fourcc, {eglp_fourcc('Y', 'U', '1', '0'), kNv12, kNv16,
                                             eglp_fourcc('Y', 'U', '0', '8'), eglp_fourcc('Y', 'U', 'Y', 'V')}))
            return false;
    } else if (f->order != 0 && f->order != 0x10) {
        // Of the RGB orders only 0 and 0x10 can be compressed: AB24 and XB24 pass, while AR24 with
        // order 0x4 does not.
        return false;
    }
    static const struct {
        uint64_t from, to;
    } bits[] = {{0x100, 1ull << 31}, {0x20, 1ull << 30},  {0x10, 1ull << 29},  {0x40, 1ull << 28},
                {0x400, 1ull << 35}, {0x800, 1ull << 22}, {0x1000, 1ull << 36}};
    // The option bits change position between modifier and word. Low modifier bits 0x121 mean
    // block 1 with 0x100 and 0x20 set, which stores block 0 and sets bits 31 and 30.
    uint64_t w = static_cast<uint64_t>(COBJ_LAYOUT_QFBC) << 23 | (block - 1) << 32;
    for (const auto &b : bits)
        if ((modifier & b.from) != 0)
            w |= b.to;
    *word = w;
    return true;
}

// Fixed-rate layout.
bool eglp_qfrc_params(eglp_drm_format *f, uint64_t modifier, uint64_t *word)
{
    // Accepts the low 25 bits and the top twelve; anything between them refuses the modifier.
    constexpr uint64_t allowed = 0x1FFFFFFull | kVendorTypeBits;
    if ((modifier & ~allowed) != 0)
        return false;
    // The rate is 1 to 3 and is stored less one from bit 28.
    uint64_t rate = modifier & 0xF;
    if (rate < 1 || rate > 3)
        return false;
    uint64_t w = static_cast<uint64_t>(COBJ_LAYOUT_QFRC) << 23 | (rate - 1) << 28;
    if (f->yuv) {
        // YUV needs a second rate for chroma, in the next four bits and with the same range. For
        // RGB those bits are not looked at.
        uint64_t chroma_rate = modifier >> 4 & 0xF;
        if (chroma_rate < 1 || chroma_rate > 3)
            return false;
        w |= (chroma_rate - 1) << 32;
    }
    // The sense is inverted here: bit 36 of the word is set when modifier bit 24 is clear.
    if ((modifier & 0x1000000) == 0)
        w |= 1ull << 36;

    // Some fourccs are folded into others. BG16 takes id 0xB3 and already has order 0x10, which
    // makes it equal to BG24; config_compatible_with_format has a matching exception for 5-6-5.
    // BA24 and RA24 become AB24, and XR24, BX24 and RX24 become XB24. A fourcc named in none of
    // these branches is refused.
    uint32_t c = f->fourcc;
    if (c == kP010)
        f->format_id = 47;
    else if (c == kP210)
        f->format_id = 46;
    else if (c == kBg16)
        f->format_id = 0xB3;
    else if (eglp_fourcc_in(c, {eglp_fourcc('B', 'A', '2', '4'), eglp_fourcc('R', 'A', '2', '4')}))
        f->order = 0;
    else if (eglp_fourcc_in(c, {eglp_fourcc('X', 'R', '2', '4'), eglp_fourcc('B', 'X', '2', '4'),
                                eglp_fourcc('R', 'X', '2', '4')}))
        f->order = 0x10;
    else if (!eglp_fourcc_in(c, {eglp_fourcc('Q', '4', '1', '0'), kNv12, kNv16, eglp_fourcc('Y', 'U', '2', '4'),
                                 eglp_fourcc('A', 'B', '2', '4'), eglp_fourcc('X', 'B', '2', '4'),
                                 eglp_fourcc('A', 'R', '2', '4'), eglp_fourcc('B', 'G', '2', '4')}))
        return false;
    *word = w;
    return true;
}

bool eglp_layout_word(eglp_drm_format *f, uint64_t modifier, uint64_t *word)
{
    if (modifier == 0) {
        *word = static_cast<uint64_t>(COBJ_LAYOUT_LINEAR) << 23;
        return true;
    }
    if (modifier == kTile16x16) {
        // Zero means that no tiled layout exists for the fourcc, and the function then returns
        // false. The word written in that case is not to be used.
        uint64_t layout = 0;
        if (eglp_fourcc_in(f->fourcc, {kNv12, kP010, kNv15}))
            layout = COBJ_LAYOUT_TILED_420;
        else if (f->fourcc == kNv16)
            layout = COBJ_LAYOUT_TILED_422;
        *word = layout << 23;
        return layout != 0;
    }
    if ((modifier >> 56) != kVendorQor)
        return false;
    // The type is in bits 52 to 55. A modifier starting 0x080 is block-compressed and one starting
    // 0x082 is fixed-rate; other types are refused.
    uint32_t type = static_cast<uint32_t>(modifier >> 52 & 0xF);
    if (type == 0)
        return eglp_qfbc_params(f, modifier, word);
    if (type == 2)
        return eglp_qfrc_params(f, modifier, word);
    return false;
}

uint64_t eglp_hw_pixel_format(const eglp_drm_format &f, uint32_t color_info)
{
    // The id starts at bit 12 and the order lies below it. XR24, with id 0xBB and order 0x14,
    // gives 0xBB014. The layout starts at bit 23, so the caller can OR the two parts together.
    if (!f.yuv)
        return f.order | f.format_id << 12;
    // Only YUV formats use color_info. Its low byte selects the space, with 0 for unlisted values,
    // and bit 16 adds 0x10. A color_info of 0x10002 contributes 4 << 5 | 0x10, which is 0x90.
    uint32_t space = 0;
    switch (color_info & 0xFF) {
    case 1:
        space = 3;
        break;
    case 2:
        space = 4;
        break;
    case 3:
        space = 6;
        break;
    default:
        break;
    }
    uint32_t hw = (f.order & 7) | f.yuv_row->swap << 3 | ((color_info & 0x10000) != 0 ? 0x10 : 0) | space << 5 |
                  f.yuv_row->chroma << 9 | f.format_id << 12;
    return hw;
}

} // namespace

// The surface objects' validity check knows no fixed-rate layout; a
// fixed-rate word is valid when its code may be fixed-rate compressed and
// the same word is valid linear.
uint32_t eglp_format_is_supported(uint64_t format)
{
    cobj_format word = format;
    if (cobj_format_layout(word) != COBJ_LAYOUT_QFRC)
        return cobj_format_is_supported(&word) ? 1 : 0;
    if ((cobj_hw_format_desc_get(&word)->flags & COBJ_HWF_QFRC) == 0)
        return 0;
    // Only the four layout bits are swapped; the rate bits from 28 upwards stay in the word that
    // is tested.
    constexpr uint64_t layout_mask = 0xFull << 23;
    cobj_format linear = (word & ~layout_mask) | static_cast<uint64_t>(COBJ_LAYOUT_LINEAR) << 23;
    return cobj_format_is_supported(&linear) ? 1 : 0;
}

// An unknown fourcc also gives 0, so 0 does not prove that the fourcc is a known RGB one.
uint32_t eglp_fourcc_is_yuv(uint32_t fourcc)
{
    for (const eglp_drm_yuv_format &y : drm_yuv_format_table)
        if (y.fourcc == fourcc)
            return 1;
    return 0;
}

// With fourcc XB24 and modifier 0, the lookup gives id 0xBB and order 0x10, and the result is
// 0xBB010 with COBJ_LAYOUT_LINEAR from bit 23. color_info makes no difference there, as the format
// is RGB.
uint64_t egl_cobj_surface_format_create(uint32_t fourcc, uint64_t modifier, uint32_t color_info)
{
    eglp_drm_format f;
    if (!eglp_drm_lookup(fourcc, &f))
        return 0;
    uint64_t layout = 0;
    if (!eglp_layout_word(&f, modifier, &layout))
        return 0;
    cobj_format word = layout | eglp_hw_pixel_format(f, color_info);
    return eglp_format_is_supported(word) ? word : 0;
}

// The any_format mark is tested first, so a marked configuration accepts even a format that
// eglp_format_is_supported would refuse. The display is not used.
uint32_t config_compatible_with_format(egl_display *, const eglp_config *config, uint64_t format)
{
    // Window creations on other threads may set or clear the mark meanwhile.
    if (__atomic_load_n(&config->any_format, __ATOMIC_RELAXED) != 0)
        return 1;
    int32_t type = EGL_RGB_BUFFER;
    eglp_config_get_attribute(config, EGL_COLOR_BUFFER_TYPE, &type);
    int32_t want[4] = {0, 0, 0, 0};
    const int32_t names[4] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE};
    for (uint32_t i = 0; i < 4; i++)
        eglp_config_get_attribute(config, names[i], &want[i]);

    cobj_format word = format;
    // Refuses an invalid word before its component sizes are asked for.
    if (!eglp_format_is_supported(format))
        return 0;
    int32_t have[4] = {0, 0, 0, 0};
    if (cobj_format_is_yuv(&word)) {
        egl_color_buffer_get_yuva_comp_sizes(format, have);
    } else {
        cobj_component_layout layout;
        cobj_format_get_component_layout(&word, &layout);
        for (uint32_t i = 0; i < 4; i++)
            have[i] = layout.channel[i].size;
    }

    if (type == EGL_YUV_BUFFER_EXT) {
        int32_t buffer_size = 0;
        eglp_config_get_attribute(config, EGL_BUFFER_SIZE, &buffer_size);
        // For a YUV configuration the first component's size is compared with the whole
        // EGL_BUFFER_SIZE; the other colour sizes are not compared.
        return have[0] == buffer_size && have[3] >= want[3] ? 1 : 0;
    }
    // Colours must match exactly, but alpha may be larger than asked. An 8-8-8-8 surface suits an
    // 8-8-8-0 configuration, but not the other way round.
    if (have[0] == want[0] && have[1] == want[1] && have[2] == want[2] && have[3] >= want[3])
        return 1;
    // A fixed-rate compressed 8-8-8 surface stands in for 5-6-5 without
    // alpha.
    if (cobj_format_layout(format) == COBJ_LAYOUT_QFRC && have[0] == 8 && have[1] == 8 && have[2] == 8 &&
        want[0] == 5 && want[1] == 6 && want[2] == 5)
        return have[3] == 0 ? 1 : 0;
    return 0;
}
