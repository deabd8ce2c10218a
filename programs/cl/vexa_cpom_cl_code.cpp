// The code of an OpenCL kernel: upload into the OpenCL GPU code heap, the
// relocations that patch the code's own GPU address into its instruction
// bits, and the launch values read from the code binary.

#include <string.h>

#include "programs/cl/vexa_cpom_cl_build.h"

namespace {

enum : uint32_t {
    CPOMP_CODE_LOG2_ALIGN = 7,
    // Relocation kinds the loader does not patch.
    CPOMP_RELO_SKIP_A = 9,
    CPOMP_RELO_SKIP_B = 10,
};

// A field of a relocation kind: W bits at bit B counted from the record's
// byte, and whether the 16-bit form with its 8-bit high field applies.
struct cpomp_relo_field {
    uint32_t kind;
    uint32_t bit;
    uint32_t width;
    uint32_t high_bit; // 0 without a high field
};

const cpomp_relo_field cpomp_relo_fields[] = {
    {2, 0, 16, 0},   {3, 0, 32, 0},    {4, 0, 64, 0},   {5, 59, 9, 0},    {6, 119, 9, 0},
    {7, 52, 16, 33}, {8, 112, 16, 93}, {11, 50, 18, 0}, {12, 110, 18, 0},
};

const cpomp_relo_field *cpomp_relo_field_of(uint32_t kind)
{
    for (const cpomp_relo_field &f : cpomp_relo_fields) {
        if (f.kind == kind)
            return &f;
    }
    return nullptr;
}

// Fields are little-endian across the code's 32-bit words, which is the
// byte order of the code itself.
uint64_t cpomp_get_bits(const uint8_t *code, uint64_t bit, uint32_t width)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; i++) {
        uint64_t at = bit + i;
        value |= static_cast<uint64_t>((code[at / 8] >> (at % 8)) & 1u) << i;
    }
    return value;
}

void cpomp_put_bits(uint8_t *code, uint64_t bit, uint32_t width, uint64_t value)
{
    for (uint32_t i = 0; i < width; i++) {
        uint64_t at = bit + i;
        uint8_t mask = static_cast<uint8_t>(1u << (at % 8));
        if (((value >> i) & 1u) != 0)
            code[at / 8] |= mask;
        else
            code[at / 8] &= static_cast<uint8_t>(~mask);
    }
}

// A field of `width` bits at absolute bit `bit` is written a 32-bit word at
// a time: the last word it touches must end inside the code.
bool cpomp_field_fits(uint64_t bit, uint32_t width, uint32_t code_size)
{
    uint64_t last_word_end = ((bit + width - 1) / 32) * 4 + 4;
    return last_word_end <= code_size;
}

void cpomp_add_field(uint8_t *code, uint64_t bit, uint32_t width, uint64_t addend, uint64_t *carry)
{
    uint64_t current = cpomp_get_bits(code, bit, width);
    uint64_t sum = current + addend;
    if (carry != nullptr)
        *carry = sum >> width;
    uint64_t mask = width == 64 ? ~0ull : (1ull << width) - 1;
    cpomp_put_bits(code, bit, width, sum & mask);
}

} // namespace

uint32_t cpom_cl_code_upload(const clcc_code_desc *code, cmem_gpu_heap *heap, cmem_gpu_mem *memory, uint64_t *address)
{
    *address = 0;
    if (code->size == 0)
        return 0;
    if (heap == nullptr || cmem_gpu_heap_alloc(heap, memory, code->size, CPOMP_CODE_LOG2_ALIGN) != 0)
        return 1;
    cmem_mapping mapping;
    if (cmem_gpu_mem_map(memory, &mapping) != 0) {
        cmem_gpu_mem_free(memory);
        memset(memory, 0, sizeof(*memory));
        return 2;
    }
    memcpy(mapping.cpu, code->code, code->size);
    cmem_mapping_sync_to_gpu(&mapping);
    *address = memory->address;
    cmem_mapping_release(&mapping);
    return 0;
}

uint32_t cpom_cl_code_relocate(cmem_gpu_mem *memory, uint64_t address, const cmpbe_chunk_RELO *records, uint32_t count,
                               uint32_t code_size, uint32_t section)
{
    if (count == 0 || address == 0)
        return 0;
    cmem_mapping mapping;
    if (cmem_gpu_mem_map(memory, &mapping) != 0)
        return 2;
    uint8_t *code = static_cast<uint8_t *>(mapping.cpu);
    uint32_t status = 0;
    for (uint32_t i = 0; i < count && status == 0; i++) {
        const cmpbe_chunk_RELO &r = records[i];
        if (r.section_idx != section)
            continue;
        const uint64_t offset = r.offset;
        // The aligned 8-byte word holding the offset must lie in the code.
        if (static_cast<uint64_t>(code_size) < ((offset + 8) & ~7ull)) {
            status = 3;
            break;
        }
        if (r.kind == CPOMP_RELO_SKIP_A || r.kind == CPOMP_RELO_SKIP_B)
            continue;
        const cpomp_relo_field *f = cpomp_relo_field_of(r.kind);
        const uint64_t base = offset * 8;
        // Every field must fit the code for its whole width, not just the
        // word that holds its first byte.
        if (f == nullptr || !cpomp_field_fits(base + f->bit, f->width, code_size) ||
            (f->high_bit != 0 && !cpomp_field_fits(base + f->high_bit, 8, code_size))) {
            status = 3;
            break;
        }
        if (f->high_bit == 0) {
            cpomp_add_field(code, base + f->bit, f->width, address, nullptr);
        } else {
            uint64_t carry = 0;
            cpomp_add_field(code, base + f->bit, f->width, address & 0xFFFFu, &carry);
            cpomp_add_field(code, base + f->high_bit, 8, (address >> 16) + carry, nullptr);
        }
    }
    cmem_mapping_sync_to_gpu(&mapping);
    cmem_mapping_release(&mapping);
    return status;
}

uint32_t cpom_cl_code_build(cctx_device_context *ctx, cpom_cl_code *record, const clcc_code_desc *code,
                            const cmpbe_chunk_CCOM *compute)
{
    const cmpbe_chunk_EBIN *bin = code->binary;
    if (code->size != 0) {
        uint32_t status =
            cpom_cl_code_upload(code, cpom_cl_memory_of(ctx)->code_heap, &record->memory, &record->address);
        if (status != 0)
            return status;
        if (bin->grel != nullptr) {
            status = cpom_cl_code_relocate(&record->memory, record->address, bin->grel->relo,
                                           bin->grel->nof_global_relo, code->size, 0);
            if (status != 0)
                return status;
        }
    }
    record->entry_units = static_cast<uint32_t>((static_cast<uint64_t>(bin->fsha.offset) + 15) >> 4);
    record->local_storage_units = static_cast<uint32_t>((static_cast<uint64_t>(bin->fsha.tls_size) + 15) >> 4);
    record->workgroup_local_size = compute->kern.workgroup_local_size;
    record->register_preload_units = bin->fsha.nof_rmu;
    record->register_count = bin->fsha.nof_reg;
    record->shader_flags = bin->fsha.flags;
    record->compute_preload = bin->bfre != nullptr && bin->bfre->spdc != nullptr ? bin->bfre->spdc->preload_compute : 0;
    return 0;
}

void cpom_cl_code_release(cpom_cl_code *record)
{
    if (record->memory.block != nullptr)
        cmem_gpu_mem_free(&record->memory);
    memset(&record->memory, 0, sizeof(record->memory));
    record->address = 0;
}
