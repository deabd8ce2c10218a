#ifndef TEST_GFX_BLEND_FIXTURE_H
#define TEST_GFX_BLEND_FIXTURE_H

// A device context over the kgate stand-in, whose CBLEND cache the blend
// tests fill. The test binaries wrap the blend-shader generator
// (blend_generator_wrap.cpp): its calls are counted, and a test may fail
// them or reshape the real binary they give.

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <vector>

#include "compiler/interface/driver/vexa_ccomp_blend.h"
#include "device/vexa_cctx.h"
#include "gfx/blend/vexa_cblend.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/support/vexa_kgate_fixture.h"

// The generator itself, under the wrapper.
extern "C" void *__real_cmpbe_blend_shadergen_generate_shader(const cmpbe_blend_request *request, uint32_t *size,
                                                              uint32_t gpu_id, const char *options,
                                                              void *(*alloc)(uint32_t size), void (*free)(void *block));

namespace blend_test {

// What the generator's wrapper does, set by a test.
struct HookSettings {
    std::atomic<uint32_t> calls{0};
    // 0: the compiled register need; else the binary's is rewritten.
    std::atomic<uint32_t> register_count{0};
    // Answer NULL without generating.
    std::atomic<bool> fail{false};
    // The code in a common chunk instead of the blend chunk.
    std::atomic<bool> no_blend_chunk{false};
    // Called inside the generator, before the binary is made.
    void (*inside)(void) = nullptr;
};

inline HookSettings &Hook()
{
    static HookSettings settings;
    return settings;
}

// The code of the request's blend chunk as the real generator compiles it
// (and its register need), not counted as a call; empty when it gives none.
std::vector<uint8_t> CodeOf(const cmpbe_blend_request &request, uint32_t *register_count = nullptr);

// The first format id with a hardware word whose components in R, G, B, A
// order have these sizes and the first present one this data type.
inline uint16_t FindFormat(uint32_t type, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool srgb)
{
    const uint8_t want[4] = {r, g, b, a};
    for (uint16_t id = 1; id < 267; id++) {
        cobj_format f = cobj_gpu_format_make_format(id, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
        if (cobj_format_to_hw_pixel_format(&f) == 0 || cobj_format_is_yuv(&f) ||
            (cobj_hw_pixel_format_is_srgb(&f) != 0) != srgb)
            continue;
        cobj_component_layout layout;
        cobj_format_get_component_layout(&f, &layout);
        bool match = true;
        uint32_t first_type = 0xFFFF;
        for (int c = 0; c < 4; c++) {
            match = match && layout.channel[c].size == want[c];
            if (first_type == 0xFFFF && layout.channel[c].size != 0)
                first_type = layout.channel[c].type;
        }
        if (match && first_type == type)
            return id;
    }
    ADD_FAILURE() << "no format of type " << type << " and sizes " << int(r) << "-" << int(g) << "-" << int(b) << "-"
                  << int(a);
    return 0;
}

inline cobj_format Format(uint16_t id)
{
    return cobj_gpu_format_make_format(id, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
}

inline uint32_t Word(const uint8_t *bytes, uint32_t offset)
{
    uint32_t w;
    memcpy(&w, bytes + offset, 4);
    return w;
}

inline uint64_t Word64(const uint8_t *bytes, uint32_t offset)
{
    uint64_t w;
    memcpy(&w, bytes + offset, 8);
    return w;
}

} // namespace blend_test

class BlendTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        blend_test::HookSettings &h = blend_test::Hook();
        h.calls = 0;
        h.register_count = 0;
        h.fail = false;
        h.no_blend_chunk = false;
        h.inside = nullptr;
        ctx = cctx_device_context_create(CCTX_API_GLES);
        ASSERT_NE(ctx, nullptr);
    }

    void TearDown() override
    {
        for (cblend_target_state &t : targets)
            if (cblend_target_is_initialised(&t) != nullptr)
                cblend_target_release(&t);
        if (ctx != nullptr)
            cctx_release(ctx);
        KgateTest::TearDown();
    }

    // `n` target states of the context, released at the end.
    cblend_target_state *Targets(size_t n)
    {
        targets.resize(n);
        for (cblend_target_state &t : targets)
            cblend_target_init(&t, ctx);
        return targets.data();
    }

    cblend_target_state *Target(uint16_t format_id)
    {
        cblend_target_state *t = Targets(1);
        cobj_format f = blend_test::Format(format_id);
        cblend_target_set_format(t, &f, 0, false);
        return t;
    }

    static uint32_t Prepare(cblend_target_state *t)
    {
        cblend_cache_entry *entry = nullptr;
        bool changed = false;
        return cblend_target_prepare(t, &entry, &changed);
    }

    static void Blend(cblend_target_state *t, uint32_t eq, uint8_t src, uint8_t dst)
    {
        cblend_target_set_blend_enable(t, true);
        cblend_target_set_rgb_equation(t, eq);
        cblend_target_set_alpha_equation(t, eq);
        cblend_target_set_rgb_factors(t, src, dst);
        cblend_target_set_alpha_factors(t, src, dst);
    }

    uint32_t CacheCount() const { return cblendp_state(ctx)->count; }

    // Allocations in use in the heap of shader code.
    uint64_t CodeBlocksInUse() const
    {
        uint64_t sum = 0;
        const cmemp_heap_engine &e = cmemp_state(ctx)->program_heap.engine;
        for (cutils_list_node *n = e.chunks.head; n != nullptr; n = n->next)
            sum += reinterpret_cast<const cmemp_heap_chunk *>(n)->in_use;
        return sum;
    }

    cctx_device_context *ctx = nullptr;
    std::vector<cblend_target_state> targets;
};

#endif
