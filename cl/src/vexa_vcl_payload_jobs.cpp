// The compute jobs of a dispatch payload: the job, its parameter pointers,
// the extra job and the program descriptor of a kernel's first block; the
// split of one NDRange into uniform sub-ranges and then into hardware
// dispatches whose packed invocation fits 32 bits, one block each with its
// own interface values; the numbering and chaining of the jobs, the chain's
// bracket of timestamp jobs, its reset and its completion.

#include <string.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device_context_data.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_dispatch_payload.h"
#include "cl/src/vexa_vcl_gpu_props.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_payload_block.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_format_gfx.h"

namespace {

// Job header and parameter fields, by byte offset from the job.
enum : uint32_t {
    // The offsets from JOB_INVOCATION on describe a compute job. The extra job and the bracket
    // jobs share the header before it but store other values at bytes 32 and 40.
    JOB_STATUS = 0,
    JOB_TYPE = 16,
    JOB_FLAGS = 17,
    JOB_INDEX = 18,
    JOB_DEPENDENCY_A = 20,
    JOB_DEPENDENCY_B = 22,
    JOB_NEXT = 24,
    JOB_INVOCATION = 32,
    JOB_LOCAL_SHIFTS = 36,
    JOB_GROUP_SHIFTS = 38,
    JOB_SPLIT_WORD = 40,
    JOB_PARAMETER_FLAGS = 64,
    JOB_UBO_TABLE = 88,
    JOB_TEXTURES = 96,
    JOB_SAMPLERS = 104,
    JOB_PUSH = 112,
    JOB_PROGRAM = 120,
    JOB_IMAGES = 128,
    JOB_IMAGE_BUFFERS = 136,
    JOB_IMAGES_AGAIN = 144,
    JOB_IMAGE_BUFFERS_AGAIN = 152,
    JOB_LOCAL_STORAGE = 176,
};

// Read-only images: the compute job's flag bits 1 and 4.
constexpr uint8_t vclp_read_image_flags = 0x12;
// A bound on the jobs of one chain as the walks follow it, against a chain
// that a fault left unterminated.
constexpr uint32_t vclp_job_walk_limit = 1u << 20;

// Valid as a GPU address because vcl_payload_block_alloc refuses memory that the CPU sees
// elsewhere. The same rule lets vclp_pointer turn a stored job address back into a pointer.
uint64_t vclp_address(const uint8_t *p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

uint8_t *vclp_pointer(uint64_t address)
{
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(address));
}

// Copying the bytes works at any alignment and breaks no aliasing rule on the raw block.
template <typename T> void vclp_put(uint8_t *at, T value)
{
    memcpy(at, &value, sizeof value);
}

template <typename T> T vclp_get(const uint8_t *at)
{
    T value;
    memcpy(&value, at, sizeof value);
    return value;
}

// Bits of v - 1: 0 for 1 (and 0).
uint32_t vclp_width(uint64_t v)
{
    // A size of 8 needs 3 bits, since 7 is the largest value stored, and 5 needs 3 as well.
    return v <= 1 ? 0 : vcl_bit_length(v - 1);
}

// `base` + `offset`, or 0 for an absent region.
uint64_t vclp_region(const uint8_t *base, uint32_t offset)
{
    return offset != 0 ? vclp_address(base) + offset : 0;
}

// The job's parameter pointers: its own block's uniform-buffer table, push
// area and local-storage descriptor, and the first block's tables and
// program descriptor, which only the first block has.
void vclp_write_job_pointers(uint8_t *block, const uint8_t *first, const vcl_payload_layout &l)
{
    uint8_t *job = block + l.job_offset;
    vclp_put(job + JOB_UBO_TABLE, vclp_region(block, l.ubo_table_offset));
    vclp_put(job + JOB_TEXTURES, vclp_region(first, l.texture_offset));
    vclp_put(job + JOB_SAMPLERS, vclp_region(first, l.sampler_offset));
    vclp_put(job + JOB_PUSH, vclp_region(block, l.push_offset));
    vclp_put(job + JOB_PROGRAM, vclp_region(first, l.program_descriptor_offset));
    vclp_put(job + JOB_IMAGES, vclp_region(first, l.image_offset));
    vclp_put(job + JOB_IMAGE_BUFFERS, vclp_region(first, l.image_buffer_offset));
    vclp_put(job + JOB_IMAGES_AGAIN, vclp_region(first, l.image_offset));
    vclp_put(job + JOB_IMAGE_BUFFERS_AGAIN, vclp_region(first, l.image_buffer_offset));
    // The local-storage descriptor opens every block.
    vclp_put(job + JOB_LOCAL_STORAGE, vclp_address(block) + l.local_storage_offset);
}

bool vclp_has_read_images(const vcl_payload_layout &l)
{
    // A texture table also decides whether the chain has an extra job, so the code that builds,
    // links and resets jobs asks here.
    return l.texture_offset != 0;
}

// Gives indices from 0x4000 to 0x7FFF, so never 0, and repeats after 16384 calls. The increment is
// atomic because the counter belongs to the device context and its payloads share it.
uint16_t vclp_next_index(uint32_t *counter)
{
    const uint32_t n = __atomic_add_fetch(counter, 1u, __ATOMIC_SEQ_CST);
    return static_cast<uint16_t>((n & 0x3FFF) | 0x4000);
}

uint16_t vclp_next_bracket_index(uint32_t *counter)
{
    const uint32_t n = __atomic_add_fetch(counter, 1u, __ATOMIC_SEQ_CST);
    // Bit 15 is always set here and always clear in vclp_next_index, so the two kinds of index
    // cannot collide.
    return static_cast<uint16_t>(n | 0x8000);
}

void vclp_write_symbol(uint8_t *block, const vcl_payload_interface_table *table, uint32_t symbol, const void *bytes,
                       uint32_t size)
{
    // Symbols follow the arguments in the interface table: with 3 arguments, symbol 2 is entry 5.
    // A symbol beyond the table is dropped by the callee.
    vcl_payload_write_block_entry(block, table, table->arg_count + symbol, bytes, size);
}

} // namespace

void vcl_payload_write_program_descriptor(uint8_t *descriptor, const cpom_cl_kernel *kernel)
{
    const cpom_cl_code &code = kernel->code;
    // Fields that are not stored below stay zero in the descriptor.
    memset(descriptor, 0, VCL_PAYLOAD_PROGRAM_DESCRIPTOR_SIZE);
    vclp_put<uint64_t>(descriptor + 0, code.address);
    vclp_put<uint16_t>(descriptor + 8, static_cast<uint16_t>(code.entry_units));
    vclp_put<uint16_t>(descriptor + 10, static_cast<uint16_t>(code.local_storage_units));
    vclp_put<uint16_t>(descriptor + 12, static_cast<uint16_t>(code.register_preload_units));
    vclp_put<uint16_t>(descriptor + 14, static_cast<uint16_t>(code.workgroup_local_size));
    descriptor[16] = static_cast<uint8_t>(code.shader_flags);
    // Byte 16 keeps just the low 8 flag bits, so flag bit 16 is carried over as bit 3 of this
    // byte. Bit 5 is set for kernels with 32 registers or fewer.
    uint8_t properties = 0;
    if ((code.shader_flags & 0x10000u) != 0)
        properties |= 8;
    if (code.register_count <= 32)
        properties |= 32;
    descriptor[17] = properties;
    vclp_put<uint16_t>(descriptor + 18, 2048);
    // The preload mask takes bits 0 to 14 and the register count bits 15 to 21: a count of 64
    // becomes 0x200000.
    vclp_put<uint32_t>(descriptor + 48, ((code.register_count << 15) & 0x3FFFFFu) | (code.compute_preload & 0x7FFFu));
}

// Cuts the range so that in each piece the global size is a multiple of the local size. Offsets in
// the pieces are relative to the start of the NDRange; write_invocation adds the record's global
// offset back where it is wanted.
uint32_t vcl_dispatch_split_uniform(const vcl_dispatch_record *record, vcl_dispatch_record out[8])
{
    const uint32_t dims = record->dimensions < 3 ? record->dimensions : 3;
    out[0] = *record;
    for (uint32_t d = 0; d < 3; d++) {
        out[0].global_offset[d] = 0;
        if (d >= dims) {
            out[0].global_size[d] = 1;
            out[0].local_size[d] = 1;
        }
    }
    // Global 10x7 with local 4x4 gives four pieces: 8x4 at (0,0), 2x4 at (8,0), 8x3 at (0,4) and
    // 2x3 at (8,4). The last one is split from the 2x7 piece when the loop reaches it.
    uint32_t count = 1;
    // Appended sub-ranges are visited too: a remainder in x and in y gives
    // the corner once, split from the x remainder.
    for (uint32_t i = 0; i < count; i++) {
        for (uint32_t d = 0; d < dims; d++) {
            vcl_dispatch_record &range = out[i];
            // A local size of 0 is left uncut, which also avoids dividing by it.
            if (range.local_size[d] == 0)
                continue;
            const uint64_t r = range.global_size[d] % range.local_size[d];
            // Three dimensions give at most 2^3 pieces, the capacity of out.
            if (r == 0 || count == 8)
                continue;
            vcl_dispatch_record &rest = out[count++];
            // The remainder is copied while range still has its full size, because the offset is
            // computed from it: 10 - 2 puts the remainder at 8.
            rest = range;
            rest.global_size[d] = r;
            rest.local_size[d] = r;
            rest.global_offset[d] = range.global_offset[d] + range.global_size[d] - r;
            range.global_size[d] -= r;
        }
    }
    return count;
}

// Calls visit once for each hardware dispatch. Expects a piece from vcl_dispatch_split_uniform,
// where the division of global by local size leaves no remainder.
uint32_t vcl_dispatch_split_hardware(const vcl_dispatch_record *range,
                                     uint32_t (*visit)(void *user, const vcl_hw_dispatch *dispatch), void *user)
{
    const uint32_t dims = range->dimensions < 3 ? range->dimensions : 3;
    vcl_hw_dispatch whole = {};
    uint32_t local_bits = 0;
    uint32_t group_bits = 0;
    for (uint32_t d = 0; d < 3; d++) {
        const bool used = d < dims && range->local_size[d] != 0;
        whole.local_size[d] = used ? range->local_size[d] : 1;
        whole.groups[d] = used ? range->global_size[d] / range->local_size[d] : 1;
        whole.offset[d] = used ? range->global_offset[d] : 0;
        local_bits += vclp_width(whole.local_size[d]);
        group_bits += vclp_width(whole.groups[d]);
    }
    // An empty dimension means no work: success without a single visit.
    for (uint32_t d = 0; d < 3; d++)
        if (whole.groups[d] == 0)
            return VCL_STATUS_SUCCESS;
    // Local 8x8 needs 6 bits and 1024x1024 groups need 20, so such a range goes out whole.
    if (local_bits + group_bits <= 32)
        return visit(user, &whole);
    // The first dimension whose groups would pass the bits left by the
    // local size is cut into chunks of 2^k groups.
    const uint32_t free_bits = local_bits < 32 ? 32 - local_bits : 0;
    uint32_t cut = 0;
    uint32_t k = 0;
    uint32_t taken = 0;
    // With 6 local bits, 26 remain. Groups of 2^20 by 2^10 use 20 for x, and y would need 10 of
    // the last 6, so y is cut into chunks of 2^6 = 64 groups, giving 16 slices.
    for (uint32_t d = 0; d < 3; d++) {
        const uint32_t bits = vclp_width(whole.groups[d]);
        if (taken + bits > free_bits) {
            cut = d;
            k = free_bits - taken;
            break;
        }
        taken += bits;
    }
    const uint64_t chunk = k >= 64 ? ~uint64_t(0) : uint64_t(1) << k;
    // Each slice takes a block of GPU memory: a range that needs more
    // slices than a chain may hold is refused before any is made.
    uint64_t slices = whole.groups[cut] / chunk + (whole.groups[cut] % chunk != 0 ? 1 : 0);
    // Dimensions after the cut advance one group at a time, so their counts multiply the number of
    // slices. The multiplication is checked, as a wrapped product could slip under the limit.
    for (uint32_t d = cut + 1; d < 3; d++)
        if (vcl_size_mul(&slices, slices, whole.groups[d]) != VCL_STATUS_SUCCESS)
            return VCL_STATUS_OUT_OF_RESOURCES;
    if (slices > VCL_PAYLOAD_MAX_HW_DISPATCHES)
        return VCL_STATUS_OUT_OF_RESOURCES;
    uint64_t position[3] = {0, 0, 0};
    for (;;) {
        vcl_hw_dispatch slice = whole;
        // Dimensions before the cut keep their full group count. Offsets are in work-items, hence
        // the multiplication by the local size.
        for (uint32_t d = cut; d < 3; d++) {
            const uint64_t left = whole.groups[d] - position[d];
            slice.groups[d] = d == cut ? (left < chunk ? left : chunk) : 1;
            slice.offset[d] = whole.offset[d] + position[d] * whole.local_size[d];
        }
        uint32_t status = visit(user, &slice);
        if (status != VCL_STATUS_SUCCESS)
            return status;
        // Odometer: the cut dimension fastest, then y before z.
        position[cut] += slice.groups[cut];
        if (position[cut] < whole.groups[cut])
            continue;
        position[cut] = 0;
        uint32_t d = cut + 1;
        // A dimension that reaches its end returns to 0 and carries into the next; a carry out of
        // z ends the walk.
        for (; d < 3; d++) {
            if (++position[d] < whole.groups[d])
                break;
            position[d] = 0;
        }
        if (d == 3)
            return VCL_STATUS_SUCCESS;
    }
}

uint32_t vcl_dispatch_payload::make_first_block()
{
    uint8_t *block = nullptr;
    const vcl_payload_layout &l = shape->layout;
    uint32_t status = vcl_payload_make_first_block(&data->payload_heap, &l, kernel->kernel_interface, &thread_storage,
                                                   &workgroup_storage, &block);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    // The old chain is freed once the new block exists, so a failed allocation leaves the payload
    // as it was.
    vcl_payload_chain_free(first_block);
    first_block = block;
    last_block = block;
    uint8_t *job = block + l.job_offset;
    job[JOB_TYPE] = VCL_JOB_TYPE_COMPUTE;
    if (vclp_has_read_images(l))
        job[JOB_FLAGS] = vclp_read_image_flags;
    job[JOB_PARAMETER_FLAGS] = 0x2;
    vclp_write_job_pointers(block, block, l);
    // The extra job is prepared here but linked in front of the compute job later, by prepare.
    if (vclp_has_read_images(l)) {
        uint8_t *extra = block + l.extra_job_offset;
        extra[JOB_TYPE] = VCL_JOB_TYPE_EXTRA;
        extra[JOB_FLAGS] = VCL_JOB_FLAG_BARRIER;
        vclp_put<uint16_t>(extra + 32, 4);
    }
    vcl_payload_write_program_descriptor(block + l.program_descriptor_offset, kernel->kernel_interface);
    // Zero means not yet chained: is_complete then reports true, and bracket and link_next do
    // nothing.
    first_job_address = 0;
    last_job_address = 0;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_dispatch_payload::copy_first_block(const vcl_dispatch_payload *source)
{
    uint8_t *block = nullptr;
    uint32_t status = vcl_payload_copy_from_template(&data->payload_heap, &shape->layout, source->first_block,
                                                     &thread_storage, &workgroup_storage, &block);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    vcl_payload_chain_free(first_block);
    first_block = block;
    last_block = block;
    // The copied job still points at the template's tables, so its pointers are written anew for
    // this block.
    vclp_write_job_pointers(block, block, shape->layout);
    // The copied link may lead to a job in the template's chain.
    vclp_put<uint64_t>(block + shape->layout.job_offset + JOB_NEXT, 0);
    first_job_address = 0;
    last_job_address = 0;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_dispatch_payload::copy_block(const uint8_t *source, uint8_t *previous, uint8_t **out)
{
    uint32_t status = vcl_payload_copy_block(&data->payload_heap, &shape->layout, source, previous, out);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    // The copy uses its own uniform-buffer table and push area but the first block's textures,
    // samplers, images and program descriptor.
    vclp_write_job_pointers(*out, first_block, shape->layout);
    // A copy inserted in the middle of the chain leaves the last block unchanged.
    if (vcl_payload_block_next(*out) == nullptr)
        last_block = *out;
    return VCL_STATUS_SUCCESS;
}

// Fills in what differs between the dispatches of one NDRange: packed sizes, split hints and
// interface values. hw is the slice this block runs, while record is the whole NDRange as
// enqueued.
void vcl_dispatch_payload::write_invocation(uint8_t *block, const vcl_hw_dispatch *hw,
                                            const vcl_dispatch_record *record)
{
    const vcl_payload_layout &l = shape->layout;
    uint8_t *job = block + l.job_offset;
    const uint64_t *lsz = hw->local_size;
    const uint64_t *g = hw->groups;
    // Each shift is the sum of the widths before it. Local 8x8x1 with groups 16x4x1 gives shifts
    // 3, 6, 6, 10, 12 and an end of 12; packed is 7 | 7<<3 | 15<<6 | 3<<10 = 4095.
    const uint32_t s1 = vclp_width(lsz[0]);
    const uint32_t s2 = s1 + vclp_width(lsz[1]);
    const uint32_t s3 = s2 + vclp_width(lsz[2]);
    const uint32_t s4 = s3 + vclp_width(g[0]);
    const uint32_t s5 = s4 + vclp_width(g[1]);
    const uint32_t end = s5 + vclp_width(g[2]);
    // Sizes are stored minus one. A shift of 64 or more would be undefined in C++, so it yields 0.
    auto field = [](uint64_t v, uint32_t shift) { return shift < 64 ? (v - 1) << shift : 0; };
    const uint64_t packed =
        (lsz[0] - 1) | field(lsz[1], s1) | field(lsz[2], s2) | field(g[0], s3) | field(g[1], s4) | field(g[2], s5);
    vclp_put<uint32_t>(job + JOB_INVOCATION, static_cast<uint32_t>(packed));
    vclp_put<uint16_t>(job + JOB_LOCAL_SHIFTS, static_cast<uint16_t>((s1 & 31) | (s2 & 31) << 5 | (s3 & 63) << 10));
    uint16_t group_shifts = static_cast<uint16_t>((s4 & 63) | (s5 & 63) << 6);
    // The top 6 bits hold the end of the packed fields while the job's extent is computed below,
    // and are replaced by the split afterwards. The low 26 bits are preserved.
    uint32_t split_word = vclp_get<uint32_t>(job + JOB_SPLIT_WORD);
    split_word = (split_word & 0x03FFFFFFu) | (end & 63) << 26;
    vclp_put<uint32_t>(job + JOB_SPLIT_WORD, split_word);

    // Task split: the widest task whose threads fit one work-group.
    const uint64_t most = kernel->max_work_group_size;
    // The split is stored as a - 1 in 4 bits, which limits a to 16. It starts just past the local
    // bits, at 7 in the example above.
    uint32_t a = s3 + 1 < 16 ? s3 + 1 : 16;
    uint64_t threads = 1;
    for (;; a--) {
        // Each candidate is written to the job first and its extent read back from the same
        // fields. The search ends at a = 1 even if the extent is still above the limit.
        vclp_put<uint16_t>(job + JOB_GROUP_SHIFTS, static_cast<uint16_t>(group_shifts | (a - 1) << 12));
        gfx_compute_invocation invocation;
        memcpy(&invocation.packed, job + JOB_INVOCATION, 4);
        memcpy(&invocation.shifts_local, job + JOB_LOCAL_SHIFTS, 2);
        memcpy(&invocation.shifts_group, job + JOB_GROUP_SHIFTS, 2);
        memcpy(&invocation.job_word, job + JOB_SPLIT_WORD, 4);
        uint32_t extent[3];
        cobj_invocation_get_job_dims(&invocation, extent);
        threads = uint64_t(extent[0]) * extent[1] * extent[2];
        if (threads <= most || a == 1)
            break;
    }

    // Workgroup split: enough task bits for the threads a core holds.
    const base_gpu_props *props = base_get_gpu_props(data->device_context);
    const uint32_t divisor = props != nullptr ? vcl_gpu_thread_capacity_divisor(props) : 0;
    const uint64_t capacity = divisor != 0 ? vcl_gpu_thread_capacity(props) / divisor : 0;
    const uint64_t c = threads != 0 ? threads : 1;
    // The number of tasks that fill the capacity, rounded up. If capacity were 256 and a task had
    // 64 threads, h would be 4 and add 2 bits; with a = 7 that makes lbits 8.
    uint64_t h = (c + capacity - 1) / c;
    // Without a capacity figure the quotient is 0: no extra bits rather
    // than the width of 0 - 1.
    if (h == 0)
        h = 1;
    const int64_t lbits = int64_t(a - 1) + vcl_bit_length(h - 1);
    const int64_t modifier = record->scheduling_modifier;
    int64_t split = lbits;
    // The modifier widens or narrows the split but never takes it below the task split: from lbits
    // 8 and a = 7, a modifier of -3 gives 5, raised to 6. A negative modifier counts only while
    // its magnitude is below lbits.
    if (modifier > 0 || -modifier < lbits) {
        split = lbits + modifier;
        if (split < int64_t(a - 1))
            split = a - 1;
    }
    // The field has 6 bits, and a larger value would spill out of the word.
    if (split > 63)
        split = 63;
    split_word = (split_word & 0x03FFFFFFu) | static_cast<uint32_t>(split) << 26;
    vclp_put<uint32_t>(job + JOB_SPLIT_WORD, split_word);

    // The interface values of this block.
    const vcl_payload_interface_table *table = shape->table;
    if (table != nullptr) {
        // Vectors are written with four elements. The fourth is 0 for offsets and group numbers
        // and 1 for sizes and counts.
        uint64_t v[4];
        for (uint32_t d = 0; d < 3; d++)
            v[d] = hw->offset[d] + record->global_offset[d];
        v[3] = 0;
        vclp_write_symbol(block, table, 0, v, sizeof v);
        // The number of the slice's first group. It divides by the enqueued local size, not the
        // slice's own: with local size 4, a remainder starting at 8 is group 2.
        for (uint32_t d = 0; d < 3; d++)
            v[d] = record->local_size[d] != 0 ? hw->offset[d] / record->local_size[d] : 0;
        vclp_write_symbol(block, table, 1, v, sizeof v);
        for (uint32_t d = 0; d < 3; d++)
            v[d] = record->global_offset[d];
        vclp_write_symbol(block, table, 2, v, sizeof v);
        v[3] = 1;
        for (uint32_t d = 0; d < 3; d++)
            v[d] = record->global_size[d];
        vclp_write_symbol(block, table, 3, v, sizeof v);
        // The slice's actual local size, which in a remainder piece is smaller than the enqueued
        // one that symbol 5 receives.
        for (uint32_t d = 0; d < 3; d++)
            v[d] = hw->local_size[d];
        vclp_write_symbol(block, table, 4, v, sizeof v);
        for (uint32_t d = 0; d < 3; d++)
            v[d] = record->local_size[d];
        vclp_write_symbol(block, table, 5, v, sizeof v);
        // Rounds up so that the remainder counts as a group: 10 items in groups of 4 make 3. A
        // local size of 0 gives 0.
        for (uint32_t d = 0; d < 3; d++) {
            const uint64_t n = record->local_size[d];
            v[d] = n != 0 ? record->global_size[d] / n + (record->global_size[d] % n != 0 ? 1 : 0) : 0;
        }
        vclp_write_symbol(block, table, 6, v, sizeof v);
        const uint32_t dims = record->dimensions;
        vclp_write_symbol(block, table, 7, &dims, sizeof dims);
        const uint64_t local_memory = kernel->total_local_memory;
        vclp_write_symbol(block, table, 8, &local_memory, sizeof local_memory);
        const uint64_t private_memory = kernel->private_memory_size * 16;
        vclp_write_symbol(block, table, 9, &private_memory, sizeof private_memory);
    }
    // Later blocks are copied with the first block's local-storage descriptor, so the jobs of one
    // chain use the same local memory. With local memory in use, each of them gets the barrier
    // flag, not just the first.
    if (kernel->total_local_memory != 0)
        job[JOB_FLAGS] |= VCL_JOB_FLAG_BARRIER;
}

namespace {

// The walk of prepare over the hardware dispatches.
struct vclp_prepare_walk {
    vcl_dispatch_payload *payload;
    // The NDRange as enqueued, not the piece being split: the interface values describe the whole.
    const vcl_dispatch_record *record;
    uint8_t *current; // the block of the last dispatch, NULL before the first
    // Counts the dispatches written, and so the jobs handed to the thread-limit hint.
    uint32_t blocks;
};

uint32_t vclp_prepare_visit(void *user, const vcl_hw_dispatch *dispatch)
{
    auto *w = static_cast<vclp_prepare_walk *>(user);
    vcl_dispatch_payload *p = w->payload;
    uint8_t *block = p->first_block;
    if (w->current != nullptr) {
        // A block left from an earlier dispatch of this payload carries the
        // same arguments; otherwise the current block is copied.
        block = vcl_payload_block_next(w->current);
        if (block == nullptr) {
            // The current block is both source and predecessor, so the copy lands right behind it
            // with the same arguments.
            uint32_t status = p->copy_block(w->current, w->current, &block);
            if (status != VCL_STATUS_SUCCESS)
                return status;
        }
    }
    // Overwrites the sizes and interface values that the block brought from its source or an
    // earlier dispatch.
    p->write_invocation(block, dispatch, w->record);
    w->current = block;
    w->blocks++;
    return VCL_STATUS_SUCCESS;
}

} // namespace

// Needs a first block from make_first_block or copy_first_block. It may run again on the same
// payload, reusing the chain's blocks and adding or freeing some at the end.
uint32_t vcl_dispatch_payload::prepare(const vcl_dispatch_record *record)
{
    if (first_block == nullptr || shape == nullptr)
        return VCL_STATUS_OUT_OF_RESOURCES;
    const vcl_payload_layout &l = shape->layout;
    vcl_dispatch_record ranges[8];
    const uint32_t count = vcl_dispatch_split_uniform(record, ranges);
    // One walk serves the whole list of pieces, so their dispatches continue a single chain.
    vclp_prepare_walk walk = {this, record, nullptr, 0};
    uint32_t status = VCL_STATUS_SUCCESS;
    for (uint32_t i = 0; i < count && status == VCL_STATUS_SUCCESS; i++)
        status = vcl_dispatch_split_hardware(&ranges[i], vclp_prepare_visit, &walk);
    if (walk.current == nullptr)
        walk.current = first_block;
    // Blocks beyond the last one used belong to no dispatch now.
    vcl_payload_chain_free(vcl_payload_block_next(walk.current));
    vcl_payload_block_set_next(walk.current, nullptr);
    last_block = walk.current;
    // The status is returned after the trimming, so a failed prepare still leaves a well-ended
    // chain for the next attempt.
    if (status != VCL_STATUS_SUCCESS)
        return status;

    // The kernel's own hint applies when the caller gave no scheduling modifier.
    if (record->scheduling_modifier == 0 && kernel->kernel_interface->has_thread_limit_hint != 0) {
        // A temporary list of the jobs in chain order, released right after the call.
        unsigned char **jobs =
            static_cast<unsigned char **>(cmem_heap_alloc(kernel->heap, sizeof(unsigned char *) * walk.blocks));
        if (jobs == nullptr)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        uint32_t n = 0;
        for (uint8_t *block = first_block; block != nullptr && n < walk.blocks; block = vcl_payload_block_next(block))
            jobs[n++] = block + l.job_offset;
        const base_gpu_props *props = base_get_gpu_props(data->device_context);
        // The product is formed in 64 bits and capped at 0xFFFFFFFF for the 32-bit parameter.
        uint64_t group = 1;
        for (uint32_t d = 0; d < 3; d++)
            group *= record->local_size[d];
        vcl_sbe_apply_thread_limit_hint(data->context, kernel->kernel_interface->thread_limit_hint,
                                        group > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(group),
                                        props != nullptr ? vcl_gpu_thread_storage_slots(props) : 0, jobs, n);
        cmem_heap_free(jobs);
    }

    // Numbering and chaining.
    uint32_t *counters = vclp_state(data->device_context)->counters;
    uint8_t *job = first_block + l.job_offset;
    job[JOB_FLAGS] |= VCL_JOB_FLAG_BARRIER;
    first_job_address = vclp_address(job);
    // With read images the chain starts at the extra job, which takes the lower index. For two
    // blocks the order is extra, first job, second job.
    if (vclp_has_read_images(l)) {
        uint8_t *extra = first_block + l.extra_job_offset;
        extra[JOB_FLAGS] |= VCL_JOB_FLAG_BARRIER;
        vclp_put<uint16_t>(extra + JOB_INDEX, vclp_next_index(&counters[0]));
        vclp_put<uint64_t>(extra + JOB_NEXT, vclp_address(job));
        first_job_address = vclp_address(extra);
    }
    vclp_put<uint16_t>(job + JOB_INDEX, vclp_next_index(&counters[0]));
    uint8_t *previous = job;
    // Each link is rewritten, since a copied or reused job may still hold the one from an earlier
    // chain.
    for (uint8_t *block = vcl_payload_block_next(first_block); block != nullptr;
         block = vcl_payload_block_next(block)) {
        uint8_t *next_job = block + l.job_offset;
        vclp_put<uint16_t>(next_job + JOB_INDEX, vclp_next_index(&counters[0]));
        vclp_put<uint64_t>(previous + JOB_NEXT, vclp_address(next_job));
        previous = next_job;
    }
    // Ends the chain: the last job may carry a link from a longer chain or from link_next.
    vclp_put<uint64_t>(previous + JOB_NEXT, 0);
    last_job_address = vclp_address(previous);
    return VCL_STATUS_SUCCESS;
}

// Readies the chain for another run without renumbering it. Status and dependencies are cleared;
// type, flags, index and the links inside the chain stay.
void vcl_dispatch_payload::reset_jobs()
{
    if (shape == nullptr)
        return;
    const vcl_payload_layout &l = shape->layout;
    auto clear = [](uint8_t *job) {
        // is_complete looks for a status of 1, so a value left from the last run would count as
        // done.
        vclp_put<uint32_t>(job + JOB_STATUS, 0);
        vclp_put<uint32_t>(job + 4, 0);
        vclp_put<uint64_t>(job + 8, 0);
        vclp_put<uint16_t>(job + JOB_DEPENDENCY_A, 0);
        vclp_put<uint16_t>(job + JOB_DEPENDENCY_B, 0);
    };
    for (uint8_t *block = first_block; block != nullptr; block = vcl_payload_block_next(block))
        clear(block + l.job_offset);
    // The extra job's status would otherwise read as complete for the next
    // dispatch before the GPU ran it.
    if (first_block != nullptr && vclp_has_read_images(l))
        clear(first_block + l.extra_job_offset);
    // Drops whatever link_next attached behind this payload.
    if (last_job_address != 0)
        vclp_put<uint64_t>(vclp_pointer(last_job_address) + JOB_NEXT, 0);
}

uint64_t vcl_dispatch_payload::first_job()
{
    // Once bracket has run, this is the leading bracket job rather than a compute job.
    return first_job_address;
}

void vcl_dispatch_payload::link_next(uint64_t next)
{
    // Appends behind the trailing bracket job if there is one. A next of 0 ends the chain here.
    if (last_job_address != 0)
        vclp_put<uint64_t>(vclp_pointer(last_job_address) + JOB_NEXT, next);
}

// Call it once after each prepare. A second call on the same chain would link the leading bracket
// job to itself, because first_job_address already names it.
void vcl_dispatch_payload::bracket()
{
    if (first_block == nullptr || shape == nullptr || first_job_address == 0)
        return;
    const vcl_payload_layout &l = shape->layout;
    uint32_t *counters = vclp_state(data->device_context)->counters;
    uint8_t *jobs[2] = {first_block + l.aux_job_a_offset, first_block + l.aux_job_b_offset};
    for (uint32_t i = 0; i < 2; i++) {
        uint8_t *job = jobs[i];
        // Also clears the status, so a reused bracket job does not look finished.
        memset(job, 0, VCL_PAYLOAD_BRACKET_JOB_SIZE);
        job[JOB_TYPE] = VCL_JOB_TYPE_BRACKET;
        job[JOB_FLAGS] = VCL_JOB_FLAG_BARRIER;
        vclp_put<uint16_t>(job + JOB_INDEX, vclp_next_bracket_index(&counters[1]));
        // The leading job gets the first 8 bytes of the auxiliary data and the trailing one the
        // next 8; counters() reads them in that order.
        vclp_put<uint64_t>(job + 32, vclp_address(first_block) + l.aux_data_offset + 8 * i);
        vclp_put<uint32_t>(job + 40, 2);
    }
    // Both links use the old ends of the chain, so they are set before the two addresses move
    // outwards to the bracket jobs.
    vclp_put<uint64_t>(jobs[0] + JOB_NEXT, first_job_address);
    vclp_put<uint64_t>(vclp_pointer(last_job_address) + JOB_NEXT, vclp_address(jobs[1]));
    first_job_address = vclp_address(jobs[0]);
    last_job_address = vclp_address(jobs[1]);
}

void vcl_dispatch_payload::counters(uint64_t *start, uint64_t *end)
{
    *start = 0;
    *end = 0;
    if (first_block == nullptr || shape == nullptr)
        return;
    // reset_jobs does not clear these values, so they stay from the previous run until they are
    // overwritten.
    const uint8_t *aux = first_block + shape->layout.aux_data_offset;
    *start = vclp_get<uint64_t>(aux);
    *end = vclp_get<uint64_t>(aux + 8);
}

bool vcl_dispatch_payload::is_complete()
{
    // A payload that was never chained has nothing to wait for.
    if (first_job_address == 0)
        return true;
    uint64_t at = first_job_address;
    for (uint32_t n = 0; n < vclp_job_walk_limit && at != 0; n++) {
        const uint8_t *job = vclp_pointer(at);
        // Anything other than 1 counts as unfinished, including 0 for a job that has not run.
        if (vclp_get<uint32_t>(job + JOB_STATUS) != 1)
            return false;
        // The walk ends at this payload's last job, because link_next may have attached jobs that
        // belong to something else.
        if (at == last_job_address)
            return true;
        at = vclp_get<uint64_t>(job + JOB_NEXT);
    }
    // Reached when the links end, or the limit is hit, before the last job was seen; that is not
    // taken as completion.
    return false;
}
