#ifndef VEXA_GLES_BLIT_CAPTURE_H
#define VEXA_GLES_BLIT_CAPTURE_H

// What the transfer batch's blits record, seen while the capture lives:
// each record with both instances' words, sizes and plane-0 addresses as
// they were when it was recorded, and an optional look at the record then.

#include <functional>
#include <vector>

#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "surfaces/vexa_cobj.h"

struct GlesBlitSeen {
    gfx_blit_record record;
    cobj_format source_word, destination_word;
    uint32_t source_size[2], destination_size[2];
    uint64_t source_address, destination_address;
    std::vector<uint8_t> source_bytes; // what on_blit keeps
};

class GlesBlitCapture {
  public:
    GlesBlitCapture() { gfx_cmd_set_blit_observer(seen, this); }
    ~GlesBlitCapture() { gfx_cmd_set_blit_observer(nullptr, nullptr); }
    GlesBlitCapture(const GlesBlitCapture &) = delete;
    GlesBlitCapture &operator=(const GlesBlitCapture &) = delete;

    std::vector<GlesBlitSeen> blits;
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
                               {}});
        if (self->on_blit)
            self->on_blit(record);
    }
};

#endif
