/*
 * Allocates, fills, copies, links and flushes the blocks of GPU memory that hold a kernel's
 * payload. Each block is preceded by a header with the memory handle it was allocated under, so
 * freeing and flushing need no more than the block's pointer. A first block is built from the
 * kernel or copied from a template, and further blocks are copied from an existing one and linked
 * into its chain. Because a block's CPU address is also its GPU address, plain pointer arithmetic
 * yields the addresses stored in its uniform-buffer table, and each copy has that table shifted to
 * its own data. Argument writes go through the interface table, either to a whole chain or to a
 * single block.
 */
#include "cl/src/vexa_vcl_payload_block.h"

#include <string.h>

#include "cl/src/vexa_vcl_status.h"

namespace {

// 2^7, so the header starts on a 128-byte boundary.
constexpr uint32_t vclp_block_log2_align = 7;

cmem_gpu_mem *vclp_handle(uint8_t *block)
{
    return reinterpret_cast<cmem_gpu_mem *>(block - VCL_PAYLOAD_HEADER_SIZE);
}

// Fills the table with one 8-byte entry per constant buffer. The buffers' data lies back to back
// from ubo_data_offset: with sizes 16 and 32, the entries point at that offset and at 16 bytes
// past it.
void vclp_write_table(uint8_t *block, const vcl_payload_layout *layout, const cpom_cl_kernel *kernel)
{
    uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block)) + layout->ubo_data_offset;
    for (uint32_t i = 0; i < kernel->constant_buffer_count; i++) {
        const uint64_t entry = vcl_payload_ubo_entry(address, kernel->constant_buffer_sizes[i]);
        memcpy(block + layout->ubo_table_offset + 8 * i, &entry, sizeof(entry));
        address += kernel->constant_buffer_sizes[i];
    }
}

// After a byte copy the entries still point into the source block. Adding the distance between the
// two blocks makes them point at the same offsets in the copy. A table offset of 0 means the
// layout has no table.
void vclp_rebase(uint8_t *block, const vcl_payload_layout *layout, const uint8_t *source)
{
    if (layout->ubo_table_offset == 0)
        return;
    // Entries are moved through this buffer in batches of up to 64: a table of 100 takes one batch
    // of 64 and one of 36.
    uint64_t entries[64];
    const int64_t distance = static_cast<int64_t>(reinterpret_cast<uintptr_t>(block)) -
                             static_cast<int64_t>(reinterpret_cast<uintptr_t>(source));
    for (uint32_t done = 0; done < layout->buffer_count;) {
        const uint32_t n = layout->buffer_count - done < 64 ? layout->buffer_count - done : 64;
        uint8_t *at = block + layout->ubo_table_offset + 8 * done;
        memcpy(entries, at, 8 * n);
        vcl_payload_rebase_table(entries, n, distance);
        memcpy(at, entries, 8 * n);
        done += n;
    }
}

void vclp_chain_write_value(void *target, uint32_t entry, const void *bytes, uint32_t size)
{
    auto *t = static_cast<vcl_payload_chain_target *>(target);
    vcl_payload_write_entry(t->first, t->table, entry, bytes, size);
}

void vclp_chain_write_sampler(void *target, uint32_t entry, const uint8_t *descriptor)
{
    auto *t = static_cast<vcl_payload_chain_target *>(target);
    // The value writer gets this range check from vcl_payload_write_entry; here the entry is taken
    // from the table directly, so it is checked first.
    if (entry < t->table->count)
        vcl_payload_write_sampler(t->first, &t->table->entries[entry], descriptor);
}

void vclp_chain_write_image(void *target, uint32_t entry, const vcl_arg_image_storage *image, uint8_t access)
{
    auto *t = static_cast<vcl_payload_chain_target *>(target);
    vcl_payload_write_image_record(t->first, t->table, entry, image, access);
}

} // namespace

namespace {

// A value of `size` bytes for entry `e`, zero-extended when its slot is
// wider, handed to `write`.
template <typename Write>
void vclp_write_padded(const vcl_payload_interface_entry &e, const void *bytes, uint32_t size, Write write)
{
    uint64_t padded[8] = {};
    // The bytes a write will read: e.offsets[1] or the end of the furthest scatter piece,
    // whichever is larger. Pieces of 8 bytes at source offsets 0 and 8 need at least 16.
    uint32_t needed = e.offsets[1];
    for (uint32_t i = 0; i < e.scatter_count; i++)
        if (e.scatter[i].source_offset + e.scatter[i].size > needed)
            needed = e.scatter[i].source_offset + e.scatter[i].size;
    if (size >= needed) {
        write(bytes);
    } else if (needed <= sizeof(padded)) {
        memcpy(padded, bytes, size);
        write(padded);
    }
}

} // namespace

void vcl_payload_write_block_entry(uint8_t *block, const vcl_payload_interface_table *table, uint32_t entry,
                                   const void *bytes, uint32_t size)
{
    // An entry past the table is ignored, so callers may offer a value the kernel has no slot for.
    if (entry >= table->count)
        return;
    const vcl_payload_interface_entry &e = table->entries[entry];
    vclp_write_padded(e, bytes, size, [&](const void *v) { vcl_payload_write_value_in_block(block, &e, v); });
}

void vcl_payload_write_entry(uint8_t *first, const vcl_payload_interface_table *table, uint32_t entry,
                             const void *bytes, uint32_t size)
{
    if (entry >= table->count)
        return;
    const vcl_payload_interface_entry &e = table->entries[entry];
    // Offsets and addresses come as 4 or 8 bytes; a slot of another size
    // takes them zero-extended rather than reading past them.
    vclp_write_padded(e, bytes, size, [&](const void *v) { vcl_payload_write_value(first, &e, v); });
}

const vcl_payload_target_ops vcl_payload_chain_target_ops = {vclp_chain_write_value, vclp_chain_write_sampler,
                                                             vclp_chain_write_image};

uint32_t vcl_payload_block_alloc(cmem_gpu_heap *heap, uint32_t size, uint8_t **out)
{
    *out = nullptr;
    cmem_gpu_mem mem = {};
    // The size is widened before the header is added, so the sum cannot wrap at 32 bits.
    if (cmem_gpu_heap_alloc(heap, &mem, uint64_t(size) + VCL_PAYLOAD_HEADER_SIZE, vclp_block_log2_align) != 0)
        return VCL_STATUS_OUT_OF_RESOURCES;
    cmem_mapping mapping = {};
    if (cmem_gpu_mem_map(&mem, &mapping) != 0) {
        cmem_gpu_mem_free(&mem);
        return VCL_STATUS_OUT_OF_RESOURCES;
    }
    // Every pointer written into a block is a GPU address, so the block is
    // only usable where the CPU sees it at that address.
    auto *header = static_cast<uint8_t *>(mapping.cpu);
    if (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(header)) != mem.address) {
        cmem_mapping_release(&mapping);
        cmem_gpu_mem_free(&mem);
        return VCL_STATUS_OUT_OF_RESOURCES;
    }
    // The heap keeps its memory mapped at the GPU address, so header stays usable after this
    // mapping is released.
    cmem_mapping_release(&mapping);
    // Clearing comes before the handle is stored, or it would wipe the handle that
    // vcl_payload_block_free and vcl_payload_flush read back.
    memset(header, 0, uint64_t(size) + VCL_PAYLOAD_HEADER_SIZE);
    memcpy(header, &mem, sizeof(mem));
    *out = header + VCL_PAYLOAD_HEADER_SIZE;
    return VCL_STATUS_SUCCESS;
}

void vcl_payload_block_free(uint8_t *block)
{
    if (block == nullptr)
        return;
    // The handle is copied out first because it lies inside the memory being freed.
    cmem_gpu_mem mem;
    memcpy(&mem, vclp_handle(block), sizeof(mem));
    cmem_gpu_mem_free(&mem);
}

void vcl_payload_chain_free(uint8_t *first)
{
    while (first != nullptr) {
        // The link is read before the block that holds it is freed.
        uint8_t *next = vcl_payload_block_next(first);
        vcl_payload_block_free(first);
        first = next;
    }
}

uint32_t vcl_payload_make_first_block(cmem_gpu_heap *heap, const vcl_payload_layout *layout,
                                      const cpom_cl_kernel *kernel, const vcl_storage_reservation *thread,
                                      const vcl_storage_reservation *workgroup, uint8_t **out)
{
    uint8_t *block = nullptr;
    uint32_t status = vcl_payload_block_alloc(heap, layout->block_size, &block);
    if (status != VCL_STATUS_SUCCESS) {
        *out = nullptr;
        return status;
    }
    if (layout->ubo_data_size != 0)
        vclp_write_table(block, layout, kernel);
    // A slot of the record beyond the sampler table is not written.
    const uint64_t sampler_end = layout->sampler_offset + uint64_t(32) * layout->sampler_count;
    for (uint32_t i = 0; i < kernel->constant_sampler_count && layout->sampler_offset != 0; i++) {
        const cpom_cl_constant_sampler &s = kernel->constant_samplers[i];
        if (s.address < 0)
            continue;
        // Sampler descriptors are 32 bytes each: address 2 lands 64 bytes into the table. A
        // negative address marks a sampler without a slot.
        const uint64_t at = layout->sampler_offset + uint64_t(32) * static_cast<uint32_t>(s.address);
        if (at + 32 <= sampler_end)
            vcl_payload_constant_sampler(s.value, block + at);
    }
    vcl_payload_write_local_storage(block + layout->local_storage_offset, thread, workgroup);
    *out = block;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_payload_copy_from_template(cmem_gpu_heap *heap, const vcl_payload_layout *layout, const uint8_t *source,
                                        const vcl_storage_reservation *thread, const vcl_storage_reservation *workgroup,
                                        uint8_t **out)
{
    uint8_t *block = nullptr;
    uint32_t status = vcl_payload_block_alloc(heap, layout->block_size, &block);
    *out = nullptr;
    if (status != VCL_STATUS_SUCCESS)
        return status;
    memcpy(block, source, layout->block_size);
    // The byte copy also brought the source's link, which would tie this block to the template's
    // chain.
    vcl_payload_block_set_next(block, nullptr);
    vclp_rebase(block, layout, source);
    vcl_payload_write_local_storage(block + layout->local_storage_offset, thread, workgroup);
    *out = block;
    return VCL_STATUS_SUCCESS;
}

// Copies no further than uniform_end. What lies beyond exists in the first block alone, and the
// jobs of later blocks point back to it there.
uint32_t vcl_payload_copy_block(cmem_gpu_heap *heap, const vcl_payload_layout *layout, const uint8_t *source,
                                uint8_t *previous, uint8_t **out)
{
    uint8_t *block = nullptr;
    uint32_t status = vcl_payload_block_alloc(heap, layout->uniform_end, &block);
    *out = nullptr;
    if (status != VCL_STATUS_SUCCESS)
        return status;
    memcpy(block, source, layout->uniform_end);
    vclp_rebase(block, layout, source);
    // The new block takes over previous's link before previous is pointed at it; the other order
    // would lose the tail. P, N becomes P, copy, N.
    vcl_payload_block_set_next(block, previous != nullptr ? vcl_payload_block_next(previous) : nullptr);
    if (previous != nullptr)
        vcl_payload_block_set_next(previous, block);
    *out = block;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_payload_flush(uint8_t *first)
{
    uint32_t status = VCL_STATUS_SUCCESS;
    for (uint8_t *block = first; block != nullptr; block = vcl_payload_block_next(block)) {
        cmem_gpu_mem mem;
        memcpy(&mem, vclp_handle(block), sizeof(mem));
        cmem_mapping mapping = {};
        if (cmem_gpu_mem_map(&mem, &mapping) != 0) {
            // The first failure is kept as the result, but the walk goes on so that later blocks
            // are still synced.
            if (status == VCL_STATUS_SUCCESS)
                status = VCL_STATUS_OUT_OF_RESOURCES;
            continue;
        }
        cmem_mapping_sync_range_to_gpu(&mapping, static_cast<uint8_t *>(mapping.cpu) + VCL_PAYLOAD_HEADER_SIZE,
                                       cmem_gpu_mem_get_size(&mem) - VCL_PAYLOAD_HEADER_SIZE);
        cmem_mapping_release(&mapping);
    }
    return status;
}
