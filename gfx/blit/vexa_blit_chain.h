#ifndef VEXA_BLIT_CHAIN_H
#define VEXA_BLIT_CHAIN_H

// What the blit engine gives the job chains and the command buffer: the
// per-view records of a pass, the objects attached to chains, the
// rectangle pipelines' descriptors and the auxiliary objects a command
// buffer keeps.

#include <stdint.h>

struct cmar_event;
struct gfx_cmd_cursor;
struct gfx_device;
struct gfx_mem_requirements;
struct gfx_pipeline_desc;
struct gfx_program_variant;
struct gfx_render_pass_desc;
struct gfx_stage_resources;

// An object attached to a job chain starts with this header; it is told the
// chain's event once the chain was submitted.
struct gfx_chain_object {
    void (*notify)(gfx_chain_object *object, cmar_event *event);
};
void gfx_chain_object_notify(void *object, cmar_event *event);

// The 104-byte per-view record of a pass's job chain list: the view's
// framebuffer result with its tiler block and thread-storage pair placed
// at the cursor (bit 3 of its flags: a second storage descriptor).
#define GFX_BLIT_VIEW_RECORD_SIZE 104u
// What placing the records of `views` views takes of command memory.
void gfx_blit_view_record_size(gfx_mem_requirements *requirements, uint32_t views);
void gfx_blit_view_record_init(uint8_t record[GFX_BLIT_VIEW_RECORD_SIZE], gfx_cmd_cursor *cursor,
                               uint8_t second_storage);

// Descriptor memory of an internal draw with the description and program
// (vexa_blit_pipeline.h) -> the descriptor alignment.
uint32_t gfx_pipeline_descriptor_size(const gfx_pipeline_desc *desc, gfx_mem_requirements *requirements,
                                      const gfx_program_variant *program);
// Completes the fragment draw descriptor of a rectangle tiler job: its
// uniform-buffer, texture and sampler table pointers become the
// resources' (NULL resources: nothing changes).
void gfx_blit_rect_draw_complete(uint8_t *draw_desc, const gfx_stage_resources *resources, gfx_cmd_cursor *cursor);

// Auxiliary objects of a command buffer.
enum gfx_blit_aux_kind {
    GFX_BLIT_AUX_COPY_IMAGE,
    GFX_BLIT_AUX_BLIT_RESOLVE,
    GFX_BLIT_AUX_IMAGE_BLIT,
    GFX_BLIT_AUX_MIPMAP,
    GFX_BLIT_AUX_CLEAR,
    GFX_BLIT_AUX_IMAGE_RECT,
    GFX_BLIT_AUX_COUNT
};
uint32_t gfx_blit_aux_size(gfx_blit_aux_kind kind);
// 0 on success.
uint32_t gfx_blit_aux_init(void *object, gfx_blit_aux_kind kind, gfx_device *device, uint8_t protected_mode);
void gfx_blit_aux_release_blend_states(void *object, gfx_blit_aux_kind kind);
// Rewinds the image-blit object's job chain for a new recording.
void gfx_blit_aux_rewind(void *object);

#endif
