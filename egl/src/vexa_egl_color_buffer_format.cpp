// Which format words may be colour buffers and render targets, and what the
// window systems ask of a word: bits per pixel, YUVA component sizes, and
// whether it has an sRGB twin.

#include <algorithm>
#include <iterator>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_color_buffer_internal.h"

namespace {

// Decides by table lookup which 64-bit format words a colour buffer may have, and answers layout
// questions about a word. A word is split into its low 22 bits, the hardware format, and the
// layout bits above them. Render-target validation starts from the general validation and narrows
// it, so a word must pass the first to reach the second. The bit counts, component sizes and sRGB
// answer come from the component layout instead and do not consult the tables.
constexpr uint32_t kLinearWords[] = {
    0x21064, 0x21074, 0x21084, 0x21094, 0x210C4, 0x210D4, 0x22060, 0x22070, 0x22080, 0x22090,  0x220C0,  0x220D0,
    0x24060, 0x24070, 0x24080, 0x24090, 0x240C0, 0x240D0, 0x26660, 0x26661, 0x26670, 0x26671,  0x26680,  0x26681,
    0x26690, 0x26691, 0x266C0, 0x266C1, 0x266D0, 0x266D1, 0x27660, 0x27670, 0x27680, 0x27690,  0x276C0,  0x276D0,
    0x280D2, 0x290D0, 0x2A6D0, 0x2C2D0, 0x2D2D0, 0x2E2D0, 0x2F6D0, 0x322D0, 0x352D0, 0x376D0,  0x40010,  0x40014,
    0x41000, 0x41004, 0x42000, 0x42004, 0x43000, 0xA3010, 0xB3010, 0xB3014, 0xBA000, 0xBA004,  0xBA008,  0xBA00C,
    0xBB000, 0xBB004, 0xBB008, 0xBB00C, 0xBB010, 0xBB014, 0xBB018, 0xBB01C, 0xDF000, 0x1BB000, 0x1BB004, 0x1BB010,
};
static_assert(std::size(kLinearWords) == 72, "linear colour-buffer words");

// Linear words that can be sampled and displayed but not rendered to.
constexpr uint32_t kNotRenderable[] = {0x290D0, 0x2C2D0, 0x2D2D0, 0x2E2D0, 0x2F6D0};

// Block-compressed words: the hardware format and the layout parameters it
// takes, one bit per parameter value.
struct eglp_qfbc_word {
    uint32_t hw;
    uint32_t params;
};

// Sets one bit per listed value, so bits({3, 11}) is 0x808. Values must stay below 32, the width
// of the mask.
constexpr uint32_t bits(std::initializer_list<uint32_t> values)
{
    uint32_t mask = 0;
    for (uint32_t v : values)
        mask |= 1u << v;
    return mask;
}

constexpr uint32_t kRgbParams = bits({1, 5, 9, 13, 17, 25});
constexpr uint32_t kRgbNarrowParams = bits({1, 9, 17, 25});
constexpr uint32_t kYuv420Params = bits({3, 7, 11, 15, 19, 27});
constexpr uint32_t kYuvNarrowParams = bits({3, 11});
constexpr uint32_t kYuv422Params = bits({3, 7, 11, 15, 23, 31});

// A hardware format may have only one row, since eglp_word_listed decides on the first match.
constexpr eglp_qfbc_word kQfbcWords[] = {
    {0x1B660, kRgbParams},       {0x1B670, kRgbParams},       {0x1B680, kRgbParams},       {0x1B690, kRgbParams},
    {0x22060, kRgbNarrowParams}, {0x22070, kRgbNarrowParams}, {0x22080, kRgbNarrowParams}, {0x22090, kRgbNarrowParams},
    {0x2B6D0, kRgbNarrowParams}, {0x2C2D0, kRgbNarrowParams}, {0x40010, kYuv420Params},    {0x41000, kYuvNarrowParams},
    {0xBA000, kYuvNarrowParams}, {0x43000, kYuv422Params},    {0xB3010, kYuv422Params},    {0xBB000, kYuv422Params},
    {0xBB010, kYuv422Params},
};

constexpr uint64_t kHwMask = 0x3FFFFF;

bool eglp_in(const uint32_t *begin, const uint32_t *end, uint32_t hw)
{
    return std::find(begin, end, hw) != end;
}

bool eglp_word_listed(uint64_t format)
{
    uint32_t hw = static_cast<uint32_t>(format & kHwMask);
    uint64_t rest = format & ~kHwMask;
    // Everything above the low 22 bits must equal the linear layout exactly, so one extra bit
    // refuses the word.
    if (rest == static_cast<uint64_t>(COBJ_LAYOUT_LINEAR) << 23)
        return eglp_in(std::begin(kLinearWords), std::end(kLinearWords), hw);
    if ((rest & (0x1Full << 22)) != static_cast<uint64_t>(COBJ_LAYOUT_QFBC) << 23)
        return false;
    // Takes all bits from 28 up, so anything set at bit 33 or higher also fails the range test,
    // which keeps the later shift below 32. For 0x22060, parameter 9 is in the mask and passes,
    // while 5 is not.
    uint64_t params = format >> 28;
    if (params >= 32)
        return false;
    for (const eglp_qfbc_word &w : kQfbcWords)
        if (w.hw == hw)
            return (w.params >> params) & 1;
    return false;
}

} // namespace

bool eglp_format_is_qfbc_yuv_refused(uint64_t format)
{
    uint64_t p = (format >> 32) & 7;
    return cobj_format_layout(format) == COBJ_LAYOUT_QFBC && cobj_format_is_yuv(&format) && (p == 2 || p == 3);
}

// Absent channels are skipped, but one present channel of another size or type is enough to
// refuse. A layout with no channels at all is refused too.
bool eglp_format_srgb_switchable(uint64_t format)
{
    if (cobj_format_is_yuv(&format))
        return false;
    cobj_component_layout layout;
    cobj_format_get_component_layout(&format, &layout);
    bool any = false;
    for (const auto &c : layout.channel) {
        if (c.size == 0)
            continue;
        if (c.size != 8 || c.type != COBJ_TYPE_UNORM)
            return false;
        any = true;
    }
    return any;
}

uint32_t egl_color_buffer_validate_format(uint64_t format)
{
    if (!cobj_format_is_supported(&format) || eglp_format_is_qfbc_yuv_refused(format))
        return 0;
    return eglp_word_listed(format) ? 1 : 0;
}

uint32_t egl_color_buffer_validate_render_target(uint64_t format)
{
    if (!egl_color_buffer_validate_format(format))
        return 0;
    uint32_t hw = static_cast<uint32_t>(format & kHwMask);
    // Applies to linear words only: 0x2C2D0 is stopped here when linear, yet its block-compressed
    // form goes on.
    if (cobj_format_layout(format) == COBJ_LAYOUT_LINEAR &&
        eglp_in(std::begin(kNotRenderable), std::end(kNotRenderable), hw))
        return 0;
    if (!cobj_format_is_yuv(&format))
        return 1;
    // YUV words need a listed code. The first set holds for both layouts, while 27, 43 and 44 are
    // renderable only when block-compressed.
    uint32_t code = cobj_format_code(format);
    if ((code >= 32 && code <= 40) || code == 42 || (code >= 48 && code <= 55))
        return 1;
    bool qfbc = cobj_format_layout(format) == COBJ_LAYOUT_QFBC;
    return qfbc && (code == 27 || code == 43 || code == 44) ? 1 : 0;
}

uint32_t egl_color_buffer_rgb_format_get_bpp(uint64_t format)
{
    // Swaps the four-bit layout field at bit 23 for linear, so that the layout query below
    // describes the pixels. Only the local copy of the word changes.
    if (cobj_format_layout(format) == COBJ_LAYOUT_QFBC)
        format = (format & ~(0xFull << 23)) | static_cast<uint64_t>(COBJ_LAYOUT_LINEAR) << 23;
    if (!cobj_format_is_supported(&format) || cobj_format_is_yuv(&format))
        return 0;
    cobj_component_layout layout;
    cobj_format_get_component_layout(&format, &layout);
    // Words per pixel times bits per word: one word with a log2 of 5 gives 32, three words with a
    // log2 of 3 give 24.
    return static_cast<uint32_t>(layout.word_count) << layout.log2_word_bits;
}

void egl_color_buffer_get_yuva_comp_sizes(uint64_t format, int32_t out[4])
{
    cobj_component_layout layout;
    cobj_format_get_component_layout(&format, &layout);
    // A 16-bit channel is reported as 10 bits; other sizes pass through unchanged, with 0 for an
    // absent channel.
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = layout.channel[i].size == 16 ? 10 : layout.channel[i].size;
}
