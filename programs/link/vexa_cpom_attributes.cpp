// Vertex attribute binding check and the interface masks of a link.

#include "programs/link/vexa_cpom_attributes.h"

#include <stdio.h>
#include <string.h>

#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_status.h"
#include "programs/link/vexa_cpom_log.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/vexa_cpom.h"

namespace {

// Decides where vertex attributes live and derives the masks a link takes from its interface
// lists. The binding check works on two mirrored maps between binary and API locations: explicit
// and bound attributes are entered first, cpomp_fit then gives the remaining ones free runs, and a
// last pass checks addresses against the limit. That order matters, because fitting relies on the
// slots already taken. Name resolution stores input and varying pairs in the list entries, and
// cpom_link_reference_masks reads those pairs, so it has to run after it.
constexpr int32_t cpomp_free = -1;
// Marks slots held by an explicit location in both maps. Being different from cpomp_free, it keeps
// cpomp_all_free from handing them out and makes cpomp_fit treat the attribute as placed. It is no
// location, so a reader of the map has to tell it apart from one.
constexpr int32_t cpomp_reserved = -2;

const char *cpomp_code(uint32_t language)
{
    return language == 1 ? "L0004" : "L0003";
}

// A matrix with b = 3 takes three consecutive locations. The test for b > 0 keeps a negative count
// from turning into a huge unsigned one.
uint32_t cpomp_need(const cpom_symbol *s)
{
    return s->kind == CPOM_KIND_MATRIX && s->b > 0 ? static_cast<uint32_t>(s->b) : 1;
}

const char *cpomp_name(const cpom_symbol *s)
{
    return s->name != nullptr ? s->name : "";
}

bool cpomp_builtin(const cpom_symbol *s)
{
    return cpom_name_has_prefix(s->name, "gl_");
}

void cpomp_log_size(cpom_log *log, const char *format, const char *name, uint32_t language)
{
    // snprintf cuts a long name to fit the buffer and still terminates the text.
    char text[256];
    snprintf(text, sizeof text, format, name);
    cpom_log_append_message(log, cpomp_code(language), text);
}

// The two maps of the check: binary location to API location and back,
// 2M entries each; the upper half is for built-in names.
struct cpomp_maps {
    // Indexed by binary location and holding API locations; to_binary is indexed by API location
    // and holds binary ones.
    int32_t *to_api;
    int32_t *to_binary;
    int64_t size;
};

// True when the whole run first to first + n - 1 lies inside the maps. The sum is 64 bits wide, so
// a large first cannot wrap. With size 0 no run fits, which keeps null maps from being indexed.
bool cpomp_in(const cpomp_maps &m, int64_t first, uint32_t n)
{
    return first >= 0 && first + n <= m.size;
}

// Writes both directions and overwrites what was there, so callers check both runs with cpomp_in
// first. Binary 2, API 5 and n = 2 give to_api[2] = 5, to_api[3] = 6, to_binary[5] = 2 and
// to_binary[6] = 3.
void cpomp_enter(cpomp_maps &m, int64_t binary, int64_t api, uint32_t n)
{
    for (uint32_t k = n; k-- > 0;) {
        m.to_api[binary + k] = static_cast<int32_t>(api + k);
        m.to_binary[api + k] = static_cast<int32_t>(binary + k);
    }
}

bool cpomp_all_free(const int32_t *map, int64_t first, uint32_t n)
{
    for (uint32_t k = 0; k < n; k++)
        if (map[first + k] != cpomp_free)
            return false;
    return true;
}

// Explicit and bound locations; the first failure ends the check.
uint32_t cpomp_place_fixed(cpomp_maps &m, const cpom_symbol *s, const cutils_strdict *bindings, cpom_log *log,
                           uint32_t language, int64_t limit)
{
    uint32_t n = cpomp_need(s);
    int64_t b = s->address;
    // A location of -1 means that none was declared. This case returns before the dictionary is
    // consulted, so an explicit location wins over a binding of the same name.
    if (s->location != -1) {
        if (s->location >= limit) {
            cpom_log_append_format(log, "",
                                   "Explicit location '%d' assigned to vertex input '%s' is larger than the max "
                                   "supported value, '%d'\n",
                                   s->location, cpomp_name(s), static_cast<int32_t>(limit - 1));
            return VEXA_STATUS_EXECUTION_FAILED;
        }
        // A bad binary must not reserve outside the maps.
        if (!cpomp_in(m, b, n)) {
            cpom_attribute_log_exceeded(log, cpomp_name(s), language);
            return VEXA_STATUS_EXECUTION_FAILED;
        }
        // The slots reserved are those at the address: address 4 with need 2 marks entries 5 and 4
        // in both maps. Marks made before a collision stay behind, which does no harm because the
        // caller gives up on the failure.
        for (uint32_t k = n; k-- > 0;) {
            if (m.to_binary[b + k] != cpomp_free) {
                cpom_log_append_message(log, "", "Attribute aliasing not permitted");
                return VEXA_STATUS_EXECUTION_FAILED;
            }
            m.to_binary[b + k] = cpomp_reserved;
            m.to_api[b + k] = cpomp_reserved;
        }
        return 0;
    }
    void *value = nullptr;
    // An attribute without a binding is no error. Its to_api entry stays free, and that is how
    // cpomp_fit recognises it as still to be placed.
    if (bindings == nullptr || cutils_strdict_get(bindings, cpomp_name(s), &value) != 0)
        return 0;
    // The dictionary's pointer value is the location number itself and is never dereferenced.
    int64_t bound = static_cast<int64_t>(reinterpret_cast<uintptr_t>(value));
    // Both runs must be inside the maps before cpomp_enter writes to them. The two messages tell
    // an address out of range from a bound location out of range.
    if (!cpomp_in(m, b, n)) {
        cpom_attribute_log_initial_offset(log, cpomp_name(s), language);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    if (!cpomp_in(m, bound, n)) {
        cpom_attribute_log_exceeded(log, cpomp_name(s), language);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    // Language 1 lets several names share a bound location: to_binary then keeps the last one
    // entered, while each name keeps its own to_api entry. In other languages the whole run must
    // still be free.
    if (language != 1 && !cpomp_all_free(m.to_binary, bound, n)) {
        cpom_log_append_message(log, "", "Attribute aliasing not permitted");
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    cpomp_enter(m, b, bound, n);
    return 0;
}

// Largest needs first; within a need the last declared first; each at the
// lowest free run of its half.
uint32_t cpomp_fit(cpomp_maps &m, const cpom_symbol_list *attributes, cpom_log *log, uint32_t language, int64_t limit)
{
    // Placing wide attributes first keeps single slots from breaking up the runs a matrix needs.
    // With four slots, a scalar at 1 would leave no run of three.
    for (uint32_t n = 4; n >= 1; n--) {
        for (uint64_t i = attributes->fill; i-- > 0;) {
            const cpom_symbol *s = attributes->entries[i].symbol;
            int64_t b = s->address;
            // Skips attributes without storage, of another width, or already placed by
            // cpomp_place_fixed. An address past the end of the maps is skipped too and reported
            // by the caller's range check.
            if (s->storage_mask == 0 || cpomp_need(s) != n || !cpomp_in(m, b, n) || m.to_api[b] != cpomp_free)
                continue;
            // The last start still leaves room for n slots. With limit 16 and n = 4, ordinary
            // names try 0 to 12 and built-ins 16 to 28. If n exceeds the limit, the search does
            // not run and the fit fails.
            int64_t from = cpomp_builtin(s) ? limit : 0, to = from + limit - n;
            int64_t found = -1;
            for (int64_t j = from; j <= to && found < 0; j++)
                if (cpomp_all_free(m.to_binary, j, n))
                    found = j;
            if (found < 0) {
                cpom_log_append_message(log, cpomp_code(language), "Not able to fit attributes");
                return VEXA_STATUS_EXECUTION_FAILED;
            }
            cpomp_enter(m, b, found, n);
        }
    }
    return 0;
}

// Compares only the kinds below any arrays; sizes and precision do not count.
bool cpomp_same_kind(const cpom_symbol *a, const cpom_symbol *b)
{
    return cpom_symbol_strip_arrays(a)->kind == cpom_symbol_strip_arrays(b)->kind;
}

// Locations wrap modulo 32, so a matrix of three columns at address 30 sets bits 30, 31 and 0.
uint32_t cpomp_location_bits(const cpom_symbol *s)
{
    uint32_t bits = 0;
    for (uint32_t k = 0; k < cpomp_need(s); k++)
        bits |= 1u << ((static_cast<uint32_t>(s->address) + k) & 31);
    return bits;
}

// The first append allocates the array from the arena, and its capacity then stays fixed; the
// capacity passed by later calls is ignored. When the array is full the pair is dropped and the
// result is still 0.
uint32_t cpomp_append_pair(cpom_link_arena *arena, cpom_symbol_list_entry *entry, uint32_t capacity,
                           cpom_symbol *symbol, uint32_t offset)
{
    if (entry->pairs == nullptr) {
        entry->pairs = static_cast<cpom_symbol_pair *>(
            cpom_link_arena_alloc(arena, uint64_t(capacity) * sizeof(cpom_symbol_pair)));
        if (entry->pairs == nullptr)
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
        entry->pair_capacity = capacity;
    }
    if (entry->pair_count < entry->pair_capacity)
        entry->pairs[entry->pair_count++] = {symbol, offset};
    return 0;
}

} // namespace

void cpom_attribute_log_initial_offset(cpom_log *log, const char *name, uint32_t language)
{
    cpomp_log_size(log, "The initial offset for attribute %s exceed the maximum attribute size.", name, language);
}

void cpom_attribute_log_exceeded(cpom_log *log, const char *name, uint32_t language)
{
    cpomp_log_size(log, "Attribute %s exceeded the maximum attribute size", name, language);
}

uint32_t cpom_attribute_check_bindings(cctx_device_context *ctx, const cpom_symbol_list *attributes,
                                       const cutils_strdict *bindings, cpom_log *log, uint32_t language,
                                       const uint32_t *limits)
{
    return cpomp_attribute_check_bindings_map(ctx, attributes, bindings, log, language, limits, nullptr);
}

uint32_t cpomp_attribute_check_bindings_map(cctx_device_context *ctx, const cpom_symbol_list *attributes,
                                            const cutils_strdict *bindings, cpom_log *log, uint32_t language,
                                            const uint32_t *limits, const int32_t **api_to_binary)
{
    // Cleared first so that the caller sees null when no map is built or a fixed placement fails.
    if (api_to_binary != nullptr)
        *api_to_binary = nullptr;
    int64_t limit = limits[CPOM_LIMIT_VERTEX_ATTRIBS];
    bool unbound = bindings == nullptr || cutils_strdict_count(bindings) == 0;
    // Language 1 without bindings needs no maps; just the range check at the end applies.
    if (language != 1 || !unbound) {
        cpomp_maps m = {nullptr, nullptr, 2 * limit};
        uint64_t bytes = uint64_t(m.size) * sizeof(int32_t);
        // With a limit of 0 both maps stay null. cpomp_in rejects every run then, so they are not
        // touched.
        if (bytes != 0) {
            cmem_chunk_pool *pool = &cpomp_state(ctx)->host_chunks;
            m.to_api = static_cast<int32_t *>(cmem_chunk_pool_alloc(pool, bytes));
            m.to_binary = static_cast<int32_t *>(cmem_chunk_pool_alloc(pool, bytes));
            if (m.to_api == nullptr || m.to_binary == nullptr)
                return VEXA_STATUS_OUT_OF_CPU_MEMORY;
            // Filling with 0xFF bytes makes each int32_t -1, which is cpomp_free.
            memset(m.to_api, 0xFF, bytes);
            memset(m.to_binary, 0xFF, bytes);
        }
        for (uint64_t i = 0; i < attributes->fill; i++) {
            const cpom_symbol *s = attributes->entries[i].symbol;
            if (s->storage_mask == 0)
                continue;
            uint32_t status = cpomp_place_fixed(m, s, bindings, log, language, limit);
            if (status != 0)
                return status;
        }
        // The map is handed out before the status is looked at, so a caller can see the partial
        // placement after a failed fit. Its memory belongs to the context's chunk pool.
        uint32_t status = cpomp_fit(m, attributes, log, language, limit);
        if (api_to_binary != nullptr)
            *api_to_binary = m.to_binary;
        if (status != 0)
            return status;
    }
    // Unlike the placement above, this pass goes on after a failure and logs each offender. With
    // limit 16, a matrix of four columns at address 13 ends at 17 and fails.
    uint32_t result = 0;
    for (uint64_t i = 0; i < attributes->fill; i++) {
        const cpom_symbol *s = attributes->entries[i].symbol;
        if (s->storage_mask == 0)
            continue;
        int64_t top = cpomp_builtin(s) ? 2 * limit : limit;
        if (int64_t(s->address) + cpomp_need(s) > top) {
            cpom_attribute_log_exceeded(log, cpomp_name(s), language);
            result = VEXA_STATUS_EXECUTION_FAILED;
        }
    }
    return result;
}

uint32_t cpom_symbol_list_location_mask(const cpom_symbol_list *list)
{
    uint32_t mask = 0;
    for (uint64_t i = 0; i < list->fill; i++)
        if (list->entries[i].symbol->storage_mask != 0)
            mask |= cpomp_location_bits(list->entries[i].symbol);
    return mask;
}

// Links both ways: the varying records the input, and the input records the varying, with the same
// offset. The first input of the wanted name is taken. On failure, pairs appended earlier remain
// in the entries.
uint32_t cpom_link_resolve_name_references(cpom_link_arena *arena, cpom_symbol_list *inputs, cpom_symbol_list *varyings)
{
    for (uint64_t v = 0; v < varyings->fill; v++) {
        cpom_symbol_list_entry &varying = varyings->entries[v];
        for (uint32_t i = 0; i < varying.table_count; i++) {
            const cpom_pass_through_item &item = varying.table[i];
            cpom_symbol_list_entry *input = nullptr;
            for (uint64_t k = 0; k < inputs->fill && input == nullptr; k++)
                if (cpom_names_equal(inputs->entries[k].symbol->name, item.right_name))
                    input = &inputs->entries[k];
            if (input == nullptr)
                return VEXA_STATUS_EXECUTION_FAILED;
            uint32_t status = cpomp_append_pair(arena, &varying, varying.table_count, input->symbol, item.left_offset);
            if (status == 0)
                status = cpomp_append_pair(arena, input, varyings->pass_through[1], varying.symbol, item.left_offset);
            if (status != 0)
                return status;
        }
    }
    return 0;
}

void cpom_link_reference_masks(cpom_linked_program *linked, const cpom_symbol_list *inputs,
                               const cpom_symbol_list *varyings)
{
    cpom_linked_values &v = linked->values;
    uint32_t masks[3] = {};
    // One pair of differing kinds anywhere clears the result for the whole program: the second
    // loop is skipped and all three masks are stored as zero. The pair count below is still
    // computed.
    bool mixed = false;
    for (uint64_t i = 0; i < inputs->fill && !mixed; i++) {
        const cpom_symbol_list_entry &e = inputs->entries[i];
        for (uint32_t p = 0; p < e.pair_count; p++)
            mixed = mixed || !cpomp_same_kind(e.symbol, e.pairs[p].symbol);
    }
    for (uint64_t i = 0; i < inputs->fill && !mixed; i++) {
        const cpom_symbol_list_entry &e = inputs->entries[i];
        if (e.symbol->storage_mask == 0 || e.pair_count == 0)
            continue;
        uint32_t bits = cpomp_location_bits(e.symbol);
        // Word 0 collects the locations of the inputs that have pairs, word 1 those whose own
        // precision is 1, and word 2 those paired with a varying of precision 1. The bits are the
        // input's in all three.
        masks[0] |= bits;
        if (cpom_symbol_strip_arrays(e.symbol)->precision == 1)
            masks[1] |= bits;
        for (uint32_t p = 0; p < e.pair_count; p++)
            if (cpom_symbol_strip_arrays(e.pairs[p].symbol)->precision == 1)
                masks[2] |= bits;
    }
    memcpy(v.reference_masks, masks, sizeof masks);
    v.pass_through_pairs = 0;
    for (uint64_t i = 0; i < varyings->fill; i++)
        if (varyings->entries[i].symbol->storage_mask != 0)
            v.pass_through_pairs += varyings->entries[i].pair_count;
}

void cpom_fragment_output_masks(const cmpbe_chunk_CFRA *fragment, uint32_t *output_word, uint32_t *component_mask,
                                uint32_t *render_target_bits, uint32_t *render_target_count)
{
    *output_word = *component_mask = *render_target_bits = 0;
    *render_target_count = 1;
    const cmpbe_chunk_CMMN &common = fragment->cmmn;
    if (common.nof_ebin == 0)
        return;
    // The first binary with bit 29 clear is chosen; if every one has it set, this last one stays.
    // The count was checked above, so the index cannot wrap.
    const cmpbe_chunk_EBIN *code = &common.ebin[common.nof_ebin - 1];
    for (uint32_t i = 0; i < common.nof_ebin; i++)
        if ((common.ebin[i].fsha.flags & (1u << 29)) == 0) {
            code = &common.ebin[i];
            break;
        }
    uint32_t r = code->rt_num, f = code->fsha.flags;
    // Each of the low four bits of r adds four component bits, while the count reaches up to the
    // highest set bit, gaps included: r = 5 gives mask 0xF0F and count 3. Zero is handled apart
    // because __builtin_clz is undefined for it.
    if ((f & (1u << 23)) != 0) {
        for (uint32_t t = 0; t < 4; t++)
            if ((r & (1u << t)) != 0)
                *component_mask |= 0xFu << (4 * t);
        *render_target_count = r != 0 ? static_cast<uint32_t>(32 - __builtin_clz(r)) : 1;
    } else if ((f & (1u << 8)) != 0) {
        *component_mask = 0xFF;
        *render_target_count = 2;
    } else {
        *component_mask = 0xF;
    }
    // The parts do not overlap, so the addition below acts like an OR. With bits 0, 2 and 4 set
    // the word is 0x1FF000F.
    if ((f & (1u << 2)) != 0)
        *output_word = 0x1000000u | ((f & 1u) != 0 ? 0xFu : 0);
    if ((f & (1u << 4)) != 0)
        *output_word += 0xFF0000u;
    *render_target_bits = r;
}
