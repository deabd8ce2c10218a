// The shader programs of a compiled stage record: each binary's code
// shared through the code store, its shader program description and the
// shader program record with its descriptor.

#include <string.h>

#include "gfx/program/vexa_gfx_program.h"

namespace {

// Turns one or two compiled binaries of a stage into a shader program record.
// gfx_compiled_stage_add_program fills a description on the stack: gfx_shader_program_info_init
// handles each binary's code, registers and preload, gfxp_copy_list the uniform copies, and a
// fragment stage adds its render targets. The descriptor is then built from that description. Code
// references and finished programs collect in the compiled stage record, while cells, copy lists
// and program records come from the build's state allocator.
const uint16_t gfxp_copy_immediate16 = 0xFFFE;
const uint16_t gfxp_copy_immediate32 = 0xFFFF;
const uint32_t gfxp_no_return = 0xFFFFFFFFu;

// The 8-byte cell starts at zero, so a binary without code leaves a zero address in it. Returns
// null when the allocation fails.
uint64_t *gfxp_cell(gfx_linear_allocator *allocator)
{
    auto *cell = static_cast<uint64_t *>(gfx_linear_allocator_alloc_tracked(allocator, 8, 8));
    if (cell != nullptr)
        *cell = 0;
    return cell;
}

// Format code of a render target's output from its SPDf type and size.
uint8_t gfxp_target_format(uint32_t type, uint32_t size)
{
    if (type == 2 && size >= 1 && size <= 3)
        return uint8_t(2 + size);
    if (type == 3 && size >= 1 && size <= 3)
        return uint8_t(5 + size);
    if (type == 1 && size == 2)
        return 1;
    if (type == 1 && size == 3)
        return 2;
    return 0;
}

uint8_t gfxp_output_kind(const cmpbe_chunk_TYPE &type)
{
    const cmpbe_chunk_TYPE *t = &type;
    // Nested arrays are unwrapped down to their innermost element, whose scalar type decides the
    // kind: 1 and 2 pass through, 6 becomes 4, and anything else, a missing tpge included, gives
    // 0.
    while (t->tpar != nullptr)
        t = &t->tpar->element_type;
    uint32_t k = t->tpge != nullptr ? t->tpge->scalar_type : 0;
    return k == 1 || k == 2 ? uint8_t(k) : (k == 6 ? 4 : 0);
}

// The binary's constant-copy entries as a copy list.
uint32_t gfxp_copy_list(gfx_build_context *build, const cmpbe_chunk_CMMN *common, const cmpbe_chunk_EBIN *binary,
                        gfx_uniform_copy_list *list)
{
    list->items = nullptr;
    list->count = 0;
    if (binary->nof_rloc == 0)
        return GFX_STATUS_OK;
    auto *items = static_cast<gfx_uniform_copy_item *>(gfx_linear_allocator_alloc_tracked(
        build->state_allocator, sizeof(gfx_uniform_copy_item) * uint64_t(binary->nof_rloc), 8));
    if (items == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    uint32_t n = 0;
    for (uint32_t i = 0; i < binary->nof_rloc; i++) {
        const cmpbe_chunk_RLOC &e = binary->rloc[i];
        gfx_uniform_copy_item &item = items[n];
        item.destination_offset = e.reg_offset;
        // The two reserved indexes are tested before the range check, as they mark immediates and
        // not symbols.
        if (e.sym_idx == gfxp_copy_immediate16) {
            item = {GFX_UNIFORM_IMMEDIATE16, e.uni_offset, e.reg_offset, 2};
        } else if (e.sym_idx == gfxp_copy_immediate32) {
            // The value is split over two fields, low half in uni_offset and high half in size:
            // 0x5678 and 0x1234 make 0x12345678.
            item = {GFX_UNIFORM_IMMEDIATE32, uint32_t(e.uni_offset) | uint32_t(e.size) << 16, e.reg_offset, 4};
        } else if (e.sym_idx < common->suni.count) {
            // The uniform's address word: source in the upper 16 bits, base
            // offset in the lower.
            uint32_t address = common->suni.symb[e.sym_idx].address;
            // An address word of 0x00020010 with uni_offset 4 gives source 2 and offset 0x14.
            item = {address >> 16, (address & 0xFFFFu) + e.uni_offset, e.reg_offset, e.size};
        } else {
            continue; // names no uniform of the stage
        }
        // Counts kept entries only, so a skipped one leaves no hole in the list.
        n++;
    }
    list->items = items;
    list->count = n;
    return GFX_STATUS_OK;
}

} // namespace

uint32_t gfx_shader_program_info_init(gfx_build_context *build, gfx_shader_program_info *info, uint64_t **second_cell,
                                      gfx_compiled_stage *record, const cmpbe_chunk_EBIN *binary, uint32_t stage,
                                      uint32_t language, uint8_t skip_pdsc)
{
    memset(info, 0, sizeof *info);
    info->code_cell = gfxp_cell(build->state_allocator);
    if (info->code_cell == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    uint64_t *second = nullptr;
    if (second_cell != nullptr) {
        second = gfxp_cell(build->state_allocator);
        if (second == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        *second_cell = second;
    }
    const cmpbe_chunk_OBJC &objc = binary->objc;
    if (objc.size != 0) {
        // Checked before a reference is taken, so each reference gained below has a slot in the
        // record.
        if (record->code_count >= GFX_COMPILED_CODES)
            return GFX_STATUS_FAILED;
        char key[29];
        gfx_program_cache_key(objc.data, objc.size, key);
        gfx_code_store *store = build->context->code_store;
        gfx_shader_code *code = gfx_code_store_lookup(store, key);
        if (code == nullptr) {
            gfx_code_key k = {key, objc.data, objc.size};
            uint32_t status = GFX_STATUS_OK;
            code = gfx_code_store_insert(store, &k, objc.data, objc.size, &status);
            if (code == nullptr)
                return status;
        }
        // The record now holds the reference taken by the lookup or the insert. Storing it at once
        // keeps it reachable if a later step of the build fails.
        record->codes[record->code_count++] = code;
        *info->code_cell = code->mem.address;
        if (second != nullptr)
            *second = code->mem.address;
    }
    const cmpbe_chunk_FSHA &f = binary->fsha;
    const cmpbe_chunk_BFRE *bfre = binary->bfre;
    info->code_size = objc.size;
    info->data_size = objc.size;
    info->registers = f.nof_reg;
    info->rmu = f.nof_rmu;
    info->tls_size = f.tls_size;
    // Needs a bfre that allows merging, bit 16 of the flags clear, and a caller that does not skip
    // it. The companion binary is initialised with skip_pdsc set to 1, so only the main one can
    // require it.
    bool pdsc_required =
        bfre != nullptr && bfre->allow_merging_workgroups != 0 && (f.flags >> 16 & 1u) == 0 && !skip_pdsc;
    info->program_flags = gfx_program_flags(f.flags, f.variant, language, bfre, pdsc_required, binary->rt_num);
    if (bfre != nullptr) {
        if ((stage == CPOM_GPU_STAGE_VERTEX || stage == CPOM_GPU_STAGE_TESS_EVALUATION) && bfre->spdv != nullptr)
            info->preload = bfre->spdv->preload_vertex;
        else if (stage == CPOM_GPU_STAGE_FRAGMENT && bfre->spdf != nullptr)
            info->preload = bfre->spdf->preload_fragment;
        else if (bfre->spdc != nullptr)
            info->preload = bfre->spdc->preload_compute;
        // Without pdsc, varyings stays null and the wait value stays zero from the memset above.
        if (bfre->pdsc != nullptr) {
            auto *pair = static_cast<uint16_t *>(gfx_linear_allocator_alloc_tracked(build->state_allocator, 4, 4));
            if (pair == nullptr)
                return GFX_STATUS_OUT_OF_CPU_MEMORY;
            pair[0] = bfre->pdsc->varying0;
            pair[1] = bfre->pdsc->varying1;
            info->varyings = pair;
            info->primary_shader_wait = bfre->pdsc->primary_shader_wait;
        }
    }
    return GFX_STATUS_OK;
}

uint32_t gfx_compiled_stage_add_program(gfx_build_context *build, gfx_compiled_stage *record,
                                        const gfx_stage_block *block, uint32_t stage, const cmpbe_chunk_CMMN *common,
                                        const cmpbe_chunk_CFRA *fragment, const cmpbe_chunk_EBIN *const binaries[2],
                                        uint32_t count, uint32_t language)
{
    const cmpbe_chunk_EBIN *main = binaries[0];
    // The binaries are checked before the first allocation or code reference, so this refusal
    // leaves the record untouched.
    for (uint32_t i = 0; i < count; i++)
        if (binaries[i]->fsha.tls_size > GFX_PROGRAM_MAX_TLS)
            return GFX_STATUS_OUT_OF_GPU_MEMORY;
    gfx_shader_program_desc desc;
    memset(&desc, 0, sizeof desc);
    desc.kind = gfx_shader_kind(stage, main->fsha.flags, main->fsha.variant);
    desc.stage = uint8_t(stage);
    desc.limits = block->limits;
    desc.gpu = build->gpu;
    desc.binary_count = count;
    uint64_t *second_cell = nullptr;
    bool is_fragment = stage == CPOM_GPU_STAGE_FRAGMENT;
    // Only a fragment stage asks for the second cell, which its blend targets share below.
    uint32_t status = gfx_shader_program_info_init(build, &desc.main, is_fragment ? &second_cell : nullptr, record,
                                                   main, stage, language, 0);
    if (status == 0 && count == 2)
        status = gfx_shader_program_info_init(build, &desc.companion, nullptr, record, binaries[1], stage, language, 1);
    if (status == 0)
        status = gfxp_copy_list(build, common, main, &desc.copies);
    if (status != 0)
        return status;
    if (is_fragment) {
        // Each target starts with the shared cell and no return address, so targets that neither
        // table below names still hold defined values.
        for (gfx_blend_target_record &t : desc.targets)
            t = {second_cell, 0, 0, gfxp_no_return};
        const cmpbe_chunk_FOTV *outputs = fragment != nullptr ? fragment->output_vars : nullptr;
        if (outputs != nullptr) {
            desc.output_words[0] = outputs->nb_outputs;
            desc.output_count = outputs->nb_outputs;
            for (uint32_t i = 0; i < outputs->nb_outputs; i++) {
                const cmpbe_chunk_OUTV &o = outputs->outputs[i];
                // A location past the last blend target sets no kind, though output_count still
                // includes it.
                if (o.location < GFX_BLEND_TARGETS)
                    desc.targets[o.location].kind = gfxp_output_kind(o.type);
            }
        }
        const cmpbe_chunk_SPDf *spdf = main->bfre != nullptr ? main->bfre->spdf : nullptr;
        if (spdf != nullptr)
            for (uint32_t i = 0; i < spdf->rt_count; i++) {
                // The tables are indexed by i, the targets by rt: rt_index[0] = 2 puts the format
                // from type[0] and size[0] in targets[2].
                uint32_t rt = spdf->rt_index[i];
                if (rt >= GFX_BLEND_TARGETS)
                    continue;
                desc.targets[rt].format = gfxp_target_format(spdf->type[i], spdf->size[i]);
                desc.targets[rt].return_address = spdf->return_addr[i];
            }
    }
    auto *program = static_cast<gfx_shader_program *>(
        gfx_linear_allocator_alloc_tracked(build->state_allocator, GFX_SHADER_PROGRAM_SIZE, 8));
    if (program == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    memset(program, 0, GFX_SHADER_PROGRAM_SIZE);
    if ((status = gfx_shader_descriptor_build(program, &desc, build->state_allocator)) != 0)
        return status;
    if (record->program_count < GFX_COMPILED_PROGRAMS) {
        // kinds and programs are parallel arrays: one index describes one program.
        record->kinds[record->program_count] = desc.kind;
        record->programs[record->program_count] = program;
        record->program_count++;
    }
    return GFX_STATUS_OK;
}
