// Vertex array objects: the defaults of a new array, the per-context names
// with glGen/Bind/Delete/IsVertexArray, the enabled mask, the vertex buffer
// bindings with their divisors, the element array buffer, what the buffer
// code asks of the bound array, and the context's vertex state.

#include "gles/objects/vexa_gles_vertex_array.h"

#include <GLES3/gl32.h>
#include <string.h>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_messages.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_vertex_hw.h"
#include "gles/objects/vexa_gles_vertex_messages.h"
#include "memory/vexa_cmem.h"

namespace {

// A buffer a binding or the element slot held, released by the rule of the
// context that made its record.
void glesp_drop_buffer(gles_buffer *buffer)
{
    if (buffer != nullptr)
        gles_buffer_release(buffer->header.context, buffer);
}

// Empties the array of its buffers but keeps the array itself, so it serves both destruction and
// the context's default array. Each pointer is cleared before its reference is dropped, so the
// array does not point at a buffer that the release may destroy.
void glesp_release_buffers(gles_vertex_array *vao)
{
    gles_buffer *element = vao->element_buffer;
    vao->element_buffer = nullptr;
    glesp_drop_buffer(element);
    for (uint32_t j = 0; j < GLES_VERTEX_BINDINGS; j++) {
        gles_buffer *buffer = vao->bindings[j].buffer;
        vao->bindings[j].buffer = nullptr;
        glesp_drop_buffer(buffer);
    }
    vao->buffer_mask = 0;
}

// The destroy function of heap-allocated arrays, reached when the last reference goes. The array's
// memory is freed last because the steps before it still read its fields.
void glesp_vertex_array_destroy(gles_vertex_array *vao)
{
    glesp_release_buffers(vao);
    cmem_heap_free(vao->label);
    gles_vertex_hw_state_release(vao);
    cmem_heap_free(vao);
}

// Looks a name up under the namespace lock. The result is borrowed, with no reference added, and
// is NULL for name 0, for a name that has no object yet, and before the namespace is ready.
gles_vertex_array *glesp_find(gles_context *ctx, uint32_t name)
{
    if (name == 0 || ctx->vertex_array_names_ready == 0)
        return nullptr;
    gles_namespace *ns = &ctx->vertex_array_names;
    pthread_mutex_lock(&ns->mutex);
    auto *vao = static_cast<gles_vertex_array *>(gles_namespace_get_object(ns, name));
    pthread_mutex_unlock(&ns->mutex);
    return vao;
}

// The array of a non-zero name, made on its first bind; NULL after the
// error of a name never generated or of memory.
gles_vertex_array *glesp_find_or_create(gles_context *ctx, uint32_t name)
{
    gles_vertex_array *vao = glesp_find(ctx, name);
    if (vao != nullptr)
        return vao;
    gles_namespace *ns = &ctx->vertex_array_names;
    pthread_mutex_lock(&ns->mutex);
    // A generated name without an object is valid and gets its array now; a name that was not
    // generated is an error.
    bool generated = ctx->vertex_array_names_ready != 0 && gles_namespace_is_name_used(ns, name);
    pthread_mutex_unlock(&ns->mutex);
    if (!generated) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NOT_GENERATED);
        return nullptr;
    }
    // The array is created with the lock released. Its single reference becomes the namespace's
    // once it is entered below.
    vao = gles_vertex_array_create(ctx, name);
    if (vao == nullptr)
        return nullptr;
    pthread_mutex_lock(&ns->mutex);
    bool entered = gles_namespace_set_object(ns, name, reinterpret_cast<gles_shared_object *>(vao));
    pthread_mutex_unlock(&ns->mutex);
    // The array did not get into the namespace, so its only reference is dropped here, which
    // destroys it.
    if (!entered) {
        gles_vertex_array_release(vao);
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    return vao;
}

// The buffers the array holds follow their shared parts; a binding whose
// buffer moved to another version makes the vertex state stale.
void glesp_sync_buffers(gles_vertex_array *vao)
{
    if (vao->element_buffer != nullptr)
        gles_buffer_sync(vao->element_buffer);
    for (uint32_t j = 0; j < GLES_VERTEX_BINDINGS; j++) {
        gles_vertex_binding *b = &vao->bindings[j];
        if (b->buffer == nullptr)
            continue;
        gles_buffer_sync(b->buffer);
        // Only the difference is noted. The binding's recorded version is left as it is, so the
        // vertex state is marked stale again on later syncs until that record is renewed.
        if (__atomic_load_n(&b->buffer->header.version_seen, __ATOMIC_RELAXED) != b->buffer_version)
            vao->vertex_state_valid = 0;
    }
}

// Makes an array current and moves the context's binding reference to it. Buffers are synced even
// when the array was already bound, so binding it again still picks up changes made to them.
void glesp_set_bound(gles_context *ctx, gles_vertex_array *vao)
{
    gles_vertex_array *old = ctx->bound_vertex_array;
    if (old != vao) {
        // The new array gets its reference before the old one loses its own, so the context does
        // not point at an array without holding it.
        gles_vertex_array_retain(vao);
        ctx->bound_vertex_array = vao;
        gles_vertex_array_release(old);
        // Attribute types of the current values changed while this array was not bound, so state
        // built from the earlier types cannot be reused.
        if (vao->type_changes_seen != ctx->current_attribs.type_changes)
            vao->vertex_state_valid = 0;
        // The GLES1 state keeps its own flag for the color array, which has to follow the enabled
        // bit of whichever array is bound.
        if (ctx->api_kind == GLES_API_GLES1)
            gles1_set_color_array_enabled(ctx, (vao->enabled_mask >> GLES1_SLOT_COLOR) & 1u);
    }
    glesp_sync_buffers(vao);
}

// Turns one attribute's bit on or off in the bound array. The index is checked before the shift,
// and a call that changes nothing leaves the vertex state valid. Enabling index 3 on a mask of 0x1
// gives 0x9.
void glesp_set_enabled(gles_context *ctx, uint32_t index, bool enabled)
{
    if (index >= GLES_VERTEX_ATTRIBS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
        return;
    }
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    uint32_t mask = enabled ? vao->enabled_mask | (1u << index) : vao->enabled_mask & ~(1u << index);
    if (mask == vao->enabled_mask)
        return;
    vao->enabled_mask = mask;
    vao->vertex_state_valid = 0;
}

// Drops the reference the namespace held for a name. An array that is also bound survives until
// gles_vertex_array_context_term releases the binding.
void glesp_term_cb(gles_shared_object *object, void *data)
{
    (void)data;
    gles_vertex_array_release(reinterpret_cast<gles_vertex_array *>(object));
}

} // namespace

// Writes the starting state over whatever the memory held, without releasing anything, so it must
// not run on an array that owns buffers or a label. The destroy pointer is left NULL, which suits
// the default array; gles_vertex_array_create fills it in for the others.
void gles_vertex_array_init(gles_vertex_array *vao, uint32_t name)
{
    memset(vao, 0, sizeof(*vao));
    vao->refcount = 1;
    vao->name = name;
    for (uint32_t i = 0; i < GLES_VERTEX_ATTRIBS; i++) {
        struct gles_vertex_attrib_format *f = &vao->attribs[i];
        f->type = GL_FLOAT;
        f->components = 4;
        f->alignment_mask = 3;
        // Four float components of 4 bytes make 16 bytes, which is also the stride of a tightly
        // packed array; the alignment mask 3 stands for 4-byte alignment.
        f->element_size = 16;
        // Attribute i starts on binding i, so each binding's mask holds just its own bit. The two
        // sides must agree, and gles_vertex_array_move_attrib keeps them so.
        f->binding_index = static_cast<uint8_t>(i);
        vao->bindings[i].attrib_mask = 1u << i;
        vao->bindings[i].stride = 16;
    }
    vao->size4_mask = 0x3FFFFu;
}

// Adjusts the slots that differ under GLES1. It has to follow gles_vertex_array_init, which would
// otherwise zero and reset these fields.
void gles1_vertex_array_init(gles_vertex_array *vao)
{
    vao->attribs[GLES1_SLOT_MATRIX_INDEX].type = GL_UNSIGNED_BYTE;
    vao->attribs[GLES1_SLOT_MATRIX_INDEX].components = 0;
    vao->attribs[GLES1_SLOT_WEIGHT].components = 0;
}

// Returns a new array with one reference, which belongs to the caller, or NULL with the error
// already reported.
gles_vertex_array *gles_vertex_array_create(gles_context *ctx, uint32_t name)
{
    auto *vao = static_cast<gles_vertex_array *>(cmem_heap_alloc(ctx->heap, sizeof(gles_vertex_array)));
    if (vao == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    gles_vertex_array_init(vao, name);
    if (ctx->api_kind == GLES_API_GLES1)
        gles1_vertex_array_init(vao);
    uint32_t status = gles_vertex_hw_state_create(ctx, vao);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        // Freed directly instead of through a release: the destroy function is not set yet, and
        // there is no hardware state to give back.
        cmem_heap_free(vao);
        return nullptr;
    }
    vao->destroy = glesp_vertex_array_destroy;
    return vao;
}

void gles_vertex_array_retain(gles_vertex_array *vao)
{
    __atomic_add_fetch(&vao->refcount, 1u, __ATOMIC_RELAXED);
}

// The default array lives in its context and has no destroy function: the
// context's term releases what it holds.
void gles_vertex_array_release(gles_vertex_array *vao)
{
    // Accepts NULL. The acquire-release order makes changes by earlier holders visible to the
    // thread that drops the last reference and destroys the array.
    if (vao == nullptr || __atomic_sub_fetch(&vao->refcount, 1u, __ATOMIC_ACQ_REL) != 0)
        return;
    if (vao->destroy != nullptr)
        vao->destroy(vao);
}

gles_vertex_array *gles_vertex_array_get_bound(gles_context *ctx)
{
    return ctx->bound_vertex_array;
}

// Moves an attribute to another binding, updating both masks and the attribute's index together.
// Moving attribute 2 from binding 2 to binding 5 clears bit 2 in the first mask, and turns a mask
// of 0x20 in the second into 0x24. Both indices must already be in range.
void gles_vertex_array_move_attrib(gles_vertex_array *vao, uint32_t attrib, uint32_t binding)
{
    uint32_t old = vao->attribs[attrib].binding_index;
    if (old == binding)
        return;
    vao->bindings[old].attrib_mask &= ~(1u << attrib);
    vao->bindings[binding].attrib_mask |= 1u << attrib;
    vao->attribs[attrib].binding_index = static_cast<uint8_t>(binding);
    vao->vertex_state_valid = 0;
}

// Shared entry check of the calls that set bindings apart from attributes. The default array is
// refused before the index is looked at, so with both wrong the caller sees the invalid operation.
// The message for a bad index is the caller's choice.
bool gles_vertex_array_check_separate(gles_context *ctx, uint32_t index, uint32_t limit, uint32_t message)
{
    if (gles_vertex_array_get_bound(ctx)->name == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_DEFAULT_VERTEX_ARRAY);
        return false;
    }
    if (index >= limit) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, message);
        return false;
    }
    return true;
}

void gles_vertex_array_set_divisor(gles_vertex_array *vao, uint32_t binding, uint32_t divisor)
{
    gles_vertex_binding *b = &vao->bindings[binding];
    if (b->divisor == divisor)
        return;
    b->divisor = divisor;
    // The mask mirrors which bindings have a non-zero divisor. It changes together with the value,
    // so it can be tested in place of reading every binding.
    if (divisor != 0)
        vao->divisor_mask |= 1u << binding;
    else
        vao->divisor_mask &= ~(1u << binding);
    vao->vertex_state_valid = 0;
}

bool gles_vertex_array_all_enabled_have_buffers(gles_context *ctx)
{
    const gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    // Visits the set bits from the lowest up, since mask & (mask - 1) removes the lowest one: 0xA
    // gives attribute 1, then 0x8 gives attribute 3. With nothing enabled the loop does not run
    // and the answer is true.
    for (uint32_t mask = vao->enabled_mask; mask != 0; mask &= mask - 1) {
        uint32_t i = static_cast<uint32_t>(__builtin_ctz(mask));
        // The buffer bit belongs to the binding the attribute uses, which need not have the
        // attribute's own number.
        if ((vao->buffer_mask & (1u << vao->attribs[i].binding_index)) == 0)
            return false;
    }
    return true;
}

// Rebuilds the default array and binds it by plain assignment, releasing nothing, so it is meant
// for a context whose vertex state holds no references yet.
void gles_vertex_state_defaults(gles_context *ctx)
{
    gles_vertex_array_init(&ctx->default_vertex_array, 0);
    if (ctx->api_kind == GLES_API_GLES1)
        gles1_vertex_array_init(&ctx->default_vertex_array);
    // One reference for the context's default slot, one for the binding.
    ctx->default_vertex_array.refcount = 2;
    ctx->bound_vertex_array = &ctx->default_vertex_array;
    gles_vertex_context_defaults(ctx);
    if (ctx->api_kind == GLES_API_GLES1)
        gles1_vertex_context_defaults(ctx);
}

uint32_t gles_vertex_array_context_init(gles_context *ctx)
{
    uint32_t status = gles_namespace_init(ctx, &ctx->vertex_array_names);
    if (status != 0)
        return 2;
    ctx->vertex_array_names_ready = 1;
    gles_vertex_state_defaults(ctx);
    // The hardware state comes after the defaults because they zero the whole array and would wipe
    // out anything created earlier.
    status = gles_vertex_hw_state_create(ctx, &ctx->default_vertex_array);
    if (status != 0) {
        // Undoes the steps above, so a later gles_vertex_array_context_term finds neither names
        // nor a bound array to release.
        gles_namespace_term(&ctx->vertex_array_names);
        ctx->vertex_array_names_ready = 0;
        ctx->bound_vertex_array = nullptr;
        return 2;
    }
    gles_vertex_set_patch_vertices(ctx, ctx->patch_vertices);
    return 0;
}

// Gives up the names' references first and then the binding's, so an array that is both named and
// bound is destroyed at the second step. The default array comes last and is emptied by hand,
// because a release does not destroy it.
void gles_vertex_array_context_term(gles_context *ctx)
{
    if (ctx->vertex_array_names_ready != 0) {
        gles_namespace *ns = &ctx->vertex_array_names;
        pthread_mutex_lock(&ns->mutex);
        gles_namespace_for_each_object(ns, glesp_term_cb, nullptr);
        pthread_mutex_unlock(&ns->mutex);
        gles_namespace_term(ns);
        ctx->vertex_array_names_ready = 0;
    }
    gles_vertex_array_release(ctx->bound_vertex_array);
    ctx->bound_vertex_array = nullptr;
    gles_vertex_array *array = &ctx->default_vertex_array;
    glesp_release_buffers(array);
    gles_vertex_hw_state_release(array);
    gles_vertex_frame_release(ctx);
    gles_draw_state_release(ctx);
}

void gles_gen_vertex_arrays(gles_context *ctx, GLsizei n, GLuint *arrays)
{
    gles_namespace_gen_for_entry(ctx, &ctx->vertex_array_names, n, arrays);
}

void gles_delete_vertex_arrays(gles_context *ctx, GLsizei n, const GLuint *arrays)
{
    if (!gles_check_name_array(ctx, n, arrays, GLES_MESSAGE_NULL_INPUT))
        return;
    gles_namespace *ns = &ctx->vertex_array_names;
    for (GLsizei i = 0; i < n; i++) {
        gles_vertex_array *vao = glesp_find(ctx, arrays[i]);
        // Deleting the bound array falls back to the default one. This drops the binding's
        // reference, while the name's reference still keeps the array alive for the steps below.
        if (vao != nullptr && vao == ctx->bound_vertex_array)
            glesp_set_bound(ctx, &ctx->default_vertex_array);
        pthread_mutex_lock(&ns->mutex);
        // Once the object is taken out of the namespace, a name repeated in the input finds
        // nothing the second time, so the array is not released twice.
        if (vao != nullptr)
            gles_namespace_set_object(ns, arrays[i], nullptr);
        (void)gles_namespace_delete_name(ns, arrays[i]);
        pthread_mutex_unlock(&ns->mutex);
        // This is the reference the name held; glesp_find did not add one.
        gles_vertex_array_release(vao);
    }
}

void gles_bind_vertex_array(gles_context *ctx, GLuint name)
{
    // Name 0 is the default array, which is not in the namespace. On a failed lookup or creation
    // the error is already set and the current binding stays.
    gles_vertex_array *vao = name == 0 ? &ctx->default_vertex_array : glesp_find_or_create(ctx, name);
    if (vao != nullptr)
        glesp_set_bound(ctx, vao);
}

GLboolean gles_is_vertex_array(gles_context *ctx, GLuint name)
{
    // A generated name that has not been bound yet has no object, so the answer for it is
    // GL_FALSE.
    return glesp_find(ctx, name) != nullptr ? GL_TRUE : GL_FALSE;
}

void gles_vertex_array_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    gles_vertex_array *vao = glesp_find(ctx, name);
    // An unknown name is passed on as a NULL label slot, which leaves the response to the setter.
    setter(ctx, vao != nullptr ? &vao->label : nullptr, label);
}

void gles_vertex_array_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                                 gles_label_get_fn getter)
{
    gles_vertex_array *vao = glesp_find(ctx, name);
    getter(ctx, vao != nullptr ? &vao->label : nullptr, buffer_size, length, label);
}

void gles_enable_vertex_attrib_array(gles_context *ctx, GLuint index)
{
    glesp_set_enabled(ctx, index, true);
}

void gles_disable_vertex_attrib_array(gles_context *ctx, GLuint index)
{
    glesp_set_enabled(ctx, index, false);
}

// Sets buffer, offset and stride of one binding of the bound array. All checks and the buffer
// lookup come before the first change, so a call that fails leaves the binding untouched.
void gles_bind_vertex_buffer(gles_context *ctx, GLuint bindingindex, GLuint buffer, GLintptr offset, GLsizei stride)
{
    if (!gles_vertex_array_check_separate(ctx, bindingindex, GLES_VERTEX_BINDINGS, GLES_MESSAGE_BAD_BINDING_INDEX))
        return;
    if (offset < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_OFFSET);
        return;
    }
    // Tested before the unsigned comparison below, where a stride of -1 would read as 4294967295
    // and be reported as too large.
    if (stride < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_STRIDE);
        return;
    }
    if (static_cast<uint32_t>(stride) > GLES_VERTEX_MAX_STRIDE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_STRIDE_TOO_LARGE);
        return;
    }
    gles_buffer *object = nullptr;
    if (buffer != 0) {
        // The lookup hands over a reference, which either moves into the binding or is dropped
        // below when the binding already holds this buffer.
        object = gles_buffer_get(ctx, buffer, 1, 1);
        if (object == nullptr)
            return;
        // Synced before its version is recorded further down, so the binding notes the version it
        // really starts with.
        gles_buffer_sync(object);
    }
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    gles_vertex_binding *b = &vao->bindings[bindingindex];
    if (b->offset != static_cast<uint64_t>(offset) || b->stride != static_cast<uint32_t>(stride)) {
        b->offset = static_cast<uint64_t>(offset);
        b->stride = static_cast<uint32_t>(stride);
        vao->vertex_state_valid = 0;
    }
    // The binding already owns one reference to this buffer, so the one from the lookup is
    // surplus. When both are NULL there is nothing to drop.
    if (object == b->buffer) {
        glesp_drop_buffer(object);
        return;
    }
    glesp_drop_buffer(b->buffer);
    b->buffer = object;
    if (object != nullptr) {
        // The mask bit follows the pointer, since gles_vertex_array_all_enabled_have_buffers tests
        // the mask alone. The recorded version is what glesp_sync_buffers compares against later.
        vao->buffer_mask |= 1u << bindingindex;
        b->buffer_version = __atomic_load_n(&object->header.version_seen, __ATOMIC_RELAXED);
    } else {
        vao->buffer_mask &= ~(1u << bindingindex);
    }
    vao->vertex_state_valid = 0;
}

void gles_vertex_binding_divisor(gles_context *ctx, GLuint bindingindex, GLuint divisor)
{
    if (!gles_vertex_array_check_separate(ctx, bindingindex, GLES_VERTEX_BINDINGS, GLES_MESSAGE_BAD_BINDING_INDEX))
        return;
    gles_vertex_array_set_divisor(gles_vertex_array_get_bound(ctx), bindingindex, divisor);
}

void gles_patch_parameteri(gles_context *ctx, GLenum pname, GLint value)
{
    if (pname != GL_PATCH_VERTICES) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    // The lower bound is tested first, so the cast below only sees positive values.
    if (value < 1 || static_cast<uint32_t>(value) > GLES_VERTEX_MAX_PATCH_VERTICES) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
        return;
    }
    ctx->patch_vertices = static_cast<uint32_t>(value);
    gles_vertex_set_patch_vertices(ctx, ctx->patch_vertices);
}

uint32_t gles_get_patch_vertices(gles_context *ctx)
{
    return ctx->patch_vertices;
}

// Borrowed pointer, NULL when no array is bound or the bound one has no element buffer.
gles_buffer *gles_vertex_array_get_element_buffer(gles_context *ctx)
{
    return ctx->bound_vertex_array != nullptr ? ctx->bound_vertex_array->element_buffer : nullptr;
}

// Takes over the caller's reference: nothing is retained here, yet the array releases the buffer
// when it is replaced or the array is destroyed. An array must be bound.
void gles_vertex_array_set_element_buffer(gles_context *ctx, gles_buffer *buffer)
{
    gles_vertex_array *array = ctx->bound_vertex_array;
    gles_buffer *old = array->element_buffer;
    array->element_buffer = buffer;
    gles_buffer_release(ctx, old);
}

uint32_t gles_vertex_array_get_element_buffer_name(gles_context *ctx)
{
    gles_buffer *buffer = gles_vertex_array_get_element_buffer(ctx);
    return buffer != nullptr && buffer->header.shared != nullptr ? buffer->header.shared->name : 0;
}

// Marks the bound array's vertex state stale if one of its bindings uses the buffer; one match is
// enough. Arrays that are not bound are not visited and notice a new version when glesp_set_bound
// syncs them.
void gles_vertex_array_touch_buffer(gles_context *ctx, gles_buffer *buffer)
{
    gles_vertex_array *vao = ctx->bound_vertex_array;
    if (vao == nullptr)
        return;
    for (uint32_t j = 0; j < GLES_VERTEX_BINDINGS; j++) {
        if (vao->bindings[j].buffer == buffer) {
            vao->vertex_state_valid = 0;
            return;
        }
    }
}

// Takes a buffer out of the bound array's vertex bindings; other arrays keep theirs, and the
// element buffer is not touched. Stride and divisor survive, while the offset returns to 0.
void gles_vertex_array_unbind_buffer(gles_context *ctx, gles_buffer *buffer)
{
    gles_vertex_array *vao = ctx->bound_vertex_array;
    if (vao == nullptr)
        return;
    for (uint32_t j = 0; j < GLES_VERTEX_BINDINGS; j++) {
        gles_vertex_binding *b = &vao->bindings[j];
        // With a NULL buffer the match is a binding whose pointer is already gone but whose mask
        // bit is still set, so the call brings the mask back in line.
        bool held =
            buffer != nullptr ? b->buffer == buffer : b->buffer == nullptr && (vao->buffer_mask & (1u << j)) != 0;
        if (!held)
            continue;
        b->buffer = nullptr;
        b->offset = 0;
        vao->buffer_mask &= ~(1u << j);
        vao->vertex_state_valid = 0;
        // Once per matching binding, as each holds its own reference. For a NULL buffer this does
        // nothing.
        glesp_drop_buffer(buffer);
    }
}

uint32_t gles_vertex_array_get_bound_name(gles_context *ctx)
{
    return ctx->bound_vertex_array != nullptr ? ctx->bound_vertex_array->name : 0;
}

// Gives 0 for an index out of range, for an empty binding and for a buffer without a shared part.
// Like the three getters after it, it expects a bound array.
uint32_t gles_vertex_array_get_binding_buffer_name(gles_context *ctx, uint32_t index)
{
    if (index >= GLES_VERTEX_BINDINGS)
        return 0;
    const gles_buffer *buffer = ctx->bound_vertex_array->bindings[index].buffer;
    return buffer != nullptr && buffer->header.shared != nullptr ? buffer->header.shared->name : 0;
}

int64_t gles_vertex_array_get_binding_offset(gles_context *ctx, uint32_t index)
{
    if (index >= GLES_VERTEX_BINDINGS)
        return 0;
    const gles_vertex_array *vao = ctx->bound_vertex_array;
    // The default array's client pointers are not offsets.
    if (vao->name == 0 && vao->bindings[index].buffer == nullptr)
        return 0;
    return static_cast<int64_t>(vao->bindings[index].offset);
}

uint32_t gles_vertex_array_get_binding_stride(gles_context *ctx, uint32_t index)
{
    return index < GLES_VERTEX_BINDINGS ? ctx->bound_vertex_array->bindings[index].stride : 0;
}

uint32_t gles_vertex_array_get_binding_divisor(gles_context *ctx, uint32_t index)
{
    return index < GLES_VERTEX_BINDINGS ? ctx->bound_vertex_array->bindings[index].divisor : 0;
}
