// Uniform-buffer, attribute, buffer, texture, shader, thread-storage and
// framebuffer words.

#include <string.h>

#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Builds resource descriptors and single descriptor words from addresses, strides and sizes. Some
// functions return a packed word for the caller to store, others write fields straight into a
// descriptor. Addresses are often stored shifted, with their low bits dropped or reused for
// options, so alignment matters to callers. Sizes and counts are clamped or saturated in several
// places so that a large value does not spill into a neighbouring field.
uint32_t gfxp_saturate32(uint64_t v)
{
    return v < 0xffffffffull ? static_cast<uint32_t>(v) : 0xffffffffu;
}

} // namespace

// The low 12 bits hold the entry count less one, the address without its low four bits sits above.
// Address 0x10040 with 3 entries gives 0x1004002. A count of 0 becomes 1, since 0 - 1 would set
// every bit of the word.
uint64_t gfx_uniform_buffer_word(uint64_t address, uint32_t entries)
{
    uint32_t n = entries == 0 ? 1 : (entries > 4096 ? 4096 : entries);
    return (address >> 4) << 12 | (n - 1);
}

// The unit's first word points at the data 16 bytes into the same unit. It holds an absolute
// address, so a copy of the unit needs this call again, and the unit must be 16-byte aligned.
void gfx_inline_uniform_block_init(uint8_t *unit, uint32_t entries)
{
    gfx_desc_set(unit, {0, 0, 64}, gfx_uniform_buffer_word(reinterpret_cast<uint64_t>(unit) + 16, entries));
}

// Buffer in bits 0 to 8, vertex flag in bit 9, format in bits 10 to 31, offset from bit 32. The
// offset is widened first, as shifting a 32-bit value by 32 is undefined.
uint64_t gfx_attribute_desc_word(uint32_t buffer, bool vertex, uint32_t hw_format, uint32_t offset)
{
    return (buffer & 0x1ffu) | static_cast<uint64_t>(vertex) << 9 | static_cast<uint64_t>(hw_format & 0x3fffffu) << 10 |
           static_cast<uint64_t>(offset) << 32;
}

uint64_t gfx_attribute_desc_empty(void)
{
    return gfx_attribute_desc_word(0, false, cobj_hw_format_unused_attribute(), 0);
}

// Only the 64-byte unit of the address is stored, so the size grows by the bytes dropped and the
// end stays put: address 0x1010 with size 100 stores 0x40 and 116.
void gfx_buffer_desc_write(uint8_t desc[GFX_BUFFER_DESC_SIZE], uint32_t type, uint64_t address, uint32_t stride,
                           uint32_t size)
{
    uint64_t misalignment = address & 63;
    gfx_desc_set(desc, GFX_BUFFER_TYPE, type);
    gfx_desc_set(desc, GFX_BUFFER_ADDRESS, address >> 6);
    gfx_desc_set(desc, GFX_BUFFER_STRIDE, stride);
    gfx_desc_set(desc, GFX_BUFFER_SIZE, gfxp_saturate32(size + misalignment));
}

void gfx_buffer_desc_write_none(uint8_t desc[GFX_BUFFER_DESC_SIZE])
{
    memset(desc, 0, GFX_BUFFER_DESC_SIZE);
    gfx_desc_set(desc, GFX_BUFFER_TYPE, GFX_BUFFER_NONE);
    gfx_desc_set(desc, GFX_BUFFER_NONE_BITS, 4);
}

void gfx_buffer_desc_write_continuation(uint8_t desc[GFX_BUFFER_DESC_SIZE], const uint32_t extent[3],
                                        uint32_t row_stride, uint32_t slice_stride)
{
    memset(desc, 0, GFX_BUFFER_DESC_SIZE);
    gfx_desc_set(desc, GFX_BUFFER_TYPE, GFX_BUFFER_CONTINUATION);
    // Extents are stored less one in 16-bit fields at bytes 2, 4 and 6; an extent of 0 is stored
    // like 1.
    for (uint32_t i = 0; i < 3; i++)
        gfx_desc_set(desc, {static_cast<uint16_t>(2 + 2 * i), 0, 16}, extent[i] != 0 ? extent[i] - 1 : 0);
    gfx_desc_set(desc, {8, 0, 32}, row_stride);
    gfx_desc_set(desc, {12, 0, 32}, slice_stride);
}

void gfx_texture_payload_write(uint8_t entry[GFX_TEXTURE_PAYLOAD_ENTRY], uint64_t address, uint32_t row_stride,
                               uint32_t slice_stride)
{
    gfx_desc_set(entry, {0, 0, 64}, address);
    gfx_desc_set(entry, {8, 0, 32}, row_stride);
    gfx_desc_set(entry, {12, 0, 32}, slice_stride);
}

// The options share the address's low bits, so the address must be 64-byte aligned: 0x1000 with
// options 3 gives 0x1023.
uint64_t gfx_texture_compressed_address(uint64_t address, uint32_t options)
{
    return address | 0x20u | (options & 15u);
}

// The size takes the place that the plain payload gives to the slice stride; the second and third
// planes follow.
void gfx_texture_payload_write_planes(uint8_t entry[GFX_TEXTURE_PAYLOAD_PLANES], const uint64_t planes[3],
                                      uint32_t row_stride, uint32_t size)
{
    gfx_desc_set(entry, {0, 0, 64}, planes[0]);
    gfx_desc_set(entry, {8, 0, 32}, row_stride);
    gfx_desc_set(entry, {12, 0, 32}, size);
    gfx_desc_set(entry, {16, 0, 64}, planes[1]);
    gfx_desc_set(entry, {24, 0, 64}, planes[2]);
}

// The fragment flag is bit 7, inside the range of the properties, so a property with that bit set
// reads the same.
uint32_t gfx_shader_program_word(uint32_t count, uint32_t properties, bool fragment)
{
    return (count & 0x7fu) << 15 | (properties & 0x7fffu) | (fragment ? 0x80u : 0u);
}

// Every check comes before the memset, so a false return leaves the descriptor as it was. 100
// bytes per thread are stored as 7, meaning 128.
bool gfx_thread_storage_desc_write(uint8_t desc[GFX_THREAD_STORAGE_DESC_SIZE], const gfx_thread_storage *storage)
{
    uint32_t tls_log2 = gfxp_ceil_log2(storage->bytes_per_thread);
    if (tls_log2 > 31)
        return false;
    uint32_t instances = GFX_WLS_NONE;
    gfx_size_code wls = {};
    if (storage->workgroup_instances != 0) {
        instances = gfxp_ceil_log2(storage->workgroup_instances);
        // The size is bounded before it is rounded up to 64 bytes; 100 becomes 128.
        if (storage->workgroup_size > (1ull << 32) || !gfx_size_encode((storage->workgroup_size + 63) & ~63ull, &wls))
            return false;
        // The exponent field has five bits.
        if (instances >= GFX_WLS_NONE || wls.exponent > 31)
            return false;
    }
    memset(desc, 0, GFX_THREAD_STORAGE_DESC_SIZE);
    gfx_desc_set(desc, GFX_TLS_SIZE_LOG2, tls_log2);
    gfx_desc_set(desc, GFX_WLS_INSTANCES_LOG2, instances);
    gfx_desc_set(desc, GFX_WLS_SIZE_MANTISSA, wls.mantissa);
    gfx_desc_set(desc, GFX_WLS_SIZE_EXPONENT, wls.exponent);
    gfx_desc_set(desc, GFX_TLS_ADDRESS, storage->address);
    gfx_desc_set(desc, GFX_WLS_ADDRESS, storage->workgroup_address);
    return true;
}

// Holds the pattern twice, as given in bits 0 to 2 and sanitised in bits 3 to 5. The size in the
// top byte stops at 255.
uint32_t gfx_framebuffer_tiling_word(uint32_t pattern, uint32_t tile_size_code, uint32_t colour_kib)
{
    return (pattern & 7u) | (cobj_sample_pattern_sanitise(pattern) & 7u) << 3 | (tile_size_code & 15u) << 9 |
           (colour_kib < 255 ? colour_kib : 255u) << 24;
}

void gfx_render_target_set_tile(gfx_render_target_descriptor *rt, uint32_t tile_offset, uint32_t format_code)
{
    gfx_desc_set(rt->bytes, GFX_RT_TILE_OFFSET, tile_offset);
    gfx_desc_set(rt->bytes, GFX_RT_FORMAT_CODE, format_code);
}
