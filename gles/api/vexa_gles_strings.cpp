// GL strings: the vendor, the GPU name, the version texts and the
// extension lists of both API generations.

#include "gles/api/vexa_gles_strings.h"

#include <pthread.h>
#include <string.h>

#include <mutex>

#include "base/src/vexa_base.h"
#include "cutils/cstr/vexa_cutils_cstr.h"
#include "cutils/vexa_status.h"
#include "device/vexa_buildinfo.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "memory/vexa_cmem.h"

namespace {

// One row of an extension table. An entry is listed when its level is low enough and its mask does
// not meet the product's bit; glesp_is_offered decides this.
struct glesp_extension {
    const char *name;
    // One bit per GPU product for which the entry is withheld.
    uint32_t exclusion_mask;
    // Offered only when the level asked for is at least this.
    uint8_t level;
};

// The anisotropic-filtering entry is offered to two identities whatever its
// mask says.
constexpr const char glesp_anisotropic[] = "GL_EXT_texture_filter_anisotropic";

// Table order is the order of the names in the finished string. The entries here have level 0, so
// only the masks can withhold one.
constexpr glesp_extension glesp_gles1_extensions[] = {
    {"GL_OES_byte_coordinates", 0, 0},
    {"GL_OES_fixed_point", 0, 0},
    {"GL_OES_single_precision", 0, 0},
    {"GL_OES_matrix_get", 0, 0},
    {"GL_OES_compressed_paletted_texture", 0, 0},
    {"GL_OES_point_size_array", 0, 0},
    {"GL_OES_point_sprite", 0, 0},
    {"GL_OES_read_format", 0, 0},
    {"GL_OES_compressed_ETC1_RGB8_texture", 0, 0},
    {"GL_OES_depth24", 0, 0},
    {"GL_OES_stencil8", 0, 0},
    {"GL_OES_framebuffer_object", 0, 0},
    {"GL_OES_packed_depth_stencil", 0, 0},
    {"GL_OES_rgb8_rgba8", 0, 0},
    {"GL_EXT_read_format_bgra", 0, 0},
    {"GL_OES_matrix_palette", 0, 0},
    {"GL_OES_extended_matrix_palette", 0, 0},
    {"GL_OES_draw_texture", 0, 0},
    {"GL_OES_blend_equation_separate", 0, 0},
    {"GL_OES_blend_func_separate", 0, 0},
    {"GL_OES_blend_subtract", 0, 0},
    {"GL_OES_stencil_wrap", 0, 0},
    {"GL_OES_texture_mirrored_repeat", 0, 0},
    {"GL_EXT_texture_format_BGRA8888", 0, 0},
    {"GL_OES_query_matrix", 0, 0},
    {"GL_OES_EGL_image", 0, 0},
    {"GL_OES_EGL_image_external", 0, 0},
    {"GL_OES_EGL_sync", 0, 0},
    {"GL_OES_texture_npot", 0, 0},
    {"GL_OES_vertex_half_float", 0, 0},
    {"GL_OES_required_internalformat", 0, 0},
    {"GL_OES_vertex_array_object", 0, 0},
    {"GL_OES_mapbuffer", 0, 0},
    {"GL_OES_fbo_render_mipmap", 0, 0},
    {"GL_OES_element_index_uint", 0, 0},
    {"GL_QOR_rgba8", 0, 0},
    {"GL_EXT_blend_minmax", 0, 0},
    {"GL_EXT_discard_framebuffer", 0, 0},
    {"GL_EXT_texture_storage", 0, 0},
    {"GL_OES_texture_compression_astc", 0, 0},
    {"GL_KHR_texture_compression_astc_ldr", 0, 0},
    {"GL_KHR_texture_compression_astc_hdr", 0, 0},
    {"GL_KHR_texture_compression_astc_sliced_3d", 0, 0},
    {"GL_EXT_texture_compression_astc_decode_mode", 0x300, 0},
    {"GL_EXT_texture_compression_astc_decode_mode_rgb9e5", 0x300, 0},
    {"GL_OES_surfaceless_context", 0, 0},
    {"GL_EXT_multisampled_render_to_texture", 0, 0},
    {"GL_OES_texture_cube_map", 0, 0},
    {"GL_KHR_debug", 0, 0},
    {"GL_EXT_sRGB", 0, 0},
    {"GL_EXT_robustness", 0, 0},
    {glesp_anisotropic, 0x8700, 0},
};
// Adding or removing an entry means changing this number too; the check catches an accidental edit
// of the list.
static_assert(sizeof(glesp_gles1_extensions) / sizeof(glesp_gles1_extensions[0]) == 52, "52 entries");

// The order matters twice here: it sets the order in the string and also the indices that
// gles_extension_by_index gives out. Inserting an entry in the middle shifts the index of those
// after it. Three entries need level 1: protected textures, the external buffer and the EGL image
// array.
constexpr glesp_extension glesp_gles2_extensions[] = {
    {"GL_QOR_rgba8", 0, 0},
    {"GL_QOR_vexa_shader_binary", 0, 0},
    {"GL_OES_depth24", 0, 0},
    {"GL_OES_depth_texture", 0, 0},
    {"GL_OES_depth_texture_cube_map", 0, 0},
    {"GL_OES_packed_depth_stencil", 0, 0},
    {"GL_OES_rgb8_rgba8", 0, 0},
    {"GL_EXT_read_format_bgra", 0, 0},
    {"GL_OES_compressed_paletted_texture", 0, 0},
    {"GL_OES_compressed_ETC1_RGB8_texture", 0, 0},
    {"GL_OES_standard_derivatives", 0, 0},
    {"GL_OES_EGL_image", 0, 0},
    {"GL_OES_EGL_image_external", 0, 0},
    {"GL_OES_EGL_image_external_essl3", 0, 0},
    {"GL_OES_EGL_sync", 0, 0},
    {"GL_OES_texture_npot", 0, 0},
    {"GL_OES_vertex_half_float", 0, 0},
    {"GL_OES_required_internalformat", 0, 0},
    {"GL_OES_vertex_array_object", 0, 0},
    {"GL_OES_mapbuffer", 0, 0},
    {"GL_EXT_texture_format_BGRA8888", 0, 0},
    {"GL_EXT_texture_rg", 0, 0},
    {"GL_EXT_texture_type_2_10_10_10_REV", 0, 0},
    {"GL_OES_fbo_render_mipmap", 0, 0},
    {"GL_OES_element_index_uint", 0, 0},
    {"GL_EXT_shadow_samplers", 0, 0},
    {"GL_OES_texture_compression_astc", 0, 0},
    {"GL_KHR_texture_compression_astc_ldr", 0, 0},
    {"GL_KHR_texture_compression_astc_hdr", 0, 0},
    {"GL_KHR_texture_compression_astc_sliced_3d", 0, 0},
    {"GL_EXT_texture_compression_astc_decode_mode", 0x300, 0},
    {"GL_EXT_texture_compression_astc_decode_mode_rgb9e5", 0x300, 0},
    {"GL_KHR_debug", 0, 0},
    {"GL_EXT_occlusion_query_boolean", 0, 0},
    {"GL_EXT_disjoint_timer_query", 0, 0},
    {"GL_EXT_blend_minmax", 0, 0},
    {"GL_EXT_discard_framebuffer", 0, 0},
    {"GL_OES_get_program_binary", 0, 0},
    {"GL_OES_texture_3D", 0, 0},
    {"GL_EXT_texture_storage", 0, 0},
    {"GL_EXT_multisampled_render_to_texture", 0, 0},
    {"GL_EXT_multisampled_render_to_texture2", 0, 0},
    {"GL_OES_surfaceless_context", 0, 0},
    {"GL_OES_texture_stencil8", 0, 0},
    {"GL_EXT_shader_pixel_local_storage", 0, 0},
    {"GL_QOR_shader_framebuffer_fetch", 0, 0},
    {"GL_QOR_shader_framebuffer_fetch_depth_stencil", 0, 0},
    {"GL_QOR_vexa_program_binary", 0, 0},
    {"GL_EXT_sRGB", 0, 0},
    {"GL_EXT_sRGB_write_control", 0, 0},
    {"GL_EXT_texture_sRGB_decode", 0, 0},
    {"GL_EXT_texture_sRGB_R8", 0, 0},
    {"GL_EXT_texture_sRGB_RG8", 0, 0},
    {"GL_KHR_blend_equation_advanced", 0, 0},
    {"GL_KHR_blend_equation_advanced_coherent", 0, 0},
    {"GL_OES_texture_storage_multisample_2d_array", 0, 0},
    {"GL_OES_shader_image_atomic", 0, 0},
    {"GL_EXT_robustness", 0, 0},
    {"GL_EXT_draw_buffers_indexed", 0, 0},
    {"GL_OES_draw_buffers_indexed", 0, 0},
    {"GL_EXT_texture_border_clamp", 0, 0},
    {"GL_OES_texture_border_clamp", 0, 0},
    {"GL_EXT_texture_cube_map_array", 0, 0},
    {"GL_OES_texture_cube_map_array", 0, 0},
    {"GL_OES_sample_variables", 0, 0},
    {"GL_OES_sample_shading", 0, 0},
    {"GL_OES_shader_multisample_interpolation", 0, 0},
    {"GL_EXT_shader_io_blocks", 0, 0},
    {"GL_OES_shader_io_blocks", 0, 0},
    {"GL_EXT_tessellation_shader", 0, 0},
    {"GL_OES_tessellation_shader", 0, 0},
    {"GL_EXT_primitive_bounding_box", 0, 0},
    {"GL_OES_primitive_bounding_box", 0, 0},
    {"GL_EXT_geometry_shader", 0, 0},
    {"GL_OES_geometry_shader", 0, 0},
    {"GL_ANDROID_extension_pack_es31a", 0, 0},
    {"GL_EXT_gpu_shader5", 0, 0},
    {"GL_OES_gpu_shader5", 0, 0},
    {"GL_EXT_texture_buffer", 0, 0},
    {"GL_OES_texture_buffer", 0, 0},
    {"GL_EXT_copy_image", 0, 0},
    {"GL_OES_copy_image", 0, 0},
    {"GL_EXT_shader_non_constant_global_initializers", 0, 0},
    {"GL_EXT_color_buffer_half_float", 0, 0},
    {"GL_EXT_color_buffer_float", 0, 0},
    {"GL_EXT_YUV_target", 0, 0},
    {"GL_OVR_multiview", 0, 0},
    {"GL_OVR_multiview2", 0, 0},
    {"GL_OVR_multiview_multisampled_render_to_texture", 0, 0},
    {"GL_KHR_robustness", 0, 0},
    {"GL_KHR_robust_buffer_access_behavior", 0, 0},
    {"GL_EXT_draw_elements_base_vertex", 0, 0},
    {"GL_OES_draw_elements_base_vertex", 0, 0},
    {"GL_EXT_protected_textures", 0, 1},
    {"GL_EXT_buffer_storage", 0, 0},
    {"GL_EXT_external_buffer", 0, 1},
    {"GL_EXT_EGL_image_array", 0, 1},
    {glesp_anisotropic, 0x8700, 0},
    {"GL_OES_texture_float_linear", 0xCF00, 0},
    {"GL_QOR_texture_unnormalized_coordinates", 0, 0},
    {"GL_QOR_texture_storage_compression", 0x194EF00, 0},
    {"GL_QOR_texture_storage_compression_fixed_rate_16", 0x194EF00, 0},
    {"GL_QOR_texture_storage_compression_fixed_rate_24", 0x194EF00, 0},
    {"GL_QOR_texture_storage_compression_fixed_rate_32", 0x194EF00, 0},
};
static_assert(sizeof(glesp_gles2_extensions) / sizeof(glesp_gles2_extensions[0]) == 104, "104 entries");

struct glesp_extension_table {
    const glesp_extension *entries;
    uint32_t count;
};

// Indexed by the API constant, so GLES_API_GLES1 has to be 0 and GLES_API_GLES2 has to be 1. The
// version arrays further down rely on the same order.
constexpr glesp_extension_table glesp_tables[2] = {
    {glesp_gles1_extensions, sizeof(glesp_gles1_extensions) / sizeof(glesp_gles1_extensions[0])},
    {glesp_gles2_extensions, sizeof(glesp_gles2_extensions) / sizeof(glesp_gles2_extensions[0])},
};

// The exclusion bit of the product in bits 16-31 of a GPU identity; 0 for
// products without one.
uint32_t glesp_product_bit(uint32_t gpu_identity)
{
    // Only the upper half of the identity counts: 0xD0101 >> 16 is 0x0D, which gives 0x400.
    // Revisions of one product therefore share their exclusions.
    switch (gpu_identity >> 16) {
    case 0x0C:
        return 0x100;
    case 0x0D:
        return 0x400;
    case 0x0E:
        return 0x200;
    case 0x0F:
        return 0x800;
    case 0x11:
        return 0x2000;
    case 0x12:
        return 0x4000;
    case 0x13:
        return 0x8000;
    case 0x16:
        return 0x40000;
    case 0x17:
    // These two products share one bit, so a mask cannot withhold an entry from one and offer it
    // to the other.
    case 0x18:
        return 0x100000;
    case 0x19:
        return 0x200000;
    case 0x1A:
        return 0x400000;
    case 0x1B:
        return 0x800000;
    case 0x1C:
        return 0x1000000;
    case 0x1D:
        return 0x2000000;
    case 0x1E:
        return 0x3000000;
    default:
        // With a bit of 0 no mask can match, so an unlisted product is offered every entry its
        // level allows.
        return 0;
    }
}

bool glesp_is_offered(const glesp_extension &e, uint32_t gpu_identity, uint32_t bit, uint8_t level)
{
    // The level is tested first, so neither an empty mask nor the identity exception below can
    // bring back an entry that needs a higher level.
    if (e.level > level)
        return false;
    // For example, mask 0x300 withholds an entry from products 0x0C (0x100) and 0x0E (0x200),
    // while 0x0D (0x400) still gets it.
    if ((e.exclusion_mask & bit) == 0)
        return true;
    // The mask 0x8700 covers products 0x0D and 0x0E, and this lets through one exact identity of
    // each. The names are compared as pointers, which works because both tables and this test use
    // the same glesp_anisotropic array; a separate literal with the same text need not match.
    return (gpu_identity == 0xD0101 || gpu_identity == 0xE0003) && e.name == glesp_anisotropic;
}

// Calls `visit` with every offered entry in table order; stops early when
// it returns false.
template <typename Visit>
void glesp_for_each_offered(const glesp_extension_table &table, uint32_t gpu_identity, uint8_t level, Visit visit)
{
    // The product's bit is worked out once per walk. The result depends only on the arguments, so
    // repeated walks with the same ones visit the same names in the same order.
    uint32_t bit = glesp_product_bit(gpu_identity);
    for (uint32_t i = 0; i < table.count; i++) {
        if (glesp_is_offered(table.entries[i], gpu_identity, bit, level) && !visit(table.entries[i].name))
            return;
    }
}

// Walks the table twice, first to measure and then to copy, so that a single allocation of the
// exact size is enough. It returns null when the allocator does, and otherwise the text belongs to
// whoever supplied the allocator.
char *glesp_build(const glesp_extension_table &table, gles_string_alloc_fn alloc, void *alloc_ctx,
                  uint32_t gpu_identity, uint8_t level)
{
    // Each name is followed by one space, then the terminator.
    size_t size = 1;
    glesp_for_each_offered(table, gpu_identity, level, [&size](const char *name) {
        // The extra 1 is for the space. Two names of 14 and 12 characters need 1 + 15 + 13 = 29
        // bytes; an empty list needs only the terminator.
        size += strlen(name) + 1;
        return true;
    });
    char *text = static_cast<char *>(alloc(alloc_ctx, size));
    if (text == nullptr)
        return nullptr;
    char *at = text;
    // The copy has no bounds check. It fits because this walk uses the same table, identity and
    // level as the measuring one; changing the filter in one walk only would overrun the buffer or
    // leave part of it unused.
    glesp_for_each_offered(table, gpu_identity, level, [&at](const char *name) {
        size_t length = strlen(name);
        memcpy(at, name, length);
        at[length] = ' ';
        // Moves past the name and its space, so after the last name the pointer stands on the byte
        // kept for the terminator. The finished text ends with a space.
        at += length + 1;
        return true;
    });
    *at = '\0';
    return text;
}

void *glesp_device_alloc(void *alloc_ctx, size_t size)
{
    // Adapts the heap to the allocator signature: alloc_ctx must point to a cmem_heap.
    return cmem_heap_alloc(static_cast<cmem_heap *>(alloc_ctx), size);
}

// The process-wide texts, each filled exactly once by whichever thread
// asks first.
struct glesp_version_text {
    // Each API has its own flag, so asking for one version text does not fill the other.
    std::once_flag once;
    char text[GLES_VERSION_BUFFER_SIZE_GLES1];
};
glesp_version_text glesp_versions[2];
std::once_flag glesp_gpu_name_once;
const char *glesp_gpu_name;

constexpr const char *glesp_api_versions[2] = {"OpenGL ES-CM 1.1", "OpenGL ES 3.2"};
constexpr size_t glesp_version_sizes[2] = {GLES_VERSION_BUFFER_SIZE_GLES1, GLES_VERSION_BUFFER_SIZE_GLES2};

const char *glesp_version(uint32_t api)
{
    // The API constant selects the buffer, its size and the prefix alike, so it must be 0 or 1.
    glesp_version_text &v = glesp_versions[api];
    // Other threads that arrive during the first call wait until it has finished, so none of them
    // can see a half-written text. Later calls only return the buffer, which is not written again.
    std::call_once(v.once, [&v, api] {
        cutils_snprintf(v.text, glesp_version_sizes[api], "%s %s", glesp_api_versions[api],
                        buildinfo_get_version_string());
    });
    return v.text;
}

const GLubyte *glesp_bytes(const char *text)
{
    // Changes only the pointer type, as the GL entry points return unsigned bytes. No copy is
    // made, and a null pointer stays null.
    return reinterpret_cast<const GLubyte *>(text);
}

} // namespace

// Answers the names that both APIs treat alike. For a name it does not handle it returns null
// without raising an error, so that the caller can go on to its own names.
const char *gles_get_common_string(gles_context *ctx, uint32_t name)
{
    if (name == GL_VENDOR)
        return "Qor";
    if (name != GL_RENDERER)
        return nullptr;
    // The name is fetched through the device of whichever context asks first and then serves the
    // whole process; later contexts get the same pointer.
    std::call_once(glesp_gpu_name_once, [ctx] { glesp_gpu_name = base_get_gpu_name(ctx->device_context); });
    return glesp_gpu_name;
}

char *gles1_build_extensions_string(gles_string_alloc_fn alloc, void *alloc_ctx, uint32_t gpu_identity, uint8_t level)
{
    // The identity and level come from the caller, and the result is not cached: each call builds
    // a new string.
    return glesp_build(glesp_tables[GLES_API_GLES1], alloc, alloc_ctx, gpu_identity, level);
}

char *gles2_build_extensions_string(gles_string_alloc_fn alloc, void *alloc_ctx, uint32_t gpu_identity, uint8_t level)
{
    return glesp_build(glesp_tables[GLES_API_GLES2], alloc, alloc_ctx, gpu_identity, level);
}

// Counts what the index lookup can reach. For the same identity and level, the valid indices of
// gles_extension_by_index run from 0 to this count minus 1.
uint32_t gles_count_extensions(uint32_t gpu_identity, uint8_t level)
{
    uint32_t count = 0;
    glesp_for_each_offered(glesp_tables[GLES_API_GLES2], gpu_identity, level, [&count](const char *) {
        count++;
        return true;
    });
    return count;
}

const char *gles_extension_by_index(uint32_t gpu_identity, uint8_t level, uint32_t index)
{
    const char *found = nullptr;
    // Counts offered entries only, so a withheld one leaves no gap. GL_KHR_debug is entry 32 of
    // the table, but on product 0x0E the two decode-mode entries before it are withheld and its
    // index is 30.
    uint32_t at = 0;
    glesp_for_each_offered(glesp_tables[GLES_API_GLES2], gpu_identity, level, [&](const char *name) {
        if (at++ != index)
            return true;
        found = name;
        // Returning false ends the walk at the match. An index past the last offered entry never
        // matches, and the result stays null.
        return false;
    });
    return found;
}

const char *glesp_get_extensions_string_with(gles_context *ctx, uint32_t api, gles_string_alloc_fn alloc,
                                             void *alloc_ctx)
{
    gles_device_state *state = gles_device_get_state(ctx->device_context);
    // Lookup, build and store happen under one lock, so two threads asking together cannot both
    // build the string and lose one of the allocations.
    pthread_mutex_lock(&state->mutex);
    char *text = state->extensions[api];
    if (text == nullptr) {
        // The identity and level are fixed constants here, not taken from the context. That is why
        // one string for each API can be cached in the device state.
        text = glesp_build(glesp_tables[api], alloc, alloc_ctx, GLES_EXTENSIONS_GPU_IDENTITY, GLES_EXTENSIONS_LEVEL);
        // A failed build stores null again, so the next call tries once more. After a success the
        // cached text is returned and later callers' allocators go unused.
        state->extensions[api] = text;
    }
    pthread_mutex_unlock(&state->mutex);
    // The local pointer is enough here, so the error is reported after the mutex has been
    // released.
    if (text == nullptr)
        gles_set_error_from_status(ctx, VEXA_STATUS_OUT_OF_CPU_MEMORY);
    return text;
}

const char *gles1_get_extensions_string(gles_context *ctx)
{
    // The string is cached in the device state and outlives this call, so it comes from the
    // device's default heap and not from storage tied to the context.
    return glesp_get_extensions_string_with(ctx, GLES_API_GLES1, glesp_device_alloc,
                                            &cmemp_state(ctx->device_context)->default_heap);
}

const char *gles2_get_extensions_string(gles_context *ctx)
{
    return glesp_get_extensions_string_with(ctx, GLES_API_GLES2, glesp_device_alloc,
                                            &cmemp_state(ctx->device_context)->default_heap);
}

// The shared names are tried first, and null there means that the switch has to decide. Only a
// name unknown to both raises the invalid-enum error.
const GLubyte *gles2_get_string(gles_context *ctx, GLenum name)
{
    const char *common = gles_get_common_string(ctx, name);
    if (common != nullptr)
        return glesp_bytes(common);
    switch (name) {
    case GL_EXTENSIONS:
        // If the string cannot be built, the helper has already recorded the out-of-memory error
        // and null is passed on as it is.
        return glesp_bytes(gles2_get_extensions_string(ctx));
    case GL_SHADING_LANGUAGE_VERSION:
        return glesp_bytes("OpenGL ES GLSL ES 3.20");
    case GL_VERSION:
        return glesp_bytes(glesp_version(GLES_API_GLES2));
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_NAME);
        return nullptr;
    }
}

const GLubyte *gles1_get_string(gles_context *ctx, GLenum name)
{
    const char *common = gles_get_common_string(ctx, name);
    if (common != nullptr)
        return glesp_bytes(common);
    switch (name) {
    case GL_EXTENSIONS:
        return glesp_bytes(gles1_get_extensions_string(ctx));
    case GL_VERSION:
        // The text starts with the OpenGL ES-CM 1.1 prefix, followed by a space and the build's
        // version string.
        return glesp_bytes(glesp_version(GLES_API_GLES1));
    default:
        // No shading language in OpenGL ES 1.1.
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_NAME);
        return nullptr;
    }
}

const GLubyte *gles_get_stringi(gles_context *ctx, GLenum name, GLuint index)
{
    // Only the extension list can be read by index. Other names are refused before the index is
    // looked at.
    if (name != GL_EXTENSIONS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_NAME);
        return nullptr;
    }
    return glesp_bytes(gles_get_extension_string(ctx, index));
}
