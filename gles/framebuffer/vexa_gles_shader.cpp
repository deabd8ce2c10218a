// Shader objects: thin shells around CPOM shaders that hold one stage's
// source or binary until a program links them. Compilation runs inside
// glCompileShader, under the shader's mutex.

#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "programs/objects/vexa_cpom_compile.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

// Creates, fills, compiles, queries and deletes shader objects. A call looks its shader up by
// name, which yields a retained object, works on the CPOM shader inside it under the object's
// mutex, and releases it at the end. Deletion and glIsShader hold the name space's mutex instead.
// The CPOM shader can be missing after a failed creation or source upload, so the code checks for
// it before use; a new source upload makes another, and a binary installs its own. Errors are
// mostly recorded after the locks are dropped.
struct glesp_shader_type_row {
    uint32_t gl_type;
    uint32_t cpom_stage;
};

// By shader type code.
const glesp_shader_type_row glesp_shader_types[GLES_SHADER_TYPE_COUNT] = {
    {GL_VERTEX_SHADER, 0},       {GL_FRAGMENT_SHADER, 4},        {GL_COMPUTE_SHADER, 5},
    {GL_TESS_CONTROL_SHADER, 1}, {GL_TESS_EVALUATION_SHADER, 2}, {GL_GEOMETRY_SHADER, 3},
};

// The result is retained and every caller has to release it. The last argument false means the
// name space's mutex is not left held, unlike in the lookups of gles_shader_delete and
// gles_shader_is_shader.
gles_shader_object *glesp_shader_lookup(gles_context *ctx, uint32_t name)
{
    return static_cast<gles_shader_object *>(
        gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_SHADER, true, false));
}

// Assembles the value byte by byte, so neither the alignment of the pointer nor the byte order of
// the CPU matters. The bytes 10 01 00 00 (hex) give 0x110, which is 272.
uint32_t glesp_read_u32le(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies min(available, room - 1) characters and a terminator; returns how
// many characters were copied.
int32_t glesp_copy_text(const char *text, uint64_t available, int32_t buffer_size, char *out)
{
    // With no room nothing is written, not even a terminator. It also keeps buffer_size - 1 below
    // from wrapping around.
    if (buffer_size <= 0 || out == nullptr)
        return 0;
    uint64_t n = text != nullptr ? available : 0;
    // With a buffer of 5 and 9 characters available, 4 are copied and out[4] becomes the
    // terminator. A buffer of 1 receives the terminator alone.
    if (n > uint64_t(buffer_size) - 1)
        n = uint64_t(buffer_size) - 1;
    if (n != 0)
        memcpy(out, text, n);
    out[n] = '\0';
    return static_cast<int32_t>(n);
}

} // namespace

uint32_t gles_shader_type_code(uint32_t gl_type)
{
    for (uint32_t code = 0; code < GLES_SHADER_TYPE_COUNT; code++) {
        if (glesp_shader_types[code].gl_type == gl_type)
            return code;
    }
    // The count doubles as "no such type"; callers must compare with it before they use the code
    // as an index.
    return GLES_SHADER_TYPE_COUNT;
}

cpom_shader *gles_cpom_create_shader(gles_context *ctx, uint32_t type_code)
{
    gles_device_state *device = gles_device_get_state(ctx->device_context);
    // A missing device state, a missing backend and a bad code all give NULL, which the callers in
    // this file report as out of memory.
    if (device == nullptr || device->backend == nullptr || type_code >= GLES_SHADER_TYPE_COUNT)
        return nullptr;
    // CPOM's shader kinds are the type codes; it maps them to its stages.
    return cpom_shader_create(ctx->device_context, device->backend, type_code);
}

int32_t gles_copy_log_text(const char *text, uint64_t available, int32_t buffer_size, char *out)
{
    return glesp_copy_text(text, available, buffer_size, out);
}

GLuint gles_shader_create(gles_context *ctx, GLenum type)
{
    uint32_t code = gles_shader_type_code(type);
    if (code == GLES_SHADER_TYPE_COUNT) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_SHADER_TYPE);
        return 0;
    }
    auto *shader = static_cast<gles_shader_object *>(
        gles_program_object_create(ctx, GLES_OBJECT_KIND_SHADER, sizeof(gles_shader_object)));
    if (shader == nullptr)
        return 0;
    shader->type = code;
    // The object already has its name, so other contexts of the share group can reach it; the CPOM
    // shader is therefore put in under the mutex.
    pthread_mutex_lock(&shader->header.mutex);
    shader->cpom = gles_cpom_create_shader(ctx, code);
    bool made = shader->cpom != nullptr;
    pthread_mutex_unlock(&shader->header.mutex);
    // Read before the release, after which the object may no longer be touched.
    uint32_t name = shader->header.name;
    gles_shader_object_release(shader);
    if (!made) {
        // The name stays with the object the name space holds.
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return 0;
    }
    return name;
}

void gles_shader_delete(gles_context *ctx, GLuint name)
{
    if (name == 0)
        return;
    // With the last argument true a successful lookup returns with the name space's mutex held, so
    // no other thread can delete the name between lookup and deletion. A failed lookup holds
    // nothing, which is why the NULL path returns without an unlock.
    auto *shader =
        static_cast<gles_shader_object *>(gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_SHADER, true, true));
    if (shader == nullptr)
        return;
    // A deleted shader may still be found by name, for instance while a program has it attached.
    // Deleting it again then changes nothing.
    if ((shader->header.flags & GLES_SHARED_OBJECT_DELETED) == 0)
        gles_shared_object_delete(&shader->header, ctx, [](gles_object_instance *) {});
    pthread_mutex_unlock(&gles_program_namespace(ctx)->mutex);
    gles_shader_object_release(shader);
}

void gles_shader_source(gles_context *ctx, GLuint name, GLsizei count, const GLchar *const *strings,
                        const GLint *lengths)
{
    if (count < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_COUNT);
        return;
    }
    gles_shader_object *shader = glesp_shader_lookup(ctx, name);
    if (shader == nullptr)
        return;
    if (strings == nullptr && count > 0)
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    // A count of 0 is no error and leaves the present source as it is. Both cases still have to
    // release the shader.
    if (strings == nullptr || count == 0) {
        gles_shader_object_release(shader);
        return;
    }
    pthread_mutex_lock(&shader->header.mutex);
    // An earlier upload that failed has left no CPOM shader, so this one starts with a new one.
    if (shader->cpom == nullptr)
        shader->cpom = gles_cpom_create_shader(ctx, shader->type);
    // Stands for failure when there is no CPOM shader to call; below it is only compared with 0,
    // and any failure is reported as out of memory.
    uint32_t status = 2;
    if (shader->cpom != nullptr)
        status = cpom_shader_set_source(shader->cpom, ctx->device_context, count, strings, lengths);
    if (status != 0 && shader->cpom != nullptr) {
        // Until the next upload the shader has no CPOM object at all.
        cpom_shader_release(shader->cpom);
        shader->cpom = nullptr;
    }
    pthread_mutex_unlock(&shader->header.mutex);
    gles_shader_object_release(shader);
    if (status != 0)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

namespace {

// Shape shared by the two CPOM getters, so that one function can serve both queries. The text they
// hand out belongs to the CPOM shader.
typedef void (*glesp_text_getter)(const cpom_shader *shader, const char **text, uint64_t *length);

// glGetShaderSource and glGetShaderInfoLog: a negative buffer size is
// refused with `negative_message`; `terminated` says the text's length
// counts its terminator.
void glesp_get_shader_text(gles_context *ctx, GLuint name, GLsizei buffer_size, GLsizei *length, GLchar *out,
                           uint32_t negative_message, glesp_text_getter getter, bool terminated)
{
    if (buffer_size < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, negative_message);
        return;
    }
    gles_shader_object *shader = glesp_shader_lookup(ctx, name);
    if (shader == nullptr)
        return;
    // Held until the copy is done: the text lies inside the CPOM shader, which another thread
    // could otherwise replace or release meanwhile.
    pthread_mutex_lock(&shader->header.mutex);
    const char *text = nullptr;
    uint64_t text_length = 0;
    if (shader->cpom != nullptr)
        getter(shader->cpom, &text, &text_length);
    // A log "ab" is reported with length 3 and has 2 characters to copy. The test for 0 keeps an
    // empty text from wrapping to a huge length.
    if (terminated && text_length != 0)
        text_length--;
    int32_t n = glesp_copy_text(text, text_length, buffer_size, out);
    pthread_mutex_unlock(&shader->header.mutex);
    // Receives the number of characters written without the terminator, and 0 when the shader has
    // no text.
    if (length != nullptr)
        *length = n;
    gles_shader_object_release(shader);
}

} // namespace

void gles_shader_get_source(gles_context *ctx, GLuint name, GLsizei buffer_size, GLsizei *length, GLchar *source)
{
    glesp_get_shader_text(ctx, name, buffer_size, length, source, GLES_MESSAGE_NEGATIVE_BUF_SIZE,
                          cpom_shader_get_source, false);
}

void gles_shader_compile(gles_context *ctx, GLuint name)
{
    gles_shader_object *shader = glesp_shader_lookup(ctx, name);
    if (shader == nullptr)
        return;
    pthread_mutex_lock(&shader->header.mutex);
    uint32_t status = 0;
    // Cleared first, so a shader without a CPOM shader reads as not compiled; in that case status
    // stays 0 and no GL error is recorded.
    shader->compile_status = 0;
    if (shader->cpom != nullptr) {
        // Must be set before the compile for it to take effect, and is taken from the context that
        // compiles, not the one that created the shader.
        cpom_shader_set_robust(shader->cpom, ctx->robust_access);
        // Two results are kept apart: the returned status becomes a GL error, while the compile
        // status of the shader is only stored for glGetShaderiv.
        status = cpom_shader_compile(ctx->device_context, shader->cpom, nullptr);
        shader->compile_status = cpom_shader_get_compile_status(shader->cpom) != 0 ? 1 : 0;
    }
    pthread_mutex_unlock(&shader->header.mutex);
    gles_shader_object_release(shader);
    // A shader that does not compile is not a GL error: its log says why.
    gles_set_error_from_status(ctx, status);
}

GLboolean gles_shader_is_shader(gles_context *ctx, GLuint name)
{
    auto *shader =
        static_cast<gles_shader_object *>(gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_SHADER, false, true));
    if (shader == nullptr)
        return GL_FALSE;
    bool deleted = (__atomic_load_n(&shader->header.flags, __ATOMIC_ACQUIRE) & GLES_SHARED_OBJECT_DELETED) != 0;
    // A deleted shader still counts as a shader while a program has it attached: deleted with
    // attach_count 1 gives GL_TRUE, with 0 GL_FALSE.
    bool alive = !deleted || __atomic_load_n(&shader->attach_count, __ATOMIC_ACQUIRE) != 0;
    // Releases the mutex the lookup left held; the answer has been worked out by now and no longer
    // depends on the object.
    pthread_mutex_unlock(&gles_program_namespace(ctx)->mutex);
    gles_shader_object_release(shader);
    return alive ? GL_TRUE : GL_FALSE;
}

void gles_shader_get_info_log(gles_context *ctx, GLuint name, GLsizei buffer_size, GLsizei *length, GLchar *log)
{
    // The log's length counts its terminator.
    glesp_get_shader_text(ctx, name, buffer_size, length, log, GLES_MESSAGE_NEGATIVE_MAX_LENGTH,
                          cpom_shader_get_info_log, true);
}

void gles_shader_get_iv(gles_context *ctx, GLuint name, GLenum pname, GLint *params)
{
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    gles_shader_object *shader = glesp_shader_lookup(ctx, name);
    if (shader == nullptr)
        return;
    pthread_mutex_lock(&shader->header.mutex);
    const char *text = nullptr;
    uint64_t text_length = 0;
    bool known = true;
    switch (pname) {
    case GL_SHADER_TYPE:
        *params = static_cast<GLint>(glesp_shader_types[shader->type].gl_type);
        break;
    case GL_DELETE_STATUS:
        *params = (shader->header.flags & GLES_SHARED_OBJECT_DELETED) != 0 ? GL_TRUE : GL_FALSE;
        break;
    case GL_COMPILE_STATUS:
        *params = shader->compile_status != 0 ? GL_TRUE : GL_FALSE;
        break;
    // The length already counts the terminator, so it is returned as it is. Without a CPOM shader
    // the answer is 0.
    case GL_INFO_LOG_LENGTH:
        if (shader->cpom != nullptr)
            cpom_shader_get_info_log(shader->cpom, &text, &text_length);
        *params = text != nullptr ? static_cast<GLint>(text_length) : 0;
        break;
    // Here the terminator has to be added: a source of 4 characters answers 5, while a shader
    // without a source text answers 0.
    case GL_SHADER_SOURCE_LENGTH:
        if (shader->cpom != nullptr)
            cpom_shader_get_source(shader->cpom, &text, &text_length);
        *params = text != nullptr ? static_cast<GLint>(text_length + 1) : 0;
        break;
    default:
        // Only noted here, so that the error is recorded after the mutex is dropped and the shader
        // released; *params stays untouched.
        known = false;
        break;
    }
    pthread_mutex_unlock(&shader->header.mutex);
    gles_shader_object_release(shader);
    if (!known)
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
}

void gles_shader_binary(gles_context *ctx, GLsizei count, const GLuint *names, GLenum format, const void *binary,
                        GLsizei length)
{
    if (format != GLES_SHADER_BINARY_FORMAT) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_BINARY_FORMAT);
        return;
    }
    if (length < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_LENGTH);
        return;
    }
    if (count < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_N);
        return;
    }
    if (binary == nullptr || names == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    const auto *bytes = static_cast<const uint8_t *>(binary);
    // The framing is a 4 byte tag and a little-endian payload size, followed by the payload: a
    // size of 272 needs a length of 280. The length test comes first because the other two read
    // those 8 bytes. The sum is done in 64 bits, so a size near the 32-bit limit cannot wrap into
    // a match.
    if (length < 8 || memcmp(bytes, "VBS2", 4) != 0 || uint64_t(length) != uint64_t(glesp_read_u32le(bytes + 4)) + 8) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NOT_A_SHADER_BINARY);
        return;
    }
    // One retained shader per type code, which makes a second shader of the same stage easy to
    // detect.
    gles_shader_object *slots[GLES_SHADER_TYPE_COUNT] = {};
    bool stopped = false;
    // Collects the names before anything is installed, so an unknown name or a repeated stage
    // leaves every shader as it was.
    for (GLsizei i = 0; i < count && !stopped; i++) {
        gles_shader_object *shader = glesp_shader_lookup(ctx, names[i]);
        if (shader == nullptr) {
            stopped = true;
        } else if (slots[shader->type] != nullptr) {
            // This shader did not get a slot, so the loop at the end would not release it.
            gles_shader_object_release(shader);
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_MULTIPLE_SHADERS);
            stopped = true;
        } else {
            slots[shader->type] = shader;
        }
    }
    // Past the framing the bytes are installed as they are: one binary may
    // serve several shaders, and one that does not suit a shader's stage is
    // refused when a program links it.
    for (uint32_t code = 0; code < GLES_SHADER_TYPE_COUNT && !stopped; code++) {
        gles_shader_object *shader = slots[code];
        if (shader == nullptr)
            continue;
        // Every shader gets its own copy, because the caller may reuse its memory once the call
        // returns and several shaders may share the one binary.
        void *copy = cmem_heap_alloc(ctx->heap, uint64_t(length));
        cpom_shader *cpom = copy != nullptr ? gles_cpom_create_shader(ctx, code) : nullptr;
        // Shaders handled in earlier rounds keep their new binary; this one and the later ones
        // keep what they had.
        if (cpom == nullptr) {
            cmem_heap_free(copy);
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            stopped = true;
            break;
        }
        memcpy(copy, binary, size_t(length));
        // From here on the copy goes with the CPOM shader and is not freed in this function.
        cpom_shader_load_binary(cpom, copy, uint64_t(length), 1);
        cpom_shader_mark_loaded_binary(cpom);
        // The new CPOM shader was built outside the mutex and is only swapped in here, so other
        // threads see either the old or the finished one.
        pthread_mutex_lock(&shader->header.mutex);
        cpom_shader *old = shader->cpom;
        shader->cpom = cpom;
        // Nothing was compiled, but glGetShaderiv has to report success for a shader loaded from a
        // binary.
        shader->compile_status = 1;
        pthread_mutex_unlock(&shader->header.mutex);
        cpom_shader_release(old);
    }
    // Reached after success and after a stop alike. Unused slots are NULL and are passed on too.
    for (gles_shader_object *shader : slots)
        gles_shader_object_release(shader);
}

void gles_release_shader_compiler(gles_context *ctx)
{
    // The compiler keeps nothing between compiles that could be let go of.
    (void)ctx;
}
