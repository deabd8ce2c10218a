// The second table of the OpenGL ES 2.0-3.2 state queries: the state only
// this API generation has, and the implementation limits.

#include <time.h>

#include "base/src/vexa_base.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_query.h"
#include "gles/api/vexa_gles_query_answer.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// A fixed limit: `value` holds the integer ones (two's complement for the
// negative), `f` the float ones.
struct glesp_limit {
    // The search key. Keys must rise strictly from row to row, because glesp_find_limit halves the
    // table on this field.
    uint32_t pname;
    // Selects the member that holds the number and the type the answer is gathered in. It is the
    // source type, not the type the caller asked for; glesp_answer_write converts between the two.
    gles_value_type type;
    // Sixty-four bits wide so that a row such as GL_MAX_SERVER_WAIT_TIMEOUT can hold ~0ull. Rows
    // of type U are cut to 32 bits when answered, so their numbers have to fit in a uint32_t.
    uint64_t value;
    // Read only for GLES_VALUE_FLOAT rows, which leave `value` at 0; the other rows leave this at
    // 0 in turn.
    float f;
};

// Packs a negative limit into the unsigned `value` column. The step through uint32_t keeps the
// upper half zero: -8 becomes 0xFFFFFFF8, not 0xFFFFFFFFFFFFFFF8. glesp_limit_answer reverses it
// by taking the low 32 bits and reading them as signed.
constexpr uint64_t glesp_negative(int32_t v)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(v));
}

// Short form that keeps the table rows narrow. Rows with this type are answered by the default
// branch of glesp_limit_answer.
constexpr gles_value_type U = GLES_VALUE_UINT;

// In ascending pname order, for the binary search.
constexpr glesp_limit glesp_limits[] = {
    {GL_MAX_3D_TEXTURE_SIZE, U, 4096, 0},
    {GL_MAX_ELEMENTS_VERTICES, U, 16777216, 0},
    {GL_MAX_ELEMENTS_INDICES, U, 16777216, 0},
    {GL_MAJOR_VERSION, U, 3, 0},
    {GL_MINOR_VERSION, U, 2, 0},
    {GL_PRIMITIVE_RESTART_FOR_PATCHES_SUPPORTED, GLES_VALUE_BOOLEAN, 0, 0},
    {GL_LAYER_PROVOKING_VERTEX, U, GL_FIRST_VERTEX_CONVENTION, 0},
    {GL_MAX_COMPUTE_SHARED_MEMORY_SIZE, U, 32768, 0},
    {GL_MAX_COMPUTE_UNIFORM_COMPONENTS, U, 1024, 0},
    {GL_MAX_COMPUTE_ATOMIC_COUNTER_BUFFERS, U, 8, 0},
    {GL_MAX_COMPUTE_ATOMIC_COUNTERS, U, 8, 0},
    {GL_MAX_COMBINED_COMPUTE_UNIFORM_COMPONENTS, U, 590848, 0},
    {GL_MAX_UNIFORM_LOCATIONS, U, 4096, 0},
    {GL_MAX_VERTEX_ATTRIB_RELATIVE_OFFSET, U, 2047, 0},
    {GL_MAX_VERTEX_ATTRIB_BINDINGS, U, 16, 0},
    {GL_MAX_VERTEX_ATTRIB_STRIDE, U, 2048, 0},
    {GL_MAX_TEXTURE_LOD_BIAS, GLES_VALUE_FLOAT, 0, 255.99609375f},
    {GL_MAX_DRAW_BUFFERS, U, 4, 0},
    {GL_MAX_VERTEX_ATTRIBS, U, 16, 0},
    {GL_MAX_TESS_CONTROL_INPUT_COMPONENTS, U, 128, 0},
    {GL_MAX_TESS_EVALUATION_INPUT_COMPONENTS, U, 128, 0},
    {GL_MAX_TEXTURE_IMAGE_UNITS, U, 16, 0},
    {GL_MAX_ARRAY_TEXTURE_LAYERS, U, 256, 0},
    {GL_MIN_PROGRAM_TEXEL_OFFSET, GLES_VALUE_INT, glesp_negative(-8), 0},
    {GL_MAX_PROGRAM_TEXEL_OFFSET, U, 7, 0},
    {GL_MAX_VERTEX_UNIFORM_BLOCKS, U, 36, 0},
    {GL_MAX_GEOMETRY_UNIFORM_BLOCKS, U, 36, 0},
    {GL_MAX_FRAGMENT_UNIFORM_BLOCKS, U, 36, 0},
    {GL_MAX_COMBINED_UNIFORM_BLOCKS, U, 216, 0},
    {GL_MAX_UNIFORM_BUFFER_BINDINGS, U, 216, 0},
    {GL_MAX_UNIFORM_BLOCK_SIZE, U, 65536, 0},
    {GL_MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS, U, 606208, 0},
    {GL_MAX_COMBINED_GEOMETRY_UNIFORM_COMPONENTS, U, 590848, 0},
    {GL_MAX_COMBINED_FRAGMENT_UNIFORM_COMPONENTS, U, 606208, 0},
    {GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, U, 16, 0},
    {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, U, 16384, 0},
    {GL_MAX_VERTEX_UNIFORM_COMPONENTS, U, 16384, 0},
    {GL_MAX_VARYING_COMPONENTS, U, 124, 0},
    {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, U, 16, 0},
    {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, U, 96, 0},
    {GL_MAX_GEOMETRY_TEXTURE_IMAGE_UNITS, U, 16, 0},
    {GL_MAX_TEXTURE_BUFFER_SIZE, U, 65536, 0},
    {GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS, U, 4, 0},
    {GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS, U, 64, 0},
    {GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS, U, 4, 0},
    {GL_MAX_COLOR_ATTACHMENTS, U, 4, 0},
    {GL_MAX_ELEMENT_INDEX, GLES_VALUE_UINT64, 2147483647, 0},
    {GL_MAX_GEOMETRY_UNIFORM_COMPONENTS, U, 1024, 0},
    {GL_MAX_GEOMETRY_OUTPUT_VERTICES, U, 256, 0},
    {GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS, U, 1024, 0},
    {GL_SHADER_COMPILER, GLES_VALUE_BOOLEAN, 1, 0},
    {GL_MAX_VERTEX_UNIFORM_VECTORS, U, 4096, 0},
    {GL_MAX_VARYING_VECTORS, U, 31, 0},
    {GL_MAX_FRAGMENT_UNIFORM_VECTORS, U, 4096, 0},
    {GL_MAX_COMBINED_TESS_CONTROL_UNIFORM_COMPONENTS, U, 590848, 0},
    {GL_MAX_COMBINED_TESS_EVALUATION_UNIFORM_COMPONENTS, U, 590848, 0},
    {GL_MAX_SAMPLE_MASK_WORDS, U, 1, 0},
    {GL_MAX_GEOMETRY_SHADER_INVOCATIONS, U, 32, 0},
    {GL_MIN_FRAGMENT_INTERPOLATION_OFFSET, GLES_VALUE_FLOAT, 0, -0.5f},
    {GL_MAX_FRAGMENT_INTERPOLATION_OFFSET, GLES_VALUE_FLOAT, 0, 0.5f},
    {GL_FRAGMENT_INTERPOLATION_OFFSET_BITS, U, 4, 0},
    {GL_MIN_PROGRAM_TEXTURE_GATHER_OFFSET, GLES_VALUE_INT, glesp_negative(-8), 0},
    {GL_MAX_PROGRAM_TEXTURE_GATHER_OFFSET, U, 7, 0},
    {GL_MAX_PATCH_VERTICES, U, 32, 0},
    {GL_MAX_TESS_GEN_LEVEL, U, 64, 0},
    {GL_MAX_TESS_CONTROL_UNIFORM_COMPONENTS, U, 1024, 0},
    {GL_MAX_TESS_EVALUATION_UNIFORM_COMPONENTS, U, 1024, 0},
    {GL_MAX_TESS_CONTROL_TEXTURE_IMAGE_UNITS, U, 16, 0},
    {GL_MAX_TESS_EVALUATION_TEXTURE_IMAGE_UNITS, U, 16, 0},
    {GL_MAX_TESS_CONTROL_OUTPUT_COMPONENTS, U, 128, 0},
    {GL_MAX_TESS_PATCH_COMPONENTS, U, 120, 0},
    {GL_MAX_TESS_CONTROL_TOTAL_OUTPUT_COMPONENTS, U, 4096, 0},
    {GL_MAX_TESS_EVALUATION_OUTPUT_COMPONENTS, U, 128, 0},
    {GL_MAX_TESS_CONTROL_UNIFORM_BLOCKS, U, 36, 0},
    {GL_MAX_TESS_EVALUATION_UNIFORM_BLOCKS, U, 36, 0},
    {GL_MAX_IMAGE_UNITS, U, 21, 0},
    {GL_MAX_COMBINED_SHADER_OUTPUT_RESOURCES, U, 47, 0},
    {GL_MAX_SHADER_PIXEL_LOCAL_STORAGE_FAST_SIZE_EXT, U, 16, 0},
    {GL_FRAGMENT_SHADER_FRAMEBUFFER_FETCH_MRT_QOR, GLES_VALUE_BOOLEAN, 1, 0},
    {GL_MAX_SHADER_PIXEL_LOCAL_STORAGE_SIZE_EXT, U, 16, 0},
    {GL_MAX_VERTEX_IMAGE_UNIFORMS, U, 0, 0},
    {GL_MAX_TESS_CONTROL_IMAGE_UNIFORMS, U, 0, 0},
    {GL_MAX_TESS_EVALUATION_IMAGE_UNIFORMS, U, 0, 0},
    {GL_MAX_GEOMETRY_IMAGE_UNIFORMS, U, 0, 0},
    {GL_MAX_FRAGMENT_IMAGE_UNIFORMS, U, 8, 0},
    {GL_MAX_COMBINED_IMAGE_UNIFORMS, U, 8, 0},
    {GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, U, 0, 0},
    {GL_MAX_GEOMETRY_SHADER_STORAGE_BLOCKS, U, 0, 0},
    {GL_MAX_TESS_CONTROL_SHADER_STORAGE_BLOCKS, U, 0, 0},
    {GL_MAX_TESS_EVALUATION_SHADER_STORAGE_BLOCKS, U, 0, 0},
    {GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, U, 35, 0},
    {GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS, U, 35, 0},
    {GL_MAX_COMBINED_SHADER_STORAGE_BLOCKS, U, 35, 0},
    {GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS, U, 70, 0},
    {GL_MAX_SHADER_STORAGE_BLOCK_SIZE, U, 268435456, 0},
    {GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, U, 16, 0},
    {GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, U, 384, 0},
    {GL_MAX_INTEGER_SAMPLES, U, 1, 0},
    {GL_MAX_SERVER_WAIT_TIMEOUT, GLES_VALUE_UINT64, ~0ull, 0},
    {GL_MAX_VERTEX_OUTPUT_COMPONENTS, U, 128, 0},
    {GL_MAX_GEOMETRY_INPUT_COMPONENTS, U, 64, 0},
    {GL_MAX_GEOMETRY_OUTPUT_COMPONENTS, U, 128, 0},
    {GL_MAX_FRAGMENT_INPUT_COMPONENTS, U, 124, 0},
    {GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT, U, 64, 0},
    {GL_MAX_COMPUTE_UNIFORM_BLOCKS, U, 36, 0},
    {GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS, U, 16, 0},
    {GL_MAX_COMPUTE_IMAGE_UNIFORMS, U, 8, 0},
    {GL_MAX_VERTEX_ATOMIC_COUNTER_BUFFERS, U, 0, 0},
    {GL_MAX_TESS_CONTROL_ATOMIC_COUNTER_BUFFERS, U, 0, 0},
    {GL_MAX_TESS_EVALUATION_ATOMIC_COUNTER_BUFFERS, U, 0, 0},
    {GL_MAX_GEOMETRY_ATOMIC_COUNTER_BUFFERS, U, 0, 0},
    {GL_MAX_FRAGMENT_ATOMIC_COUNTER_BUFFERS, U, 8, 0},
    {GL_MAX_COMBINED_ATOMIC_COUNTER_BUFFERS, U, 8, 0},
    {GL_MAX_VERTEX_ATOMIC_COUNTERS, U, 0, 0},
    {GL_MAX_TESS_CONTROL_ATOMIC_COUNTERS, U, 0, 0},
    {GL_MAX_TESS_EVALUATION_ATOMIC_COUNTERS, U, 0, 0},
    {GL_MAX_GEOMETRY_ATOMIC_COUNTERS, U, 0, 0},
    {GL_MAX_FRAGMENT_ATOMIC_COUNTERS, U, 8, 0},
    {GL_MAX_COMBINED_ATOMIC_COUNTERS, U, 8, 0},
    {GL_MAX_ATOMIC_COUNTER_BUFFER_SIZE, U, 32, 0},
    {GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS, U, 8, 0},
    {GL_MAX_FRAMEBUFFER_WIDTH, U, 16383, 0},
    {GL_MAX_FRAMEBUFFER_HEIGHT, U, 16383, 0},
    {GL_MAX_FRAMEBUFFER_LAYERS, U, 256, 0},
    {GL_MULTISAMPLE_LINE_WIDTH_GRANULARITY, GLES_VALUE_FLOAT, 0, 0.0625f},
};
// Taken from the array itself, so a new row needs no second edit; the search and the order check
// both follow it.
constexpr uint32_t glesp_limit_count = sizeof(glesp_limits) / sizeof(glesp_limits[0]);

// Checks the order at compile time by comparing each row with the one before it. An equal pair
// fails as well as a falling one, so a pname can't be listed twice with two different limits.
constexpr bool glesp_limits_sorted()
{
    for (uint32_t i = 1; i < glesp_limit_count; i++) {
        if (glesp_limits[i - 1].pname >= glesp_limits[i].pname)
            return false;
    }
    return true;
}
// A row put in the wrong place stops the build. Without this the binary search could step past an
// existing row and the query would report a valid pname as unknown.
static_assert(glesp_limits_sorted(), "limits in ascending pname order");

// Lower-bound search over the half-open range [low, high): it narrows to the first row whose pname
// is not below the one sought, then tests that row for equality. Returns a pointer into the static
// table, or nullptr when the pname has no row.
const glesp_limit *glesp_find_limit(uint32_t pname)
{
    uint32_t low = 0;
    uint32_t high = glesp_limit_count;
    while (low < high) {
        // Rounds down, so mid is always below high. Both branches therefore shrink the range,
        // `high = mid` included, and the loop ends. With low 4 and high 5, mid is 4 and the next
        // range is either empty at 5 or empty at 4.
        uint32_t mid = (low + high) / 2;
        if (glesp_limits[mid].pname < pname)
            low = mid + 1;
        else
            high = mid;
    }
    // A pname above the last row leaves low equal to glesp_limit_count, so the bounds test has to
    // come before the row is read. A pname that falls between two rows stops at the higher one and
    // fails the equality test.
    return low < glesp_limit_count && glesp_limits[low].pname == pname ? &glesp_limits[low] : nullptr;
}

// Puts a table row into the answer in the row's own type, reading the one member that type uses.
// The flags set by glesp_answer_start stay false, so limits are converted as plain numbers.
void glesp_limit_answer(glesp_answer *a, const glesp_limit *limit)
{
    switch (limit->type) {
    case GLES_VALUE_FLOAT:
        glesp_float(a, limit->f);
        break;
    case GLES_VALUE_INT:
        // Undoes glesp_negative: the low 32 bits 0xFFFFFFF8 read as signed give -8 again.
        // Answering these rows as unsigned would report 4294967288 instead.
        glesp_int(a, static_cast<int32_t>(static_cast<uint32_t>(limit->value)));
        break;
    case GLES_VALUE_BOOLEAN:
        glesp_bool(a, limit->value != 0);
        break;
    case GLES_VALUE_UINT64:
        glesp_uint64(a, limit->value);
        break;
    // Takes the GLES_VALUE_UINT rows. A row given a type without a case of its own would also land
    // here and be answered as a 32-bit unsigned number.
    default:
        glesp_uint(a, static_cast<uint32_t>(limit->value));
        break;
    }
}

// Answers with a list that stays where it is: only the pointer is kept, so the array must remain
// valid until glesp_answer_write has run. This is how an answer can be longer than the eight
// elements of the built-in buffer.
void glesp_uint_list(glesp_answer *a, const uint32_t *values, uint32_t count)
{
    glesp_uints(a, count);
    // Replaces the pointer to the built-in buffer that glesp_answer_start stored, so the start
    // call has to come first.
    a->values = values;
}

// Wall-clock time in nanoseconds since the Unix epoch, read on the CPU at the moment of the query.
// A clock reading of 2 s and 5 ns gives 2000000005.
uint64_t glesp_timestamp()
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The sum is formed in 64 bits, since 32 bits of nanoseconds would overflow after about 4.3
    // seconds.
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Disjoint events since the previous query, modulo 2^32 as the kernel's
// counter wraps; false after reporting when the counter cannot be read.
bool glesp_gpu_disjoint(gles_context *ctx, glesp_answer *a)
{
    uint32_t now = 0;
    // On failure disjoint_last is left alone, so events that happened meanwhile are still counted
    // by the next query that succeeds.
    if (base_disjoint_query(ctx->device_context, &now) != 0) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
        return false;
    }
    uint32_t last = ctx->disjoint_last;
    glesp_uint(a, now >= last ? now - last : now - 1u - last);
    // Makes the query consume what it reports: asking again with no new event in between answers
    // 0. The store must follow the subtraction, which needs the old value.
    ctx->disjoint_last = now;
    return true;
}

// Separates two ways of having no answer. GLESP_UNKNOWN means no error has been recorded yet and
// the caller must do it; GLESP_FAILED means the row has already recorded its own.
enum glesp_result { GLESP_UNKNOWN, GLESP_ANSWERED, GLESP_FAILED };

// The state rows and the limits that are not fixed numbers.
glesp_result glesp_gles2_answer(gles_context *ctx, GLenum pname, glesp_answer *a)
{
    // Live state comes first and the fixed limits are searched only when no case matches, so a
    // pname present in both places would be answered from here.
    switch (pname) {
    case GL_READ_BUFFER:
        glesp_uint(a, gles_fb_get_read_buffer(ctx));
        return GLESP_ANSWERED;
    case GL_UNPACK_ROW_LENGTH:
    case GL_UNPACK_SKIP_ROWS:
    case GL_UNPACK_SKIP_PIXELS:
    case GL_UNPACK_IMAGE_HEIGHT:
    case GL_UNPACK_SKIP_IMAGES:
    case GL_PACK_ROW_LENGTH:
    case GL_PACK_SKIP_ROWS:
    case GL_PACK_SKIP_PIXELS:
        // All eight pixel store pnames share one getter, which tells them apart by the pname
        // itself.
        glesp_uint(a, static_cast<uint32_t>(gles_get_pixel_store_value(ctx, pname)));
        return GLESP_ANSWERED;
    case GL_BLEND_COLOR: {
        const float *color = gles_get_blend_color(ctx);
        // Marks the four floats as unit-scaled, so an integer query stretches [-1, 1] over the
        // integer range. As plain floats, a component of 0.5 would lose its meaning when turned
        // into an integer.
        glesp_unit_floats(a, 4);
        // Copied into the answer's own buffer, where `values` already points.
        for (uint32_t i = 0; i < 4; i++)
            a->buf.f[i] = color[i];
        return GLESP_ANSWERED;
    }
    case GL_TEXTURE_BINDING_3D:
        // The second argument picks the texture target. In these six cases it runs from 3 for 3D
        // textures to 8 for buffer textures, and it has to agree with the numbering the getter
        // uses.
        glesp_uint(a, gles_texture_get_binding_name(ctx, 3));
        return GLESP_ANSWERED;
    case GL_TEXTURE_BINDING_2D_ARRAY:
        glesp_uint(a, gles_texture_get_binding_name(ctx, 4));
        return GLESP_ANSWERED;
    case GL_TEXTURE_BINDING_2D_MULTISAMPLE:
        glesp_uint(a, gles_texture_get_binding_name(ctx, 5));
        return GLESP_ANSWERED;
    case GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY:
        glesp_uint(a, gles_texture_get_binding_name(ctx, 6));
        return GLESP_ANSWERED;
    case GL_TEXTURE_BINDING_CUBE_MAP_ARRAY:
        glesp_uint(a, gles_texture_get_binding_name(ctx, 7));
        return GLESP_ANSWERED;
    case GL_TEXTURE_BINDING_BUFFER:
        glesp_uint(a, gles_texture_get_binding_name(ctx, 8));
        return GLESP_ANSWERED;
    case GL_GENERATE_MIPMAP_HINT:
        glesp_uint(a, ctx->generate_mipmap_hint);
        return GLESP_ANSWERED;
    case GL_FRAGMENT_SHADER_DERIVATIVE_HINT:
        glesp_uint(a, ctx->fragment_shader_derivative_hint);
        return GLESP_ANSWERED;
    case GL_NUM_EXTENSIONS:
        glesp_uint(a, gles_get_num_extensions());
        return GLESP_ANSWERED;
    case GL_PROGRAM_PIPELINE_BINDING:
        glesp_uint(a, gles_pipeline_get_bound_name(ctx));
        return GLESP_ANSWERED;
    case GL_STENCIL_BACK_FUNC:
        // The 1 selects the back face in each of these stencil getters. The two back masks below
        // are read straight from the context instead.
        glesp_uint(a, gles_get_stencil_func(ctx, 1));
        return GLESP_ANSWERED;
    case GL_STENCIL_BACK_FAIL:
        glesp_uint(a, gles_get_stencil_fail_op(ctx, 1));
        return GLESP_ANSWERED;
    case GL_STENCIL_BACK_PASS_DEPTH_FAIL:
        glesp_uint(a, gles_get_stencil_depth_fail_op(ctx, 1));
        return GLESP_ANSWERED;
    case GL_STENCIL_BACK_PASS_DEPTH_PASS:
        glesp_uint(a, gles_get_stencil_depth_pass_op(ctx, 1));
        return GLESP_ANSWERED;
    case GL_STENCIL_BACK_REF:
        glesp_uint(a, gles_get_stencil_ref(ctx, 1));
        return GLESP_ANSWERED;
    case GL_STENCIL_BACK_VALUE_MASK:
        glesp_uint(a, ctx->stencil_value_mask_back);
        return GLESP_ANSWERED;
    case GL_STENCIL_BACK_WRITEMASK:
        glesp_uint(a, ctx->stencil_write_mask_back);
        return GLESP_ANSWERED;
    case GL_DRAW_BUFFER0:
    case GL_DRAW_BUFFER1:
    case GL_DRAW_BUFFER2:
    case GL_DRAW_BUFFER3:
        // The GL_DRAW_BUFFERi values are consecutive, so the difference is the index:
        // GL_DRAW_BUFFER2 gives 2. Four cases match the 4 that the table reports for
        // GL_MAX_DRAW_BUFFERS; a higher one is in neither place and ends as an unknown pname.
        glesp_uint(a, gles_fb_get_draw_buffer(ctx, pname - GL_DRAW_BUFFER0));
        return GLESP_ANSWERED;
    case GL_PIXEL_PACK_BUFFER_BINDING:
        // The getter takes the buffer target, not the binding pname. The two enums have different
        // values for several targets, so passing pname through would not work for all of these
        // cases.
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_PIXEL_PACK_BUFFER));
        return GLESP_ANSWERED;
    case GL_PIXEL_UNPACK_BUFFER_BINDING:
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_PIXEL_UNPACK_BUFFER));
        return GLESP_ANSWERED;
    case GL_UNIFORM_BUFFER_BINDING:
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_UNIFORM_BUFFER));
        return GLESP_ANSWERED;
    case GL_TEXTURE_BUFFER_BINDING:
        // The name of the buffer object bound to the GL_TEXTURE_BUFFER target. It is easily
        // confused with GL_TEXTURE_BINDING_BUFFER above, which answers with the name of a texture.
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_TEXTURE_BUFFER));
        return GLESP_ANSWERED;
    case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_TRANSFORM_FEEDBACK_BUFFER));
        return GLESP_ANSWERED;
    case GL_COPY_READ_BUFFER_BINDING:
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_COPY_READ_BUFFER));
        return GLESP_ANSWERED;
    case GL_COPY_WRITE_BUFFER_BINDING:
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_COPY_WRITE_BUFFER));
        return GLESP_ANSWERED;
    case GL_DRAW_INDIRECT_BUFFER_BINDING:
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_DRAW_INDIRECT_BUFFER));
        return GLESP_ANSWERED;
    case GL_SHADER_STORAGE_BUFFER_BINDING:
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_SHADER_STORAGE_BUFFER));
        return GLESP_ANSWERED;
    case GL_DISPATCH_INDIRECT_BUFFER_BINDING:
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_DISPATCH_INDIRECT_BUFFER));
        return GLESP_ANSWERED;
    case GL_ATOMIC_COUNTER_BUFFER_BINDING:
        glesp_uint(a, gles_buffer_get_bound_name(ctx, GL_ATOMIC_COUNTER_BUFFER));
        return GLESP_ANSWERED;
    case GL_SAMPLER_BINDING:
        glesp_uint(a, gles_sampler_get_bound_name(ctx));
        return GLESP_ANSWERED;
    case GL_CURRENT_PROGRAM:
        glesp_uint(a, gles_program_get_current_name(ctx));
        return GLESP_ANSWERED;
    case GL_SAMPLE_SHADING:
        // glesp_enable compares the masked bit with zero before storing it in a byte, so the
        // answer is 0 or 1 wherever the bit lies in enable_bits.
        glesp_enable(a, ctx, GLES_ENABLE_SAMPLE_SHADING);
        return GLESP_ANSWERED;
    case GL_RASTERIZER_DISCARD:
        glesp_enable(a, ctx, GLES_ENABLE_RASTERIZER_DISCARD);
        return GLESP_ANSWERED;
    case GL_PRIMITIVE_RESTART_FIXED_INDEX:
        glesp_enable(a, ctx, GLES_ENABLE_PRIMITIVE_RESTART);
        return GLESP_ANSWERED;
    case GL_SAMPLE_MASK:
        glesp_enable(a, ctx, GLES_ENABLE_SAMPLE_MASK);
        return GLESP_ANSWERED;
    case GL_FETCH_PER_SAMPLE_QOR:
        glesp_enable(a, ctx, GLES_ENABLE_FETCH_PER_SAMPLE);
        return GLESP_ANSWERED;
    case GL_BLEND_ADVANCED_COHERENT_KHR:
        glesp_enable(a, ctx, GLES_ENABLE_BLEND_ADVANCED_COHERENT);
        return GLESP_ANSWERED;
    case GL_MIN_SAMPLE_SHADING_VALUE:
        glesp_float(a, ctx->min_sample_shading);
        return GLESP_ANSWERED;
    case GL_READ_FRAMEBUFFER_BINDING:
        glesp_uint(a, gles_fb_get_read_framebuffer_name(ctx));
        return GLESP_ANSWERED;
    case GL_TRANSFORM_FEEDBACK_PAUSED:
        glesp_bool(a, gles_transform_feedback_is_paused(ctx) != 0);
        return GLESP_ANSWERED;
    case GL_TRANSFORM_FEEDBACK_ACTIVE:
        glesp_bool(a, gles_transform_feedback_is_active(ctx) != 0);
        return GLESP_ANSWERED;
    case GL_TRANSFORM_FEEDBACK_BINDING:
        glesp_uint(a, gles_transform_feedback_get_bound_name(ctx));
        return GLESP_ANSWERED;
    case GL_TIMESTAMP_EXT:
        // Gathered as 64 bits, because the nanosecond count is far beyond what a 32-bit answer
        // could carry.
        glesp_uint64(a, glesp_timestamp());
        return GLESP_ANSWERED;
    case GL_PATCH_VERTICES:
        glesp_uint(a, gles_get_patch_vertices(ctx));
        return GLESP_ANSWERED;
    case GL_GPU_DISJOINT_EXT:
        // A failed read must not become GLESP_UNKNOWN, or the caller would report a bad pname on
        // top of the error already set.
        return glesp_gpu_disjoint(ctx, a) ? GLESP_ANSWERED : GLESP_FAILED;
    case GL_PRIMITIVE_BOUNDING_BOX:
        // Eight floats, the two four-component corners of the box, fill the built-in buffer
        // exactly. The getter writes straight into it, so a longer answer would need a list as the
        // binary formats use.
        glesp_floats(a, 8);
        gles_get_primitive_bounding_box(ctx, a->buf.f);
        return GLESP_ANSWERED;
    case GL_NUM_PROGRAM_BINARY_FORMATS:
        glesp_uint(a, gles_get_num_program_binary_formats());
        return GLESP_ANSWERED;
    case GL_PROGRAM_BINARY_FORMATS:
        // The length comes from the same getter that answers GL_NUM_PROGRAM_BINARY_FORMATS, so an
        // application that sizes its array by that query has room for the whole list. The shader
        // binary formats below work the same way.
        glesp_uint_list(a, gles_get_program_binary_formats(), gles_get_num_program_binary_formats());
        return GLESP_ANSWERED;
    case GL_NUM_SHADER_BINARY_FORMATS:
        glesp_uint(a, gles_get_num_shader_binary_formats());
        return GLESP_ANSWERED;
    case GL_SHADER_BINARY_FORMATS:
        glesp_uint_list(a, gles_get_shader_binary_formats(), gles_get_num_shader_binary_formats());
        return GLESP_ANSWERED;
    case GL_MAX_COLOR_TEXTURE_SAMPLES:
    case GL_MAX_DEPTH_TEXTURE_SAMPLES:
        // The texture sample limits and the framebuffer limit below come from different getters,
        // so the two numbers need not be equal.
        glesp_uint(a, gles_get_reported_max_samples());
        return GLESP_ANSWERED;
    case GL_MAX_FRAMEBUFFER_SAMPLES:
        glesp_uint(a, gles_get_max_samples());
        return GLESP_ANSWERED;
    case GL_MULTISAMPLE_LINE_WIDTH_RANGE:
        // Lowest width first, then highest. The step between widths is a separate pname, answered
        // from the limits table as 0.0625.
        glesp_floats(a, 2);
        a->buf.f[0] = 1.0f;
        a->buf.f[1] = GLES_LINE_WIDTH_MAX;
        return GLESP_ANSWERED;
    case GL_MAX_VIEWS_OVR:
        glesp_uint(a, gles_get_max_views());
        return GLESP_ANSWERED;
    default:
        break;
    }
    // Reached only by pnames without a case above. A miss here is handed back without recording an
    // error, which is left to gles_state_query_gles2.
    const glesp_limit *limit = glesp_find_limit(pname);
    if (limit == nullptr)
        return GLESP_UNKNOWN;
    glesp_limit_answer(a, limit);
    return GLESP_ANSWERED;
}

} // namespace

// Gathers the answer in its source type, then converts it once at the end, so the rows need not
// know what the caller asked for. There is no NULL check on `out` here, and it must have room for
// every element of the answer: eight for the bounding box, the whole list for the binary formats.
uint32_t gles_state_query_gles2(gles_context *ctx, uint32_t pname, void *out, gles_value_type type)
{
    glesp_answer a;
    // Must run before a row is looked up, since rows only change the flags and the pointer when
    // they differ from the defaults. It points `values` into `a` itself, so a copy of the struct
    // would still refer to the buffer of the original.
    glesp_answer_start(&a);
    glesp_result result = glesp_gles2_answer(ctx, pname, &a);
    if (result == GLESP_UNKNOWN)
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    // Covers both the unknown and the failed result; by now each has its error recorded, and `out`
    // has not been touched.
    if (result != GLESP_ANSWERED)
        return 0;
    glesp_answer_write(&a, out, type);
    return 1;
}
