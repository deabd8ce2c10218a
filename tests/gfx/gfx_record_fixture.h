/*
 * Prepares the inputs for recording dispatches without real command memory. SetUp starts the
 * context, then points a cursor at two zeroed 1 MiB host buffers, so a test can read written bytes
 * directly with Get. Address and Ptr convert between pointers and the 64-bit addresses stored in
 * jobs.
 */
#ifndef TEST_GFX_RECORD_FIXTURE_H
#define TEST_GFX_RECORD_FIXTURE_H

// A backend context with its device, and plain host buffers standing for
// the command memory that recording writes into, with a job chain list.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "gfx/draw/vexa_gfx_dispatch.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "tests/gfx/gfx_fixture.h"

namespace gfx_test {

inline uint64_t Address(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

inline uint64_t Get(const uint8_t *p, uint32_t byte, uint32_t bytes)
{
    uint64_t v = 0;
    memcpy(&v, p + byte, bytes);
    return v;
}

inline uint8_t *Ptr(uint64_t address)
{
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(address));
}

} // namespace gfx_test

// Base must provide bc and ctx as GfxTest does, so the same tests can also run over GfxBigGpuTest.
template <class Base> class GfxRecordFixture : public Base {
  protected:
    static constexpr size_t kSize = 1u << 20;

    void SetUp() override
    {
        Base::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&this->bc, nullptr, this->ctx, gfx_test::kFlags, 0), 0u);
        device = this->bc.device;
        gfx_builtin_set_layouts_init();
        gpu = static_cast<uint8_t *>(aligned_alloc(4096, kSize));
        host = static_cast<uint8_t *>(aligned_alloc(64, kSize));
        memset(gpu, 0, kSize);
        memset(host, 0, kSize);
        cursor = {};
        cursor.gpu = gpu;
        cursor.host = host;
        // Holds a pointer to the cursor member, so both share one write position.
        memory = {&cursor, nullptr, {kPrimary, kSecondary}};
        memset(&list, 0, sizeof list);
        gfx_job_chain_list_init(&list);
    }

    void TearDown() override
    {
        free(gpu);
        free(host);
        Base::TearDown();
    }

    // Plain numbers that no buffer of this fixture backs; compare them, but never read through
    // them.
    static constexpr uint64_t kPrimary = 0x10000000;
    static constexpr uint64_t kSecondary = 0x20000000;

    gfx_device *device = nullptr;
    uint8_t *gpu = nullptr;
    uint8_t *host = nullptr;
    gfx_cmd_cursor cursor;
    gfx_dispatch_memory memory;
    gfx_job_chain_list list;
};

#endif
