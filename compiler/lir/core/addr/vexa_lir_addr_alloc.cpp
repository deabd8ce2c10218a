// The resource address passes of the late lists: every buffer, texture and
// image symbol gets its slot, the built-in resource tables are sized from
// what was found, and the symbol sets go to the layout. GLSL ES numbers
// buffer slots in order of first reference; SPIR-V maps descriptor set and
// binding through the request's remap tables (or default ones).

#include <algorithm>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/lir/core/addr/vexa_lir_addr.h"
#include "compiler/lir/core/addr/vexa_lir_addr_alloc.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

const uint32_t kSpvErrorCode = 110;
// All ones marks an empty entry in an alternative table.
const uint32_t kNoAlternative = 0xffffffffu;
const uint32_t kSpaceTexture = 4;
const uint32_t kSpaceImage = 3;
const uint32_t kSpaceBuffer = 10;
// The same bit that lirp_placeable tests, so setting it is what makes a symbol eligible for a
// place.
const uint8_t kSymbolReferenced = LIR_SYMBOL_USED;
const uint8_t kSymbolSeen = 1u << 2;
// Images of any number size the image-size table to this many entries.
const uint32_t kImageSizeEntries = 21;

// The first level of the symbol's type: its element count, 1 without one.
uint64_t lirp_element_count(const lir_symbol *s)
{
    // Counts the outermost dimension alone, unlike lirp_array_elements, which multiplies all of
    // them.
    if (s->type_desc != nullptr && s->type_desc->tpar != nullptr)
        return s->type_desc->tpar->array_size;
    return 1;
}

// The defaults when the request has no tables: 16 bindings per set from
// one counter over the four sets, skipping 3 and 8.
bool lirp_default_tables(cmpbep_pool *pool, lir_binding_remap_set *sets)
{
    const uint32_t count = 16;
    // Declared outside the loop over the sets so that no two sets share a number: set 0 gets 0 to
    // 2, 4 to 7 and 9 to 17, and set 1 goes on from 18.
    uint32_t next = 0;
    for (uint32_t set = 0; set < LIR_BINDING_REMAP_SETS; set++) {
        uint32_t *table = static_cast<uint32_t *>(cmpbep_pool_alloc(pool, count * sizeof(uint32_t)));
        uint32_t *alternative = static_cast<uint32_t *>(cmpbep_pool_alloc(pool, count * sizeof(uint32_t)));
        if (table == nullptr || alternative == nullptr)
            return false;
        for (uint32_t b = 0; b < count; b++) {
            while (next == 3 || next == 8)
                next++;
            table[b] = next++;
            alternative[b] = kNoAlternative;
        }
        sets[set] = {count, table, alternative};
    }
    return true;
}

// The request's tables, the defaults, or NULL (no remapping) when the
// request has none and the shader is GLSL ES on SPIR-V.
bool lirp_remap_tables(lir_pass_state *state, lir_binding_remap_set *defaults, const lir_binding_remap_set **out)
{
    // A module may have no request at all; that counts as a request without tables. A NULL *out
    // with a true result is valid and makes lir_symbol_resolve_binding return bindings unchanged.
    const cmpbe_v2_compile_request *request = state->module->request;
    *out = request != nullptr ? request->binding_remap : nullptr;
    if (*out != nullptr || state->context->target->options->essl_on_spirv)
        return true;
    if (!lirp_default_tables(state->scratch_pool, defaults))
        return false;
    *out = defaults;
    return true;
}

// True for blocks flagged as user-declared or inline, which spirv_addr_alloc gives a binding
// before it looks at any instruction.
bool lirp_is_builtin_block(const lir_symbol *s)
{
    return lir_metadata_get_flag(s->metadata, "gfx.is_user_declared_ubo") ||
           lir_metadata_get_flag(s->metadata, "gfx.is_inline_block");
}

bool lirp_insert(cmpbep_ptr_set *set, lir_symbol *s)
{
    // The placement functions pass over symbols without this bit, so being in the set alone would
    // not get the symbol an address. spirv_addr_alloc clears it again after the placement.
    s->flags |= kSymbolReferenced;
    return cmpbep_ptr_set_insert(set, s) != 0;
}

// The largest end (binding + size) of the module's storage images; one
// without a location is resolved for this only.
bool lirp_storage_image_end(lir_pass_state *state, const lir_binding_remap_set *tables, uint64_t *end)
{
    *end = 0;
    for (lir_symbol_entry *e = state->module->symbols[3]; e != nullptr; e = e->next) {
        lir_symbol *s = e->symbol;
        if (!lir_metadata_get_flag(s->metadata, "gfx.is_storage_image"))
            continue;
        uint64_t binding = s->address;
        // The resolved number is not stored, and no used set is recorded, because the image may
        // never be referenced. The walk stores the address of those that are.
        if (binding == LIR_SYMBOL_UNPLACED) {
            uint32_t b = 0;
            if (!lir_symbol_resolve_binding(s, tables, false, state->error_log, nullptr, &b))
                return false;
            binding = b;
        }
        if (binding + s->size > *end)
            *end = binding + s->size;
    }
    return true;
}

// The places of the inputs (A) and outputs (B) that no location placed.
bool lirp_place_inputs_outputs(lir_pass_state *state, const lir_binding_remap_set *tables, cmpbep_ptr_set *a,
                               cmpbep_ptr_set *b)
{
    lir_context *context = state->context;
    uint32_t stage = context->target->kind;
    // Inputs and outputs are numbered independently here, each from slot 0.
    if (stage == LIR_SHADER_COMPUTE && context->target->options->essl_on_spirv)
        return lir_symbols_assign_vertex_locations(0, a, nullptr) && lir_symbols_assign_vertex_locations(0, b, nullptr);
    if (lir_target_has_shader_resource_tables(context) && stage != LIR_SHADER_VERTEX) {
        uint64_t end = 0;
        // Both share one range: the outputs start where the inputs end.
        return lir_symbols_assign_offsets(0, a, &end) && lir_symbols_assign_offsets(end, b, nullptr);
    }
    // Stays 0 except for fragment and compute shaders, whose outputs must start behind the storage
    // images: an image at binding 1 with size 2 moves the first output to 3.
    uint64_t d = 0;
    if ((stage == LIR_SHADER_FRAGMENT || stage == LIR_SHADER_COMPUTE) && !lirp_storage_image_end(state, tables, &d))
        return false;
    if (!lir_symbols_assign_offsets(d, b, nullptr))
        return false;
    if (stage == LIR_SHADER_VERTEX)
        return lir_symbols_assign_vertex_locations(0, a, nullptr);
    return lir_symbols_assign_offsets(0, a, nullptr);
}

// For each kind, the end of the highest range referenced, which is the number of entries a table
// needs to reach it.
struct lirp_extents {
    uint64_t buffers;
    uint64_t textures;
    uint64_t images;
};

// One reference of the SPIR-V walk.
bool lirp_spirv_reference(lir_pass_state *state, const lir_binding_remap_set *tables, lir_node *n, cmpbep_ptr_set *a,
                          cmpbep_ptr_set *b, uint32_t *used_sets, lirp_extents *ext)
{
    lir_symbol *s = n->payload.symbol;
    if (s == nullptr)
        return true;
    uint32_t kind = s->storage_kind;
    uint32_t space = lir_type_get_address_space(n->type);
    if (kind == 0 || kind == 1) {
        // Inputs and outputs are just gathered during the walk. Their offsets depend on the sizes
        // of the whole set, so they are placed once it is complete.
        if (s->address != LIR_SYMBOL_UNPLACED)
            return true;
        return lirp_insert(kind == 0 ? a : b, s);
    }
    if (kind != 3 && kind != 4 && kind != 7)
        return true;
    // A kind-3 symbol can be addressed both as image and as sampler. The sampler binding goes to
    // the metadata, so it doesn't overwrite the address that the image reference sets. Repeated
    // references resolve to the same numbers.
    bool sampler_address = kind == 3 && space == kSpaceTexture;
    uint32_t binding = 0;
    if (!lir_symbol_resolve_binding(s, tables, sampler_address, state->error_log, used_sets, &binding))
        return false;
    if (sampler_address) {
        if (!lir_metadata_set_int(s->metadata, "gfx.sampler_address", binding))
            return false;
    } else {
        s->address = binding;
    }
    if (kind == 7) {
        // A buffer array of 3 at binding 4 needs 7 entries. Gaps between bindings are counted too,
        // since the binding is the index.
        ext->buffers = std::max<uint64_t>(ext->buffers, binding + lirp_element_count(s));
    } else if (kind == 3) {
        uint64_t *extent = lir_metadata_get_flag(s->metadata, "gfx.is_storage_image") ? &ext->images : &ext->textures;
        *extent = std::max<uint64_t>(*extent, binding + s->size);
    }
    s->flags |= kSymbolSeen;
    return true;
}

} // namespace

bool lir_symbol_resolve_binding(lir_symbol *symbol, const lir_binding_remap_set *tables, bool prefer_alternative,
                                essl_error_log *log, uint32_t *used_sets, uint32_t *binding)
{
    uint32_t set = 0;
    uint32_t b = static_cast<uint32_t>(lir_metadata_get_int(symbol->metadata, "gfx.binding"));
    uint32_t out = b;
    // Without tables the binding passes through as it is, the descriptor set is not read, and the
    // use is recorded under set 0.
    if (tables != nullptr) {
        uint64_t descriptor_set = lir_metadata_get_int(symbol->metadata, "gfx.descriptor_set");
        if (descriptor_set >= LIR_BINDING_REMAP_SETS) {
            _essl_error_report(log, kSpvErrorCode, 0, "'DescriptorSet' is larger than allowed maximum\n");
            return false;
        }
        set = static_cast<uint32_t>(descriptor_set);
        const lir_binding_remap_set &remap = tables[set];
        if (b < remap.count) {
            uint32_t v = remap.table[b];
            uint32_t alternative = remap.alternative != nullptr ? remap.alternative[b] : kNoAlternative;
            // An entry with 4 in its top four bits holds a final number: the mask removes that
            // mark, so 0x40000005 gives 5, and the alternative is not considered. This test has to
            // stay first, or the mark would end up in the result.
            if ((v >> 28) == 0x4)
                out = v & 0x3fffffffu;
            else if (symbol->storage_kind == 4 && alternative != kNoAlternative)
                out = alternative;
            else if (prefer_alternative)
                out = alternative;
            else
                out = v;
        } else {
            // Unlike a descriptor set out of range, this is a warning: the symbol gets binding 0
            // and the compile goes on.
            _essl_error_report_warning(log, kSpvErrorCode, 0, "'Binding' is larger than allowed maximum\n");
            out = 0;
        }
    }
    if (used_sets != nullptr)
        *used_sets |= 1u << set;
    *binding = out;
    return true;
}

// Returns 1 on success and 0 on failure. One walk numbers the buffers and counts the units, then
// the built-in arrays are sized, and last the classes are laid out.
int gles_addr_alloc(lir_pass_state *state)
{
    lir_context *context = state->context;
    uint64_t buffer_slots = 0;
    uint64_t colour_units = 0;
    bool images = false;
    for (lir_function_entry *f = state->module->functions; f != nullptr; f = f->next) {
        lir_block_iter iter;
        // The numbers depend on the visiting order, so the blocks are taken in reverse postorder,
        // which doesn't depend on how the block list is stored.
        if (!lir_function_blocks_rpo_begin(state->scratch_pool, f->function, &iter))
            return 0;
        for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
            for (lir_node *n = block->first_node; n != nullptr; n = n->next) {
                lir_symbol *s = n->opcode == CMPBE_OP_SYMBOL_ADDRESS ? n->payload.symbol : nullptr;
                if (s == nullptr)
                    continue;
                uint32_t space = lir_type_get_address_space(n->type);
                // The slot counter advances by whole arrays: a buffer array of 3 gets slot 0 and
                // the next buffer slot 3. Later references find the address set and take no new
                // slot.
                if (space == kSpaceBuffer && s->address == LIR_SYMBOL_UNPLACED) {
                    s->address = buffer_slots;
                    buffer_slots += lirp_element_count(s);
                } else if (space == kSpaceTexture && !(s->flags & kSymbolSeen)) {
                    colour_units += s->size;
                } else if (space == kSpaceImage) {
                    images = true;
                }
                s->flags |= kSymbolSeen;
            }
    }
    // Must come before the layout, which orders and places the built-in uniforms by the sizes
    // changed here.
    if (!lir_size_builtin_uniform_arrays(context, static_cast<uint32_t>(buffer_slots),
                                         static_cast<uint32_t>(colour_units), images ? kImageSizeEntries : 0))
        return 0;
    lir_addr_state layout{};
    layout.context = context;
    layout.pool = state->scratch_pool;
    if (!lir_addr_collect_symbols(&layout))
        return 0;
    bool placed = context->target->kind == LIR_SHADER_VERTEX
                      ? lir_symbols_assign_vertex_locations(0, &layout.classes[LIR_ADDR_K0], nullptr)
                      : lir_symbols_assign_offsets(0, &layout.classes[LIR_ADDR_K0], nullptr);
    if (!placed)
        return 0;
    // Outputs are placed here only when the target skips address allocation; otherwise their class
    // is left without offsets by this pass.
    if (context->target->skip_addr_alloc && !lir_symbols_assign_offsets(0, &layout.classes[LIR_ADDR_K1], nullptr))
        return 0;
    bool hal = context->target->options->gfx_hal != 0;
    // With gfx_hal both parts of kind 9 are placed; without it both flags are false and they stay
    // unplaced.
    return lir_addr_assign_locations(&layout, hal, false, hal) ? 1 : 0;
}

int spirv_addr_alloc(lir_pass_state *state)
{
    lir_context *context = state->context;
    lir_module *module = state->module;
    // On the stack, and tables may point to it, so the tables must not be kept beyond this call.
    lir_binding_remap_set defaults[LIR_BINDING_REMAP_SETS];
    const lir_binding_remap_set *tables = nullptr;
    if (!lirp_remap_tables(state, defaults, &tables))
        return 0;
    uint32_t used_sets = 0;
    // These blocks get their address first, so the layout at the end finds them placed and doesn't
    // give them tables of its own.
    for (lir_symbol_entry *e = module->symbols[9]; e != nullptr; e = e->next) {
        lir_symbol *s = e->symbol;
        if (!lirp_is_builtin_block(s))
            continue;
        uint32_t binding = 0;
        if (!lir_symbol_resolve_binding(s, tables, false, state->error_log, &used_sets, &binding))
            return 0;
        s->address = binding;
        // The binding of a user-declared block is its table number, moved to the upper half of the
        // location: binding 2 becomes 0x20000. An inline block keeps the bare number.
        if (lir_metadata_get_flag(s->metadata, "gfx.is_user_declared_ubo") && s->address != LIR_SYMBOL_UNPLACED)
            s->address <<= 16;
    }
    cmpbep_ptr_set a, b;
    cmpbep_ptr_set_init(&a, state->scratch_pool);
    cmpbep_ptr_set_init(&b, state->scratch_pool);
    lirp_extents ext{};
    for (lir_function_entry *f = module->functions; f != nullptr; f = f->next) {
        lir_block_iter iter;
        lir_function_blocks_list_begin(f->function, &iter);
        for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
            lir_node_snapshot nodes;
            if (!lir_block_collect_nodes(state->scratch_pool, block, &nodes))
                return 0;
            for (uint32_t i = 0; i < nodes.count; i++) {
                lir_node *n = nodes.nodes[i];
                // This instruction depends on built-in uniform 23 without naming it through a
                // symbol address, so the keep flag is what brings the uniform into the layout.
                if (n->opcode == CMPBE_OP_VIEWPORT_TRANSFORM) {
                    lir_symbol *viewport = lir_get_builtin_uniform(context, 23);
                    if (viewport == nullptr || !lir_metadata_set_flag(viewport->metadata, "keep_symbol", true))
                        return 0;
                } else if (n->opcode == CMPBE_OP_SYMBOL_ADDRESS &&
                           !lirp_spirv_reference(state, tables, n, &a, &b, &used_sets, &ext)) {
                    return 0;
                }
            }
        }
    }
    // The texture extent is known but no table is sized by it.
    if (!lir_size_builtin_uniform_arrays(context, static_cast<uint32_t>(ext.buffers), 0,
                                         static_cast<uint32_t>(ext.images)))
        return 0;
    // Has to wait for the end of the walk, when both sets are complete.
    if (!lirp_place_inputs_outputs(state, tables, &a, &b))
        return 0;
    // The bit was set to get these symbols through the placement; the other flag bits are kept.
    for (cmpbep_ptr_set *set : {&a, &b}) {
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, set);
        for (void *s = cmpbep_ptr_set_iter_next(&it); s != nullptr; s = cmpbep_ptr_set_iter_next(&it))
            static_cast<lir_symbol *>(s)->flags &= static_cast<uint8_t>(~kSymbolReferenced);
    }
    // One bit for each descriptor set, so sets 0 and 2 give 5.
    if (!lir_metadata_set_int(module->metadata, "gfx.used_sets", used_sets))
        return 0;
    lir_addr_state layout{};
    layout.context = context;
    layout.pool = state->scratch_pool;
    if (!lir_addr_collect_symbols(&layout))
        return 0;
    // Kinds 3 and 4 are left out because the walk has already given the referenced ones their
    // bindings.
    return lir_addr_assign_locations(&layout, true, false, true) ? 1 : 0;
}
