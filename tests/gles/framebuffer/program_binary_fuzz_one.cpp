/*
 * Feeds bytes as a program binary to the driver's internal gles_program functions and, if the
 * result links, queries what the program describes. load_and_query creates the program, passes it
 * to query_uniforms and query_resources, then deletes it and clears the pending error. Output
 * buffers are filled with a known pattern beforehand, and a changed guard or an inconsistent name
 * makes the result false. Bytes that the loader rejects count as a pass.
 */
#include "tests/gles/framebuffer/program_binary_fuzz_one.h"

#include <string.h>

#include <GLES3/gl32.h>

#include <vector>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/framebuffer/vexa_gles_vpb2.h"

namespace program_binary_fuzz {

namespace {

// The most any GL uniform type holds (a mat4), then guard words.
constexpr size_t kValues = 16;
constexpr size_t kGuard = 16;
constexpr uint32_t kPattern = 0xA5A5A5A5u;
constexpr size_t kName = 64;

// Sixteen value words followed by sixteen guard words. intact(from) demands the pattern from that
// word to the end, so from is the number of words a call was allowed to write.
struct Guarded {
    uint32_t words[kValues + kGuard];
    Guarded() { reset(); }
    void reset()
    {
        for (uint32_t &w : words)
            w = kPattern;
    }
    bool intact(size_t from) const
    {
        for (size_t i = from; i < kValues + kGuard; i++)
            if (words[i] != kPattern)
                return false;
        return true;
    }
};

// A name copy of at most bufSize characters with its terminator, and a
// length that counts what was copied.
bool name_ok(const char *name, size_t size, GLsizei length)
{
    // The caller's array holds size + 1 bytes filled with 'Z', so this index is in range and
    // changes if the call writes one byte too many.
    if (name[size] != 'Z')
        return false;
    const void *end = memchr(name, 0, size);
    // For the name "pos" the length must be 3, without the terminator.
    return end != nullptr && length >= 0 && size_t(length) == size_t(static_cast<const char *>(end) - name);
}

bool query_uniforms(gles_context *ctx, GLuint program)
{
    GLint count = 0;
    gles_program_get_iv(ctx, program, GL_ACTIVE_UNIFORMS, &count);
    // The count comes from the loaded program, so the cap bounds the work for a huge value; a
    // negative one runs no pass.
    for (GLint i = 0; i < count && i < 256; i++) {
        char name[kName + 1];
        memset(name, 'Z', sizeof name);
        GLsizei length = -1;
        GLint size = 0;
        GLenum type = 0;
        gles_program_get_active_uniform(ctx, program, GLuint(i), GLsizei(kName), &length, &size, &type, name);
        // Still -1 when the call reported no name; there is nothing to check for this index then.
        if (length < 0)
            continue;
        if (!name_ok(name, kName, length))
            return false;
        GLuint index = GLuint(i);
        // One property of one index yields one value, so the second element is a guard.
        GLint params[2] = {0, int32_t(kPattern)};
        gles_program_get_active_uniforms_iv(ctx, program, 1, &index, GL_UNIFORM_SIZE, params);
        if (params[1] != int32_t(kPattern))
            return false;
        GLint location = gles_program_get_uniform_location(ctx, program, name);
        // Uniforms without a location, such as members of a uniform block, cannot be read by the
        // calls below.
        if (location < 0)
            continue;
        // These three getters take no buffer size, so the room has to fit the widest type, and the
        // guard starts after sixteen words.
        Guarded g;
        gles_program_get_uniformfv(ctx, program, location, reinterpret_cast<GLfloat *>(g.words));
        if (!g.intact(kValues))
            return false;
        g.reset();
        gles_program_get_uniformiv(ctx, program, location, reinterpret_cast<GLint *>(g.words));
        if (!g.intact(kValues))
            return false;
        g.reset();
        gles_program_get_uniformuiv(ctx, program, location, reinterpret_cast<GLuint *>(g.words));
        if (!g.intact(kValues))
            return false;
        // With a size, never past it.
        g.reset();
        // Eight bytes are two floats, so the words from index 2 on must stay untouched even when
        // the uniform is a vec4 or larger.
        gles_program_getn_uniformfv(ctx, program, location, 8, reinterpret_cast<GLfloat *>(g.words));
        if (!g.intact(2))
            return false;
    }
    return true;
}

bool query_resources(gles_context *ctx, GLuint program)
{
    const GLenum interfaces[] = {GL_UNIFORM,       GL_PROGRAM_INPUT,   GL_PROGRAM_OUTPUT,
                                 GL_UNIFORM_BLOCK, GL_BUFFER_VARIABLE, GL_SHADER_STORAGE_BLOCK};
    const GLenum props[] = {GL_TYPE, GL_ARRAY_SIZE, GL_LOCATION, GL_NAME_LENGTH, GL_OFFSET};
    for (GLenum interface : interfaces) {
        for (GLuint index = 0; index < 64; index++) {
            char name[kName + 1];
            memset(name, 'Z', sizeof name);
            GLsizei length = -1;
            gles_program_get_resource_name(ctx, program, interface, index, GLsizei(kName), &length, name);
            // An index that yields no name ends this interface; the loop goes on with the next
            // one.
            if (length < 0)
                break;
            if (!name_ok(name, kName, length))
                return false;
            GLint values[8];
            for (GLint &v : values)
                v = int32_t(kPattern);
            GLsizei written = -1;
            GLsizei props_count = interface == GL_UNIFORM_BLOCK || interface == GL_SHADER_STORAGE_BLOCK ? 1 : 5;
            gles_program_get_resource_iv(ctx, program, interface, index, props_count, props, 5, &written, values);
            // The call was told it has room for five values, so the last three of the eight are
            // guards.
            for (size_t v = 5; v < 8; v++)
                if (values[v] != int32_t(kPattern))
                    return false;
            if (written > 5)
                return false;
            // The returned location and index are ignored; the lookups are run with a name the
            // program itself gave.
            gles_program_get_resource_location(ctx, program, interface, name);
            gles_program_get_resource_index(ctx, program, interface, name);
        }
    }
    return true;
}

} // namespace

// linked may be null. If no program can be created, the result is true and linked is left as it
// was.
bool load_and_query(gles_context *ctx, const uint8_t *data, size_t size, bool *linked)
{
    // The caller's exactly sized copy: a read past it is out of bounds.
    std::vector<uint8_t> copy(data, data + size);
    GLuint program = gles_program_create(ctx);
    if (program == 0)
        return true;
    // With size 0 the vector's data pointer may be null, so the caller's own pointer is passed on
    // instead.
    gles_program_load_binary(ctx, program, GLES_PROGRAM_BINARY_FORMAT, size != 0 ? copy.data() : data, GLsizei(size));
    GLint status = GL_FALSE;
    gles_program_get_iv(ctx, program, GL_LINK_STATUS, &status);
    if (linked != nullptr)
        *linked = status == GL_TRUE;
    // The queries run only on a linked program, and the resource walk only if the uniform walk
    // passed.
    bool ok = status != GL_TRUE || (query_uniforms(ctx, program) && query_resources(ctx, program));
    gles_program_delete(ctx, program);
    // Comes last, so an error left by rejected bytes or by a query does not carry over into the
    // next input.
    gles_set_pending_error(ctx, 0, 0);
    return ok;
}

} // namespace program_binary_fuzz
