// Module symbols: creation, lookup by name and kind, typed internal symbols
// and the semantics query.

#include "compiler/lir/core/vexa_lir_symbol.h"

#include <string.h>

#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

// The one name whose symbol a second creation returns.
const char lirp_shared_name[] = "gl_BoundingBox";

// Kind 10 maps to 7, any other kind to itself. Lookup alone goes through this mapping; creation
// tests the raw kind.
uint32_t lirp_list_of(uint32_t kind)
{
    return kind == LIR_STORAGE_KIND_LOOKS_IN_7 ? 7 : kind;
}

} // namespace

lir_symbol *lir_module_find_symbol(lir_context *context, const char *name, uint32_t kind)
{
    // Must precede the indexing: past this test the mapping yields at most 9, the last list.
    if (kind >= LIR_STORAGE_KIND_COUNT)
        return nullptr;
    // The terminator is counted, so a prefix does not match: looking up "ab" compares three
    // characters and differs from "abc" at the third.
    size_t length = strlen(name) + 1;
    for (lir_symbol_entry *e = context->module->symbols[lirp_list_of(kind)]; e != nullptr; e = e->next)
        if (cutils_cstr_strncmp(e->symbol->name, name, length) == 0)
            return e->symbol;
    return nullptr;
}

lir_symbol *lir_module_new_symbol(lir_context *context, const char *name, uint32_t kind, uint64_t size,
                                  uint32_t alignment)
{
    lir_module *module = context->module;
    // Only this name can come back found, so only it is looked up: a lookup
    // per creation would make declaring n symbols cost n squared.
    if (module != nullptr && strcmp(name, lirp_shared_name) == 0)
        if (lir_symbol *found = lir_module_find_symbol(context, name, kind))
            return found;
    cmpbep_pool *pool = context->pool;
    auto *symbol = static_cast<lir_symbol *>(cmpbep_pool_alloc(pool, sizeof(lir_symbol)));
    if (symbol == nullptr)
        return nullptr;
    // The symbol gets its own pool copy, so the caller's name buffer need not outlive the call.
    size_t length = strlen(name);
    char *copy = static_cast<char *>(cmpbep_pool_alloc(pool, length + 1));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, name, length + 1);
    symbol->name = copy;
    symbol->size = size;
    symbol->alignment = alignment != 0 ? alignment : 1;
    symbol->storage_kind = kind;
    symbol->address = LIR_SYMBOL_UNPLACED;
    symbol->metadata = lir_metadata_new(pool);
    if (symbol->metadata == nullptr || !lir_metadata_set_int(symbol->metadata, "gfx.location", 0xffff))
        return nullptr;
    // The entry is allocated even for a symbol that ends up in no list, and is linked only once
    // nothing more can fail, so a failed creation leaves the module's lists untouched.
    auto *entry = reinterpret_cast<lir_symbol_entry *>(cmpbep_list_new_node(pool, sizeof(lir_symbol_entry)));
    if (entry == nullptr)
        return nullptr;
    entry->symbol = symbol;
    if (module == nullptr || kind >= LIR_SYMBOL_LIST_COUNT)
        return symbol;
    // Appending at the tail keeps creation order without walking the list; lookup starts at the
    // head and so returns the oldest of several equal names.
    if (module->symbol_tails[kind] != nullptr)
        module->symbol_tails[kind]->next = entry;
    else
        module->symbols[kind] = entry;
    module->symbol_tails[kind] = entry;
    return symbol;
}

lir_symbol *lir_module_new_symbol_with_members(lir_context *context, const char *name, uint32_t kind, uint32_t size,
                                               uint32_t alignment, uint32_t count, lir_node *const *members)
{
    lir_symbol *symbol = lir_module_new_symbol(context, name, kind, size, alignment);
    if (symbol == nullptr)
        return nullptr;
    // The 64-bit 1 widens the sum before it can wrap: a count of 0xffffffff gives 0x100000000
    // slots, not 0.
    auto *array = static_cast<lir_node **>(cmpbep_pool_alloc(context->pool, (count + 1ull) * sizeof(lir_node *)));
    if (array == nullptr)
        return nullptr;
    // With a count of 0 members may be NULL, which memcpy must not be given even for zero bytes.
    if (count != 0)
        memcpy(array, members, count * sizeof(lir_node *));
    array[count] = nullptr;
    symbol->members = array;
    return symbol;
}

lir_symbol *lir_module_get_typed_symbol(lir_context *context, const char *name, uint32_t kind, uint32_t semantics,
                                        lir_type value_type, uint32_t signed_elements)
{
    // An existing symbol comes back as it is; its semantics and type are not compared with those
    // asked for.
    if (lir_symbol *found = lir_module_find_symbol(context, name, kind))
        return found;
    lir_symbol *symbol = lir_module_new_symbol(context, name, kind, 1, 1);
    if (symbol == nullptr)
        return nullptr;
    symbol->semantics = semantics;
    auto *type = static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(context->pool, sizeof(cmpbe_chunk_TYPE)));
    auto *leaf = static_cast<cmpbe_chunk_TPGE *>(cmpbep_pool_alloc(context->pool, sizeof(cmpbe_chunk_TPGE)));
    if (type == nullptr || leaf == nullptr)
        return nullptr;
    leaf->scalar_type = signed_elements != 0 ? 2 : 3;
    // For four 32-bit integer lanes, type word 0x00040202, vector_size becomes 4 and scalar_size
    // 2.
    leaf->vector_size = static_cast<u8>(lir_type_get_vector_width(value_type));
    leaf->scalar_size = lir_type_get_element_size(value_type) == LIR_SIZE_CLASS_32 ? 2 : 1;
    leaf->precision = 1;
    leaf->stride = 1;
    leaf->aux_qualifier = 10;
    leaf->component = 0;
    type->tpge = leaf;
    symbol->type_desc = type;
    return lir_metadata_set_flag(symbol->metadata, "gfx.is_used", true) ? symbol : nullptr;
}

bool lir_symbol_has_semantics(const lir_symbol *symbol)
{
    if (symbol->semantics != 0)
        return true;
    const cmpbe_chunk_TYPE *type = symbol->type_desc;
    // Steps through nested arrays to the innermost element type; a type that is no array stays as
    // it is, and a symbol without a descriptor ends with no block.
    while (type != nullptr && type->tpar != nullptr)
        type = &type->tpar->element_type;
    const cmpbe_chunk_TPIB *block = type != nullptr ? type->tpib : nullptr;
    if (block == nullptr || block->nof_members == 0)
        return false;
    // Looks at the block's direct members only; the first with nonzero semantics decides.
    for (u32 i = 0; i < block->nof_members; i++)
        if (block->tpse[i].semantics != 0)
            return true;
    return false;
}
