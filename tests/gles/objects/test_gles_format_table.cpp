// The GLES format table checked row by row against readings that do not come
// from the table itself: the hardware format table's component layouts and
// class flags, what each GL base format and type mean, and the flag columns
// read column by column.

#include <gtest/gtest.h>

#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <vector>

#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// A run of table rows with both ends included, so a single row is written as {23, 23}.
struct range {
    uint32_t lo, hi;
};

// An empty list matches no row, which is how a flag that no row may carry is written in
// FlagColumns.
bool in(uint32_t v, const std::vector<range> &rs)
{
    for (const range &r : rs)
        if (v >= r.lo && v <= r.hi)
            return true;
    return false;
}

// Channel sizes and the class of red as the hardware table lays a format
// out: red, green, blue, alpha (depth formats carry depth and stencil in the
// first channels).
struct layout {
    // Bits per channel, with 0 for a channel that is not stored. Colour rows use the order red,
    // green, blue, alpha.
    uint32_t size[4];
    uint32_t cls;
};

// Both unsigned normalised hardware types fold into one class. A type outside the list gives
// GLES_FORMAT_CLASS_NONE, which also makes hw_layout try the next stored channel.
uint32_t class_of(uint32_t type)
{
    switch (type) {
    case COBJ_TYPE_UNORM:
    case COBJ_TYPE_UNORM_HIGH:
        return GLES_FORMAT_CLASS_UNORM;
    case COBJ_TYPE_SNORM:
        return GLES_FORMAT_CLASS_SNORM;
    case COBJ_TYPE_UINT:
        return GLES_FORMAT_CLASS_UINT;
    case COBJ_TYPE_SINT:
        return GLES_FORMAT_CLASS_SINT;
    case COBJ_TYPE_FLOAT:
        return GLES_FORMAT_CLASS_FLOAT;
    default:
        return GLES_FORMAT_CLASS_NONE;
    }
}

// Wraps the hardware format id in a linear pixel format, because the component layout is queried
// from such a word rather than from the id. The result is compared field by field with the
// expectation that EveryRowMatchesItsHardwareFormat derives from GL alone.
layout hw_layout(uint16_t id)
{
    cobj_format w = cobj_gpu_format_make_format(id, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
    cobj_component_layout l;
    cobj_format_get_component_layout(&w, &l);
    layout out{};
    for (int c = 0; c < 4; ++c) {
        // Sizes are taken from all four channels but the class from one. For depth with stencil
        // that is the depth channel, so a 24/8 format reads as UNORM even though its stencil is an
        // integer.
        out.size[c] = l.channel[c].size;
        // The class of the first stored channel (alpha of an alpha format).
        if (out.size[c] != 0 && out.cls == GLES_FORMAT_CLASS_NONE)
            out.cls = class_of(l.channel[c].type);
    }
    return out;
}

// Counts the components in the client data, not the channels they end up in: luminance is 1 here
// although it fills red, green and blue. A base that isn't listed counts as 4.
uint32_t channel_count(uint32_t base)
{
    switch (base) {
    case GL_RED:
    case GL_RED_INTEGER:
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_RG:
    case GL_RG_INTEGER:
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
    case GL_RGB_INTEGER:
        return 3;
    default:
        return 4;
    }
}

// The base format, not the type, separates integer data from normalised data: GL_UNSIGNED_BYTE is
// UINT with GL_RGBA_INTEGER and UNORM with GL_RGBA.
bool is_integer_base(uint32_t base)
{
    return base == GL_RED_INTEGER || base == GL_RG_INTEGER || base == GL_RGB_INTEGER || base == GL_RGBA_INTEGER;
}

// What a colour upload of `base` and `type` holds per channel, in the
// channel positions the hardware table uses (luminance spread over red,
// green and blue; alpha alone in alpha).
layout expected_colour(uint32_t base, uint32_t type)
{
    layout e{};
    uint32_t n = channel_count(base);
    // Stays 0 for packed types, whose sizes come from the table below, and so marks which of the
    // two ways applies.
    uint32_t each = 0;
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        each = 8;
        break;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
        each = 16;
        break;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        each = 32;
        break;
    default:
        break;
    }
    // Sizes are in channel order, red first, whatever order the bits have in the word. The
    // exponent of 5_9_9_9 is shared by the channels and is not counted as one.
    static const struct {
        uint32_t type, size[4];
    } packed[] = {
        {GL_UNSIGNED_SHORT_4_4_4_4, {4, 4, 4, 4}},          {GL_UNSIGNED_SHORT_5_6_5, {5, 6, 5, 0}},
        {GL_UNSIGNED_SHORT_5_5_5_1, {5, 5, 5, 1}},          {GL_UNSIGNED_INT_2_10_10_10_REV, {10, 10, 10, 2}},
        {GL_UNSIGNED_INT_10F_11F_11F_REV, {11, 11, 10, 0}}, {GL_UNSIGNED_INT_5_9_9_9_REV, {9, 9, 9, 0}},
    };
    // Channels the base doesn't have are dropped: 2_10_10_10 data gives 10/10/10/2 with GL_RGBA
    // but 10/10/10/0 with GL_RGB.
    for (const auto &p : packed)
        if (p.type == type)
            for (int c = 0; c < 4; ++c)
                e.size[c] = c < (int)n ? p.size[c] : 0;
    if (each) {
        if (base == GL_ALPHA)
            e.size[3] = each;
        else if (base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA) {
            // Luminance bytes give 8/8/8/0 and luminance-alpha bytes 8/8/8/8, where the second
            // component becomes the alpha.
            e.size[0] = e.size[1] = e.size[2] = each;
            e.size[3] = n == 2 ? each : 0;
        } else
            for (uint32_t c = 0; c < n; ++c)
                e.size[c] = each;
    }
    bool is_signed = type == GL_BYTE || type == GL_SHORT || type == GL_INT;
    // The two packed float types have to be named here; otherwise they would fall through to
    // UNORM.
    bool is_float = type == GL_HALF_FLOAT || type == GL_FLOAT || type == GL_UNSIGNED_INT_10F_11F_11F_REV ||
                    type == GL_UNSIGNED_INT_5_9_9_9_REV;
    // The integer test comes first because an integer base overrides what the type suggests:
    // 2_10_10_10 data with GL_RGBA_INTEGER is UINT, not UNORM.
    if (is_integer_base(base))
        e.cls = is_signed ? GLES_FORMAT_CLASS_SINT : GLES_FORMAT_CLASS_UINT;
    else if (is_float)
        e.cls = GLES_FORMAT_CLASS_FLOAT;
    else
        e.cls = is_signed ? GLES_FORMAT_CLASS_SNORM : GLES_FORMAT_CLASS_UNORM;
    return e;
}

// Compressed and depth formats by their GL enum: what the data holds.
struct known_format {
    uint32_t sized;
    layout l;
};

// The class of an sRGB format is plain UNORM, since the encoding is checked separately through
// is_srgb_enum. Punch-through formats carry a single alpha bit.
const known_format kKnown[] = {
    {GL_ETC1_RGB8_OES, {{8, 8, 8, 0}, GLES_FORMAT_CLASS_UNORM}},
    {GL_COMPRESSED_RGB8_ETC2, {{8, 8, 8, 0}, GLES_FORMAT_CLASS_UNORM}},
    {GL_COMPRESSED_SRGB8_ETC2, {{8, 8, 8, 0}, GLES_FORMAT_CLASS_UNORM}},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, {{8, 8, 8, 8}, GLES_FORMAT_CLASS_UNORM}},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, {{8, 8, 8, 8}, GLES_FORMAT_CLASS_UNORM}},
    {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, {{8, 8, 8, 1}, GLES_FORMAT_CLASS_UNORM}},
    {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, {{8, 8, 8, 1}, GLES_FORMAT_CLASS_UNORM}},
    {GL_COMPRESSED_R11_EAC, {{11, 0, 0, 0}, GLES_FORMAT_CLASS_UNORM}},
    {GL_COMPRESSED_RG11_EAC, {{11, 11, 0, 0}, GLES_FORMAT_CLASS_UNORM}},
    {GL_COMPRESSED_SIGNED_R11_EAC, {{11, 0, 0, 0}, GLES_FORMAT_CLASS_SNORM}},
    {GL_COMPRESSED_SIGNED_RG11_EAC, {{11, 11, 0, 0}, GLES_FORMAT_CLASS_SNORM}},
    // Depth formats as the application's data holds them (their client
    // view); depth first, then stencil.
    {GL_DEPTH_COMPONENT16, {{16, 0, 0, 0}, GLES_FORMAT_CLASS_UNORM}},
    {GL_DEPTH_COMPONENT24, {{24, 0, 0, 0}, GLES_FORMAT_CLASS_UNORM}},
    {GL_DEPTH_COMPONENT32_OES, {{32, 0, 0, 0}, GLES_FORMAT_CLASS_UNORM}},
    {GL_DEPTH24_STENCIL8, {{24, 8, 0, 0}, GLES_FORMAT_CLASS_UNORM}},
    {GL_DEPTH_COMPONENT32F, {{32, 0, 0, 0}, GLES_FORMAT_CLASS_FLOAT}},
    {GL_STENCIL_INDEX8, {{8, 0, 0, 0}, GLES_FORMAT_CLASS_UINT}},
};

// Null sends the row test on to its remaining branches, so a sized format that is missing here is
// judged by its base format and type instead.
const known_format *find_known(uint32_t sized)
{
    for (const known_format &k : kKnown)
        if (k.sized == sized)
            return &k;
    return nullptr;
}

// ASTC block footprints in the order of the GL enums.
const uint32_t kAstc2d[14][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                 {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
// Indexed by the distance from the first 3D enum, so the order must follow the enums: entry 3 is
// 4x4x4.
const uint32_t kAstc3d[10][3] = {{3, 3, 3}, {4, 3, 3}, {4, 4, 3}, {4, 4, 4}, {5, 4, 4},
                                 {5, 5, 4}, {5, 5, 5}, {6, 5, 5}, {6, 6, 5}, {6, 6, 6}};

// Returns false for anything that is not ASTC and then leaves `dims` and `srgb` unwritten, so
// callers may read them only after a true result or must set them beforehand.
bool astc_dims(uint32_t sized, uint32_t dims[3], bool *srgb)
{
    struct block {
        uint32_t first;
        bool three_d, srgb;
    };
    // Each family is a run of consecutive enums, 14 long for 2D and 10 for 3D, so the first enum
    // is enough to find a footprint. The third 2D enum is offset 2, which is 5x5, and gets a depth
    // of 1.
    static const block blocks[] = {{GL_COMPRESSED_RGBA_ASTC_4x4_KHR, false, false},
                                   {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, false, true},
                                   {GL_COMPRESSED_RGBA_ASTC_3x3x3_OES, true, false},
                                   {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_3x3x3_OES, true, true}};
    for (const block &b : blocks) {
        uint32_t count = b.three_d ? 10 : 14;
        if (sized < b.first || sized >= b.first + count)
            continue;
        uint32_t i = sized - b.first;
        dims[0] = b.three_d ? kAstc3d[i][0] : kAstc2d[i][0];
        dims[1] = b.three_d ? kAstc3d[i][1] : kAstc2d[i][1];
        dims[2] = b.three_d ? kAstc3d[i][2] : 1;
        *srgb = b.srgb;
        return true;
    }
    return false;
}

// Decides from the GL enum alone, without looking at the table or the hardware flags, so it can
// serve as the expected side for both.
bool is_srgb_enum(uint32_t sized)
{
    static const uint32_t srgb[] = {GL_COMPRESSED_SRGB8_ETC2,
                                    GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC,
                                    GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                                    GL_SRGB8,
                                    GL_SRGB8_ALPHA8,
                                    GL_SR8_EXT,
                                    GL_SRG8_EXT};
    for (uint32_t s : srgb)
        if (s == sized)
            return true;
    uint32_t dims[3];
    // Needs its initial value only for enums that are not ASTC; the && below reads it after
    // astc_dims has had the chance to set it.
    bool is_srgb = false;
    return astc_dims(sized, dims, &is_srgb) && is_srgb;
}

// The entry format of a paletted format.
uint32_t palette_entry(uint32_t sized)
{
    // The ten paletted enums are consecutive, five with 4-bit and then five with 8-bit indices,
    // and both halves list their entry formats in the same order. GL_PALETTE8_RGBA8_OES is at
    // offset 6, and 6 % 5 = 1 selects GL_RGBA8.
    static const uint32_t entries[5] = {GL_RGB8, GL_RGBA8, GL_RGB565, GL_RGBA4, GL_RGB5_A1};
    if (sized >= GL_PALETTE4_RGB8_OES && sized <= GL_PALETTE8_RGB5_A1_OES)
        return entries[(sized - GL_PALETTE4_RGB8_OES) % 5];
    return 0;
}

// Null past the last row, as RowZeroAndEndMarkers checks. The other tests stay below
// GLES_FORMAT_ROW_COUNT and dereference the result directly.
const gles_format_desc *row(uint32_t i)
{
    return gles_format_desc_get(i);
}

// Each test reads the same initialised table from another side: its end markers, each row against
// its hardware format, each flag down the rows, and the sized formats that two rows share. The
// tests don't change the table, so they can run in any order.
class GlesFormatTable : public ::testing::Test {
  protected:
    void SetUp() override { gles_format_table_init(); }
};

TEST_F(GlesFormatTable, RowZeroAndEndMarkers)
{
    const gles_format_desc *zero = row(GLES_SPF_NONE);
    ASSERT_NE(zero, nullptr);
    // ORing the fields gives 0 only if each of them is 0, which keeps row zero usable as "no
    // format".
    EXPECT_EQ(zero->format_id | zero->sized_internal_format | zero->base_format | zero->type | zero->flags, 0u);
    // The end marker, the external surface format and an arbitrary large number have no row behind
    // them, so the getter must return null rather than index the table.
    EXPECT_EQ(row(GLES_SPF_MAX), nullptr);
    EXPECT_EQ(row(GLES_SPF_EXTERNAL), nullptr);
    EXPECT_EQ(row(0xFFFFFFFFu), nullptr);
    // FlagColumns names rows by literal number. Pinning the last two rows makes an inserted or
    // removed row fail here as well, where the cause is easier to see than in the shifted ranges.
    EXPECT_EQ(GLES_SPF_RGB8_2_A2, 140u);
    EXPECT_EQ(GLES_SPF_R8I, 139u);
    EXPECT_EQ(sizeof(gles_format_desc), 16u);
}

TEST_F(GlesFormatTable, EveryRowMatchesItsHardwareFormat)
{
    // Row zero is skipped because it has no hardware format to compare with.
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i) {
        SCOPED_TRACE(i);
        const gles_format_desc *d = row(i);
        ASSERT_NE(d->format_id, 0u);
        // These stop the test instead of just recording a failure, because the id is used for
        // hardware lookups right below.
        ASSERT_LT(d->format_id, COBJ_GPU_FORMAT_COUNT);
        EXPECT_EQ(d->reserved0 | d->reserved1, 0u);
        const cobj_gpu_format_desc *hw = cobj_gpu_format_get_desc(d->format_id);
        ASSERT_NE(hw, nullptr);
        bool compressed = d->flags & GLES_SPF_CAP_COMPRESSED;
        bool paletted = d->flags & GLES_SPF_CAP_PALETTED;

        uint32_t dims[3];
        bool astc_srgb = false;
        bool astc = astc_dims(d->sized_internal_format, dims, &astc_srgb);
        EXPECT_EQ(astc, (hw->flags & COBJ_GPU_FORMAT_ASTC) != 0);
        // Paletted rows carry the compressed flag as well, but their hardware format is the
        // uncompressed one they are expanded into, so they are left out of this comparison.
        EXPECT_EQ(compressed && !paletted, (hw->flags & COBJ_GPU_FORMAT_BLOCK_COMPRESSED) != 0);
        if (compressed) {
            EXPECT_EQ(d->base_format | d->type, 0u);
        }

        layout e{};
        // Usually the row's own format, but depth and stencil rows replace it below with the
        // format of their client data.
        uint16_t id = d->format_id;
        if (astc) {
            // The footprint is packed one byte per axis, width lowest. A depth byte of 0 stands
            // for a flat block, so it is read as 1 to match astc_dims.
            uint32_t hw_dims = cobj_gpu_format_get_astc_block_dims(id);
            EXPECT_EQ(hw_dims & 0xFF, dims[0]);
            EXPECT_EQ((hw_dims >> 8) & 0xFF, dims[1]);
            EXPECT_EQ(((hw_dims >> 16) & 0xFF) ? (hw_dims >> 16) & 0xFF : 1, dims[2]);
            EXPECT_EQ(dims[2] > 1, (d->flags & GLES_SPF_CAP_COMPRESSED_3D) != 0);
            // ASTC is expected to decode to four 8-bit channels whatever its footprint, so one
            // layout covers all of these rows.
            e = {{8, 8, 8, 8}, GLES_FORMAT_CLASS_UNORM};
        } else if (paletted) {
            // Expanded on upload into the entry format's storage.
            gles_spf entry = gles_format_lookup_sized(palette_entry(d->sized_internal_format));
            ASSERT_NE(entry, GLES_SPF_NONE);
            // The palette row must store exactly what its entry format stores, so the expected
            // layout is then taken from the entry row: a 5_6_5 palette expects 5/6/5/0.
            EXPECT_EQ(id, row(entry)->format_id);
            e = expected_colour(row(entry)->base_format, row(entry)->type);
            // The 8-bit palettes follow all the 4-bit ones in enum order, so one comparison tells
            // them apart.
            EXPECT_EQ(d->sized_internal_format >= GL_PALETTE8_RGB8_OES, (d->flags & GLES_SPF_CAP_PALETTE8) != 0);
        } else if (const known_format *k = find_known(d->sized_internal_format)) {
            e = k->l;
            if (d->flags & (GLES_SPF_CAP_HAS_DEPTH | GLES_SPF_CAP_HAS_STENCIL)) {
                // kKnown describes depth and stencil as the application lays them out, so the
                // comparison uses the client pixel format and turns it back into a hardware id.
                // The row's own format describes the stored surface instead.
                cobj_format client = gles_format_client_pixel_format(gles_format_from_spf((gles_spf)i));
                uint8_t kind;
                // The lookup also reports a kind, which is not needed here.
                id = cobj_gpu_format_from_format(client, &kind);
            }
        } else if (i == GLES_SPF_DEPTH32F_STENCIL8) {
            // Stored as 32-bit float depth; its stencil lives in a second
            // surface.
            e = {{32, 0, 0, 0}, GLES_FORMAT_CLASS_FLOAT};
        } else if (i == GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL) {
            // This row reads only the stencil surface, so it is a single 8-bit integer channel
            // with no depth.
            e = {{8, 0, 0, 0}, GLES_FORMAT_CLASS_UINT};
        } else {
            // Rows that reach this branch are plain colour, and without a base format the
            // expectation would silently count four channels.
            ASSERT_NE(d->base_format, 0u);
            e = expected_colour(d->base_format, d->type);
        }
        layout got = hw_layout(id);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(got.size[c], e.size[c]) << "channel " << c;
        EXPECT_EQ(got.cls, e.cls);

        // The enum's meaning is held against the hardware flag here and against the table's own
        // helper in the next check, so neither can drift alone.
        EXPECT_EQ(is_srgb_enum(d->sized_internal_format), (hw->flags & COBJ_GPU_FORMAT_SRGB) != 0);
        EXPECT_EQ(gles_format_is_srgb(gles_format_from_spf((gles_spf)i)), is_srgb_enum(d->sized_internal_format));

        bool depth = d->flags & GLES_SPF_CAP_HAS_DEPTH, stencil = d->flags & GLES_SPF_CAP_HAS_STENCIL;
        // The stencil-read row has the stencil flag but not the renderable one, so the equalities
        // below do not hold for it.
        if (i != GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL) {
            EXPECT_EQ(depth, (hw->flags & COBJ_GPU_FORMAT_DEPTH) != 0);
            EXPECT_EQ(stencil, (hw->flags & COBJ_GPU_FORMAT_STENCIL) != 0);
            EXPECT_EQ(depth, (d->flags & GLES_SPF_CAP_DEPTH_RENDERABLE) != 0);
            EXPECT_EQ(stencil, (d->flags & GLES_SPF_CAP_STENCIL_RENDERABLE) != 0);
        }
        // Colour and alpha as the stored channels say (a depth word's first
        // channel is its depth).
        bool colour = !depth && !stencil && e.size[0] != 0;
        EXPECT_EQ(colour, (d->flags & GLES_SPF_CAP_HAS_COLOR) != 0);
        // The internal 8/8/8/2 format reports no alpha size.
        bool alpha = !depth && !stencil && e.size[3] != 0 && i != GLES_SPF_RGB8_2_A2;
        EXPECT_EQ(alpha, (d->flags & GLES_SPF_CAP_HAS_ALPHA) != 0);
    }
}

TEST_F(GlesFormatTable, FlagColumns)
{
    // Each capability column read down the table.
    struct column {
        uint32_t flag;
        std::vector<range> rows;
    };
    // The numbers are table rows, so a row added in the middle shifts every range after it. Rows
    // 22 and 140 are for internal use and are missing from the texture and renderbuffer columns.
    // The fixed-rate flag has an empty list: no row may set it, but it is still a known flag.
    const column columns[] = {
        {GLES_SPF_CAP_TEX_ES1, {{1, 10}, {23, 23}, {34, 91}, {110, 111}}},
        {GLES_SPF_CAP_RB_ES1, {{1, 2}, {4, 6}, {11, 12}, {14, 16}, {18, 19}, {111, 111}}},
        {GLES_SPF_CAP_TEX_ES2, {{1, 21}, {23, 139}}},
        {GLES_SPF_CAP_RB_ES2,
         {{1, 2},
          {4, 6},
          {11, 12},
          {14, 16},
          {18, 21},
          {93, 93},
          {95, 96},
          {101, 106},
          {108, 109},
          {111, 111},
          {115, 116},
          {118, 120},
          {122, 124},
          {126, 128},
          {130, 132},
          {134, 136},
          {138, 139}}},
        {GLES_SPF_CAP_COLOR_RENDERABLE,
         {{1, 6},
          {93, 93},
          {95, 96},
          {101, 106},
          {108, 109},
          {111, 111},
          {115, 116},
          {118, 120},
          {122, 124},
          {126, 128},
          {130, 132},
          {134, 136},
          {138, 140}}},
        {GLES_SPF_CAP_DEPTH_RENDERABLE, {{11, 18}, {20, 21}}},
        {GLES_SPF_CAP_STENCIL_RENDERABLE, {{14, 14}, {18, 19}, {21, 21}}},
        {GLES_SPF_CAP_RENDER_TARGET,
         {{1, 6},
          {8, 8},
          {11, 21},
          {92, 96},
          {101, 106},
          {108, 109},
          {111, 111},
          {115, 116},
          {118, 120},
          {122, 124},
          {126, 128},
          {130, 132},
          {134, 136},
          {138, 140}}},
        {GLES_SPF_CAP_MIPMAP_GEN, {{1, 10}, {92, 96}, {101, 104}, {109, 109}, {111, 111}}},
        {GLES_SPF_CAP_COMPRESSED, {{23, 91}}},
        {GLES_SPF_CAP_PALETTED, {{82, 91}}},
        {GLES_SPF_CAP_PALETTE8, {{87, 91}}},
        {GLES_SPF_CAP_HAS_COLOR, {{1, 7}, {9, 10}, {23, 140}}},
        {GLES_SPF_CAP_HAS_DEPTH, {{11, 18}, {20, 21}}},
        {GLES_SPF_CAP_HAS_STENCIL, {{14, 14}, {18, 19}, {21, 22}}},
        {GLES_SPF_CAP_COPY_TEX_IMAGE, {{1, 2}, {4, 10}, {92, 113}, {115, 139}}},
        {GLES_SPF_CAP_NOT_FILTERABLE, {{11, 14}, {19, 21}, {105, 108}, {115, 139}}},
        {GLES_SPF_CAP_NO_BLEND, {{105, 106}, {108, 108}}},
        {GLES_SPF_CAP_COMPRESSED_3D, {{62, 81}}},
        {GLES_SPF_CAP_MULTISAMPLE,
         {{1, 6}, {11, 12}, {14, 16}, {18, 21}, {93, 93}, {95, 96}, {101, 106}, {108, 109}, {111, 111}}},
        {GLES_SPF_CAP_HAS_ALPHA, {{2, 4},     {6, 6},     {8, 10},    {26, 29},   {34, 81},   {83, 83},   {85, 86},
                                  {88, 88},   {90, 91},   {93, 94},   {97, 97},   {104, 104}, {108, 108}, {111, 111},
                                  {115, 116}, {120, 120}, {124, 124}, {128, 128}, {132, 132}, {136, 136}}},
        {GLES_SPF_CAP_QFBC, {{1, 2}, {4, 6}, {11, 12}, {14, 16}, {18, 18}, {20, 20}, {92, 96}, {111, 111}}},
        {GLES_SPF_CAP_FIXED_RATE, {}},
    };
    // Collects the flags of all columns, so a row that carries a bit without a column here fails
    // instead of going unnoticed.
    uint32_t known = 0;
    for (const column &c : columns)
        known |= c.flag;
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i) {
        SCOPED_TRACE(i);
        uint32_t flags = row(i)->flags;
        EXPECT_EQ(flags & ~known, 0u);
        // Compares both ways: a flag missing from a listed row fails just like one set on an
        // unlisted row.
        for (const column &c : columns)
            EXPECT_EQ((flags & c.flag) != 0, in(i, c.rows)) << std::hex << c.flag;
    }
}

TEST_F(GlesFormatTable, SharedSizedFormatsAreTheListedVariants)
{
    // Only the variants for unsized internal formats repeat a sized format; rows
    // 22 and 140 have none.
    const uint32_t variants[][2] = {
        {GLES_SPF_DEPTH_COMPONENT16, GLES_SPF_DEPTH_COMPONENT16_US},
        {GLES_SPF_DEPTH_COMPONENT24, GLES_SPF_DEPTH_COMPONENT24_US},
        {GLES_SPF_DEPTH_COMPONENT32, GLES_SPF_DEPTH_COMPONENT32_US},
        {GLES_SPF_DEPTH24_STENCIL8, GLES_SPF_DEPTH24_STENCIL8_US},
        {GLES_SPF_RGB10_A2, GLES_SPF_RGB10_A2_US},
    };
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i) {
        for (uint32_t j = i + 1; j < GLES_FORMAT_ROW_COUNT; ++j) {
            if (row(i)->sized_internal_format != row(j)->sized_internal_format)
                continue;
            bool listed = false;
            for (const auto &v : variants)
                listed |= v[0] == i && v[1] == j;
            // Both of these rows hold 0 as their sized format, so they match each other without
            // being variants of one format.
            bool unnamed = i == GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL && j == GLES_SPF_RGB8_2_A2;
            EXPECT_TRUE(listed || unnamed) << i << " " << j;
        }
    }
    for (const auto &v : variants) {
        // A variant differs in how it is looked up, not in what it stores, so both rows must agree
        // on the hardware format and the client type.
        EXPECT_EQ(row(v[0])->format_id, row(v[1])->format_id);
        EXPECT_EQ(row(v[0])->type, row(v[1])->type);
    }
    // LUMINANCE_ALPHA4 is stored as LUMINANCE_ALPHA8 and takes the same client data. It is not one
    // of the variants above, because the two keep different sized formats; if they shared one, the
    // loop would report the pair.
    EXPECT_EQ(row(GLES_SPF_LUMINANCE_ALPHA4)->base_format, row(GLES_SPF_LUMINANCE_ALPHA8)->base_format);
    EXPECT_EQ(row(GLES_SPF_LUMINANCE_ALPHA4)->type, row(GLES_SPF_LUMINANCE_ALPHA8)->type);
    EXPECT_EQ(row(GLES_SPF_LUMINANCE_ALPHA4)->format_id, row(GLES_SPF_LUMINANCE_ALPHA8)->format_id);
}

} // namespace
