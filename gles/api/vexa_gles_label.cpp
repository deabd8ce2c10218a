// Object labels: the bodies of glObjectLabel, glObjectPtrLabel and their
// getters (shared by the KHR twins). The kind named by the identifier finds
// the object's label slot; the two callbacks here replace or copy out what
// the slot holds. Labels are heap copies owned by their objects.

#include <GLES3/gl32.h>

#include <stdint.h>
#include <string.h>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_debug.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "memory/vexa_cmem.h"

namespace {

// Ids of the message table, passed to gles_set_error along with the GL error; 1 is the id that
// GLES_MESSAGE_CPU_MEMORY names.
constexpr uint32_t glesp_message_cpu_memory = 1;
constexpr uint32_t glesp_message_bad_name = 52;
constexpr uint32_t glesp_message_bad_identifier = 246;
constexpr uint32_t glesp_message_label_too_long = 252;

// Ties a GL identifier to the functions that find an object of that kind and pass its label slot
// to a callback; any locking stays with the object kind.
struct glesp_label_kind {
    GLenum identifier;
    gles_object_label_set_fn set;
    gles_object_label_get_fn get;
};

// An identifier that is not listed here is answered with GL_INVALID_ENUM. Sync objects have no
// entry because they are named by pointer and go through gles_sync_set_label and
// gles_sync_get_label.
const glesp_label_kind glesp_label_kinds[] = {
    {GL_BUFFER, gles_buffer_set_label, gles_buffer_get_label},
    {GL_SHADER, gles_shader_set_label, gles_shader_get_label},
    {GL_PROGRAM, gles_program_set_label, gles_program_get_label},
    {GL_QUERY, gles_query_set_label, gles_query_get_label},
    {GL_PROGRAM_PIPELINE, gles_pipeline_set_label, gles_pipeline_get_label},
    {GL_SAMPLER, gles_sampler_set_label, gles_sampler_get_label},
    {GL_TEXTURE, gles_texture_set_label, gles_texture_get_label},
    {GL_VERTEX_ARRAY, gles_vertex_array_set_label, gles_vertex_array_get_label},
    {GL_FRAMEBUFFER, gles_framebuffer_set_label, gles_framebuffer_get_label},
    {GL_RENDERBUFFER, gles_renderbuffer_set_label, gles_renderbuffer_get_label},
    {GL_TRANSFORM_FEEDBACK, gles_transform_feedback_set_label, gles_transform_feedback_get_label},
};

const glesp_label_kind *glesp_find_kind(GLenum identifier)
{
    for (const glesp_label_kind &kind : glesp_label_kinds) {
        if (kind.identifier == identifier)
            return &kind;
    }
    return nullptr;
}

// The heap copy a label call stores: NULL removes the label. False when the
// label is too long (the error raised, nothing else to do). A copy that
// cannot be made also removes the label.
bool glesp_make_label(gles_context *ctx, GLsizei length, const GLchar *label, char **copy)
{
    *copy = nullptr;
    if (label == nullptr)
        return true;
    // The size counts the terminator and is 64 bits wide, so a length of 2147483647 gives
    // 2147483648 instead of overflowing. A negative length means a terminated string; the scan
    // stops at GLES_LABEL_MAX, so a longer one yields GLES_LABEL_MAX + 1 and is refused below. The
    // longest label kept has GLES_LABEL_MAX - 1 characters.
    uint64_t size = length >= 0 ? static_cast<uint64_t>(length) + 1 : cutils_cstr_strnlen(label, GLES_LABEL_MAX) + 1;
    if (size > GLES_LABEL_MAX) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_label_too_long);
        return false;
    }
    *copy = static_cast<char *>(glesp_debug_alloc(ctx, "label", size));
    if (*copy == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, glesp_message_cpu_memory);
        return true;
    }
    // Up to the label's terminator, at most size - 1 characters.
    (void)cutils_cstr_strncpy(*copy, size - 1, label, size - 1);
    (*copy)[size - 1] = '\0';
    return true;
}

} // namespace

// Takes ownership of the heap copy behind label, which is const only because gles_label_set_fn
// declares it so. Either the slot receives it or it is freed here, so the caller must not touch it
// afterwards.
void gles_label_replace(gles_context *ctx, char **slot, const void *label)
{
    char *copy = static_cast<char *>(const_cast<void *>(label));
    if (slot == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_name);
        cmem_heap_free(copy);
        return;
    }
    // The slot owns its string, so the old one goes before the pointer is overwritten. A null copy
    // leaves the slot null, which means no label.
    cmem_heap_free(*slot);
    *slot = copy;
}

void gles_label_copy_out(gles_context *ctx, char **slot, int32_t buffer_size, int32_t *length, char *label)
{
    if (slot == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_name);
        return;
    }
    int32_t n = 0;
    if (*slot == nullptr) {
        if (label != nullptr && buffer_size > 0)
            label[0] = '\0';
    } else {
        int32_t stored = static_cast<int32_t>(cutils_cstr_strnlen(*slot, GLES_LABEL_MAX));
        // Without a buffer the full length is reported, so a caller can size one first.
        if (label == nullptr) {
            n = stored;
        } else if (buffer_size > 0) {
            // A buffer without room writes nothing and gets length 0.
            n = stored < buffer_size - 1 ? stored : buffer_size - 1;
            // A stored label of 5 characters and a buffer of 4 give n = 3: three characters, the
            // terminator in label[3], and a reported length of 3.
            memcpy(label, *slot, static_cast<size_t>(n));
            label[n] = '\0';
        }
    }
    if (length != nullptr)
        *length = n;
}

void gles_object_label(gles_context *ctx, GLenum identifier, GLuint name, GLsizei length, const GLchar *label)
{
    char *copy = nullptr;
    if (!glesp_make_label(ctx, length, label, &copy))
        return;
    // The copy is made before the identifier is checked, so an overlong label is reported ahead of
    // a bad identifier, and the failure path has to free the copy.
    const glesp_label_kind *kind = glesp_find_kind(identifier);
    if (kind == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_identifier);
        cmem_heap_free(copy);
        return;
    }
    kind->set(ctx, name, copy, gles_label_replace);
}

void gles_object_ptr_label(gles_context *ctx, const void *ptr, GLsizei length, const GLchar *label)
{
    char *copy = nullptr;
    if (!glesp_make_label(ctx, length, label, &copy))
        return;
    gles_sync_set_label(ctx, static_cast<GLsync>(const_cast<void *>(ptr)), copy, gles_label_replace);
}

void gles_get_object_label(gles_context *ctx, GLenum identifier, GLuint name, GLsizei bufSize, GLsizei *length,
                           GLchar *label)
{
    const glesp_label_kind *kind = glesp_find_kind(identifier);
    if (kind == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_identifier);
        return;
    }
    // A name without an object reaches the callback as a null slot, which raises GL_INVALID_VALUE
    // and leaves label and length unwritten.
    kind->get(ctx, name, bufSize, length, label, gles_label_copy_out);
}

void gles_get_object_ptr_label(gles_context *ctx, const void *ptr, GLsizei bufSize, GLsizei *length, GLchar *label)
{
    gles_sync_get_label(ctx, static_cast<GLsync>(const_cast<void *>(ptr)), bufSize, length, label, gles_label_copy_out);
}
