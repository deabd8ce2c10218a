// Render pass descriptions, the attachment table of a framebuffer, and
// opening and closing a pass on a command buffer.

#include "gfx/draw/vexa_gfx_render_pass.h"

#include <string.h>

#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_cmd_blit.h"
#include "gfx/draw/vexa_gfx_cmd_query.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// What tests are shown of each pass a command buffer begins (NULL: none).
struct gfxp_pass_observer {
    // A null function turns the notice off: gfx_render_pass_notify_begin returns before it gathers
    // anything.
    gfx_render_pass_observer_fn fn;
    void *data;
};
gfxp_pass_observer gfxp_observer = {nullptr, nullptr};

// Growth in entries for a reference list whose own step is 0; gfx_render_pass_desc_init also gives
// this step to the lists it sets up.
constexpr uint32_t GFXP_LIST_STEP = 64;
// Bounds the layer index that gfx_attachment_entry_fill_aspect uses into second_pairs; planes of
// later layers go in without their metadata pair.
constexpr uint32_t GFXP_VIEW_PAIRS = 8;

// Clears the whole record. Zero is not neutral for two of the fields: the load words must say that
// no operation was derived, and view 0 would name the first table entry, so view becomes -1.
void gfxp_record_empty(gfx_attachment_record *record)
{
    memset(record, 0, sizeof(*record));
    record->load[0] = GFX_LOAD_UNDERIVED;
    record->load[1] = GFX_LOAD_UNDERIVED;
    record->view = -1;
}

// Only takes the record out of use. Format, samples and the operation words keep their values,
// unlike in gfxp_record_empty.
void gfxp_record_unused(gfx_attachment_record *record)
{
    record->state = 0;
    record->view = -1;
}

// The blend states of the preload draws every framebuffer record keeps.
void gfxp_release_framebuffer_records(gfx_render_pass_desc *desc)
{
    for (gfx_pass_begin_object &begin : desc->begin)
        for (uint8_t *record : begin.framebuffers)
            gfx_blit_view_framebuffer_release(record);
}

// Whether each attachment can be preloaded, and whether what it loads is
// single-sampled: an attachment of one sample holds single-sampled data.
void gfxp_preload_bytes(gfx_subpass_create *create, const gfx_render_pass_desc *desc)
{
    // Runs on the description before its begin objects are built, which read these bytes from the
    // create information. A sample count of 0 counts as single-sampled, the same as 1.
    create->partial_area = desc->partial_area;
    for (uint32_t i = 0; i < desc->colour_count && i < GFX_RENDER_PASS_COLOURS; i++) {
        const gfx_attachment_record &c = desc->colour[i];
        // State 1 alone is not enough: a slot in use without a format cannot be preloaded.
        create->colour_candidate[i] = c.state == 1 && c.format != 0 ? 1 : 0;
        create->colour_resolved[i] = c.samples <= 1 ? 1 : 0;
    }
    // The lookup may find no descriptor for the format; the depth attachment is then no candidate,
    // whatever its state.
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(desc->depth.format);
    const bool aspects = f != nullptr && (f->flags & (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL)) != 0;
    create->depth_candidate = desc->depth.state == 1 && aspects ? 1 : 0;
    create->depth_resolved = desc->depth.samples <= 1 ? 1 : 0;
}

} // namespace

// Moves the 4-bit operation fields of the views in the mask down to consecutive places, so that
// field k belongs to the k-th view in use. With mask 0b101 and word 0x412, view 0 gives 2 and view
// 2 gives 4: the low byte becomes 0x42, view 1's field is dropped, and the upper fields keep those
// of GFX_OPS_EMPTY.
uint32_t gfx_ops_compact(uint32_t word, uint32_t view_mask)
{
    // Without a view mask the word passes through untouched, including fields with several bits
    // set.
    if (view_mask == 0)
        return word;
    uint32_t out = GFX_OPS_EMPTY;
    uint32_t k = 0;
    // Eight fields of four bits fill the word, so mask bits from 8 up have no field and are
    // ignored.
    for (uint32_t v = 0; v < 8; v++) {
        if ((view_mask & (1u << v)) == 0)
            continue;
        // A field with several bits is cut down to its lowest one: 0b0110 becomes 0b0010.
        const uint32_t field = (word >> (4 * v)) & 0xFu;
        // A field without a bit keeps the empty value: the view does nothing.
        const uint32_t lowest = field & (0u - field);
        if (lowest != 0)
            out = (out & ~(0xFu << (4 * k))) | lowest << (4 * k);
        // The place advances even for an empty field; otherwise the operations of later views
        // would slide onto the wrong view.
        k++;
    }
    return out;
}

// Entries live in the inline array until it is full, then move to the heap as a whole. Once there
// is a heap block it is used even for a count below the inline limit, as after a reset, so the
// entries are never split between the two. A failed allocation leaves the list as it was.
uint32_t gfx_ref_list_append(gfx_ref_list *list, uint32_t value)
{
    if (list->data == nullptr && list->count < GFX_REF_LIST_INLINE) {
        list->inline_entries[list->count++] = value;
        return 0;
    }
    if (list->data == nullptr || list->count == list->capacity) {
        const uint32_t step = list->step != 0 ? list->step : GFXP_LIST_STEP;
        // On the first move capacity is not in use yet, so the new size builds on the count: 64
        // more than the inline entries with the default step. The block grows by a fixed step, not
        // by doubling.
        const uint32_t capacity = (list->data != nullptr ? list->capacity : list->count) + step;
        auto *data = static_cast<uint32_t *>(gfx_host_alloc(&list->allocator, capacity * 4ull, 4));
        if (data == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        const uint32_t *from = list->data != nullptr ? list->data : list->inline_entries;
        // The entries must be copied before the old block is freed, since it may be their source.
        memcpy(data, from, list->count * 4ull);
        if (list->data != nullptr)
            gfx_host_free(&list->allocator, list->data);
        list->data = data;
        list->capacity = capacity;
    }
    list->data[list->count++] = value;
    return 0;
}

// An index past the end gives 0, which a caller cannot tell from a stored 0; compare with the
// count where that matters.
uint32_t gfx_ref_list_at(const gfx_ref_list *list, uint32_t index)
{
    if (index >= list->count)
        return 0;
    return list->data != nullptr ? list->data[index] : list->inline_entries[index];
}

// Expects a description that is zeroed or was initialised before, because it first releases what
// the fields point to. Returns 0 or the status of the first append that failed.
uint32_t gfx_render_pass_desc_init(gfx_render_pass_desc *desc, gfx_backend_context *context,
                                   const gfx_host_allocator *allocator, uint32_t subpass, uint64_t word,
                                   uint8_t variant, uint8_t second_list)
{
    // A framebuffer initialises its description again when its attachments
    // change: what the earlier build holds (the preload draws' and the end
    // object's blend states, the lists' storage) is released here, not
    // dropped. A new description comes zeroed, which holds nothing.
    gfx_render_pass_desc_release(desc);
    // Comes after the release, which still needs the old pointers and the allocators they were
    // taken from.
    memset(desc->lists, 0, sizeof desc->lists);
    desc->partial_area = 0;
    gfx_render_pass_desc_reset(desc);
    desc->context = context;
    // A null allocator keeps the one the description already has.
    if (allocator != nullptr)
        desc->allocator = *allocator;
    desc->subpass = subpass;
    desc->word = word;
    // Set after the reset, which clears the variant to 0.
    desc->variant = variant;
    desc->builds = 0;
    desc->separate_end_step = 0;
    gfxp_record_unused(&desc->depth);
    gfxp_record_unused(&desc->depth2);
    gfxp_record_unused(&desc->extra);
    for (uint32_t i = 0; i < GFX_RENDER_PASS_COLOURS; i++) {
        gfxp_record_unused(&desc->colour[i]);
        gfxp_record_unused(&desc->resolve[i]);
    }
    // A description with a variant uses no reference lists: its build passes none on and makes no
    // end object.
    if (variant != 0)
        return 0;
    for (gfx_ref_list &list : desc->lists) {
        list.allocator = desc->allocator;
        list.step = GFXP_LIST_STEP;
    }
    // Three numbers belong to each subpass, and the first and last are listed here. Subpass 2 puts
    // 6 and 8 into the first list, and 6 into the second when that is asked for. The third list
    // stays empty.
    uint32_t status = gfx_ref_list_append(&desc->lists[0], 3 * subpass);
    if (status == 0 && second_list != 0)
        status = gfx_ref_list_append(&desc->lists[1], 3 * subpass);
    if (status == 0)
        status = gfx_ref_list_append(&desc->lists[0], 3 * subpass + 2);
    return status;
}

// Brings the description back to no attachments and not built, but keeps the context, allocator,
// subpass and word. It must be built again before gfx_cmd_begin_render_pass accepts it.
void gfx_render_pass_desc_reset(gfx_render_pass_desc *desc)
{
    desc->colour_count = 0;
    desc->view_mask = 0;
    desc->variant = 0;
    desc->built = 0;
    desc->sample_mask = 0;
    desc->needs_load = 0;
    gfxp_record_empty(&desc->depth);
    gfxp_record_empty(&desc->depth2);
    gfxp_record_empty(&desc->extra);
    for (uint32_t i = 0; i < GFX_RENDER_PASS_COLOURS; i++) {
        gfxp_record_empty(&desc->colour[i]);
        gfxp_record_empty(&desc->resolve[i]);
    }
    // Only the counts go to 0. The heap blocks stay with the lists and take the next appends.
    for (gfx_ref_list &list : desc->lists)
        list.count = 0;
    // The blend states must go before the begin objects are cleared below, as the clearing wipes
    // the records that refer to them.
    gfxp_release_framebuffer_records(desc);
    for (gfx_pass_begin_object &begin : desc->begin) {
        memset(&begin, 0, sizeof begin);
        // A negative number means that there is nothing to preload; gfx_cmd_begin_render_pass
        // turns it into skip_preload. The zero left by the memset would read as a subpass.
        begin.preload_subpass = -1;
        for (gfx_pass_stream_record &stream : begin.streams)
            stream.event_index = -1;
    }
    // Same order as for the begin objects: release first, then clear the end object that holds the
    // reference.
    gfx_tile_resolve_release(&desc->end.tile_resolve);
    memset(static_cast<void *>(&desc->end), 0, sizeof desc->end);
    desc->chains = {};
    desc->views = {};
    desc->additional_ops[0] = desc->additional_ops[1] = GFX_LOAD_UNDERIVED;
    desc->additional_byte = 0;
}

// Gives up what the description owns, not its attachments. The pointers are cleared as they are
// released, so that a later init, which calls this again, does not free the list blocks twice. The
// lists keep their allocator and step and start over with the inline array.
void gfx_render_pass_desc_release(gfx_render_pass_desc *desc)
{
    gfxp_release_framebuffer_records(desc);
    gfx_tile_resolve_release(&desc->end.tile_resolve);
    memset(static_cast<void *>(&desc->end.tile_resolve), 0, sizeof desc->end.tile_resolve);
    for (gfx_ref_list &list : desc->lists) {
        if (list.data != nullptr)
            gfx_host_free(&list.allocator, list.data);
        list.data = nullptr;
        list.count = list.capacity = 0;
    }
    desc->built = 0;
}

// Appends at the next free slot; a colour beyond the last slot is dropped without notice. The
// slot's resolve record is switched off, so a resolve target has to be set after its colour is
// added.
void gfx_render_pass_desc_add_color(gfx_render_pass_desc *desc, const gfx_attachment_record *record)
{
    if (desc->colour_count >= GFX_RENDER_PASS_COLOURS)
        return;
    desc->colour[desc->colour_count] = *record;
    desc->resolve[desc->colour_count].state = 0;
    desc->colour_count++;
}

// Uses up a slot without an attachment, so that the colours added after it keep their index.
void gfx_render_pass_desc_add_empty_color(gfx_render_pass_desc *desc)
{
    if (desc->colour_count >= GFX_RENDER_PASS_COLOURS)
        return;
    gfxp_record_unused(&desc->colour[desc->colour_count]);
    gfxp_record_unused(&desc->resolve[desc->colour_count]);
    desc->colour_count++;
}

// Writes the resolve record of the slot, not the colour record. The index is checked against the
// array size only; a slot at or above colour_count is stored, but the build does not take it over.
void gfx_render_pass_desc_set_attachment_load(gfx_render_pass_desc *desc, uint32_t index,
                                              const gfx_attachment_record *record)
{
    if (index < GFX_RENDER_PASS_COLOURS)
        desc->resolve[index] = *record;
}

// Replaces the depth record and switches off depth2, which belonged to the earlier one.
void gfx_render_pass_desc_set_depth(gfx_render_pass_desc *desc, const gfx_attachment_record *record)
{
    desc->depth = *record;
    desc->depth2.state = 0;
}

void gfx_render_pass_desc_set_extra(gfx_render_pass_desc *desc, const gfx_attachment_record *record)
{
    desc->extra = *record;
}

// Points a description at other table entries without a new build: the view indices are read when
// the pass begins. Only the first colour is covered, and a null argument leaves its attachment
// alone.
void gfx_render_pass_desc_set_view_indices(gfx_render_pass_desc *desc, const gfx_attachment_record *colour,
                                           const gfx_attachment_record *depth)
{
    if (depth != nullptr)
        desc->depth.view = depth->view;
    if (colour != nullptr && desc->colour_count != 0)
        desc->colour[0].view = colour->view;
}

// Gathers the attachments into one create structure and builds both begin objects from it, plus
// the end object when there is no variant. Each step runs only if the one before succeeded, and
// the first failure is returned.
uint32_t gfx_render_pass_desc_build(gfx_render_pass_desc *desc, uint8_t flag)
{
    gfx_subpass_create create = {};
    create.depth = desc->depth;
    create.depth2 = desc->depth2;
    create.extra = desc->extra;
    // Slots past colour_count get the empty record, not plain zeros, so their view index is -1 and
    // their load words count as underived.
    for (uint32_t i = 0; i < GFX_RENDER_PASS_COLOURS; i++) {
        gfxp_record_empty(&create.colour[i]);
        gfxp_record_empty(&create.resolve[i]);
    }
    for (uint32_t i = 0; i < desc->colour_count; i++) {
        create.colour[i] = desc->colour[i];
        create.resolve[i] = desc->resolve[i];
    }
    create.subpass = desc->subpass;
    create.view_mask = desc->view_mask;
    create.colour_count = desc->colour_count;
    gfxp_preload_bytes(&create, desc);
    desc->chains.view_count = gfx_bit_count_or(1, desc->view_mask);

    // Without a context the objects are initialised with a null device.
    gfx_device *device = desc->context != nullptr ? desc->context->device : nullptr;
    uint32_t status;
    if (desc->variant != 0) {
        status = gfx_pass_begin_object_init(&desc->begin[0], &create, device, 1);
        // The same create structure serves both begin objects; this field is what tells the second
        // from the first, so it may change only after the first init.
        create.variant = 1;
        if (status == 0)
            status = gfx_pass_begin_object_init(&desc->begin[1], &create, device, desc->variant);
    } else {
        // The create structure borrows the lists; they stay owned by the description.
        for (uint32_t i = 0; i < 3; i++)
            create.lists[i] = &desc->lists[i];
        memcpy(create.flag_bytes, desc->flag_bytes, sizeof create.flag_bytes);
        status = gfx_pass_begin_object_init(&desc->begin[0], &create, device, 0);
        create.variant = 1;
        if (status == 0)
            status = gfx_pass_begin_object_init(&desc->begin[1], &create, device, desc->variant);
        if (status == 0)
            status = gfx_pass_end_object_init(&desc->end, &create, device, flag);
        desc->views = {device, desc->view_mask};
    }
    // Counts attempts, failed ones included, while the built flag below is set on success alone.
    desc->builds++;
    desc->built = status == 0 ? 1 : 0;
    return status;
}

// Takes the attachments and the view mask over from a prototype but leaves this description's load
// and store words in place. Colours are taken up to the smaller of the two counts; resolve, depth2
// and extra records stay as they are.
void gfx_render_pass_desc_apply(gfx_render_pass_desc *desc, const gfx_render_pass_desc *prototype)
{
    // The operation words are the cached ones: the key covered them.
    auto take = [](gfx_attachment_record *to, const gfx_attachment_record &from) {
        // The old record is saved whole because the assignment overwrites the words that are put
        // back afterwards.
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

// The table owns its array of pointers but not the descriptors in it. With a count of 0 nothing is
// allocated and lookups give null.
uint32_t gfx_attachment_table_init(gfx_attachment_table *table, uint32_t count, const gfx_host_allocator *allocator)
{
    table->allocator = *allocator;
    table->entries = nullptr;
    table->count = 0;
    table->image_views = 0;
    if (count == 0)
        return 0;
    table->entries = static_cast<void **>(gfx_host_alloc(&table->allocator, uint64_t(count) * sizeof(void *), 8));
    if (table->entries == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    memset(static_cast<void *>(table->entries), 0, uint64_t(count) * sizeof(void *));
    // The count is set only once the array exists, so after a failed allocation the table is empty
    // and can still be released.
    table->count = count;
    return 0;
}

// Stores a descriptor that is no image view. The slot's bit has to be cleared, or
// gfx_attachment_table_view would cast the new pointer to a view type it does not have.
void gfx_attachment_table_set(gfx_attachment_table *table, uint32_t index, void *descriptor)
{
    if (index >= table->count)
        return;
    table->entries[index] = descriptor;
    if (index < 64)
        table->image_views &= ~(1ull << index);
}

// Marks the entry as an image view in a 64-bit mask, which is why an index from 64 up is refused
// here although gfx_attachment_table_set takes it.
void gfx_attachment_table_set_view(gfx_attachment_table *table, uint32_t index, const gfx_image_view *view)
{
    if (index >= table->count || index >= 64)
        return;
    table->entries[index] = const_cast<gfx_image_view *>(view);
    table->image_views |= 1ull << index;
}

// Gives null for a negative index, which is how records say they have no view, for one out of
// range, and for an entry that holds some other descriptor. Callers need no check of their own.
const gfx_image_view *gfx_attachment_table_view(const gfx_attachment_table *table, int32_t index)
{
    if (table == nullptr || index < 0 || uint32_t(index) >= table->count || index >= 64)
        return nullptr;
    if ((table->image_views & (1ull << index)) == 0)
        return nullptr;
    return static_cast<const gfx_image_view *>(table->entries[index]);
}

void gfx_attachment_table_release(gfx_attachment_table *table)
{
    if (table->count != 0 && table->entries != nullptr)
        gfx_host_free(&table->allocator, static_cast<void *>(table->entries));
    table->entries = nullptr;
    table->count = 0;
    table->image_views = 0;
}

// Fills one aspect of an attachment, with one surface descriptor per view. Without storage there
// is room for a single inline descriptor, so views must then be 1. With a view mask, views must
// not exceed its set bits, as the loop takes one bit per round and counting the trailing zeros of
// 0 is undefined.
void gfx_attachment_entry_fill_aspect(gfx_attachment_entry *entry, const gfx_image_view *view, uint32_t aspect,
                                      uint32_t views, uint32_t view_mask, gfx_attachment_surface *storage)
{
    entry->surfaces = storage != nullptr ? storage : &entry->inline_surface;
    entry->filled = 1;
    // The entry still counts as filled, with the format and samples its caller put there.
    if (view == nullptr)
        return;
    entry->format = gfx_format_aspect(view->format, aspect);
    entry->samples = view->image != nullptr ? view->image->samples : 1;
    entry->width = view->width != 0 ? view->width : 1;
    entry->height = view->height != 0 ? view->height : 1;
    const uint32_t layout = view->image != nullptr ? view->image->layout : GFX_LAYOUT_LINEAR;
    entry->layout = uint8_t(layout == GFX_LAYOUT_BLOCK_COMPRESSED ? GFX_FBD_COMPRESSED
                            : layout == GFX_LAYOUT_INTERLEAVED    ? GFX_FBD_TILED
                                                                  : GFX_FBD_LINEAR);
    const bool volume = view->image != nullptr && view->image->kind == GFX_IMAGE_KIND_3D;
    const uint32_t levels = view->levels != 0 ? view->levels : 1;
    uint32_t remaining = view_mask;
    for (uint32_t v = 0; v < views; v++) {
        uint32_t index = v;
        if (view_mask != 0) {
            // Takes the lowest mask bit left: mask 0b101 gives layer 0 for the first view and
            // layer 2 for the second.
            index = uint32_t(__builtin_ctz(remaining));
            remaining &= remaining - 1;
        }
        // A volume keeps its slices in one surface; a layered view has one
        // per layer. Views past the last layer see the last one.
        uint32_t slot = volume ? 0 : index * levels;
        // Surfaces are ordered by layer, then by level. With 3 levels, layer 2 starts at slot 6;
        // if there are only 6 surfaces, the view falls back to slot 3, the first level of the last
        // layer.
        if (slot >= view->surface_count)
            slot = view->surface_count != 0 ? view->surface_count - levels : 0;
        // A view without a surface keeps the zeroes its descriptor was allocated with.
        if (view->surfaces == nullptr || view->surface_count == 0 || view->surfaces[slot] == nullptr)
            continue;
        const gfx_surface_desc *surface = view->surfaces[slot];
        // Only a combined depth and stencil format has its stencil in a separate plane set; a
        // stencil-only format keeps it in the ordinary one.
        const gfx_plane_set *set = aspect == GFX_ASPECT_STENCIL && gfx_format_is_depth_stencil(view->format)
                                       ? &surface->stencil
                                       : &surface->colour;
        gfx_attachment_surface *out = &entry->surfaces[v];
        memcpy(out->planes, set->planes, sizeof out->planes);
        if (volume) {
            for (gfx_plane &plane : out->planes) {
                // The slice is picked by moving the address: view 1 of a range that starts at
                // layer 2, with a stride of 0x1000, adds 0x3000.
                plane.address += uint64_t(index + view->range.first_layer) * int64_t(plane.layer_stride);
                plane.size = surface->depth * uint32_t(plane.layer_stride);
            }
        }
        // The pairs are indexed by the layer, not by the view's position, and those past the
        // array's end are left out.
        if ((set->metadata[0] != 0 || set->metadata[1] != 0) && index < GFXP_VIEW_PAIRS) {
            entry->second_pairs[index][0] = set->metadata[0];
            entry->second_pairs[index][1] = set->metadata[1];
        }
        // One set of layout words serves the whole entry, so the first view's surface supplies it.
        if (v == 0)
            memcpy(entry->layer_words, set->layout, sizeof entry->layer_words);
    }
}

namespace {

// Carries the arguments through the callback's untyped pointer. It lives on the stack of
// gfx_cmd_begin_render_pass, so it may be used only while the recording call runs.
struct gfxp_begin_call {
    gfx_pass_begin_object *begin;
    gfx_pass_begin_record *record;
    uint32_t count;
    const gfx_write_value_entry *dependencies;
};

void gfxp_begin_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_begin_call *>(data);
    (void)gfx_pass_begin_emit(call->begin, call->record, cursor, &buffer->draw_state, buffer->chains, call->count,
                              call->dependencies);
}

// The end pass counterpart; its dependencies travel inside the record.
struct gfxp_end_call {
    gfx_pass_end_object *end;
    const gfx_pass_end_record *record;
};

void gfxp_end_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_end_call *>(data);
    (void)gfx_pass_end_emit(call->end, call->record, cursor, &buffer->draw_state, buffer->chains,
                            call->record->dependency_count, call->record->dependencies);
}

// Emits nothing; gfx_cmd_end_render_pass records it to get a step of its own before the end jobs.
void gfxp_empty_emit(gfx_command_buffer *, gfx_cmd_cursor *, void *) {}

bool gfxp_has_stencil(uint16_t format)
{
    if (gfx_format_is_depth_stencil(format) || format == GFX_FORMAT_S8_ASPECT)
        return true;
    const cobj_gpu_format_desc *desc = cobj_gpu_format_get_desc(format);
    return desc != nullptr && (desc->flags & COBJ_GPU_FORMAT_STENCIL) != 0;
}

// Takes the entry's descriptors from the shared storage, when there is one.
gfx_attachment_surface *gfxp_take(gfx_attachment_surface **next, uint32_t views)
{
    gfx_attachment_surface *at = *next;
    // A null cursor stays null, and the entry then falls back to its inline descriptor.
    if (at != nullptr)
        *next = at + views;
    return at;
}

} // namespace

// Needs a zeroed record with its layers already set. On return the shared block, if there is one,
// belongs to the caller, who must keep it until the pass is recorded because the entries point
// into it.
uint32_t gfx_pass_begin_record_build(gfx_pass_begin_record *record, const gfx_render_pass_desc *desc,
                                     const gfx_attachment_table *table, const gfx_host_allocator *allocator,
                                     gfx_attachment_surface **shared)
{
    *shared = nullptr;
    for (gfx_attachment_entry &entry : record->entries)
        entry.ops = GFX_LOAD_UNDERIVED;
    record->colour_count = desc->colour_count;
    record->view_mask = desc->view_mask;
    const uint32_t mask = desc->view_mask;
    const uint32_t views = gfx_bit_count_or(record->layers != 0 ? record->layers : 1, mask);

    // Several views or layers need a descriptor each: one block for all.
    if (views > 1) {
        // This count has to cover every fill below, or the descriptors would run past the block.
        // Empty colour slots are counted too, which only leaves room unused. Two colours, one
        // resolve and a depth format with stencil make 5 entries, so 20 descriptors for 4 views.
        uint32_t entries = desc->colour_count;
        for (uint32_t i = 0; i < desc->colour_count; i++)
            entries += desc->resolve[i].state == 1 ? 1 : 0;
        if (desc->depth.state == 1)
            entries += gfxp_has_stencil(desc->depth.format) ? 2 : 1;
        if (desc->extra.state == 1)
            entries++;
        if (entries != 0) {
            const uint64_t bytes = uint64_t(views) * entries * GFX_ATTACHMENT_SURFACE_SIZE;
            *shared = static_cast<gfx_attachment_surface *>(gfx_host_alloc(allocator, bytes, 8));
            if (*shared == nullptr)
                return GFX_STATUS_OUT_OF_CPU_MEMORY;
            memset(static_cast<void *>(*shared), 0, bytes);
        }
    }
    gfx_attachment_surface *next = *shared;
    // Format and samples come from the record first, so that they hold when the table entry is no
    // image view; a view replaces them with its own.
    auto fill = [&](gfx_attachment_entry *entry, const gfx_attachment_record &from, uint32_t aspect) {
        entry->format = gfx_format_aspect(from.format, aspect);
        entry->samples = from.samples;
        gfx_attachment_entry_fill_aspect(entry, gfx_attachment_table_view(table, from.view), aspect, views, mask,
                                         gfxp_take(&next, views));
    };
    // Accepts an entry of either kind, not just an image view.
    auto names_view = [&](const gfx_attachment_record &from) {
        return from.view >= 0 && table != nullptr && uint32_t(from.view) < table->count &&
               table->entries[from.view] != nullptr;
    };

    for (uint32_t i = 0; i < desc->colour_count; i++) {
        const gfx_attachment_record &colour = desc->colour[i];
        if (colour.state != 1 || !names_view(colour))
            continue;
        record->entries[i].ops = gfx_ops_compact(colour.load[0], mask);
        fill(&record->entries[i], colour, GFX_ASPECT_COLOUR);
    }
    // A resolve target is written whole unless the pass reads it first.
    for (uint32_t i = 0; i < desc->colour_count; i++) {
        const gfx_attachment_record &resolve = desc->resolve[i];
        // Leaves out a target whose load word asks for no data and whose flags are set.
        if (resolve.state != 1 || ((resolve.load[0] & GFX_OPS_NEEDS_DATA) == 0 && resolve.flags != 0) ||
            !names_view(resolve))
            continue;
        record->entries[GFX_PASS_ENTRY_RESOLVE + i].ops = resolve.load[0];
        fill(&record->entries[GFX_PASS_ENTRY_RESOLVE + i], resolve, GFX_ASPECT_COLOUR);
    }
    if (desc->depth.state == 1) {
        // The first load word is the depth operation and the second the stencil one. Both are
        // stored even if the format has no stencil; only the surface is then missing.
        record->entries[GFX_PASS_ENTRY_DEPTH].ops = gfx_ops_compact(desc->depth.load[0], mask);
        fill(&record->entries[GFX_PASS_ENTRY_DEPTH], desc->depth, GFX_ASPECT_DEPTH);
        record->entries[GFX_PASS_ENTRY_STENCIL].ops = gfx_ops_compact(desc->depth.load[1], mask);
        if (gfxp_has_stencil(desc->depth.format))
            fill(&record->entries[GFX_PASS_ENTRY_STENCIL], desc->depth, GFX_ASPECT_STENCIL);
    }
    if (desc->extra.state == 1)
        fill(&record->entries[GFX_PASS_ENTRY_EXTRA], desc->extra, GFX_ASPECT_COLOUR);
    return 0;
}

uint32_t gfx_cmd_begin_render_pass(gfx_command_buffer *buffer, gfx_render_pass_desc *desc,
                                   const gfx_attachment_table *table, uint32_t width, uint32_t height, uint32_t layers,
                                   uint8_t rotation, const gfx_rect *area, const gfx_clear_values *clear,
                                   uint32_t count, const void *list, const uint8_t *pointer, uint8_t last_byte)
{
    // A pass of a description that was never built has nothing to run.
    if (desc->built == 0)
        return GFX_STATUS_FAILED;
    // gfx_cmd_end_render_pass takes the description from here, so it must outlive the open pass.
    buffer->current_pass = desc;
    gfx_render_pass_notify_begin(desc, table, width, height, layers, rotation, area, clear);

    gfx_pass_begin_record begin_record;
    gfx_pass_begin_record *record = &begin_record;
    memset(record, 0, sizeof *record);
    record->width = width;
    record->height = height;
    record->layers = layers;
    record->transform = rotation;
    if (area != nullptr)
        record->area = *area;
    if (clear != nullptr)
        record->clear = *clear;
    record->pointer = pointer;
    record->last_byte = last_byte;
    gfx_attachment_surface *shared = nullptr;
    uint32_t status = gfx_pass_begin_record_build(record, desc, table, &buffer->host_allocator, &shared);
    // The only failure is the allocation of the shared block, so there is nothing to free yet.
    if (status != 0)
        return status;

    // The second begin object serves the contents recorded apart; a pass
    // opened here takes the first.
    record->begin_index = 0;
    gfx_pass_begin_object *begin = &desc->begin[record->begin_index];
    record->skip_preload = begin->preload_subpass < 0 ? 1 : 0;
    // Remembered for the end of the pass, where it picks the begin object whose resolve mask
    // applies.
    buffer->subpass_index = record->begin_index;
    // The attachments a draw state may preload are the framebuffer's views.
    for (uint32_t i = 0; i < desc->colour_count; i++)
        begin->colour[i].view = gfx_attachment_table_view(table, desc->colour[i].view);
    begin->depth.view = gfx_attachment_table_view(table, desc->depth.view);
    // The special attachment reads the depth view, so this has to follow the assignment above.
    if (begin->use_special != 0)
        begin->special.view = begin->depth.view;

    gfxp_begin_call call = {begin, record, count, static_cast<const gfx_write_value_entry *>(list)};
    // The size depends on the finished record and on the begin object's views, so it is asked for
    // after both are set.
    gfx_mem_requirements requirements = gfx_pass_begin_mem_requirements(begin, record, &buffer->draw_state, count);
    status = gfx_cmd_buffer_record(buffer, &requirements, gfxp_begin_emit, &call);
    // Freed whether or not recording succeeded, and only now, since the emit callback reads the
    // descriptors.
    if (shared != nullptr)
        gfx_host_free(&buffer->host_allocator, shared);
    return status;
}

namespace {

// Resolves the colour slots the current subpass's begin object marks, over
// the pass area -> the first failure. Resolves the begin object moved
// into the framebuffer were written by the pass itself: resolving them
// again from the multisampled images would read contents the pass may
// have discarded over what it wrote.
uint32_t gfxp_end_resolves(gfx_command_buffer *buffer, const gfx_render_pass_desc *desc,
                           const gfx_attachment_table *table, uint32_t width, uint32_t height, const gfx_rect *area)
{
    // An index outside the two begin objects falls back to the first.
    const gfx_pass_begin_object *begin = &desc->begin[buffer->subpass_index < 2 ? buffer->subpass_index : 0];
    if (begin->resolves_moved != 0)
        return 0;
    // The area's ends are inclusive; without one the whole pass.
    const gfx_rect whole = {0, 0, int32_t(width) - 1, int32_t(height) - 1};
    const gfx_rect &r = area != nullptr ? *area : whole;
    uint32_t status = 0;
    for (uint32_t i = 0; status == 0 && i < desc->colour_count && i < GFX_RENDER_PASS_COLOURS; i++) {
        if ((begin->resolve_mask & (1u << i)) == 0)
            continue;
        const gfx_image_view *source = gfx_attachment_table_view(table, desc->colour[i].view);
        const gfx_image_view *destination = gfx_attachment_table_view(table, desc->resolve[i].view);
        // A slot without both views has nothing to resolve.
        if (source == nullptr || destination == nullptr)
            continue;
        // With inclusive ends the extent is the difference plus one: 0 to 1919 is 1920 pixels.
        status = gfx_cmd_resolve_image(buffer, source, destination, r.x0, r.y0, uint32_t(r.x1 - r.x0) + 1,
                                       uint32_t(r.y1 - r.y0) + 1);
    }
    return status;
}

} // namespace

// Closes the pass that gfx_cmd_begin_render_pass left on the buffer, and fails if none is open.
// The order is queries, the optional separate step, the end jobs, then the resolves, which read
// the images the end jobs' fragment work writes.
uint32_t gfx_cmd_end_render_pass(gfx_command_buffer *buffer, const gfx_attachment_table *table, uint32_t width,
                                 uint32_t height, uint32_t, const gfx_rect *area, uint32_t count, const void *list,
                                 const void *, uint8_t, uint8_t)
{
    gfx_render_pass_desc *desc = buffer->current_pass;
    if (desc == nullptr)
        return GFX_STATUS_FAILED;
    uint32_t status = 0;
    // The availability of the queries that ended in the pass, while its
    // chains are still the stream's: the next pass starts a set of its own.
    if (buffer->draw_state.pass.query_pending != nullptr) {
        status = gfx_cmd_query_step(buffer);
        if (status != 0)
            return status;
    }
    // The record has no data of its own for the step to take: the
    // dependencies stay with the end jobs.
    if (desc->separate_end_step != 0) {
        // Zero requirements: the step reserves no memory.
        const gfx_mem_requirements none = {};
        status = gfx_cmd_buffer_record(buffer, &none, gfxp_empty_emit, nullptr);
        if (status != 0)
            return status;
    }
    // Only a pass whose begin wrote its chains has fragment work to add.
    if (buffer->draw_state.pass.view_count != 0) {
        gfx_pass_end_record record = {};
        if (area != nullptr)
            record.area = *area;
        record.dependency_count = count;
        record.dependencies = static_cast<const gfx_write_value_entry *>(list);
        gfxp_end_call call = {&desc->end, &record};
        gfx_mem_requirements requirements =
            gfx_pass_end_mem_requirements(&desc->end, &record, &buffer->draw_state, buffer->chains, 0);
        status = gfx_cmd_buffer_record(buffer, &requirements, gfxp_end_emit, &call);
        // Cleared even if recording failed, so the same chains are not ended a second time.
        buffer->draw_state.pass.view_count = 0;
    }
    if (status == 0)
        status = gfxp_end_resolves(buffer, desc, table, width, height, area);
    buffer->current_pass = nullptr;
    return status;
}

// Replaces the current observer; there is a single one for the whole process, and a null function
// removes it.
void gfx_render_pass_set_observer(gfx_render_pass_observer_fn fn, void *data)
{
    gfxp_observer = {fn, data};
}

// Runs before the begin record is built, so the observer also sees a pass that fails afterwards.
// The structure lives on this stack and the pointers in it are borrowed, so an observer must copy
// what it wants to keep. A missing area or clear arrives as zeroes.
void gfx_render_pass_notify_begin(const gfx_render_pass_desc *desc, const gfx_attachment_table *table, uint32_t width,
                                  uint32_t height, uint32_t layers, uint8_t rotation, const gfx_rect *area,
                                  const gfx_clear_values *clear)
{
    if (gfxp_observer.fn == nullptr)
        return;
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
