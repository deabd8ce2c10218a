#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "gfx/core/vexa_gfx_sampler_object.h"
#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

uint32_t U16(const uint8_t *p, uint32_t at)
{
    return static_cast<uint32_t>(p[at] | p[at + 1] << 8);
}

uint32_t U32(const uint8_t *p, uint32_t at)
{
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}

uint64_t U64(const uint8_t *p, uint32_t at)
{
    uint64_t v;
    memcpy(&v, p + at, 8);
    return v;
}

uint32_t Bits(uint32_t word, uint32_t shift, uint32_t width)
{
    return word >> shift & ((1u << width) - 1);
}

gfx_sampler_params Params()
{
    gfx_sampler_params p = {};
    p.mag_filter = 1;
    p.min_filter = 1;
    p.mipmap_mode = GFX_MIPMAP_NONE;
    p.max_lod = 1000.0f;
    p.max_anisotropy = 1.0f;
    return p;
}

gfx_sampler_record Build(const gfx_sampler_params &p)
{
    gfx_sampler_record r = {};
    gfx_sampler_desc_build(&r, &p);
    return r;
}

TEST(GfxSamplerDesc, LevelOfDetailIsUnsignedFixedPointClampedToItsField)
{
    struct Case {
        float lod;
        uint32_t code;
    };
    for (Case c : {Case{16.0f, 0x1fff}, Case{15.5f, 0x1fff}, Case{15.0f, 3840}, Case{1.5f, 384}, Case{0.5f, 128},
                   Case{0.0f, 0}, Case{-1.0f, 0}, Case{NAN, 0}, Case{1e30f, 0x1fff}}) {
        gfx_sampler_params p = Params();
        p.min_lod = c.lod;
        p.max_lod = c.lod;
        gfx_sampler_record r = Build(p);
        EXPECT_EQ(U16(r.desc, 4) & 0x1fff, c.code) << c.lod;
        EXPECT_EQ(U16(r.desc, 6) & 0x1fff, c.code) << c.lod;
    }
}

TEST(GfxSamplerDesc, LodBiasSaturatesToSixteenBits)
{
    struct Case {
        float bias;
        int16_t code;
    };
    for (Case c : {Case{-200.0f, -32768}, Case{200.0f, 32767}, Case{1.0f, 256}, Case{-0.5f, -127}, Case{NAN, 0}}) {
        gfx_sampler_params p = Params();
        p.lod_bias = c.bias;
        gfx_sampler_record r = Build(p);
        EXPECT_EQ(static_cast<int16_t>(U16(r.desc, 8)), c.code) << c.bias;
    }
}

TEST(GfxSamplerDesc, CompareFunctionsHaveBitsZeroAndTwoExchanged)
{
    const uint32_t expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (uint8_t f = 0; f < 8; f++) {
        gfx_sampler_params p = Params();
        p.compare_func = f;
        gfx_sampler_record r = Build(p);
        EXPECT_EQ(Bits(U16(r.desc, 4), 13, 3), expected[f]) << int(f);
    }
}

TEST(GfxSamplerDesc, MipmapModes)
{
    struct Case {
        uint8_t mode;
        uint8_t anisotropy;
        float max_anisotropy;
        uint32_t field;
        uint32_t min_lod, max_lod;
    };
    // The LOD range given is 2 to 3.
    for (Case c : {Case{0, 0, 1.0f, 0, 512, 768}, Case{1, 0, 8.0f, 3, 512, 768}, Case{1, 1, 2.0f, 2, 512, 768},
                   Case{1, 1, 1.5f, 3, 512, 768}, Case{2, 0, 1.0f, 1, 0, 1}}) {
        gfx_sampler_params p = Params();
        p.mipmap_mode = c.mode;
        p.anisotropy_enable = c.anisotropy;
        p.max_anisotropy = c.max_anisotropy;
        p.min_lod = 2.0f;
        p.max_lod = 3.0f;
        gfx_sampler_record r = Build(p);
        EXPECT_EQ(Bits(U32(r.desc, 0), 30, 2), c.field) << int(c.mode);
        EXPECT_EQ(U16(r.desc, 4) & 0x1fff, c.min_lod) << int(c.mode);
        EXPECT_EQ(U16(r.desc, 6) & 0x1fff, c.max_lod) << int(c.mode);
    }
    // An unknown mode leaves the field as it was.
    gfx_sampler_record r = {};
    r.desc[3] = 0x80;
    gfx_sampler_params p = Params();
    p.mipmap_mode = 7;
    gfx_sampler_desc_build(&r, &p);
    EXPECT_EQ(Bits(U32(r.desc, 0), 30, 2), 2u);
}

TEST(GfxSamplerDesc, Anisotropy)
{
    struct Case {
        uint8_t enable;
        float max;
        uint32_t count_m1, on;
    };
    for (Case c : {Case{1, 32.0f, 15, 3}, Case{1, 16.0f, 15, 3}, Case{1, 4.7f, 3, 3}, Case{1, 1.0f, 0, 3},
                   Case{1, 0.0f, 0, 3}, Case{0, 8.0f, 0, 0}}) {
        gfx_sampler_record r = {};
        memset(r.desc + 10, 0xff, 2); // what was there is replaced
        gfx_sampler_params p = Params();
        p.anisotropy_enable = c.enable;
        p.max_anisotropy = c.max;
        gfx_sampler_desc_build(&r, &p);
        EXPECT_EQ(r.desc[10] & 0x1f, c.count_m1) << c.max;
        EXPECT_EQ(r.desc[11] & 3, c.on) << c.max;
    }
}

TEST(GfxSamplerDesc, WrapModesFiltersAndCoordinates)
{
    const uint32_t codes[6] = {8, 12, 9, 13, 11, 8};
    for (uint8_t m = 0; m < 6; m++) {
        gfx_sampler_params p = Params();
        p.wrap_s = m;
        p.wrap_t = static_cast<uint8_t>((m + 1) % 5);
        p.wrap_r = static_cast<uint8_t>((m + 2) % 5);
        uint32_t w = U32(Build(p).desc, 0);
        EXPECT_EQ(Bits(w, 16, 4), codes[m]);
        EXPECT_EQ(Bits(w, 12, 4), codes[(m + 1) % 5]);
        EXPECT_EQ(Bits(w, 8, 4), codes[(m + 2) % 5]);
        EXPECT_EQ(Bits(w, 25, 1), 1u) << "coordinates from 0 to 1";
    }

    gfx_sampler_params p = Params();
    p.wrap_r = 1;
    p.texel_coords = 1;
    uint32_t w = U32(Build(p).desc, 0);
    EXPECT_EQ(Bits(w, 8, 4), 9u) << "texel coordinates force wrap R";
    EXPECT_EQ(Bits(w, 25, 1), 0u);

    struct Filter {
        uint8_t mag, min, cube;
        uint32_t bit21, bit22, bit27, bit28;
    };
    for (Filter f : {Filter{0, 0, 0, 0, 0, 1, 1}, Filter{1, 1, 1, 1, 1, 0, 0}, Filter{1, 0, 0, 0, 0, 1, 0},
                     Filter{0, 1, 0, 1, 0, 0, 1}}) {
        gfx_sampler_params q = Params();
        q.mag_filter = f.mag;
        q.min_filter = f.min;
        q.cube_seamless = f.cube;
        uint32_t v = U32(Build(q).desc, 0);
        EXPECT_EQ(Bits(v, 0, 4), 1u) << "sampler type";
        EXPECT_EQ(Bits(v, 21, 1), f.bit21);
        EXPECT_EQ(Bits(v, 22, 1), f.bit22);
        EXPECT_EQ(Bits(v, 23, 1), 1u);
        EXPECT_EQ(Bits(v, 27, 1), f.bit27);
        EXPECT_EQ(Bits(v, 28, 1), f.bit28);
    }
}

TEST(GfxSamplerDesc, KeepsUnnamedBitsAndCopiesBorderAndParameters)
{
    gfx_sampler_record r = {};
    r.desc[0] = 0xf0; // bits 4-7
    r.desc[3] = 0x25; // bits 24, 26 and 29
    r.desc[12] = 0x5a;
    gfx_sampler_params p = Params();
    p.border[0] = 0x3f800000;
    p.border[1] = 0x11223344;
    p.border[2] = 0;
    p.border[3] = 0xdeadbeef;
    p.border_kind = 9;
    gfx_sampler_desc_build(&r, &p);
    EXPECT_EQ(r.desc[0] & 0xf0, 0xf0);
    EXPECT_EQ(r.desc[3] & 0x25, 0x25);
    EXPECT_EQ(r.desc[12], 0x5a);
    EXPECT_EQ(memcmp(r.desc + 16, p.border, 16), 0);
    EXPECT_EQ(memcmp(&r.params, &p, sizeof p), 0);
}

TEST(GfxSamplerObject, SameParametersDirtyOnceAndUpdatesRebuildOnce)
{
    uint8_t mask = 0x01;
    gfx_sampler_object s;
    gfx_sampler_object_init(&s, &mask, 3);
    EXPECT_EQ(gfx_sampler_update_descriptor(&s), 1u) << "a new object builds its descriptor";
    mask = 0;

    gfx_sampler_params p = Params();
    p.wrap_s = 2;
    p.max_lod = 1.5f;
    EXPECT_EQ(gfx_sampler_set_state(&s, &p), 1u);
    EXPECT_EQ(gfx_sampler_set_state(&s, &p), 0u);
    EXPECT_EQ(gfx_sampler_update_descriptor(&s), 1u);
    EXPECT_EQ(mask, 0x08) << "the owner hears of the rebuild";
    mask = 0;
    EXPECT_EQ(gfx_sampler_update_descriptor(&s), 0u);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(memcmp(s.record.desc, Build(p).desc, GFX_SAMPLER_DESC_BYTES), 0);

    uint8_t border[GFX_SAMPLER_BORDER_BYTES] = {};
    border[0] = 0x80;
    border[19] = 1; // the word after the colour
    EXPECT_EQ(gfx_sampler_set_params(&s, border), 1u);
    EXPECT_EQ(gfx_sampler_set_params(&s, border), 0u);
    EXPECT_EQ(gfx_sampler_update_descriptor(&s), 1u);
    EXPECT_EQ(s.record.desc[16], 0x80);
    EXPECT_EQ(s.record.params.border_kind, 0x01000000u);
    EXPECT_EQ(s.record.params.wrap_s, 2u) << "the state set before stays";

    gfx_sampler_object lone;
    gfx_sampler_object_init(&lone, nullptr, 0);
    EXPECT_EQ(gfx_sampler_update_descriptor(&lone), 1u) << "no owner to tell";
    EXPECT_EQ(lone.record.params.max_anisotropy, 1.0f);
}

// ---- Texture descriptors ----------------------------------------------

constexpr uint16_t kRgba8 = 40;

uint16_t FirstFormat(uint32_t with, uint32_t without)
{
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++) {
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
        if (d != nullptr && (d->flags & with) == with && (d->flags & without) == 0 && d->view_format != 0)
            return id;
    }
    return 0;
}

struct ViewFixture {
    std::vector<gfx_plane_set> sets;
    std::vector<const gfx_plane_set *> pointers;
    gfx_image_view_desc view = {};

    ViewFixture(uint8_t type, uint16_t format, uint32_t layers, uint32_t levels, uint32_t samples = 1)
    {
        uint32_t n = layers * levels;
        sets.resize(n);
        for (uint32_t i = 0; i < n; i++) {
            sets[i] = {};
            for (uint32_t p = 0; p < GFX_PLANES; p++) {
                sets[i].planes[p].address = 0x100000ull * (i + 1) + 0x10000ull * p;
                sets[i].planes[p].size = 0x800;
                sets[i].planes[p].row_stride = 256 + p;
                sets[i].planes[p].layer_stride = 0x1000;
            }
            pointers.push_back(&sets[i]);
        }
        view.view_type = type;
        view.aspect = GFX_ASPECT_COLOUR;
        view.layout = 2;
        view.format = format;
        view.width = 64;
        view.height = 32;
        view.depth = 1;
        view.layers = layers;
        view.levels = levels;
        view.samples = samples;
        view.surfaces_per_level = layers;
        view.surfaces = pointers.data();
        view.per_plane = 1;
        view.swizzle[0] = 0;
        view.swizzle[1] = 1;
        view.swizzle[2] = 2;
        view.swizzle[3] = 3;
    }

    // Builds into a payload buffer whose GPU address is `gpu`.
    gfx_texture_desc_record Build(std::vector<uint8_t> &payload, uint64_t gpu = 0x7700000)
    {
        payload.assign(gfx_texture_payload_size(&view), 0xcc);
        gfx_texture_payload out = {payload.data(), gpu, payload.size()};
        gfx_texture_desc_record r;
        memset(&r, 0xee, sizeof r);
        gfx_texture_desc_build(&r, &view, &out);
        return r;
    }
};

TEST(GfxTextureDesc, TwoDimensionalArrayWithLevels)
{
    ViewFixture f(GFX_VIEW_2D, kRgba8, 3, 2);
    f.view.first_layer = 1;
    std::vector<uint8_t> payload;
    gfx_texture_desc_record r = f.Build(payload);
    const uint8_t *d = r.hw.bytes;

    uint32_t selectors[4];
    uint32_t hw = cobj_gpu_format_get_view_swizzle(kRgba8, GFX_ASPECT_COLOUR, f.view.swizzle, selectors);
    EXPECT_NE(hw, 0u);
    uint32_t w0 = U32(d, 0);
    EXPECT_EQ(Bits(w0, 0, 4), 2u);
    EXPECT_EQ(Bits(w0, 4, 3), 2u) << "two-dimensional";
    EXPECT_EQ(w0 >> 10, hw);
    EXPECT_EQ(U16(d, 4), 63u);
    EXPECT_EQ(U16(d, 6), 31u);
    EXPECT_EQ(U16(d, 8), GFX_TEXTURE_SWIZZLE_IDENTITY | 2u << 12);
    EXPECT_EQ(d[10] & 0x1f, 1u);
    EXPECT_EQ(U16(d, 12), 0u) << "one sample";
    EXPECT_EQ(U16(d, 14), 1u << 8);
    EXPECT_EQ(U64(d, 16), 0x7700000u);
    EXPECT_EQ(U16(d, 24), 2u);
    EXPECT_EQ(U16(d, 28), 0u);

    EXPECT_EQ(r.extent_m1[0], 63u);
    EXPECT_EQ(r.extent_m1[1], 31u);
    EXPECT_EQ(r.extent_m1[2], 2u);
    EXPECT_EQ(r.levels, 2u);
    EXPECT_EQ(r.samples, 1u);

    ASSERT_EQ(payload.size(), 6u * 16);
    for (uint32_t e = 0; e < 6; e++) {
        const uint8_t *p = payload.data() + 16 * e;
        EXPECT_EQ(U64(p, 0), f.sets[e].planes[0].address + 0x1000) << "first layer " << e;
        EXPECT_EQ(U32(p, 8), 256u);
        EXPECT_EQ(U32(p, 12), 0x1000u);
    }
}

TEST(GfxTextureDesc, DimensionsOfOtherViewTypes)
{
    struct Case {
        uint8_t type;
        uint32_t dim;
        uint32_t word4, word6, word28;
    };
    for (Case c :
         {Case{GFX_VIEW_1D, 1, 63, 0, 0}, Case{GFX_VIEW_3D, 3, 63, 31, 7}, Case{GFX_VIEW_CUBE, 0, 63, 63, 0}}) {
        ViewFixture f(c.type, kRgba8, 1, 1);
        f.view.depth = 8;
        f.view.width = 64;
        std::vector<uint8_t> payload;
        gfx_texture_desc_record r = f.Build(payload);
        EXPECT_EQ(Bits(U32(r.hw.bytes, 0), 4, 3), c.dim) << int(c.type);
        EXPECT_EQ(U16(r.hw.bytes, 4), c.word4) << int(c.type);
        EXPECT_EQ(U16(r.hw.bytes, 6), c.word6) << int(c.type);
        EXPECT_EQ(U16(r.hw.bytes, 28), c.word28) << int(c.type);
    }
    // A one-dimensional width fills 32 bits.
    ViewFixture f(GFX_VIEW_1D, kRgba8, 1, 1);
    f.view.width = 70000;
    std::vector<uint8_t> payload;
    EXPECT_EQ(U32(f.Build(payload).hw.bytes, 4), 69999u);
}

TEST(GfxTextureDesc, MultisampledPayloadHasAnEntryPerSample)
{
    ViewFixture f(GFX_VIEW_2D, kRgba8, 1, 1, 4);
    std::vector<uint8_t> payload;
    gfx_texture_desc_record r = f.Build(payload);
    EXPECT_EQ(Bits(U16(r.hw.bytes, 12), 13, 3), 2u) << "pattern of four samples";
    EXPECT_EQ(U16(r.hw.bytes, 12) & 0x1fff, 0u);
    EXPECT_EQ(r.samples, 4u);
    ASSERT_EQ(payload.size(), 4u * 16);
    for (uint32_t s = 0; s < 4; s++)
        EXPECT_EQ(U64(payload.data(), 16 * s), f.sets[0].planes[0].address + 0x1000ull * s) << s;
}

TEST(GfxTextureDesc, BlockCompressedLayoutMarksAddressesAndUsesTheCompressibleFormat)
{
    ViewFixture f(GFX_VIEW_2D, kRgba8, 2, 1);
    f.view.layout = GFX_LAYOUT_BLOCK_COMPRESSED;
    f.sets[0].planes[0].flags = 0x02 | 0x10; // address bits 1 and 0
    f.sets[1].planes[0].flags = 0x04 | 0x40; // address bits 2 and 3
    std::vector<uint8_t> payload;
    gfx_texture_desc_record r = f.Build(payload);
    uint32_t selectors[4];
    uint16_t variant = cobj_gpu_format_get_compressible_variant(kRgba8);
    EXPECT_EQ(U32(r.hw.bytes, 0) >> 10, cobj_gpu_format_get_view_swizzle(variant, 1, f.view.swizzle, selectors));
    EXPECT_EQ(Bits(U16(r.hw.bytes, 8), 12, 4), 12u);
    const uint32_t low[2] = {0x3, 0xc};
    for (uint32_t e = 0; e < 2; e++) {
        const uint8_t *p = payload.data() + 16 * e;
        EXPECT_EQ(U64(p, 0), f.sets[e].planes[0].address | 0x20 | low[e]) << e;
        EXPECT_EQ(U32(p, 8), 0u);
        EXPECT_EQ(U32(p, 12), 0x800u) << "the plane's size word";
    }
}

TEST(GfxTextureDesc, MultiPlanePayloadAndCrop)
{
    uint16_t yuv = FirstFormat(COBJ_GPU_FORMAT_YUV, COBJ_GPU_FORMAT_DEPTH);
    ASSERT_NE(yuv, 0u);
    uint32_t planes = cobj_gpu_format_get_plane_count(yuv, nullptr);
    ViewFixture f(GFX_VIEW_2D, yuv, 1, 1);
    f.view.crop_enabled = 1;
    f.view.crop_x = 4;
    f.view.crop_y = 6;
    f.view.crop_width = 20;
    f.view.crop_height = 10;
    std::vector<uint8_t> payload;
    gfx_texture_desc_record r = f.Build(payload);
    ASSERT_EQ(payload.size(), 32u);
    const gfx_plane_set &s = f.sets[0];
    EXPECT_EQ(U64(payload.data(), 0), s.planes[0].address);
    EXPECT_EQ(U32(payload.data(), 8), s.planes[0].row_stride);
    EXPECT_EQ(U32(payload.data(), 12), planes >= 2 ? 0x800u : 0u);
    EXPECT_EQ(U64(payload.data(), 16), planes >= 2 ? s.planes[1].address : 0u);
    EXPECT_EQ(U64(payload.data(), 24), planes >= 3 ? s.planes[2].address : 0u);

    const uint8_t *d = r.hw.bytes;
    EXPECT_EQ(Bits(U32(d, 0), 4, 3), 4u);
    EXPECT_EQ(U16(d, 4), 19u);
    EXPECT_EQ(U16(d, 6), 9u);
    EXPECT_EQ(U16(d, 24), 4u);
    EXPECT_EQ(U16(d, 26), 6u);
    EXPECT_EQ(U16(d, 28), 63u);
    EXPECT_EQ(U16(d, 30), 31u);
    const cobj_gpu_format_desc *fd = cobj_gpu_format_get_desc(yuv);
    uint32_t own = fd->swizzle[0] | fd->swizzle[1] << 3 | fd->swizzle[2] << 6 | fd->swizzle[3] << 9;
    EXPECT_EQ(U16(d, 8) & 0xfff, own) << "the format's own swizzle";
}

TEST(GfxTextureDesc, NoOrTooSmallPayloadWritesNoAddress)
{
    ViewFixture f(GFX_VIEW_2D, kRgba8, 2, 1);
    gfx_texture_desc_record r;
    gfx_texture_desc_build(&r, &f.view, nullptr);
    EXPECT_EQ(U64(r.hw.bytes, 16), 0u);
    EXPECT_EQ(r.levels, 1u);

    std::vector<uint8_t> small(16, 0xcc);
    gfx_texture_payload out = {small.data(), 0x5000, small.size()};
    gfx_texture_desc_build(&r, &f.view, &out);
    EXPECT_EQ(U64(r.hw.bytes, 16), 0u);
    EXPECT_EQ(small, std::vector<uint8_t>(16, 0xcc)) << "nothing written past what the view needs";
}

// ---- Storage images and texel buffers ----------------------------------

TEST(GfxStorageImageDesc, TwoDimensionalArray)
{
    ViewFixture f(GFX_VIEW_2D, kRgba8, 3, 1);
    f.view.layout = GFX_LAYOUT_LINEAR;
    f.view.first_layer = 1;
    f.sets[0].planes[0].address = 0x100028;
    gfx_storage_image_record r;
    memset(&r, 0xee, sizeof r);
    gfx_storage_image_desc_build(&r, &f.view, nullptr, false, 0);
    const uint8_t *b = r.buffer;
    uint64_t address = 0x100028 + 0x1000;
    EXPECT_EQ(U64(b, 0) & 63, GFX_BUFFER_3D_LINEAR);
    EXPECT_EQ(U64(b, 0) >> 6, address >> 6);
    EXPECT_EQ(U32(b, 8), cobj_gpu_format_get_plane_bytes_per_block(kRgba8, 0));
    EXPECT_EQ(U32(b, 12), 0x28u + 3 * 0x800);
    EXPECT_EQ(b[16] & 63, GFX_BUFFER_CONTINUATION);
    EXPECT_EQ(U16(b, 18), 63u);
    EXPECT_EQ(U16(b, 20), 31u);
    EXPECT_EQ(U16(b, 22), 2u);
    EXPECT_EQ(U32(b, 24), 256u);
    EXPECT_EQ(U32(b, 28), 0x800u) << "the layer size";
    uint32_t extra;
    EXPECT_EQ(r.attribute,
              gfx_attribute_desc_word(0, false, cobj_gpu_format_get_hw_format_for_aspect(kRgba8, 1, &extra), 0x28));
    EXPECT_EQ(r.attribute & 0x3ff, 0u) << "buffer index 0, not a vertex buffer";
    EXPECT_EQ(r.size_m1[0], 63u);
    EXPECT_EQ(r.size_m1[1], 31u);
    EXPECT_EQ(r.size_m1[2], 2u);
}

TEST(GfxStorageImageDesc, ExtentsOfEachViewType)
{
    struct Case {
        uint8_t type, layout;
        uint32_t layers, samples;
        uint32_t buffer_type, third, slice, size;
        uint32_t size_m1[3];
    };
    for (Case c : {
             Case{GFX_VIEW_3D, GFX_LAYOUT_INTERLEAVED, 1, 1, 6, 7, 0x1000, 0x800, {63, 31, 7}},
             Case{GFX_VIEW_CUBE, GFX_LAYOUT_LINEAR, 2, 1, 5, 11, 0x800, 12 * 0x800, {63, 31, 1}},
             Case{GFX_VIEW_2D, GFX_LAYOUT_LINEAR, 2, 4, 5, 7, 0x1000, 2 * 0x800, {63, 31, 1}},
             Case{GFX_VIEW_1D, GFX_LAYOUT_LINEAR, 5, 1, 5, 4, 0x800, 5 * 0x800, {63, 4, 0}},
         }) {
        ViewFixture f(c.type, kRgba8, 1, 1, c.samples);
        f.view.layout = c.layout;
        f.view.layers = c.layers;
        f.view.depth = 8;
        f.sets[0].planes[0].layer_stride = 0x1000;
        gfx_storage_image_record r;
        gfx_storage_image_desc_build(&r, &f.view, nullptr, false, 0);
        EXPECT_EQ(r.buffer[0] & 63, c.buffer_type) << int(c.type);
        EXPECT_EQ(U16(r.buffer, 22), c.third) << int(c.type);
        EXPECT_EQ(U32(r.buffer, 28), c.slice) << int(c.type);
        EXPECT_EQ(U32(r.buffer, 12), c.size) << int(c.type);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(r.size_m1[i], c.size_m1[i]) << int(c.type) << " " << i;
    }
}

TEST(GfxStorageImageDesc, StencilAspectOffsetAndItsOverride)
{
    ViewFixture f(GFX_VIEW_2D, 155, 1, 1);
    f.view.aspect = GFX_ASPECT_STENCIL;
    gfx_storage_image_record r;
    gfx_storage_image_desc_build(&r, &f.view, nullptr, false, 0);
    EXPECT_EQ(r.attribute >> 32, 3u);
    EXPECT_EQ(U32(r.buffer, 12), 3u + 0x800);
    EXPECT_EQ(Bits(static_cast<uint32_t>(r.attribute), 10, 22), cobj_gpu_format_get_hw_format(16));
    gfx_storage_image_desc_build(&r, &f.view, nullptr, true, 1);
    EXPECT_EQ(r.attribute >> 32, 1u);

    // No surface: an unbound unit, not an address read from nowhere.
    f.view.surfaces = nullptr;
    memset(&r, 0xee, sizeof r);
    gfx_storage_image_desc_build(&r, &f.view, nullptr, false, 0);
    EXPECT_EQ(U64(r.buffer, 0), 0u);
    EXPECT_EQ(r.size_m1[0], 0u);
}

TEST(GfxTexelBufferDesc, BufferViewsAndTheNullDescriptor)
{
    struct Case {
        uint8_t type, layout;
        uint32_t depth, third_m1;
    };
    for (Case c : {Case{GFX_VIEW_2D, GFX_LAYOUT_LINEAR, 1, 0}, Case{GFX_VIEW_CUBE, GFX_LAYOUT_INTERLEAVED, 12, 1},
                   Case{GFX_VIEW_CUBE, GFX_LAYOUT_LINEAR, 1, 0}, Case{GFX_VIEW_3D, GFX_LAYOUT_LINEAR, 4, 3}}) {
        gfx_buffer_view_desc v = {};
        v.view_type = c.type;
        v.layout = c.layout;
        v.format = kRgba8;
        v.element_format = 16;
        v.size = 4096;
        v.address = 0x340000;
        v.width = 16;
        v.height = 8;
        v.depth = c.depth;
        v.row_stride = 64;
        v.slice_stride = 512;
        gfx_storage_image_record r;
        memset(&r, 0xee, sizeof r);
        gfx_texel_buffer_desc_build(&r, &v);
        EXPECT_EQ(r.buffer[0] & 63, c.layout == GFX_LAYOUT_LINEAR ? 5u : 6u);
        EXPECT_EQ(U64(r.buffer, 0) >> 6, 0x340000u >> 6);
        EXPECT_EQ(U32(r.buffer, 8), cobj_gpu_format_get_plane_bytes_per_block(16, 0));
        EXPECT_EQ(U32(r.buffer, 12), 4096u);
        EXPECT_EQ(U16(r.buffer, 18), 15u);
        EXPECT_EQ(U16(r.buffer, 20), 7u);
        EXPECT_EQ(U16(r.buffer, 22), c.depth - 1);
        EXPECT_EQ(U32(r.buffer, 24), 64u);
        EXPECT_EQ(U32(r.buffer, 28), 512u);
        EXPECT_EQ(r.attribute, gfx_attribute_desc_word(0, false, cobj_gpu_format_get_hw_format(kRgba8), 0));
        EXPECT_EQ(r.size_m1[0], 15u);
        EXPECT_EQ(r.size_m1[1], 7u);
        EXPECT_EQ(r.size_m1[2], c.third_m1) << int(c.type) << " " << c.depth;
    }

    gfx_storage_image_record n;
    memset(&n, 0xee, sizeof n);
    gfx_buffer_desc_init_null(&n, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(n.buffer, n.buffer + 32), std::vector<uint8_t>(32, 0));
    EXPECT_NE(cobj_gpu_format_get_hw_format(216), 0u);
    EXPECT_EQ(n.attribute, static_cast<uint64_t>(cobj_gpu_format_get_hw_format(216)) << 10);
}

} // namespace
