/*
 * Installs a table of static functions that the draw and dispatch recording calls, and keeps a
 * copy of what each call was given. The functions carry no user argument, so they find the live
 * object through current(), which the constructor sets and the destructor clears. A test sets the
 * status fields first, records, then reads the vectors. Just one object may be alive at a time,
 * since a second would take over both the table and the pointer.
 */
#ifndef VEXA_TESTS_GLES_RECORD_SEAMS_H
#define VEXA_TESTS_GLES_RECORD_SEAMS_H

// Takes the place of the back end under the draw and dispatch recording:
// every pipeline bind, constant push,
// resource table bind, draw and dispatch as the back end would receive
// them, with the status each call answers.

#include <stdint.h>

#include <functional>
#include <vector>

#include "gfx/draw/vexa_gfx_binding.h"
#include "gfx/draw/vexa_gfx_cmd_bind.h"
#include "gfx/draw/vexa_gfx_draw_emit.h"
#include "gles/objects/vexa_gles_draw_commands.h"

struct GlesRecordSeams {
    struct Push {
        gfx_command_buffer *buffer;
        uint32_t stage;
        uint32_t size;
        // Owns the bytes, so they can be checked after the caller's constants have changed or
        // gone.
        std::vector<uint8_t> data;
    };
    struct SetBind {
        gfx_command_buffer *buffer;
        uint32_t bind_point;
        uint32_t set_index;
        gfx_descriptor_set set;
    };
    // Graphics and compute binds share this list in call order, which is why the pointers are
    // untyped.
    std::vector<const void *> pipeline_binds;
    std::vector<Push> pushes;
    std::vector<SetBind> sets;
    std::vector<gfx_draw_params> draws;
    std::vector<gfx_dispatch_params> dispatches;
    // What the calls answer.
    uint32_t push_status = 0;
    // Answers graphics binds, compute binds and resource table binds alike.
    uint32_t bind_status = 0;
    uint32_t draw_status = 0;
    uint32_t dispatch_status = 0;
    // Runs at each draw, while the draw's state is current.
    std::function<void(const gfx_draw_params &)> on_draw_seen;

    GlesRecordSeams()
    {
        current() = this;
        glesp_record_seams_current = {on_bind_graphics, on_bind_compute, on_push, on_set, on_draw, on_dispatch};
    }
    ~GlesRecordSeams()
    {
        glesp_record_seams_reset();
        // A test may have set its own pipeline allocator; dropping it here keeps it from reaching
        // the next test.
        glesp_draw_set_pipeline_allocator(nullptr);
        current() = nullptr;
    }
    // A copy's destructor would remove the seams while the first object still needs them.
    GlesRecordSeams(const GlesRecordSeams &) = delete;
    GlesRecordSeams &operator=(const GlesRecordSeams &) = delete;

    // Empties the recorded calls only: the statuses and on_draw_seen stay as set.
    void clear()
    {
        pipeline_binds.clear();
        pushes.clear();
        sets.clear();
        draws.clear();
        dispatches.clear();
    }
    // The stage codes pushed, in order.
    std::vector<uint32_t> pushed_stages() const
    {
        std::vector<uint32_t> stages;
        for (const Push &p : pushes)
            stages.push_back(p.stage);
        return stages;
    }

    static GlesRecordSeams *&current()
    {
        static GlesRecordSeams *seams = nullptr;
        return seams;
    }

  private:
    static uint32_t on_bind_graphics(gfx_command_buffer *buffer, const gfx_graphics_pipeline *pipeline)
    {
        current()->pipeline_binds.push_back(pipeline);
        buffer->pipelines.graphics = pipeline;
        return current()->bind_status;
    }
    static uint32_t on_bind_compute(gfx_command_buffer *buffer, const gfx_compute_pipeline *pipeline)
    {
        current()->pipeline_binds.push_back(pipeline);
        buffer->pipelines.compute = pipeline;
        return current()->bind_status;
    }
    static uint32_t on_push(gfx_command_buffer *buffer, const uint32_t *stages, const uint32_t *sizes,
                            const void *const *data, uint32_t count)
    {
        GlesRecordSeams *s = current();
        // A failing push records nothing, unlike binds, draws and dispatches, which are recorded
        // before their status is returned.
        if (s->push_status != 0)
            return s->push_status;
        for (uint32_t i = 0; i < count; i++) {
            const auto *bytes = static_cast<const uint8_t *>(data[i]);
            s->pushes.push_back({buffer, stages[i], sizes[i], std::vector<uint8_t>(bytes, bytes + sizes[i])});
        }
        return 0;
    }
    static uint32_t on_set(gfx_command_buffer *buffer, uint32_t bind_point, uint32_t set_index, gfx_descriptor_set *set)
    {
        current()->sets.push_back({buffer, bind_point, set_index, *set});
        return current()->bind_status;
    }
    static uint32_t on_draw(gfx_command_buffer *, const gfx_draw_params *params)
    {
        // Recorded before the callback runs, so on_draw_seen finds this draw at the back of draws.
        current()->draws.push_back(*params);
        if (current()->on_draw_seen)
            current()->on_draw_seen(*params);
        return current()->draw_status;
    }
    static uint32_t on_dispatch(gfx_command_buffer *, const gfx_dispatch_params *params)
    {
        current()->dispatches.push_back(*params);
        return current()->dispatch_status;
    }
};

#endif
