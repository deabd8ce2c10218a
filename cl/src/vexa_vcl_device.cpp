// The device object, its operations and the device figures taken from the
// GPU properties.

#include "cl/src/vexa_vcl_device.h"

#include <string.h>

#include "cl/src/vexa_vcl_clcc_program.h"
#include "cl/src/vexa_vcl_device_info.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_gpu_props.h"
#include "cl/src/vexa_vcl_status.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Euclid's algorithm. For 4 and 6 the pair goes (4, 6), (6, 4), (4, 2), (2, 0) and the result is
// 2. With b equal to 0 it returns a, so the result is nonzero whenever one argument is, which
// vcl_device_compute_granule needs because it divides by it.
uint64_t vclp_gcd(uint64_t a, uint64_t b)
{
    while (b != 0) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Wrap code and second code by addressing index 0 (none) to 4 (mirrored
// repeat).
constexpr uint32_t vclp_wrap_flags[5] = {VCL_CLK_ADDRESS_NONE, VCL_CLK_ADDRESS_CLAMP_TO_EDGE, VCL_CLK_ADDRESS_CLAMP,
                                         VCL_CLK_ADDRESS_REPEAT, VCL_CLK_ADDRESS_MIRRORED_REPEAT};
// Parallel to vclp_wrap_flags: both tables are read with the same index and must keep the same
// order and length. Indices 0 and 2 share a wrap code here, so only the flags word tells those two
// modes apart.
constexpr uint8_t vclp_wrap_codes[5] = {VCL_SAMPLER_WRAP_CLAMP, VCL_SAMPLER_WRAP_CLAMP_TO_EDGE, VCL_SAMPLER_WRAP_CLAMP,
                                        VCL_SAMPLER_WRAP_REPEAT, VCL_SAMPLER_WRAP_MIRRORED_REPEAT};

} // namespace

// The granule is worked out from the image format table here, during construction, so it is
// already set when the device is handed out.
vcl_device::vcl_device() : vcl_object(VCL_TAG_DEVICE), allocation_granule(vcl_device_compute_granule()) {}

// The reference points into the device and is valid only as long as the device lives. It has its
// own once flag and value, separate from those of max_alloc_size, so either method may be called
// first.
const uint64_t &vcl_device::max_alloc_size_ref()
{
    // Threads that arrive during the first call wait until the value is stored, so the read after
    // it needs no lock.
    std::call_once(max_alloc_size_ref_once_, [this] { max_alloc_size_ref_value_ = vcl_device_get_max_alloc_size(); });
    return max_alloc_size_ref_value_;
}

uint32_t vcl_device::max_constant_args()
{
    return 128;
}

uint64_t vcl_device::max_alloc_size()
{
    std::call_once(max_alloc_size_once_, [this] { max_alloc_size_value_ = vcl_device_get_max_alloc_size(); });
    return max_alloc_size_value_;
}

bool vcl_device::has_info_param(uint32_t index)
{
    return vcl_device_info_find(index) != nullptr;
}

uint32_t vcl_device::is_available(bool *available)
{
    *available = true;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_device::get_table_info(uint32_t index, size_t size, void *value, size_t *size_ret)
{
    return vcl_device_get_table_info(this, index, size, value, size_ret);
}

// Returns 0 when there are no GPU properties. vclp_attach passes the result on into the header of
// the per-context buffer.
uint32_t vcl_device::max_work_group_size()
{
    vcl_global_context global;
    return global.props() != nullptr ? vcl_gpu_max_work_group_size(global.props()) : 0;
}

// Builds the flags word and the descriptor from the same indices, so that both describe the same
// sampler. *out is cleared first and set last, so it is null after a failure.
uint32_t vcl_device::create_sampler_descriptor(cctx_device_context *ctx, bool normalized, uint32_t addressing_index,
                                               uint32_t filter_index, vcl_sampler_descriptor **out)
{
    *out = nullptr;
    // sizeof gives the number of entries only because they are one byte wide: 5, so indices 0 to 4
    // pass. With a wider element type this test would let indices past the end through.
    if (addressing_index >= sizeof vclp_wrap_codes || filter_index > 1)
        return VCL_STATUS_INVALID_VALUE;
    void *block = cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof(vcl_sampler_descriptor));
    if (block == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    auto *pair = static_cast<vcl_sampler_descriptor *>(block);
    bool linear = filter_index == 1;
    pair->flags = vcl_sampler_flags_word(normalized, vclp_wrap_flags[addressing_index],
                                         linear ? VCL_CLK_FILTER_LINEAR : VCL_CLK_FILTER_NEAREST);
    vcl_sampler_descriptor_write(pair->descriptor, normalized, vclp_wrap_codes[addressing_index], linear ? 3 : 0);
    *out = pair;
    return VCL_STATUS_SUCCESS;
}

void vcl_device::release_sampler_descriptor(vcl_sampler_descriptor *pair)
{
    free_block(pair);
}

void vcl_device::free_block(void *block)
{
    cmem_heap_free(block);
}

// Runs over the table twice, first to size the array and then to fill it. Both passes must use the
// same test, or the second could write past the n entries allocated. The outputs are set only once
// the array is complete.
uint32_t vcl_device::list_image_formats(cctx_device_context *ctx, uint32_t access, uint32_t kind,
                                        vcl_image_format **formats, uint32_t *count)
{
    *formats = nullptr;
    *count = 0;
    uint32_t n = 0;
    for (const vcl_image_format_row &row : vcl_image_format_rows)
        n += vcl_image_format_row_allows(row, access, kind);
    // No matching format is a success with a null list and a count of 0, not an error, and nothing
    // is allocated.
    if (n == 0)
        return VCL_STATUS_SUCCESS;
    auto *list = static_cast<vcl_image_format *>(cmem_heap_alloc(&vclp_state(ctx)->memory.heap, n * sizeof **formats));
    if (list == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    uint32_t i = 0;
    for (const vcl_image_format_row &row : vcl_image_format_rows) {
        if (vcl_image_format_row_allows(row, access, kind))
            list[i++] = row.format;
    }
    *formats = list;
    *count = n;
    return VCL_STATUS_SUCCESS;
}

// Being in the caller's list is not enough: the table must also grant this access and kind. With a
// count of 0 the list is not read and the format is refused.
uint32_t vcl_device::check_image_format(const vcl_image_format &format, uint32_t access, uint32_t kind,
                                        const vcl_image_format *list, uint32_t count)
{
    bool listed = false;
    for (uint32_t i = 0; i < count && !listed; i++)
        listed = list[i] == format;
    if (listed) {
        for (const vcl_image_format_row &row : vcl_image_format_rows) {
            // A row with the right format but without the access does not end the search; a later
            // row with the same format can still grant it.
            if (row.format == format && vcl_image_format_row_allows(row, access, kind))
                return VCL_STATUS_SUCCESS;
        }
    }
    return VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
}

void vcl_device::destroy_object(vcl_refcounted *object)
{
    vcl_object_destroy_default(object);
}

uint32_t vcl_device::copy_device_name(char *buffer, size_t size)
{
    vcl_global_context global;
    if (global.ctx == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    const base_gpu_props *props = global.props();
    char name[32];
    // The text is built in a local array first, so a buffer that is too small is left untouched. n
    // counts the terminator too, so the copy below ends the string.
    size_t n =
        vcl_device_format_name(name, base_get_gpu_name(global.ctx), props->major_revision, props->minor_revision);
    if (size < n)
        return VCL_STATUS_INVALID_VALUE;
    memcpy(buffer, name, n);
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_device::sub_group_size(vcl_clcc_program *program)
{
    return program != nullptr && program->compiler != nullptr ? program->compiler->get_sub_group_size() : 0;
}

uint32_t vcl_device::compute_unit_group()
{
    return 0;
}

vcl_clcc_program *vcl_device::create_program_object(cctx_device_context *ctx)
{
    return vcl_clcc_program_create(ctx);
}

uint32_t vcl_device::prepare_dispatch(vcl_device_context_data *data, vcl_dispatch_payload **out,
                                      vcl_device_kernel *kernel, const vcl_dispatch_record *sizes)
{
    return vcl_device_prepare_dispatch(this, data, out, kernel, sizes);
}

// Folds the unit of each readable 2D format into a running least common multiple that starts at 1.
uint32_t vcl_device_compute_granule(void)
{
    uint64_t granule = 1;
    for (const vcl_image_format_row &row : vcl_image_format_rows) {
        if (!vcl_image_format_row_allows(row, VCL_ACCESS_READ, VCL_IMAGE_KIND_2D))
            continue;
        cobj_format word = vcl_image_format_row_word(row);
        uint32_t block[3];
        cobj_format_get_plane_block_size(&word, 0, block);
        // Bytes per block times the block width. A plain 32-bit format with a block width of 1
        // gives 32 / 8 * 1 = 4.
        uint64_t unit = cobj_format_get_plane_bits_per_block(&word, 0) / 8 * static_cast<uint64_t>(block[0]);
        // A unit of 0 would turn the granule into 0 and keep it there, so it is skipped. Dividing
        // before multiplying keeps the intermediate value small: granule 4 and unit 6 give 4 / 2 *
        // 6 = 12.
        if (unit != 0)
            granule = granule / vclp_gcd(granule, unit) * unit;
    }
    return static_cast<uint32_t>(granule);
}

uint64_t vcl_device_max_alloc_size_for(uint64_t memory_size)
{
    // 0x20000003 is the last size whose quarter still rounds down to 0x8000000, so the result does
    // not jump here: 0x20000004 gives 0x8000001. Smaller sizes, and the 0 of a missing GPU, are
    // raised to 128 MiB.
    if (memory_size <= 0x20000003ull)
        return 0x8000000ull;
    constexpr uint64_t limit = 0x100000000ull;
    // 2 GiB of memory gives 512 MiB; 4 GiB and above give 1 GiB.
    return (memory_size < limit ? memory_size : limit) / 4;
}

uint64_t vcl_device_get_max_alloc_size(void)
{
    vcl_global_context global;
    return vcl_device_max_alloc_size_for(global.props() != nullptr ? vcl_gpu_memory_size(global.props()) : 0);
}

uint32_t vcl_device_get_coherency_level(void)
{
    vcl_global_context global;
    if (global.props() == nullptr)
        return 0;
    // The mode numbers are not in order of strength, so they are mapped to levels that are: mode 1
    // becomes 2, mode 0 becomes 1 and other modes become 0. vclp_coherency_message reads the same
    // modes and has to agree with this mapping.
    switch (vcl_gpu_coherency_mode(global.props())) {
    case 1:
        return 2;
    case 0:
        return 1;
    default:
        return 0;
    }
}

uint64_t vcl_device_get_svm_capabilities(void)
{
    // IO coherency is not enough for fine-grain buffers: levels 1 and 0 both get coarse grain
    // alone.
    return vcl_device_get_coherency_level() == 2
               ? CL_DEVICE_SVM_COARSE_GRAIN_BUFFER | CL_DEVICE_SVM_FINE_GRAIN_BUFFER | CL_DEVICE_SVM_ATOMICS
               : CL_DEVICE_SVM_COARSE_GRAIN_BUFFER;
}

uint32_t vcl_device_get_core_count(void)
{
    vcl_global_context global;
    return global.props() != nullptr ? vcl_gpu_core_count(global.props()) : 0;
}
