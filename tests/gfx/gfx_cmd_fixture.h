/*
 * Gives each test a command buffer that records into real command memory, and takes apart what was
 * recorded. SetUp builds the backend context, the memory, the buffer and the pass description in
 * that order, and TearDown undoes them in reverse. The buffer and the description get the counting
 * allocator, whose live set must be empty once both are released. Chains walks the buffer's list,
 * Jobs follows the links inside the job bytes, and Kind reads the prefix in front of a job.
 */
#ifndef TEST_GFX_CMD_FIXTURE_H
#define TEST_GFX_CMD_FIXTURE_H

// A command buffer over real command memory with a render pass
// description, and readers of the chains and jobs it recorded.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_render_pass.h"
#include "tests/gfx/gfx_counting_allocator.h"
#include "tests/gfx/gfx_fixture.h"

inline gfx_attachment_record Attachment(uint16_t format, int32_t view, uint32_t load = GFX_LOAD_UNDERIVED,
                                        uint8_t samples = 1)
{
    gfx_attachment_record r = {};
    r.format = format;
    r.samples = samples;
    r.state = 1;
    // Both entries of load and store get the same value; a test that needs them to differ changes
    // the returned record.
    r.load[0] = r.load[1] = load;
    r.store[0] = r.store[1] = ATTACHMENT_STORE_OP_WRITE;
    r.view = view;
    return r;
}

// An image view over `layers` single-level surfaces whose planes name
// their layer.
struct TestView {
    // The view points into the other members of the same object, so a TestView must stay where it
    // was built and not be copied.
    gfx_image_desc image = {};
    std::vector<gfx_surface_desc> surfaces;
    std::vector<gfx_surface_desc *> pointers;
    gfx_image_view view = {};

    TestView(uint16_t format, uint32_t width, uint32_t height, uint32_t layers)
    {
        image.width = width;
        image.height = height;
        image.samples = 1;
        // Sized in full before any address is taken, since a later growth would leave the entries
        // of pointers dangling.
        surfaces.resize(layers);
        for (uint32_t l = 0; l < layers; l++) {
            surfaces[l] = {};
            // Layer 0 gets colour 0x100000 and stencil 0x108000, layer 1 gets 0x200000 and
            // 0x208000, so an address found in a job tells its layer and plane.
            surfaces[l].colour.planes[0].address = 0x100000 * (l + 1);
            surfaces[l].stencil.planes[0].address = 0x100000 * (l + 1) + 0x8000;
            pointers.push_back(&surfaces[l]);
        }
        view.format = format;
        view.image = &image;
        view.width = width;
        view.height = height;
        view.levels = 1;
        view.surfaces = pointers.data();
        view.surface_count = layers;
    }
};

class GfxCmdTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        ASSERT_EQ(gfx_cmd_memory_init(&mem, &bc, 16384), 0u);
        gfx_cmd_buffer_clear(&cb);
        ASSERT_EQ(gfx_cmd_buffer_init(&cb, &bc, &counts.record, 0, 0, 0), 0u);
        // Init takes no command memory, so it must be attached before a test records.
        cb.memory = &mem;
        memset(&desc, 0, sizeof desc);
        ASSERT_EQ(gfx_render_pass_desc_init(&desc, &bc, &counts.record, 0, 1, 0, 0), 0u);
    }

    void TearDown() override
    {
        gfx_render_pass_desc_release(&desc);
        gfx_cmd_buffer_term(&cb);
        gfx_cmd_memory_term(&mem);
        EXPECT_TRUE(counts.live.empty()) << "every host allocation is freed";
        GfxTest::TearDown();
    }

    // Reads a field of up to 8 bytes at any alignment; on a little-endian host the bytes not read
    // stay 0 at the top.
    static uint64_t Get(const uint8_t *p, uint32_t byte, uint32_t bytes)
    {
        uint64_t v = 0;
        memcpy(&v, p + byte, bytes);
        return v;
    }

    std::vector<gfx_job_chain *> Chains() const
    {
        std::vector<gfx_job_chain *> out;
        for (gfx_job_chain *c = cb.chain_list.first; c != nullptr; c = c->next)
            out.push_back(c);
        return out;
    }

    static std::vector<uint8_t *> Jobs(const gfx_job_chain *chain)
    {
        std::vector<uint8_t *> out;
        // The 8 bytes at offset 24 link to the next job and are followed as a CPU pointer; 0 ends
        // the chain.
        for (uint8_t *j = chain->first_job; j != nullptr; j = reinterpret_cast<uint8_t *>(Get(j, 24, 8)))
            out.push_back(j);
        return out;
    }

    static uint64_t Kind(const uint8_t *job) { return Get(job - GFX_JOB_PREFIX_SIZE, 8, 8); }

    // Bytes committed to the GPU stream so far.
    const uint8_t *GpuCursor() const { return mem.gpu_stream.cursor; }

    CountingAllocator counts;
    gfx_cmd_memory mem = {};
    gfx_command_buffer cb;
    gfx_render_pass_desc desc;
};

#endif
