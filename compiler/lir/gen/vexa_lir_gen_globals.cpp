// Global declarations: every declaration of the translation unit's fifteen
// lists becomes one module symbol with its size, alignment, storage kind,
// address, semantics, type descriptor and metadata.

#include <string.h>

#include "compiler/essl/types/vexa_essl_binary_type.h"
#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

namespace {

// Turns frontend declarations into module symbols and remembers which symbol stands for which
// declaration. The list walkers hand each declaration to one routine, which works out storage
// kind, size and alignment, creates the symbol, then fills in its metadata, address and type
// descriptor. The block naming step reads both the symbol's name and its descriptor, so it has to
// run after they are set. The map in the generator state is written last, and later lookups by
// declaration go through it. A failure comes back as false and stops the walk at once.
const uint32_t lir_gen_storage_kind_counters = 9;
// Binding value that stands for no binding. An image carrying it gets address 0, while the
// gfx.binding metadata still receives the raw 0xffff.
const uint32_t lir_gen_unset = 0xffff;

// The type that sizes the symbol: per-vertex arrays hold one vertex.
const essl_type *lir_gen_size_type(const lir_gen_state *state, const essl_symbol *declaration)
{
    // Only size and natural alignment use this type; the descriptor and the minimum alignment are
    // still taken from the full array type.
    return lir_gen_is_per_vertex_array(state, declaration) ? declaration->type->element : declaration->type;
}

// Looks through one array level only, the same single step lir_gen_name_block takes from an array
// to its block.
bool lir_gen_is_block(const essl_type *type)
{
    return type->kind == ESSL_TYPE_INTERFACE_BLOCK || (type->kind == ESSL_TYPE_ARRAY && type->element != nullptr &&
                                                       type->element->kind == ESSL_TYPE_INTERFACE_BLOCK);
}

// False means either that the pool gave no memory or that the conversion reported 0; the caller
// treats both as fatal for the declaration.
bool lir_gen_fill_descriptor(lir_gen_state *state, const essl_symbol *declaration, bool counter, lir_symbol *symbol)
{
    cmpbe_chunk_TYPE *descriptor =
        static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(state->node_pool, sizeof(cmpbe_chunk_TYPE)));
    if (descriptor == nullptr)
        return false;
    const essl_qualifiers &q = declaration->qualifiers;
    // A counter is described by its type and offset alone, while other declarations also pass
    // storage kind, precision, layout and interpolation.
    const int filled =
        counter ? essl_counter_type_to_binary_type(state->node_pool, declaration->type, q.offset, descriptor)
                : essl_type_to_binary_type(state->node_pool, declaration->type, declaration->storage_kind, q.precision,
                                           q.row_major, q.block_layout, q.interpolation, q.auxiliary, descriptor);
    symbol->type_desc = descriptor;
    return filled != 0;
}

// The block's instance name, on the symbol and in the descriptor.
bool lir_gen_name_block(lir_gen_state *state, const essl_symbol *declaration, lir_symbol *symbol)
{
    const essl_type *type = declaration->type;
    // Having nothing to name counts as success, so the caller can chain this step for every
    // declaration.
    if (!lir_gen_is_block(type))
        return true;
    const essl_type *block = type->kind == ESSL_TYPE_ARRAY ? type->element : type;
    cmpbe_chunk_TYPE *descriptor = symbol->type_desc;
    // For an array the outer descriptor describes the array itself. The block part sits in the
    // element type embedded in it, and the instance name belongs there.
    if (type->kind == ESSL_TYPE_ARRAY && descriptor->tpar != nullptr)
        descriptor = &descriptor->tpar->element_type;
    if (!block->has_instance_name || descriptor->tpib == nullptr)
        return true;
    // A block type keeps its name length in the precision word.
    const char *name =
        cmpbep_string_to_cstr(state->context->pool, block->size.name, static_cast<int32_t>(block->precision));
    // Two different names are recorded: the metadata gets the name of the block type, the
    // descriptor below gets the name of the declared instance.
    if (name == nullptr || !lir_metadata_set_string(symbol->metadata, "gfx.is_named_name", name))
        return false;
    cmpbe_chunk_STRI *instance =
        static_cast<cmpbe_chunk_STRI *>(cmpbep_pool_alloc(state->node_pool, sizeof(cmpbe_chunk_STRI)));
    if (instance == nullptr)
        return false;
    instance->size = static_cast<uint32_t>(declaration->name_length);
    // The bytes are shared with the symbol, not copied, so the symbol's name must live as long as
    // the descriptor and stay unchanged.
    instance->data = reinterpret_cast<u8 *>(const_cast<char *>(symbol->name));
    descriptor->tpib->instance_name = instance;
    return true;
}

bool lir_gen_declare_one(lir_gen_state *state, const essl_symbol *declaration, lir_context *context)
{
    const essl_type *type = declaration->type;
    const uint32_t frontend_kind = declaration->storage_kind;
    // Testing the innermost kind makes arrays of atomic counters count as counters too.
    const bool counter = essl_type_get_innermost_kind(type) == ESSL_TYPE_ATOMIC_UINT;
    // Address space 2 is the fallback for frontend kinds beyond the table, and the bound check
    // keeps the lookup inside it. Counters are tested first, so their frontend kind does not
    // matter here.
    uint32_t kind = 2;
    if (counter)
        kind = lir_gen_storage_kind_counters;
    else if (frontend_kind < LIR_GEN_FRONTEND_STORAGE_KINDS)
        kind = essl_storage_address_space[frontend_kind];
    const size_t length = static_cast<size_t>(declaration->name_length);
    char *name = static_cast<char *>(cmpbep_pool_alloc(state->node_pool, length + 2));
    if (name == nullptr)
        return false;
    const essl_qualifiers &q = declaration->qualifiers;
    const essl_type *size_type = lir_gen_size_type(state, declaration);
    const uint64_t size = essl_type_get_size(size_type, frontend_kind, q.row_major, q.block_layout);
    uint64_t alignment = essl_type_get_alignment(size_type, frontend_kind, q.row_major, q.block_layout);
    // The type can demand more than its layout does: min_align_log2 of 4 gives 16, which raises an
    // alignment of 4 to 16 but leaves one of 32 alone.
    const uint64_t minimum = uint64_t(1) << type->min_align_log2;
    if (minimum > alignment)
        alignment = minimum;
    memcpy(name, declaration->name, length);
    lir_symbol *symbol = lir_module_new_symbol(context, name, kind, size, static_cast<uint32_t>(alignment));
    if (symbol == nullptr)
        return false;
    lir_metadata *metadata = symbol->metadata;
    // The setters return false on failure, so this aborts only when a write fails. sym_restrict is
    // written for buffers alone, as false as well as true; with essl_on_spirv set neither flag is
    // written.
    if (!state->target->options->essl_on_spirv &&
        (!lir_metadata_set_flag(metadata, "disallow_rmu", lir_gen_is_block(type)) ||
         ((q.storage & ESSL_STORAGE_BUFFER) != 0 &&
          !lir_metadata_set_flag(metadata, "sym_restrict", (q.memory & ESSL_MEMORY_RESTRICT) != 0))))
        return false;
    if (!lir_metadata_set_flag(metadata, "keep_symbol", declaration->keep != 0))
        return false;
    const bool image = essl_type_kind_is_image(essl_type_get_innermost_kind(type)) != 0;
    // An image is addressed by its binding, so binding 3 gives address 3; anything else keeps the
    // address the frontend assigned.
    symbol->address = image ? (q.binding == lir_gen_unset ? 0 : q.binding) : declaration->address;
    symbol->semantics = declaration->builtin_id;
    // Kind 21 is kept whatever declaration->keep says, so this write has to follow the general
    // keep_symbol write above.
    if (((frontend_kind == 7 || frontend_kind == 8) && !lir_metadata_set_flag(metadata, "gfx.per_patch", true)) ||
        (frontend_kind == 21 && !lir_metadata_set_flag(metadata, "keep_symbol", true)))
        return false;
    // The order of this chain matters: the descriptor comes first because lir_gen_name_block reads
    // it, and the map insertion comes last so that only fully described symbols can be looked up.
    return lir_gen_fill_descriptor(state, declaration, counter, symbol) &&
           lir_metadata_set_flag(metadata, "gfx.is_invariant", q.invariant != 0) &&
           lir_metadata_set_flag(metadata, "gfx.is_used", declaration->used != 0) &&
           lir_metadata_set_int(metadata, "gfx.location", q.location) &&
           lir_metadata_set_int(metadata, "gfx.binding", q.binding) && lir_gen_name_block(state, declaration, symbol) &&
           cutils_ptrdict_insert(&state->global_symbols, reinterpret_cast<uintptr_t>(declaration), symbol) == 0;
}

} // namespace

bool lir_gen_declare_all_globals(lir_gen_state *state, essl_frontend_result *unit, lir_context *context)
{
    const essl_symbol_list_head *const lists[] = {
        &unit->uniforms,           &unit->vertex_inputs,    &unit->vertex_outputs,
        &unit->fragment_inputs,    &unit->fragment_outputs, &unit->per_vertex_inputs,
        &unit->per_vertex_outputs, &unit->patch_inputs,     &unit->patch_outputs,
        &unit->plain_globals,      &unit->space_21,         &unit->space_22,
        &unit->shared_variables,   &unit->other_globals,    &unit->buffers};
    // Symbols are created in the order of this array, and within a list in link order. Nothing is
    // rolled back here when a list fails.
    for (const essl_symbol_list_head *list : lists)
        if (!lir_gen_declare_globals(state, list, context))
            return false;
    return true;
}

bool lir_gen_declare_globals(lir_gen_state *state, const essl_symbol_list_head *list, lir_context *context)
{
    // An empty list has a null first entry and succeeds without creating a symbol.
    for (const essl_symbol_list *entry = list->first; entry != nullptr; entry = entry->next)
        if (!lir_gen_declare_one(state, entry->symbol, context))
            return false;
    return true;
}

lir_symbol *lir_gen_global_symbol(lir_gen_state *state, const essl_symbol *declaration)
{
    void *symbol = nullptr;
    // The key is the address of the declaration object, so callers must pass the very object that
    // was declared; an equal copy is not found. Null means no symbol was recorded for it.
    return cutils_ptrdict_get(&state->global_symbols, reinterpret_cast<uintptr_t>(declaration), &symbol) == 0
               ? static_cast<lir_symbol *>(symbol)
               : nullptr;
}
