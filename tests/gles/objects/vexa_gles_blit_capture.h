#ifndef VEXA_GLES_BLIT_CAPTURE_H
#define VEXA_GLES_BLIT_CAPTURE_H

// What the transfer batch's blits record, seen while the capture lives:
// each record with both instances' words, sizes and plane-0 addresses as
// they were when it was recorded, what the blit engine had recorded into
// the command buffer the test names by then, and an optional look at the
// record then.

#include <string.h>

#include <functional>
#include <vector>

#include "gfx/blit/vexa_blit_rect.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "surfaces/vexa_cobj.h"

// The blit engine's fragment jobs in a command buffer's chains, and
// whether the last one's framebuffer descriptor holds anything.
struct GlesEngineJobs {
    uint32_t fragment_jobs = 0;
    uint64_t descriptor = 0; // of the last fragment job, tag bits cleared
    bool descriptor_written = false;
};

inline GlesEngineJobs gles_engine_jobs(const gfx_command_buffer *buffer)
{
    GlesEngineJobs seen;
    const uint8_t *last = nullptr;
    for (const gfx_job_chain *c = buffer->chain_list.first; c != nullptr; c = c->next) {
        for (const uint8_t *j = c->first_job; j != nullptr;) {
            uint64_t kind = 0, next = 0;
            memcpy(&kind, j - GFX_JOB_PREFIX_SIZE + 8, 8);
            if (kind == GFX_JOB_FRAGMENT) {
                seen.fragment_jobs++;
                last = j;
            }
            memcpy(&next, j + 24, 8);
            j = reinterpret_cast<const uint8_t *>(next);
        }
    }
    if (last != nullptr) {
        memcpy(&seen.descriptor, last + 40, 8);
        seen.descriptor &= ~uint64_t(63);
        const auto *fbd = reinterpret_cast<const uint8_t *>(seen.descriptor);
        for (uint32_t i = 0; fbd != nullptr && i < 64; i++)
            seen.descriptor_written = seen.descriptor_written || fbd[i] != 0;
    }
    return seen;
}

struct GlesBlitSeen {
    gfx_blit_record record;
    cobj_format source_word, destination_word;
    uint32_t source_size[2], destination_size[2];
    uint64_t source_address, destination_address;
    std::vector<uint8_t> source_bytes; // what on_blit keeps
    GlesEngineJobs engine;             // of `transfer`, when set
};

class GlesBlitCapture {
  public:
    GlesBlitCapture() { gfx_cmd_set_blit_observer(seen, this); }
    ~GlesBlitCapture() { gfx_cmd_set_blit_observer(nullptr, nullptr); }
    GlesBlitCapture(const GlesBlitCapture &) = delete;
    GlesBlitCapture &operator=(const GlesBlitCapture &) = delete;

    std::vector<GlesBlitSeen> blits;
    // The command buffer whose engine jobs each record notes (NULL: none).
    const gfx_command_buffer *transfer = nullptr;
    // Runs after each record is kept, while its instances hold what the
    // recording saw.
    std::function<void(const gfx_blit_record *)> on_blit;

  private:
    static uint64_t address(const cobj_image_instance *image)
    {
        return image->planes[0].address + image->planes[0].offset;
    }

    static void seen(const gfx_blit_record *record, void *data)
    {
        auto *self = static_cast<GlesBlitCapture *>(data);
        const auto *from = static_cast<const cobj_image_instance *>(record->source);
        const auto *to = static_cast<const cobj_image_instance *>(record->destination);
        self->blits.push_back({*record,
                               from->format,
                               to->format,
                               {from->width, from->height},
                               {to->width, to->height},
                               address(from),
                               address(to),
                               {},
                               self->transfer != nullptr ? gles_engine_jobs(self->transfer) : GlesEngineJobs()});
        if (self->on_blit)
            self->on_blit(record);
    }
};

// The textured rectangles the back end records while the capture lives:
// the sampled view's size and format and the rectangle's parameters (its
// drawn box, filter and the image coordinates at the box's corners).
struct GlesImageRectSeen {
    uint32_t width, height;
    uint16_t format;
    bool has_texture; // the view's texture descriptor was built
    gfx_rect_params params;
};

class GlesImageRectCapture {
  public:
    GlesImageRectCapture() { gfx_cmd_set_image_rect_observer(seen, this); }
    ~GlesImageRectCapture() { gfx_cmd_set_image_rect_observer(nullptr, nullptr); }
    GlesImageRectCapture(const GlesImageRectCapture &) = delete;
    GlesImageRectCapture &operator=(const GlesImageRectCapture &) = delete;

    std::vector<GlesImageRectSeen> rects;

  private:
    static void seen(const gfx_image_view *view, const gfx_rect_params *params, void *data)
    {
        bool texture = false;
        for (uint8_t b : view->texture.hw.bytes)
            texture = texture || b != 0;
        static_cast<GlesImageRectCapture *>(data)->rects.push_back(
            {view->width, view->height, view->format, texture, *params});
    }
};

#endif
