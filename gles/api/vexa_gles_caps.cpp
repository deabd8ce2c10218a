// The fixed capability values the state queries report.

#include <stddef.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_strings.h"

namespace {

// Answers capability queries from constant tables and literals; apart from the extension lookup,
// no getter reads a context. Table getters hand out pointers to static storage, which callers read
// and never free, and a separate getter gives each length. Those lengths are written as literals,
// so a table and its count have to change together.
constexpr uint32_t glesp_compressed_formats[] = {
    // Paletted, ETC1, then ETC2/EAC.
    0x8B90, 0x8B91, 0x8B92, 0x8B93, 0x8B94, 0x8B95, 0x8B96, 0x8B97, 0x8B98, 0x8B99, 0x8D64, 0x9274, 0x9275, 0x9278,
    0x9279, 0x9276, 0x9277, 0x9270, 0x9272, 0x9271, 0x9273,
    // ASTC: 2D, 2D sRGB, 3D, 3D sRGB.
    0x93B0, 0x93B1, 0x93B2, 0x93B3, 0x93B4, 0x93B5, 0x93B6, 0x93B7, 0x93B8, 0x93B9, 0x93BA, 0x93BB, 0x93BC, 0x93BD,
    0x93D0, 0x93D1, 0x93D2, 0x93D3, 0x93D4, 0x93D5, 0x93D6, 0x93D7, 0x93D8, 0x93D9, 0x93DA, 0x93DB, 0x93DC, 0x93DD,
    0x93C0, 0x93C1, 0x93C2, 0x93C3, 0x93C4, 0x93C5, 0x93C6, 0x93C7, 0x93C8, 0x93C9, 0x93E0, 0x93E1, 0x93E2, 0x93E3,
    0x93E4, 0x93E5, 0x93E6, 0x93E7, 0x93E8, 0x93E9};
// 21 entries before the ASTC block and 48 in it (14 + 14 + 10 + 10) make 69, the number the count
// getter returns as its own literal.
static_assert(sizeof(glesp_compressed_formats) / sizeof(glesp_compressed_formats[0]) == 69, "69 formats");

// Largest first: the first entry equals what gles_get_max_samples returns, and the four entries
// match gles_get_num_sample_counts.
constexpr int32_t glesp_sample_counts[] = {16, 8, 4, 1};
constexpr uint32_t glesp_shader_binary_formats[] = {0x8F60};
constexpr uint32_t glesp_program_binary_formats[] = {0x8F61};

// GPU identity 0x120000 has no multiview in its IDVS feature set.
constexpr uint32_t glesp_max_views = 4;

} // namespace

uint32_t gles_get_num_compressed_texture_formats(void)
{
    return 69;
}

const uint32_t *gles_get_compressed_texture_formats(void)
{
    return glesp_compressed_formats;
}

uint32_t gles_get_num_extensions(void)
{
    // Same identity and level as the lookup by index, so the count and the valid indices describe
    // one list.
    return gles_count_extensions(GLES_EXTENSIONS_GPU_IDENTITY, GLES_EXTENSIONS_LEVEL);
}

const char *gles_get_extension_string(gles_context *ctx, uint32_t index)
{
    // Indices of 2^31 and above are negative to the application: none names
    // an extension.
    const char *name = gles_extension_by_index(GLES_EXTENSIONS_GPU_IDENTITY, GLES_EXTENSIONS_LEVEL, index);
    // The context is touched only on this path; the caller gets null as well as the recorded
    // error.
    if (name == nullptr)
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
    return name;
}

uint32_t gles_get_num_sample_counts(void)
{
    return 4;
}

const int32_t *gles_get_sample_counts(void)
{
    return glesp_sample_counts;
}

uint32_t gles_get_max_samples(void)
{
    return 16;
}

uint32_t gles_get_reported_max_samples(void)
{
    return 4;
}

const uint32_t *gles_get_shader_binary_formats(void)
{
    return glesp_shader_binary_formats;
}

uint32_t gles_get_num_shader_binary_formats(void)
{
    return 1;
}

const uint32_t *gles_get_program_binary_formats(void)
{
    return glesp_program_binary_formats;
}

uint32_t gles_get_num_program_binary_formats(void)
{
    return 1;
}

uint32_t gles_get_max_views(void)
{
    return glesp_max_views;
}
