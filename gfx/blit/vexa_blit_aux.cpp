// What the blit engine gives job chains and command buffers: the objects
// attached to chains, each view's blocks of a pass's chains, and the
// auxiliary objects a command buffer makes on first use.

#include <string.h>

#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/blit/vexa_blit_copy_image.h"
#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_image_blit.h"
#include "gfx/blit/vexa_blit_mipmap.h"
#include "gfx/blit/vexa_blit_resolve_pass.h"
#include "gfx/blit/vexa_blit_setup.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/draw/vexa_gfx_clear_rects.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"
#include "gfx/submit/vexa_gfx_desc.h"

static_assert(sizeof(gfx_fbd_result) == GFX_BLIT_VIEW_RECORD_SIZE, "a view's record is its framebuffer result");

namespace {

// Table pointers of a fragment draw descriptor.
constexpr gfx_desc_field gfxp_uniform_buffers = {24, 0, 64};
constexpr gfx_desc_field gfxp_textures = {32, 0, 64};
constexpr gfx_desc_field gfxp_samplers = {40, 0, 64};

constexpr uint32_t gfxp_at_least(size_t size, uint32_t stated)
{
    return size > stated ? uint32_t(size) : stated;
}

} // namespace

void gfx_chain_object_notify(void *object, cmar_event *event)
{
    gfx_chain_object *o = static_cast<gfx_chain_object *>(object);
    if (o != nullptr && o->notify != nullptr)
        o->notify(o, event);
}

void gfx_blit_view_record_size(gfx_mem_requirements *requirements, uint32_t views)
{
    for (uint32_t v = 0; v < views; v++)
        gfx_pass_view_blocks_size(requirements);
}

void gfx_blit_view_record_init(uint8_t record[GFX_BLIT_VIEW_RECORD_SIZE], gfx_cmd_cursor *cursor,
                               uint8_t second_storage)
{
    // The list's records are bytes at no particular alignment.
    gfx_fbd_result result;
    (void)gfx_pass_view_blocks_place(cursor, second_storage, &result);
    memcpy(record, &result, sizeof result);
}

void gfx_blit_rect_draw_complete(uint8_t *draw_desc, const gfx_stage_resources *resources, gfx_cmd_cursor *)
{
    // The rectangle's fragment stage reads its uniforms, textures and
    // samplers from the resource tables its operation built; the job
    // writer has set the rest of the descriptor.
    if (resources == nullptr)
        return;
    gfx_desc_set(draw_desc, gfxp_uniform_buffers, reinterpret_cast<uint64_t>(resources->uniform_buffers));
    gfx_desc_set(draw_desc, gfxp_textures, reinterpret_cast<uint64_t>(resources->textures));
    gfx_desc_set(draw_desc, gfxp_samplers, reinterpret_cast<uint64_t>(resources->samplers));
}

uint32_t gfx_blit_aux_size(gfx_blit_aux_kind kind)
{
    // The copy-image, mipmap and resolve helpers keep whole pipeline
    // records and may outgrow their stated sizes; the clear and
    // image-rectangle objects are the back end's, made ready by the
    // operations that use them.
    static const uint32_t sizes[GFX_BLIT_AUX_COUNT] = {
        gfxp_at_least(sizeof(gfx_copy_image_helper), 5312), gfxp_at_least(sizeof(gfx_resolve_helper), 20792),
        gfxp_at_least(sizeof(gfx_blit_image_helper), 4984), gfxp_at_least(sizeof(gfx_mipmap_helper), 2512),
        gfxp_at_least(sizeof(gfx_clear_object), 1024),      gfxp_at_least(sizeof(gfx_image_rect), 1024)};
    return kind < GFX_BLIT_AUX_COUNT ? sizes[kind] : 0;
}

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
    else if (kind == GFX_BLIT_AUX_CLEAR)
        gfx_internal_blend_release(&static_cast<gfx_clear_object *>(object)->blend);
}

void gfx_blit_aux_rewind(void *object)
{
    gfx_blit_image_reset(static_cast<gfx_blit_image_helper *>(object));
}
