#include "cl/src/vexa_vcl_payload_layout.h"

#include <string.h>

#include "cl/src/vexa_vcl_sampler_descriptor.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_storage_cache.h"

namespace {

uint64_t vclp_round(uint64_t value, uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

void vclp_put32(uint8_t *at, uint32_t value)
{
    memcpy(at, &value, sizeof(value));
}

uint32_t vclp_get32(const uint8_t *at)
{
    uint32_t value;
    memcpy(&value, at, sizeof(value));
    return value;
}

} // namespace

uint32_t vcl_payload_layout_from_counts(vcl_payload_layout *out, const vcl_payload_layout_inputs *in)
{
    memset(out, 0, sizeof(*out));
    uint64_t total = 0;
    for (uint32_t i = 0; i < in->buffer_count; i++) {
        if (in->buffer_sizes[i] >= VCL_PAYLOAD_UNKNOWN_SIZE)
            return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
        total += in->buffer_sizes[i];
    }
    // Counts are 32-bit, so none of the sums below can wrap in 64 bits; the
    // block as a whole must still fit the 32-bit offsets.
    const uint64_t nb = in->buffer_count, np = in->push_words;
    const uint64_t nt = in->read_images, ni = in->writable_slots, ns = in->samplers;
    const uint64_t table = nb != 0 ? 48 : 0;
    const uint64_t job = (8 * nb + 111) / 64 * 64;
    const uint64_t data = total != 0 ? job + VCL_PAYLOAD_JOB_SIZE : 0;
    const uint64_t data_end = job + VCL_PAYLOAD_JOB_SIZE + total;
    const uint64_t push = np != 0 ? vclp_round(data_end, 16) : 0;
    const uint64_t uniform_end = np != 0 ? push + 8 * np : data_end;
    uint64_t next = uniform_end;
    auto place = [&next](uint64_t count, uint64_t align, uint64_t entry) -> uint64_t {
        if (count == 0)
            return 0;
        const uint64_t at = vclp_round(next, align);
        next = at + count * entry;
        return at;
    };
    const uint64_t texture = place(nt, 32, VCL_PAYLOAD_DESCRIPTOR_SIZE);
    const uint64_t sampler = place(ns, 32, VCL_PAYLOAD_DESCRIPTOR_SIZE);
    const uint64_t image = place(ni, 32, VCL_PAYLOAD_DESCRIPTOR_SIZE);
    const uint64_t image_buffer = place(ni, 8, 8);
    const uint64_t ro_props = place(nt, 16, VCL_PAYLOAD_PROPERTIES_SIZE);
    const uint64_t w_props = place(ni, 16, VCL_PAYLOAD_PROPERTIES_SIZE);
    const uint64_t program = vclp_round(next, 64);
    const uint64_t block = program + 296;
    if (block + VCL_PAYLOAD_HEADER_SIZE > 0xFFFFFFFFull)
        return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;

    out->local_storage_offset = 0;
    out->ubo_table_offset = static_cast<uint32_t>(table);
    out->ubo_table_size = static_cast<uint32_t>(8 * nb);
    out->job_offset = static_cast<uint32_t>(job);
    out->ubo_data_offset = static_cast<uint32_t>(data);
    out->ubo_data_size = static_cast<uint32_t>(total);
    out->push_offset = static_cast<uint32_t>(push);
    out->uniform_end = static_cast<uint32_t>(uniform_end);
    out->argument_region_size = total != 0 ? static_cast<uint32_t>(uniform_end - data) : 0;
    out->texture_offset = static_cast<uint32_t>(texture);
    out->sampler_offset = static_cast<uint32_t>(sampler);
    out->image_offset = static_cast<uint32_t>(image);
    out->image_buffer_offset = static_cast<uint32_t>(image_buffer);
    out->ro_props_offset = static_cast<uint32_t>(ro_props);
    out->w_props_offset = static_cast<uint32_t>(w_props);
    out->program_descriptor_offset = static_cast<uint32_t>(program);
    out->aux_job_a_offset = static_cast<uint32_t>(program + 64);
    out->aux_job_b_offset = static_cast<uint32_t>(program + 128);
    out->aux_data_offset = static_cast<uint32_t>(program + 184);
    out->extra_job_offset = static_cast<uint32_t>(program + 256);
    out->block_size = static_cast<uint32_t>(block);
    out->descriptor_region_size = static_cast<uint32_t>(block - uniform_end);
    out->buffer_count = in->buffer_count;
    out->push_words = in->push_words;
    out->sampler_count = in->samplers;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_payload_layout_compute(vcl_payload_layout *out, const cpom_cl_kernel *kernel)
{
    vcl_payload_layout_inputs in = {};
    in.buffer_count = kernel->constant_buffer_count;
    in.buffer_sizes = kernel->constant_buffer_sizes;
    in.push_words = kernel->register_preload_units;
    in.samplers = kernel->constant_sampler_count;
    // Image kinds come in threes: read-only, write-only, read-write.
    for (uint32_t i = 0; i < kernel->arg_count; i++) {
        const uint32_t kind = kernel->args[i].kind;
        if (kind == CPOM_CL_ARG_SAMPLER)
            in.samplers++;
        else if (kind < CPOM_CL_ARG_UNIFORM && kind % 3 == 1)
            in.read_images++;
        else if (kind < CPOM_CL_ARG_UNIFORM && kind % 3 == 2)
            in.writable_slots++;
        else if (kind < CPOM_CL_ARG_UNIFORM)
            in.writable_slots += 2;
    }
    return vcl_payload_layout_from_counts(out, &in);
}

uint64_t vcl_payload_ubo_entry(uint64_t address, uint64_t size)
{
    return (address >> 4) << 12 | (((size >> 4) - 1) & 0xFFFu);
}

void vcl_payload_rebase_table(uint64_t *entries, uint32_t count, int64_t distance)
{
    constexpr uint64_t address_mask = (uint64_t(1) << 52) - 1;
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t address = (entries[i] >> 12) * 16 + static_cast<uint64_t>(distance);
        entries[i] = ((address >> 4) & address_mask) << 12 | (entries[i] & 0xFFFu);
    }
}

void vcl_payload_constant_sampler(uint32_t flags, uint8_t *descriptor)
{
    uint8_t wrap;
    switch (flags & 0xEu) {
    case VCL_CLK_ADDRESS_REPEAT:
        wrap = VCL_SAMPLER_WRAP_REPEAT;
        break;
    case VCL_CLK_ADDRESS_CLAMP_TO_EDGE:
        wrap = VCL_SAMPLER_WRAP_CLAMP_TO_EDGE;
        break;
    case VCL_CLK_ADDRESS_MIRRORED_REPEAT:
        wrap = VCL_SAMPLER_WRAP_MIRRORED_REPEAT;
        break;
    default: // clamp, none, and addressing codes no kernel can declare
        wrap = VCL_SAMPLER_WRAP_CLAMP;
        break;
    }
    const bool nearest = (flags & VCL_CLK_FILTER_NEAREST) != 0;
    vcl_sampler_descriptor_write(descriptor, (flags & 1u) != 0, wrap, nearest ? 0 : 3);
}

void vcl_payload_write_local_storage(uint8_t *descriptor, const vcl_storage_reservation *thread,
                                     const vcl_storage_reservation *workgroup)
{
    const bool has_thread = thread != nullptr && thread->block != nullptr;
    const uint32_t code = has_thread ? thread->size_code & 0x1Fu : 0;
    vclp_put32(descriptor, (vclp_get32(descriptor) & ~0x1Fu) | code);

    vcl_workgroup_descriptor_fields wg = {0, 0, 0, 31};
    if (workgroup != nullptr)
        wg = vcl_storage_workgroup_fields(workgroup);
    uint32_t word = vclp_get32(descriptor + 4) & ~(0x1Fu | 0x3u << 5 | 0x1Fu << 8);
    word |= (wg.instances_log2 & 0x1Fu) | (wg.size_base & 0x3u) << 5 | (wg.size_scale & 0x1Fu) << 8;
    vclp_put32(descriptor + 4, word);

    const uint64_t thread_address = has_thread ? thread->block->memory.address : 0;
    memcpy(descriptor + 8, &thread_address, sizeof(thread_address));
    memcpy(descriptor + 16, &wg.address, sizeof(wg.address));
}
