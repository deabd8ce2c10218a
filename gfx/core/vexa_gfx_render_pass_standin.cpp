// Render pass descriptions and the pass operations of a command buffer,
// as far as the framebuffer code needs them before the pass jobs exist: a
// description keeps its records and counts its builds, opening a pass
// makes it the buffer's current one and shows it to the observer.

#include "gfx/core/vexa_gfx_render_pass.h"

#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"

namespace {

struct gfxp_pass_observer {
    gfx_render_pass_observer_fn fn;
    void *data;
};

gfxp_pass_observer gfxp_observer = {nullptr, nullptr};

struct gfxp_clear_observer {
    gfx_clear_observer_fn fn;
    void *data;
};

gfxp_clear_observer gfxp_clears = {nullptr, nullptr};

struct gfxp_blit_observer {
    gfx_blit_observer_fn fn;
    void *data;
};

gfxp_blit_observer gfxp_blits = {nullptr, nullptr};

void gfxp_record_empty(gfx_attachment_record *record)
{
    memset(record, 0, sizeof(*record));
    record->load[0] = GFX_LOAD_UNDERIVED;
    record->load[1] = GFX_LOAD_UNDERIVED;
    record->view = -1;
}

} // namespace

uint32_t gfx_render_pass_desc_init(gfx_render_pass_desc *desc, gfx_backend_context *context,
                                   const gfx_host_allocator *allocator, uint32_t subpass, uint64_t word,
                                   uint8_t variant, uint8_t second_list)
{
    (void)second_list;
    gfx_render_pass_desc_reset(desc);
    desc->context = context;
    if (allocator != nullptr)
        desc->allocator = *allocator;
    desc->subpass = subpass;
    desc->word = word;
    desc->variant = variant;
    desc->builds = 0;
    return 0;
}

void gfx_render_pass_desc_reset(gfx_render_pass_desc *desc)
{
    desc->colour_count = 0;
    desc->view_mask = 0;
    desc->variant = 0;
    desc->built = 0;
    gfxp_record_empty(&desc->depth);
    gfxp_record_empty(&desc->depth2);
    gfxp_record_empty(&desc->extra);
    for (uint32_t i = 0; i < GFX_RENDER_PASS_COLOURS; i++) {
        gfxp_record_empty(&desc->colour[i]);
        gfxp_record_empty(&desc->resolve[i]);
    }
}

void gfx_render_pass_desc_release(gfx_render_pass_desc *desc)
{
    // Nothing is held beyond the records until the pass objects exist.
    desc->built = 0;
}

void gfx_render_pass_desc_add_color(gfx_render_pass_desc *desc, const gfx_attachment_record *record)
{
    if (desc->colour_count >= GFX_RENDER_PASS_COLOURS)
        return;
    desc->colour[desc->colour_count] = *record;
    desc->resolve[desc->colour_count].state = 0;
    desc->colour_count++;
}

void gfx_render_pass_desc_add_empty_color(gfx_render_pass_desc *desc)
{
    if (desc->colour_count >= GFX_RENDER_PASS_COLOURS)
        return;
    gfxp_record_empty(&desc->colour[desc->colour_count]);
    gfxp_record_empty(&desc->resolve[desc->colour_count]);
    desc->colour_count++;
}

void gfx_render_pass_desc_set_attachment_load(gfx_render_pass_desc *desc, uint32_t index,
                                              const gfx_attachment_record *record)
{
    if (index < GFX_RENDER_PASS_COLOURS)
        desc->resolve[index] = *record;
}

void gfx_render_pass_desc_set_depth(gfx_render_pass_desc *desc, const gfx_attachment_record *record)
{
    desc->depth = *record;
    desc->depth2.state = 0;
}

void gfx_render_pass_desc_set_extra(gfx_render_pass_desc *desc, const gfx_attachment_record *record)
{
    desc->extra = *record;
}

uint32_t gfx_render_pass_desc_build(gfx_render_pass_desc *desc, uint8_t flag)
{
    (void)flag;
    desc->builds++;
    desc->built = 1;
    return 0;
}

void gfx_render_pass_desc_apply(gfx_render_pass_desc *desc, const gfx_render_pass_desc *prototype)
{
    // The operation words are the cached ones: the key covered them.
    auto take = [](gfx_attachment_record *to, const gfx_attachment_record &from) {
        gfx_attachment_record kept = *to;
        *to = from;
        memcpy(to->load, kept.load, sizeof(to->load));
        memcpy(to->store, kept.store, sizeof(to->store));
    };
    take(&desc->depth, prototype->depth);
    for (uint32_t i = 0; i < desc->colour_count && i < prototype->colour_count; i++)
        take(&desc->colour[i], prototype->colour[i]);
    desc->view_mask = prototype->view_mask;
}

uint32_t gfx_attachment_table_init(gfx_attachment_table *table, uint32_t count, const gfx_host_allocator *allocator)
{
    table->allocator = *allocator;
    table->entries = nullptr;
    table->count = 0;
    if (count == 0)
        return 0;
    table->entries = static_cast<void **>(gfx_host_alloc(&table->allocator, uint64_t(count) * sizeof(void *), 8));
    if (table->entries == nullptr)
        return 2;
    memset(static_cast<void *>(table->entries), 0, uint64_t(count) * sizeof(void *));
    table->count = count;
    return 0;
}

void gfx_attachment_table_set(gfx_attachment_table *table, uint32_t index, void *descriptor)
{
    if (index < table->count)
        table->entries[index] = descriptor;
}

void gfx_attachment_table_release(gfx_attachment_table *table)
{
    if (table->count != 0 && table->entries != nullptr)
        gfx_host_free(&table->allocator, static_cast<void *>(table->entries));
    table->entries = nullptr;
    table->count = 0;
}

uint32_t gfx_cmd_begin_render_pass(gfx_command_buffer *buffer, gfx_render_pass_desc *desc,
                                   const gfx_attachment_table *table, uint32_t width, uint32_t height, uint32_t layers,
                                   uint8_t rotation, const gfx_rect *area, const gfx_clear_values *clear,
                                   uint32_t count, const void *list, const uint8_t *crc_invalid,
                                   uint8_t has_memory_refs)
{
    (void)count;
    (void)list;
    (void)crc_invalid;
    (void)has_memory_refs;
    // A pass of a description that was never built has nothing to run.
    if (desc->built == 0)
        return 3;
    buffer->current_pass = desc;
    if (gfxp_observer.fn != nullptr) {
        gfx_render_pass_begin_info info = {};
        info.desc = desc;
        info.table = table;
        info.width = width;
        info.height = height;
        info.layers = layers;
        info.rotation = rotation;
        if (area != nullptr)
            info.area = *area;
        if (clear != nullptr)
            info.clear = *clear;
        gfxp_observer.fn(&info, gfxp_observer.data);
    }
    return 0;
}

uint32_t gfx_cmd_end_render_pass(gfx_command_buffer *buffer, const gfx_attachment_table *table, uint32_t width,
                                 uint32_t height, uint32_t layers, const gfx_rect *area, uint32_t count,
                                 const void *list, const void *crc_info, uint8_t surface_flag, uint8_t has_memory_refs)
{
    (void)table;
    (void)width;
    (void)height;
    (void)layers;
    (void)area;
    (void)count;
    (void)list;
    (void)crc_info;
    (void)surface_flag;
    (void)has_memory_refs;
    if (buffer->current_pass == nullptr)
        return 3;
    buffer->current_pass = nullptr;
    return 0;
}

uint32_t gfx_cmd_begin_pass_contents(gfx_command_buffer *contents, gfx_render_pass_desc *desc, uint32_t flag,
                                     uint32_t width, uint32_t height, uint32_t layers, uint8_t rotation)
{
    (void)flag;
    (void)width;
    (void)height;
    (void)layers;
    (void)rotation;
    contents->current_pass = desc;
    return 0;
}

uint32_t gfx_cmd_end_pass_contents(gfx_command_buffer *contents)
{
    contents->current_pass = nullptr;
    return 0;
}

uint32_t gfx_cmd_execute_pass_contents(gfx_command_buffer *primary, uint32_t count, gfx_command_buffer *const *contents)
{
    (void)contents;
    // Contents run only inside an open pass.
    return primary->current_pass != nullptr || count == 0 ? 0 : 3;
}

void gfx_render_pass_set_observer(gfx_render_pass_observer_fn fn, void *data)
{
    gfxp_observer = {fn, data};
}

uint32_t gfx_cmd_clear_attachments(gfx_command_buffer *buffer, const gfx_clear_record *record)
{
    (void)buffer;
    if (gfxp_clears.fn != nullptr)
        gfxp_clears.fn(record, gfxp_clears.data);
    return 0;
}

void gfx_cmd_set_clear_observer(gfx_clear_observer_fn fn, void *data)
{
    gfxp_clears = {fn, data};
}

uint32_t gfx_cmd_blit_image(gfx_command_buffer *buffer, const gfx_blit_record *record)
{
    (void)buffer;
    if (gfxp_blits.fn != nullptr)
        gfxp_blits.fn(record, gfxp_blits.data);
    return 0;
}

void gfx_cmd_set_blit_observer(gfx_blit_observer_fn fn, void *data)
{
    gfxp_blits = {fn, data};
}
