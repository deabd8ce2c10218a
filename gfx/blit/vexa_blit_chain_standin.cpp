// Stand-in until the blit engine exists: records of the stated sizes,
// zeroed, and objects that hold nothing yet.

#include <string.h>

#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/blit/vexa_blit_copy_image.h"
#include "gfx/blit/vexa_blit_image_blit.h"
#include "gfx/blit/vexa_blit_mipmap.h"
#include "gfx/blit/vexa_blit_resolve_pass.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/submit/vexa_gfx_desc.h"

void gfx_chain_object_notify(void *object, cmar_event *event)
{
    gfx_chain_object *o = static_cast<gfx_chain_object *>(object);
    if (o != nullptr && o->notify != nullptr)
        o->notify(o, event);
}

void gfx_blit_view_record_init(uint8_t record[104], const gfx_render_pass_desc *, uint32_t)
{
    memset(record, 0, 104);
}

void gfx_blit_rect_draw_complete(uint8_t *, const gfx_stage_resources *, gfx_cmd_cursor *) {}

uint32_t gfx_blit_aux_size(gfx_blit_aux_kind kind)
{
    // The copy-image, mipmap and resolve helpers keep whole pipeline records and may
    // outgrow their stated sizes.
    constexpr uint32_t mipmap = sizeof(gfx_mipmap_helper) > 2512 ? uint32_t(sizeof(gfx_mipmap_helper)) : 2512;
    constexpr uint32_t resolve = sizeof(gfx_resolve_helper) > 20792 ? uint32_t(sizeof(gfx_resolve_helper)) : 20792;
    constexpr uint32_t copy = sizeof(gfx_copy_image_helper) > 5312 ? uint32_t(sizeof(gfx_copy_image_helper)) : 5312;
    static const uint32_t sizes[GFX_BLIT_AUX_COUNT] = {copy, resolve, 4984, mipmap, 1024, 1024};
    return kind < GFX_BLIT_AUX_COUNT ? sizes[kind] : 0;
}

// The image-blit object is the blit helper, the mipmap object the mipmap
// helper, the blit-and-resolve object the resolve helper and the
// copy-image object the copy-image helper (sized to fit above); the others
// hold nothing yet.
static_assert(sizeof(gfx_blit_image_helper) <= 4984, "the helper fits the image-blit object");

uint32_t gfx_blit_aux_init(void *object, gfx_blit_aux_kind kind, gfx_device *device, uint8_t protected_mode)
{
    memset(object, 0, gfx_blit_aux_size(kind));
    if (kind == GFX_BLIT_AUX_IMAGE_BLIT)
        gfx_blit_image_init(static_cast<gfx_blit_image_helper *>(object), device, protected_mode);
    else if (kind == GFX_BLIT_AUX_MIPMAP)
        gfx_mipmap_init(static_cast<gfx_mipmap_helper *>(object), device, protected_mode);
    else if (kind == GFX_BLIT_AUX_BLIT_RESOLVE)
        gfx_resolve_init(static_cast<gfx_resolve_helper *>(object), device, protected_mode);
    else if (kind == GFX_BLIT_AUX_COPY_IMAGE)
        gfx_copy_image_init(static_cast<gfx_copy_image_helper *>(object), device, 0, protected_mode);
    return 0;
}

void gfx_blit_aux_release_blend_states(void *object, gfx_blit_aux_kind kind)
{
    if (kind == GFX_BLIT_AUX_IMAGE_BLIT)
        gfx_blit_image_release(static_cast<gfx_blit_image_helper *>(object));
    else if (kind == GFX_BLIT_AUX_MIPMAP)
        gfx_mipmap_release(static_cast<gfx_mipmap_helper *>(object));
    else if (kind == GFX_BLIT_AUX_BLIT_RESOLVE)
        gfx_resolve_release(static_cast<gfx_resolve_helper *>(object));
    else if (kind == GFX_BLIT_AUX_COPY_IMAGE)
        gfx_copy_image_release(static_cast<gfx_copy_image_helper *>(object));
}

void gfx_blit_aux_rewind(void *object)
{
    gfx_blit_image_reset(static_cast<gfx_blit_image_helper *>(object));
}
