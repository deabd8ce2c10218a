#ifndef TEST_BLIT_DRAW_FIXTURE_H
#define TEST_BLIT_DRAW_FIXTURE_H

// Internal draws over a device of the kgate stand-in whose thread-storage
// factor and core mask the test chooses, with programs built by hand from
// a fragment-stage record, and plain host buffers standing for the
// descriptor memory and the last area of a reservation: each followed by
// guard bytes that no emission may touch.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/blit/vexa_blit_draw.h"
#include "gfx/blit/vexa_blit_pipeline.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/program/vexa_gfx_program.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace blit_draw_test {

using gfx_test::Address;
using gfx_test::Get;
using gfx_test::Ptr;

// A program whose only stage is a fragment stage with the given renderer
// state template and constant block.
struct FragmentProgram {
    explicit FragmentProgram(uint32_t constant_offset = 0, std::vector<uint8_t> constants = {})
        : constant_bytes(std::move(constants))
    {
        memset(&record, 0, sizeof record);
        memset(&variant, 0, sizeof variant);
        for (uint32_t i = 0; i < sizeof renderer_state; i++)
            renderer_state[i] = uint8_t(0xC0 + i);
        record.descriptor = renderer_state;
        record.kind = 10;
        if (!constant_bytes.empty()) {
            record.constants.data = constant_bytes.data();
            record.constants.offset = constant_offset;
            record.constants.size = uint32_t(constant_bytes.size());
        }
        for (gfx_stage_limits &l : variant.desc.stages)
            l.last_uniform_buffer = -1;
        variant.programs[10] = &record;
        variant.slot_flags = 1u << 10;
    }
    FragmentProgram(const FragmentProgram &) = delete;

    alignas(64) uint8_t renderer_state[64];
    std::vector<uint8_t> constant_bytes;
    gfx_shader_program record;
    gfx_program_variant variant;
};

// A reservation in host memory: `bytes` usable bytes from `start`, then
// guard bytes.
struct Area {
    static constexpr uint32_t kGuard = 256;
    static constexpr uint8_t kGuardByte = 0xA5;

    // `misalign` bytes past a 4096-byte boundary.
    Area(uint64_t bytes_, uint32_t misalign) : bytes(bytes_), storage(bytes_ + misalign + kGuard + 4096, 0)
    {
        const uint64_t base = (Address(storage.data()) + 4095) & ~uint64_t(4095);
        start = Ptr(base + misalign);
        memset(start + bytes, kGuardByte, kGuard);
    }

    bool GuardIntact() const
    {
        for (uint32_t i = 0; i < kGuard; i++)
            if (start[bytes + i] != kGuardByte)
                return false;
        return true;
    }
    uint8_t *End() const { return start + bytes; }

    uint64_t bytes;
    std::vector<uint8_t> storage;
    uint8_t *start;
};

// A device over the kgate stand-in with thread-storage factor `Factor`
// and core mask `CoreMask`.
template <uint64_t Factor, uint64_t CoreMask> class DeviceTest : public GfxTest {
  protected:
    void SetUpDevice() override
    {
        ASSERT_EQ(kgate_device_set_prop(0, 64, CoreMask, 3), 0u);
        ASSERT_EQ(kgate_device_set_prop(0, 25, Factor, 3), 0u);
    }

    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        device = bc.device;
        ASSERT_NE(device, nullptr);
        gfx_builtin_set_layouts_init();
    }

    gfx_device *device = nullptr;
};

} // namespace blit_draw_test

#endif
