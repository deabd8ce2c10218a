// The OpenCL kernel record: read from the kernel's shader binary, its
// symbols described as type trees carved in two passes from one arena
// block, its code patched and uploaded, its slots numbered and its
// arguments resolved to the lists that hold them.

#include <string.h>

#include "programs/cl/vexa_cpom_cl_build.h"

namespace {

// Resource counts beyond this are refused as a broken binary: far more
// than any kernel has, and small enough that no count overflows.
constexpr uint64_t kMaxSlots = 1u << 24;
// Same bits as CPOM_CL_NO_ADDRESS once cast to int32_t, so a symbol without an address ends up
// with -1 in its node and needs no branch of its own.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr uint32_t kNameLimit = 1024;
// This symbol index and the next mark register records that carry a literal value and refer to no
// symbol; cpomp_register_preloads turns them into 2-byte and 4-byte preloads.
constexpr uint32_t kPreloadHalf = 0xFFFE;
constexpr uint32_t kPreloadWord = 0xFFFF;
constexpr uint32_t kGpuIdentity = 0x120100;
constexpr uint32_t kSamplerAsTexture = 14;

// Two passes over one block: measuring (base NULL) adds up the pieces,
// filling carves them in the same order. Pieces are rounded to 8 bytes so
// that the pointers inside the nodes stay aligned.
struct cpomp_arena {
    // NULL during the measuring pass; every write into a carved piece depends on it.
    uint8_t *base;
    // Bytes carved so far. After measuring it is the size of the block to allocate, and it must be
    // reset to 0 before filling.
    uint64_t used;
};

// Callers must take the same pieces in the same order in both passes, whatever the pointer
// returned, and write through it only when it is not NULL. A request of 13 bytes moves the
// position by 16. A request of 0 moves nothing, yet in the filling pass it still returns the
// current position, which must not be written to.
void *cpomp_take(cpomp_arena *a, uint64_t size)
{
    void *p = a->base != nullptr ? a->base + a->used : nullptr;
    a->used += (size + 7) & ~7ull;
    return p;
}

// What a type adds up to, known in both passes.
struct cpomp_shape {
    // Both sums are kept in 64 bits so that the limits can be tested before the values are
    // narrowed to the 32-bit fields of a node.
    uint64_t slots;
    uint64_t bytes;
};

// The source string comes with a length, so one byte more is taken for the terminator: a name of 3
// characters takes 4 bytes, rounded to 8 by the arena. Returns NULL while measuring.
char *cpomp_copy_name(cpomp_arena *a, const cmpbe_chunk_STRI &s)
{
    char *p = static_cast<char *>(cpomp_take(a, uint64_t(s.size) + 1));
    if (p != nullptr) {
        if (s.size != 0)
            memcpy(p, s.data, s.size);
        p[s.size] = '\0';
    }
    return p;
}

uint8_t cpomp_kind_of_scalar(uint32_t scalar_type)
{
    switch (scalar_type) {
    case 1:
        return CPOM_CL_FLOAT;
    case 3:
        return CPOM_CL_UINT;
    case 4:
        return CPOM_CL_BOOL;
    default:
        return CPOM_CL_INT;
    }
}

// Bit 7 of the code is ignored. These are the same codes for which cpomp_image_arg_kind gives one
// answer for both image lists; a symbol with such a code counts two slots instead of one.
bool cpomp_two_slot_code(uint32_t code)
{
    code &= 0x7Fu;
    return code == 71 || code == 74 || (code >= 63 && code <= 68);
}

// The arena block is not cleared when it is allocated, so the node is zeroed here. Address and
// first slot then need an explicit -1, because 0 is a valid value for both.
cpom_cl_type *cpomp_new_node(cpomp_arena *a, uint8_t kind)
{
    cpom_cl_type *n = static_cast<cpom_cl_type *>(cpomp_take(a, sizeof(cpom_cl_type)));
    if (n != nullptr) {
        memset(n, 0, sizeof(*n));
        n->kind = kind;
        n->address = CPOM_CL_NO_ADDRESS;
        n->first_slot = -1;
    }
    return n;
}

// Declared ahead because structures and their member types build each other recursively.
uint32_t cpomp_type_build(cpomp_arena *a, const cmpbe_chunk_TYPE &t, cpom_cl_type **out, cpomp_shape *shape);

// Carves the node, the member pointer table, then for each member its type tree and its name.
// Slots are summed over the members, while the byte size is the stride given by the binary. A
// structure of one int and an array of two floats has 1 + 2 = 3 slots.
uint32_t cpomp_struct_build(cpomp_arena *a, const cmpbe_chunk_TPST &st, cpom_cl_type **out, cpomp_shape *shape)
{
    cpom_cl_type *n = cpomp_new_node(a, CPOM_CL_STRUCT);
    cpom_cl_type **members = static_cast<cpom_cl_type **>(cpomp_take(a, sizeof(cpom_cl_type *) * st.nof_members));
    shape->slots = 0;
    shape->bytes = st.stride;
    for (uint32_t m = 0; m < st.nof_members; m++) {
        const cmpbe_chunk_TPSE &member = st.tpse[m];
        cpom_cl_type *node = nullptr;
        cpomp_shape sub;
        uint32_t status = cpomp_type_build(a, member.type, &node, &sub);
        if (status != 0)
            return status;
        char *name = cpomp_copy_name(a, member.name);
        // A member's own count has already passed the limit or is 1 or 2, so testing after each
        // addition keeps the 64-bit sum far from overflow.
        shape->slots += sub.slots;
        if (shape->slots > kMaxSlots)
            return 3;
        // The node is NULL while measuring. The name and address are set here because the type
        // builder does not know them; for a member the address is the offset inside its structure,
        // without a buffer number.
        if (node != nullptr) {
            node->name = name;
            node->address = static_cast<int32_t>(member.offset);
            members[m] = node;
        }
    }
    if (n != nullptr) {
        n->structure.member_count = st.nof_members;
        n->structure.members = members;
        n->slot_count = static_cast<uint32_t>(shape->slots);
        n->byte_size = st.stride;
    }
    *out = n;
    return 0;
}

// Takes the first form that is present and recurses into elements, members and pointees. The shape
// is valid in both passes but only when the status is 0; the node is NULL while measuring. A type
// with none of the handled forms gives 3.
uint32_t cpomp_type_build(cpomp_arena *a, const cmpbe_chunk_TYPE &t, cpom_cl_type **out, cpomp_shape *shape)
{
    *out = nullptr;
    if (t.tpst != nullptr)
        return cpomp_struct_build(a, *t.tpst, out, shape);
    if (t.tpar != nullptr) {
        // The outer node is carved before the element's tree, in both passes alike.
        cpom_cl_type *n = cpomp_new_node(a, CPOM_CL_ARRAY);
        cpom_cl_type *element = nullptr;
        cpomp_shape sub;
        uint32_t status = cpomp_type_build(a, t.tpar->element_type, &element, &sub);
        if (status != 0)
            return status;
        // An array of 4 structures of 3 slots and 16 bytes counts 12 slots and 64 bytes, with a
        // stride of 16. Nested arrays multiply the same way, level by level. Both products are
        // tested before they are narrowed, and a failure in the measuring pass costs no heap
        // memory.
        shape->slots = sub.slots * t.tpar->array_size;
        shape->bytes = sub.bytes * t.tpar->array_size;
        if (shape->slots > kMaxSlots || shape->bytes > 0xFFFFFFFFu)
            return 3;
        if (n != nullptr) {
            n->array.element = element;
            n->array.size = t.tpar->array_size;
            n->array.stride = static_cast<uint32_t>(sub.bytes);
            n->slot_count = static_cast<uint32_t>(shape->slots);
            n->byte_size = static_cast<uint32_t>(shape->bytes);
        }
        *out = n;
        return 0;
    }
    if (t.tppo != nullptr) {
        cpom_cl_type *n = cpomp_new_node(a, CPOM_CL_POINTER);
        cpom_cl_type *pointee = nullptr;
        cpomp_shape sub;
        // The pointee's tree takes room in the arena, but its shape is dropped: a pointer is one
        // slot whatever it points to. A scalar size of 3 gives 1 << 3 = 8 bytes.
        uint32_t status = cpomp_type_build(a, t.tppo->pointed_type, &pointee, &sub);
        if (status != 0)
            return status;
        *shape = {1, 1ull << t.tppo->scalar_size};
        if (n != nullptr) {
            n->pointer.address_space = static_cast<uint8_t>(t.tppo->address_space);
            n->pointer.log2_size = static_cast<uint8_t>(t.tppo->scalar_size);
            n->pointer.pointee = pointee;
            n->slot_count = 1;
            n->byte_size = static_cast<uint32_t>(shape->bytes);
        }
        *out = n;
        return 0;
    }
    // The three scalar records differ only in their kind, so they share one node construction
    // below. Kind 0 can stand for "none of them" because the node kinds start at 1. Their size is
    // stored in the pointer member of the union, with no pointee.
    uint8_t kind = 0;
    uint32_t log2_size = 0;
    if (t.tpqu != nullptr) {
        kind = CPOM_CL_SCALAR_QU;
        log2_size = t.tpqu->scalar_size;
    } else if (t.tppr != nullptr) {
        kind = CPOM_CL_SCALAR_PR;
        log2_size = t.tppr->scalar_size;
    } else if (t.tppw != nullptr) {
        kind = CPOM_CL_SCALAR_PW;
        log2_size = t.tppw->scalar_size;
    }
    if (kind != 0) {
        cpom_cl_type *n = cpomp_new_node(a, kind);
        *shape = {1, 1ull << log2_size};
        if (n != nullptr) {
            n->pointer.log2_size = static_cast<uint8_t>(log2_size);
            n->slot_count = 1;
            n->byte_size = static_cast<uint32_t>(shape->bytes);
        }
        *out = n;
        return 0;
    }
    if (t.tpsa != nullptr) {
        cpom_cl_type *n = cpomp_new_node(a, CPOM_CL_OPAQUE);
        // The node keeps the code in one byte, bit 7 included, so later comparisons have to mask
        // that bit off. The byte size is 1 for every opaque type; only the slot count depends on
        // the code.
        const uint32_t code = t.tpsa->kind & 0xFFu;
        *shape = {cpomp_two_slot_code(code) ? 2u : 1u, 1};
        if (n != nullptr) {
            n->opaque_code = static_cast<uint8_t>(code);
            n->slot_count = static_cast<uint32_t>(shape->slots);
            n->byte_size = 1;
        }
        *out = n;
        return 0;
    }
    if (t.tpge != nullptr) {
        const cmpbe_chunk_TPGE &g = *t.tpge;
        // A vector takes a single slot like a scalar; its width shows only in vector_size and in
        // the stride used as byte size.
        cpom_cl_type *n = cpomp_new_node(a, cpomp_kind_of_scalar(g.scalar_type));
        *shape = {1, g.stride};
        if (n != nullptr) {
            n->basic.scalar_size = static_cast<uint8_t>(g.scalar_size);
            n->basic.vector_size = g.vector_size;
            n->basic.is_integer = g.scalar_type == 3 || g.scalar_type == 4 ? 1 : 0;
            n->slot_count = 1;
            n->byte_size = g.stride;
        }
        *out = n;
        return 0;
    }
    // Block, matrix and atomic-counter types have no OpenCL meaning.
    return 3;
}

// Tests presence only, and also accepts the three forms that cpomp_type_build refuses.
bool cpomp_type_has_form(const cmpbe_chunk_TYPE &t)
{
    return t.tpac != nullptr || t.tpar != nullptr || t.tpge != nullptr || t.tpib != nullptr || t.tpma != nullptr ||
           t.tppo != nullptr || t.tpqu != nullptr || t.tppr != nullptr || t.tppw != nullptr || t.tpsa != nullptr ||
           t.tpst != nullptr;
}

// Which symbols of a set a list takes.
typedef bool (*cpomp_symbol_filter)(const cmpbe_chunk_SYMB &symbol);

bool cpomp_take_all(const cmpbe_chunk_SYMB &symbol)
{
    (void)symbol;
    return true;
}

// This filter and the next split the one image set into two lists. Both look at the symbol's own
// type, so a symbol whose outer type is an array or a structure is in neither list.
bool cpomp_take_sampled(const cmpbe_chunk_SYMB &symbol)
{
    return symbol.type.tpsa != nullptr && cpom_cl_is_sampled_image_code(symbol.type.tpsa->kind);
}

bool cpomp_take_storage(const cmpbe_chunk_SYMB &symbol)
{
    return symbol.type.tpsa != nullptr && cpom_cl_is_storage_image_code(symbol.type.tpsa->kind);
}

// Runs once per pass and must make the same sequence of takes each time, so its choices depend on
// the binary and not on the arena's base. A symbol that the filter rejects still has its type,
// name and initialiser carved; its register ranges are not.
uint32_t cpomp_build_list(cpomp_arena *a, const cmpbe_chunk_SSYM &set, cpomp_symbol_filter filter,
                          cpom_cl_build_list *list)
{
    // Counted first because the entry table is carved ahead of the symbols. The filter is asked
    // again in the main loop and must give the same answer, or the table would not match its
    // count.
    uint32_t taken = 0;
    for (uint32_t i = 0; i < set.count; i++)
        taken += filter(set.symb[i]) ? 1 : 0;
    cpom_cl_list_entry *entries = static_cast<cpom_cl_list_entry *>(cpomp_take(a, sizeof(cpom_cl_list_entry) * taken));
    list->count = taken;
    list->entries = entries;
    uint32_t n = 0;
    uint64_t slots = 0;
    for (uint32_t i = 0; i < set.count; i++) {
        const cmpbe_chunk_SYMB &s = set.symb[i];
        cpom_cl_type *node = nullptr;
        cpomp_shape shape;
        uint32_t status = cpomp_type_build(a, s.type, &node, &shape);
        if (status != 0)
            return status;
        char *name = cpomp_copy_name(a, s.name);
        // Either a preloaded register range or a buffer address gives a symbol storage. Symbols
        // with neither stay in the list but take no slots.
        const bool allocated = s.nof_rloc != 0 || s.address != kNoAddress;
        cpom_cl_initialiser *init = nullptr;
        // The bounds test below already runs in the measuring pass, before the arena block exists.
        // With 4 words, which are 16 bytes, a relocation at offset 8 passes and one at offset 9
        // gives 3.
        if (s.type.tpst != nullptr && s.sini != nullptr) {
            // The runtime adds an address to the 64-bit value at each
            // relocation: one that does not lie inside the words is refused.
            for (uint32_t r = 0; r < s.nof_relo; r++)
                if (uint64_t(s.relo[r].offset) + 8 > 4ull * s.sini->count)
                    return 3;
            init = static_cast<cpom_cl_initialiser *>(cpomp_take(a, sizeof(cpom_cl_initialiser)));
            uint32_t *words = static_cast<uint32_t *>(cpomp_take(a, sizeof(uint32_t) * uint64_t(s.sini->count)));
            cpom_cl_relocation *relocations =
                static_cast<cpom_cl_relocation *>(cpomp_take(a, sizeof(cpom_cl_relocation) * uint64_t(s.nof_relo)));
            // Words and relocations are copied into the arena, so the finished record does not
            // depend on the reader's chunk memory for them.
            if (init != nullptr) {
                init->word_count = s.sini->count;
                init->words = words;
                if (s.sini->count != 0)
                    memcpy(words, s.sini->values, sizeof(uint32_t) * s.sini->count);
                init->relocation_count = s.nof_relo;
                init->relocations = relocations;
                for (uint32_t r = 0; r < s.nof_relo; r++)
                    relocations[r] = {s.relo[r].offset, s.relo[r].section_idx};
            }
        }
        if (node != nullptr) {
            node->name = name;
            node->address = static_cast<int32_t>(s.address);
            node->allocated = allocated ? 1 : 0;
            node->upload = (s.flags & 0x10u) == 0 ? 1 : 0;
            node->initialiser = init;
        }
        if (!filter(s))
            continue; // measured, not listed
        // The running total covers allocated symbols only, as cpom_cl_find_symbol counts them.
        // Holding it to kMaxSlots in each list also keeps that function's signed 32-bit sum from
        // overflowing.
        if (allocated)
            slots += shape.slots;
        if (slots > kMaxSlots)
            return 3;
        cpom_cl_register_range *ranges =
            static_cast<cpom_cl_register_range *>(cpomp_take(a, sizeof(cpom_cl_register_range) * uint64_t(s.nof_rloc)));
        if (entries != nullptr) {
            // The low half of an address is the offset in its buffer. For address 0x00020010 and a
            // range at 8 within the symbol, uniform_offset becomes 0x18 while symbol_offset stays
            // 8.
            const uint32_t low = s.address & 0xFFFFu;
            for (uint32_t r = 0; r < s.nof_rloc; r++) {
                const cmpbe_chunk_RLOC &rl = s.rloc[r];
                ranges[r] = {rl.reg_offset, uint32_t(rl.uni_offset) + low, rl.size, rl.uni_offset};
            }
            // The fix-up pointer is borrowed from the parsed binary and not copied, so the list
            // may be patched from only while the reader's chunk memory is held.
            entries[n] = {node, ranges, s.fixp, s.nof_rloc, s.nof_fixp};
        }
        n++;
    }
    return 0;
}

// The four lists, from the chunk's sets, in one arena pass.
uint32_t cpomp_build_lists(cpomp_arena *a, const cmpbe_chunk_CMMN &c, cpom_cl_build_state *state)
{
    // The order matches the CPOM_CL_LIST_ constants, which index the result. The image set appears
    // twice because it feeds both image lists, and each walk carves its own nodes for it.
    const cmpbe_chunk_SSYM *sets[4] = {&c.suni, &c.ssmp, &c.simg, &c.simg};
    const cpomp_symbol_filter filters[4] = {cpomp_take_all, cpomp_take_all, cpomp_take_sampled, cpomp_take_storage};
    for (uint32_t l = 0; l < 4; l++) {
        uint32_t status = cpomp_build_list(a, *sets[l], filters[l], &state->lists[l]);
        if (status != 0)
            return status;
    }
    return 0;
}

// Returns zeroed memory, which the cleanup of partly built records relies on. Size 0 also gives
// NULL, so callers must leave early on an empty count or they would take it for a failed
// allocation.
void *cpomp_heap_alloc(cpom_cl_memory *m, uint64_t size)
{
    void *p = size != 0 ? cmem_heap_alloc(&m->heap, size) : nullptr;
    if (p != nullptr)
        memset(p, 0, size);
    return p;
}

// Accepts NULL, so cleanup can pass members that were never filled.
void cpomp_heap_free(void *p)
{
    if (p != nullptr)
        cmem_heap_free(p);
}

// The extra byte is the terminator, already zero from cpomp_heap_alloc. An empty string is
// therefore still an allocation, and NULL means out of memory.
char *cpomp_heap_string(cpom_cl_memory *m, const cmpbe_chunk_STRI &s)
{
    char *p = static_cast<char *>(cpomp_heap_alloc(m, uint64_t(s.size) + 1));
    if (p != nullptr && s.size != 0)
        memcpy(p, s.data, s.size);
    return p;
}

void *cpomp_reader_alloc(void *user, size_t size)
{
    return cmem_chunk_pool_alloc(static_cast<cmem_chunk_pool *>(user), size);
}

void cpomp_reader_free(void *user, void *pointer)
{
    // Chunk memory goes back with the mark.
    (void)user;
    (void)pointer;
}

// Copies the pointers only; the nodes stay in the arena, which the record must keep for as long as
// it keeps the lists. On failure the count is already set while the table is NULL, so such a list
// may be released but not walked.
uint32_t cpomp_copy_list(cpom_cl_memory *m, const cpom_cl_build_list &in, cpom_cl_list *out)
{
    out->count = in.count;
    out->nodes = nullptr;
    if (in.count == 0)
        return 0;
    out->nodes = static_cast<cpom_cl_type **>(cpomp_heap_alloc(m, sizeof(cpom_cl_type *) * uint64_t(in.count)));
    if (out->nodes == nullptr)
        return 2;
    for (uint32_t i = 0; i < in.count; i++)
        out->nodes[i] = in.entries[i].node;
    return 0;
}

// Register preloads: records of the code binary for the two internal
// symbol indices.
uint32_t cpomp_register_preloads(cpom_cl_memory *m, const cmpbe_chunk_EBIN &bin, cpom_cl_kernel *k)
{
    // The count and the filling loop use the same test, so the table is filled exactly.
    // register_preload_count starts at 0 from the zeroed record and serves as the write index.
    uint32_t count = 0;
    for (uint32_t i = 0; i < bin.nof_rloc; i++)
        count += bin.rloc[i].sym_idx == kPreloadHalf || bin.rloc[i].sym_idx == kPreloadWord ? 1 : 0;
    if (count == 0)
        return 0;
    k->register_preloads =
        static_cast<cpom_cl_register_preload *>(cpomp_heap_alloc(m, sizeof(cpom_cl_register_preload) * count));
    if (k->register_preloads == nullptr)
        return 2;
    for (uint32_t i = 0; i < bin.nof_rloc; i++) {
        const cmpbe_chunk_RLOC &r = bin.rloc[i];
        // In these records the offset and size fields hold the value itself. The half form takes
        // 16 bits from uni_offset; the word form puts size above it, so size 0x1234 with
        // uni_offset 0x5678 gives 0x12345678.
        if (r.sym_idx == kPreloadHalf)
            k->register_preloads[k->register_preload_count++] = {r.uni_offset, r.reg_offset, 2};
        else if (r.sym_idx == kPreloadWord)
            k->register_preloads[k->register_preload_count++] = {uint32_t(r.size) << 16 | r.uni_offset, r.reg_offset,
                                                                 4};
    }
    return 0;
}

// Returns one past the highest address used by the list, or 0 for a list without addresses. A node
// at address 4 with 2 slots ends at 6 when slots are added and at 5 otherwise. The sum is made in
// 64 bits because address plus slot count may exceed int32_t.
int64_t cpomp_max_address_end(const cpom_cl_list &list, bool add_slots)
{
    int64_t end = 0;
    for (uint32_t i = 0; i < list.count; i++) {
        const cpom_cl_type *n = list.nodes[i];
        if (n->address == CPOM_CL_NO_ADDRESS)
            continue;
        int64_t e = int64_t(n->address) + (add_slots ? int64_t(n->slot_count) : 1);
        if (e > end)
            end = e;
    }
    return end;
}

// Only the upper bound is tested: cpomp_max_address_end starts from 0, so its result is not
// negative.
uint32_t cpomp_clamp_u32(int64_t v)
{
    return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Needs the record's own lists, so it runs after cpomp_copy_list. Only storage images count their
// full slot range; samplers and sampled images count one per address.
void cpomp_slot_counts(cpom_cl_kernel *k)
{
    k->storage_image_slot_end = cpomp_clamp_u32(cpomp_max_address_end(k->storage_images, true));
    k->sampler_slot_count = cpomp_clamp_u32(cpomp_max_address_end(k->samplers, false));
    k->texture_slot_count = cpomp_clamp_u32(cpomp_max_address_end(k->sampled_images, false));
    // Without sampled images, one sampler of the kSamplerAsTexture code is enough to make the
    // texture count equal to the sampler count. Samplers at addresses 0 and 2 then give 3 for
    // both.
    if (k->sampled_images.count == 0) {
        for (uint32_t i = 0; i < k->samplers.count; i++) {
            if ((k->samplers.nodes[i]->opaque_code & 0x7Fu) == kSamplerAsTexture)
                k->texture_slot_count = k->sampler_slot_count;
        }
    }
}

// Reads the binary's sampler set and not the built list, because the list keeps initial values of
// structure-typed symbols only. A sampler is taken when it has an address, a type and at least one
// initial word; the first word is its value.
uint32_t cpomp_constant_samplers(cpom_cl_memory *m, const cmpbe_chunk_SSYM &set, cpom_cl_kernel *k)
{
    uint32_t count = 0;
    // The first pass counts, the second stores. Both go through the same test, so the second
    // cannot run past the table.
    for (uint32_t pass = 0; pass < 2; pass++) {
        for (uint32_t i = 0; i < set.count; i++) {
            const cmpbe_chunk_SYMB &s = set.symb[i];
            if (s.address == kNoAddress || !cpomp_type_has_form(s.type) || s.sini == nullptr || s.sini->count == 0)
                continue;
            if (pass == 1)
                k->constant_samplers[k->constant_sampler_count++] = {static_cast<int32_t>(s.address),
                                                                     s.sini->values[0]};
            else
                count++;
        }
        if (pass == 0) {
            if (count == 0)
                return 0;
            k->constant_samplers =
                static_cast<cpom_cl_constant_sampler *>(cpomp_heap_alloc(m, sizeof(cpom_cl_constant_sampler) * count));
            if (k->constant_samplers == nullptr)
                return 2;
        }
    }
    return 0;
}

// The argument kind of an image code found in one of the two image lists,
// or -1.
int32_t cpomp_image_arg_kind(uint32_t code, bool storage)
{
    // These codes give the same kind in either list. Together with the cases below, the image
    // kinds cover 1 to 24 without overlap, between CPOM_CL_ARG_SAMPLER at 0 and
    // CPOM_CL_ARG_UNIFORM at 25.
    static const int32_t shared[6] = {3, 12, 18, 9, 15, 6}; // codes 63 to 68
    code &= 0x7Fu;
    if (code >= 63 && code <= 68)
        return shared[code - 63];
    if (code == 71)
        return 21;
    if (code == 74)
        return 24;
    if (!storage) {
        // Sampled kinds run in steps of three: code 17 gives 1 + 3 * 2 = 7. In the storage list
        // code 23 gives 2 + 3 * 2 = 8, so the two series do not meet.
        if (code >= 15 && code <= 20)
            return static_cast<int32_t>(1 + 3 * (code - 15));
        if (code == 69)
            return 19;
        if (code == 72)
            return 22;
        return -1;
    }
    if (code >= 21 && code <= 26)
        return static_cast<int32_t>(2 + 3 * (code - 21));
    if (code == 70)
        return 20;
    if (code == 73)
        return 23;
    return -1;
}

// The first value of the record a slot points at: the address of its
// sampler, image or storage image.
int32_t cpomp_slot_value(const cpom_cl_slot_table &table, int32_t slot)
{
    // A slot of -1 means the symbol has no storage. The range test also covers an empty table,
    // whose slots pointer is NULL.
    if (slot < 0 || static_cast<uint32_t>(slot) >= table.count || table.slots[slot].pointer == nullptr)
        return -1;
    int32_t value;
    // The records behind the tables have different types, so the leading four bytes are copied
    // without naming one.
    memcpy(&value, table.slots[slot].pointer, sizeof(value));
    return value;
}

// Resolves each parameter by name, trying uniforms, sampled images, samplers and storage images in
// that order; the first list with the name decides. The lists and the slot tables must be complete
// before this runs.
uint32_t cpomp_arguments(cpom_cl_memory *m, const cmpbe_chunk_KERN &kern, cpom_cl_kernel *k)
{
    if (kern.nof_kpar == 0)
        return 0;
    k->args = static_cast<cpom_cl_kernel_arg *>(cpomp_heap_alloc(m, sizeof(cpom_cl_kernel_arg) * kern.nof_kpar));
    if (k->args == nullptr)
        return 2;
    for (uint32_t i = 0; i < kern.nof_kpar; i++) {
        const cmpbe_chunk_KPAR &p = kern.kpar[i];
        // Counted before its name is allocated, so that cpom_cl_kernel_destroy covers this entry
        // too. A name still NULL from the zeroed table is skipped there.
        cpom_cl_kernel_arg &arg = k->args[k->arg_count++];
        arg.declared_name = cpomp_heap_string(m, p.declared_name);
        if (arg.declared_name == nullptr)
            return 2;
        arg.flag = static_cast<uint8_t>(p.flags & 1u);
        arg.first_slot_value = -1;
        const char *name = reinterpret_cast<const char *>(p.uniform_name.data);
        int32_t slot = -1;
        // A uniform argument keeps its type node and leaves first_slot_value at -1; the slot found
        // here is not used.
        if (const cpom_cl_type *u = cpom_cl_find_symbol(&k->uniforms, name, &slot)) {
            arg.kind = CPOM_CL_ARG_UNIFORM;
            arg.uniform = u;
            continue;
        }
        const cpom_cl_type *found = cpom_cl_find_symbol(&k->sampled_images, name, &slot);
        const cpom_cl_slot_table *table = &k->slots.sampled_images;
        // A sampled image whose code has no kind keeps found set with kind -1. The later lists are
        // then not tried and the kernel is refused below.
        int32_t kind = found != nullptr ? cpomp_image_arg_kind(found->opaque_code, false) : -1;
        if (found == nullptr && (found = cpom_cl_find_symbol(&k->samplers, name, &slot)) != nullptr) {
            kind = CPOM_CL_ARG_SAMPLER;
            table = &k->slots.samplers;
        }
        if (found == nullptr && (found = cpom_cl_find_symbol(&k->storage_images, name, &slot)) != nullptr) {
            kind = cpomp_image_arg_kind(found->opaque_code, true);
            table = &k->slots.storage_images;
        }
        // Reached with a name that is in none of the lists, or an image code without an argument
        // kind.
        if (found == nullptr || kind < 0)
            return 3;
        arg.kind = static_cast<uint32_t>(kind);
        // Slot and table both come from the lookup that succeeded, so they must be changed
        // together.
        arg.first_slot_value = found->allocated != 0 ? cpomp_slot_value(*table, slot) : -1;
    }
    return 0;
}

// Fix-ups: the program's values patched into the code for every uniform
// the dictionary names.
uint32_t cpomp_patch(const cpom_cl_build_state &state, const cutils_strdict *fixups, const clcc_code_desc &code)
{
    clcc_target_desc target = {};
    target.kind = 2;
    target.pointer_bits = 64;
    target.gpu.gpu_id = kGpuIdentity;
    hwfeat_init_features(target.gpu.features, kGpuIdentity, nullptr);
    // No dictionary means the code is used as it came.
    if (fixups == nullptr)
        return 0;
    const cpom_cl_build_list &uniforms = state.lists[CPOM_CL_LIST_UNIFORMS];
    for (uint32_t i = 0; i < uniforms.count; i++) {
        const cpom_cl_list_entry &e = uniforms.entries[i];
        // The dictionary's pointer is itself the 64-bit value to patch in; it is not followed.
        // Uniforms that the dictionary does not name are left alone.
        void *value = nullptr;
        if (e.node->name == nullptr || cutils_strdict_get(fixups, e.node->name, &value) != 0)
            continue;
        uint32_t status = clcc_patch_kernel_code(&target, e.fixups, e.fixup_count,
                                                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)), &code);
        if (status != 0)
            return status;
    }
    return 0;
}

// Steps 6 onwards: everything that lives in the record.
uint32_t cpomp_fill_record(cctx_device_context *ctx, cpom_cl_memory *m, cpom_cl_build_state *state,
                           const cmpbe_chunk_CCOM &compute, const clcc_code_desc &code, cpom_cl_kernel *k)
{
    const cmpbe_chunk_KERN &kern = compute.kern;
    const cmpbe_chunk_CMMN &c = compute.cmmn;
    // Each step below may simply return on failure: what it has allocated already hangs from the
    // record, and cpom_cl_kernel_destroy releases it from there.
    uint32_t status = cpomp_register_preloads(m, *code.binary, k);
    if (status != 0)
        return status;
    if (kern.workgroup_size != nullptr) {
        k->has_required_size = 1;
        k->required_size[0] = kern.workgroup_size->x;
        k->required_size[1] = kern.workgroup_size->y;
        k->required_size[2] = kern.workgroup_size->z;
    }
    k->has_thread_limit_hint = kern.thread_limit_hint != 0 ? 1 : 0;
    k->thread_limit_hint = kern.thread_limit_hint;
    k->workgroup_local_size = kern.workgroup_local_size;
    // Same order as the CPOM_CL_LIST_ constants, since the index also selects the build list to
    // copy.
    cpom_cl_list *lists[4] = {&k->uniforms, &k->samplers, &k->sampled_images, &k->storage_images};
    for (uint32_t l = 0; l < 4; l++) {
        status = cpomp_copy_list(m, state->lists[l], lists[l]);
        if (status != 0)
            return status;
    }
    status = cpom_cl_slots_allocate(ctx, state, &k->slots);
    if (status == 0)
        status = cpom_cl_slots_fill(ctx, state, &k->slots);
    if (status != 0)
        return status;
    cpomp_slot_counts(k);
    k->register_preload_units = code.binary->fsha.nof_rmu;
    if (c.ubuf.count != 0) {
        k->constant_buffer_sizes = static_cast<uint64_t *>(cpomp_heap_alloc(m, sizeof(uint64_t) * c.ubuf.count));
        if (k->constant_buffer_sizes == nullptr)
            return 2;
        // Set only once the table exists. Sizes are rounded up to a multiple of 16 in 64 bits, so
        // 20 becomes 32 and 32 stays 32.
        k->constant_buffer_count = c.ubuf.count;
        for (uint32_t i = 0; i < c.ubuf.count; i++)
            k->constant_buffer_sizes[i] = (uint64_t(c.ubuf.sizes[i]) + 15) & ~15ull;
    }
    status = cpom_cl_code_build(ctx, &k->code, &code, &compute);
    if (status != 0)
        return status;
    status = cpomp_constant_samplers(m, c.ssmp, k);
    if (status != 0)
        return status;
    k->name = cpomp_heap_string(m, kern.name);
    if (k->name == nullptr)
        return 2;
    // Last, because it looks names up in the copied lists and reads addresses through the slot
    // tables filled above.
    return cpomp_arguments(m, kern, k);
}

} // namespace

// Parses the binary into chunk memory, measures the type trees, allocates one block and fills it,
// patches the code, then builds the record. The steps are chained on status, so a failure falls
// through to the common cleanup at the end instead of returning.
uint32_t cpom_cl_kernel_create(cctx_device_context *ctx, cpom_cl_kernel **out, const void *binary,
                               const cutils_strdict *fixups, uint32_t size)
{
    *out = nullptr;
    cpom_cl_memory *m = cpom_cl_memory_of(ctx);
    // Covers the memory the reader allocates while parsing. It must be held until the record is
    // filled, since the parsed chunks are read up to the last step.
    cmem_chunk_mark *mark = cmem_chunk_pool_get_chunk(&m->chunk_pool_1k);
    if (mark == nullptr)
        return 2;
    vbs2_stream stream;
    memset(&stream, 0, sizeof(stream));
    stream.user_data = &m->chunk_pool_1k;
    vbs2_stream_init_reader(&stream, cpomp_reader_alloc, cpomp_reader_free, nullptr, binary, size);
    cmpbe_chunk_VBS2 *root = nullptr;
    uint32_t status = vbs2_read_binary(&stream, &root);
    // A binary without a compute chunk or code is refused, not dereferenced.
    const cmpbe_chunk_CCOM *compute = status == 0 && root != nullptr ? root->ccom : nullptr;
    if (status == 0 && (compute == nullptr || compute->cmmn.nof_ebin == 0 || compute->cmmn.ebin == nullptr))
        status = 3;
    cpom_cl_build_state state = {};
    state.memory = m;
    cpomp_arena arena = {nullptr, 0};
    clcc_code_desc code = {};
    if (status == 0) {
        // Only the first code binary is used; the test above has made sure that there is one.
        const cmpbe_chunk_EBIN &bin = compute->cmmn.ebin[0];
        code = {&bin, bin.objc.size != 0 ? bin.objc.data : nullptr, bin.objc.size};
        status = cpomp_build_lists(&arena, compute->cmmn, &state);
    }
    // Nothing measured means that there are no symbols: the lists are empty, no block is needed
    // and the record's arena stays NULL.
    if (status == 0 && arena.used != 0) {
        const uint64_t measured = arena.used;
        arena.base = static_cast<uint8_t *>(cmem_heap_alloc(&m->heap, measured));
        // Restarts the offsets so that the second pass carves the same pieces from the start of
        // the block. It also replaces the NULL entry tables left by measuring.
        arena.used = 0;
        status = arena.base == nullptr ? 2 : cpomp_build_lists(&arena, compute->cmmn, &state);
    }
    // Has to follow the filling pass, which provides the entries it walks, and to precede
    // cpom_cl_code_build, which uploads the code.
    if (status == 0)
        status = cpomp_patch(state, fixups, code);
    cpom_cl_kernel *k = nullptr;
    if (status == 0) {
        k = static_cast<cpom_cl_kernel *>(cpomp_heap_alloc(m, sizeof(cpom_cl_kernel)));
        if (k == nullptr)
            status = 2;
    }
    if (k != nullptr) {
        // Done before anything can fail in the record, so that a partly built one can already be
        // released by the caller.
        cpom_ref_init(&k->header, cpom_cl_kernel_destroy);
        // Ownership of the block moves to the record. Without clearing the local pointer, the
        // cleanup below would free memory that the record still uses.
        k->arena = arena.base;
        arena.base = nullptr;
        status = cpomp_fill_record(ctx, m, &state, *compute, code, k);
    }
    // From here on the parsed chunks and the fix-up pointers of the build lists are no longer
    // valid.
    cmem_chunk_pool_put_chunk(mark);
    // Frees the block only when no record took it over.
    cpomp_heap_free(arena.base);
    *out = k;
    return status;
}

// Also runs on a partly built record: members not reached are still zero, which the helpers and
// the loop over arg_count accept.
void cpom_cl_kernel_destroy(void *record)
{
    cpom_cl_kernel *k = static_cast<cpom_cl_kernel *>(record);
    cpom_cl_list *lists[4] = {&k->uniforms, &k->samplers, &k->sampled_images, &k->storage_images};
    for (cpom_cl_list *l : lists)
        cpomp_heap_free(l->nodes);
    for (uint32_t i = 0; i < k->arg_count; i++)
        cpomp_heap_free(k->args[i].declared_name);
    cpomp_heap_free(k->args);
    cpomp_heap_free(k->name);
    cpomp_heap_free(k->constant_samplers);
    cpomp_heap_free(k->register_preloads);
    cpomp_heap_free(k->constant_buffer_sizes);
    cpom_cl_slots_release(&k->slots);
    cpom_cl_code_release(&k->code);
    // One call releases the nodes, names and initialisers of all four lists, so pointers handed
    // out by cpom_cl_find_symbol end with the record.
    cpomp_heap_free(k->arena);
    cpomp_heap_free(k);
}

const cpom_cl_type *cpom_cl_find_symbol(const cpom_cl_list *list, const char *name, int32_t *first_slot)
{
    // After one allocated symbol of 3 slots and one that is not allocated, the next allocated
    // symbol starts at slot 3.
    int32_t before = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        const cpom_cl_type *n = list->nodes[i];
        // The first match wins when names repeat. A NULL name matches nothing.
        if (n->name != nullptr && name != nullptr && strncmp(n->name, name, kNameLimit) == 0) {
            *first_slot = n->allocated != 0 ? before : -1;
            return n;
        }
        if (n->allocated != 0)
            before += static_cast<int32_t>(n->slot_count);
    }
    *first_slot = -1;
    return nullptr;
}

namespace {

// NULL for a slot beyond the table or one whose entry has no element. The four accessors below go
// through here, so they accept any slot number.
const cpom_cl_uniform_element *cpomp_element_of(const cpom_cl_kernel *k, uint32_t slot)
{
    if (slot >= k->slots.uniforms.count)
        return nullptr;
    return static_cast<const cpom_cl_uniform_element *>(k->slots.uniforms.slots[slot].pointer);
}

} // namespace

uint32_t cpom_cl_slot_buffer_index(const cpom_cl_kernel *kernel, uint32_t slot)
{
    const cpom_cl_uniform_element *e = cpomp_element_of(kernel, slot);
    // 0 is also a real buffer index, so callers cannot tell a missing element from buffer 0 by
    // this value.
    return e != nullptr ? e->buffer_index : 0;
}

uint32_t cpom_cl_slot_byte_offset(const cpom_cl_kernel *kernel, uint32_t slot)
{
    const cpom_cl_uniform_element *e = cpomp_element_of(kernel, slot);
    // Keeps the low 16 bits, the width of the offset part of an address: 0x00010020 would give
    // 0x20.
    return e != nullptr ? e->byte_offset & 0xFFFFu : 0;
}

uint32_t cpom_cl_slot_range_count(const cpom_cl_kernel *kernel, uint32_t slot)
{
    const cpom_cl_uniform_element *e = cpomp_element_of(kernel, slot);
    return e != nullptr ? e->range_count : 0;
}

const cpom_cl_register_range *cpom_cl_slot_ranges(const cpom_cl_kernel *kernel, uint32_t slot)
{
    const cpom_cl_uniform_element *e = cpomp_element_of(kernel, slot);
    // Belongs with cpom_cl_slot_range_count, which is 0 whenever this is NULL for want of an
    // element. The kernel keeps the memory.
    return e != nullptr ? e->ranges : nullptr;
}
