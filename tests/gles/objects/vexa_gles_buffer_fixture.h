#ifndef VEXA_GLES_BUFFER_FIXTURE_H
#define VEXA_GLES_BUFFER_FIXTURE_H

// Two GLES contexts of one share group on the kgate device, with what the
// buffer data store would do until it lands: give a buffer storage and
// bytes through COBJ, and record the change the way every data update does.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "surfaces/vexa_cobj.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"

class GlesBufferTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        GlesStepRecorder::get().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
        a_ = gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(a_, nullptr);
        b_ = gles_context_create(device_, a_, 3, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(b_, nullptr);
    }

    void TearDown() override
    {
        if (b_ != nullptr)
            gles_context_destroy(b_);
        if (a_ != nullptr)
            gles_context_destroy(a_);
        if (device_ != nullptr)
            cctx_release(device_);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    // The pending error as {GL error index, message text}, then cleared.
    static std::pair<uint32_t, std::string> take_error(gles_context *ctx)
    {
        uint32_t index = 0;
        uint32_t message = 0;
        gles_get_pending_error(ctx, &index, &message);
        gles_set_pending_error(ctx, 0, 0);
        return {index, index != 0 ? gles_get_message_text(message) : ""};
    }

    // A generated vertex array of context a_, bound.
    uint32_t bind_new_array()
    {
        GLuint name = 0;
        gles_gen_vertex_arrays(a_, 1, &name);
        gles_bind_vertex_array(a_, name);
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        return name;
    }

    static gles_buffer_shared *shared_of(gles_context *ctx, uint32_t name)
    {
        gles_namespace *ns = &ctx->share_group->buffers;
        pthread_mutex_lock(&ns->mutex);
        auto *shared = static_cast<gles_buffer_shared *>(gles_namespace_get_object(ns, name));
        pthread_mutex_unlock(&ns->mutex);
        return shared;
    }

    static uint8_t *cpu_of(cobj_template *backing)
    {
        auto *instance = reinterpret_cast<cobj_buffer_instance *>(backing->current);
        cobjp_gpu_mem memory = cobjp_gpu_mem_of(&instance->memory);
        cobj_mapping mapping = {};
        EXPECT_EQ(cobj_map_memory_range(&mapping, &memory, 0, instance->memory.size), 0u);
        auto *cpu = static_cast<uint8_t *>(mapping.map.cpu);
        // GPU memory is host memory here: the bytes stay where they are.
        cobj_unmap_memory(&mapping);
        return cpu;
    }

    // A copy of bytes [offset, offset + size) of a buffer instance.
    static std::vector<uint8_t> bytes_at(cobj_instance *instance, uint64_t offset, uint64_t size)
    {
        auto *b = reinterpret_cast<cobj_buffer_instance *>(instance);
        cobjp_gpu_mem memory = cobjp_gpu_mem_of(&b->memory);
        cobj_mapping mapping = {};
        EXPECT_EQ(cobj_map_memory_range(&mapping, &memory, offset, size), 0u);
        auto *cpu = static_cast<uint8_t *>(mapping.map.cpu);
        std::vector<uint8_t> out(cpu, cpu + size);
        cobj_unmap_memory(&mapping);
        return out;
    }

    // New storage of `bytes` for the buffer of `name`: a whole change.
    void give_storage(uint32_t name, const std::vector<uint8_t> &bytes)
    {
        gles_buffer_shared *shared = shared_of(a_, name);
        ASSERT_NE(shared, nullptr);
        cobj_buffer_template *backing = cobj_buffer_template_create(device_, 0xF, bytes.size() + 63, 6);
        ASSERT_NE(backing, nullptr);
        memcpy(cpu_of(&backing->base), bytes.data(), bytes.size());
        pthread_mutex_lock(&shared->header.mutex);
        if (shared->backing != nullptr)
            cobj_template_release(shared->backing);
        shared->backing = &backing->base;
        shared->size = static_cast<uint32_t>(bytes.size());
        gles_buffer_shared_mark_changed(shared, 0, GLES_BUFFER_CHANGE_WHOLE);
        pthread_mutex_unlock(&shared->header.mutex);
    }

    // Bytes written in place; `record` says whether the change is recorded.
    void write_bytes(uint32_t name, uint32_t offset, const std::vector<uint8_t> &bytes, bool record = true)
    {
        gles_buffer_shared *shared = shared_of(a_, name);
        ASSERT_NE(shared, nullptr);
        pthread_mutex_lock(&shared->header.mutex);
        memcpy(cpu_of(shared->backing) + offset, bytes.data(), bytes.size());
        if (record)
            gles_buffer_shared_mark_changed(shared, offset, bytes.size());
        pthread_mutex_unlock(&shared->header.mutex);
    }

    template <typename T> static std::vector<uint8_t> bytes_of(const std::vector<T> &values)
    {
        std::vector<uint8_t> out(values.size() * sizeof(T));
        memcpy(out.data(), values.data(), out.size());
        return out;
    }

    cctx_device_context *device_ = nullptr;
    gles_context *a_ = nullptr;
    gles_context *b_ = nullptr;
};

#endif
