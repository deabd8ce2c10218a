// The fragment generator's frame: the builder, its compile context and
// blocks, the symbol table and the two symbol reads.

#include "gfx/blit/gles1/vexa_gles1_fs.h"

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// The option that puts uniforms in the resource-table layout.
constexpr uint32_t gles1p_option_gfx_hal = 11;
constexpr uint32_t gles1p_builtin_front_facing = 39;
constexpr uint32_t gles1p_builtin_point_coord = 41;
constexpr uint32_t gles1p_sampler_kind_2d = 5;

// Where a symbol's location comes from.
enum gles1p_place : uint8_t {
    GLES1P_UNIFORM,     // U(offset): the uniform block's byte offset
    GLES1P_COLOR_SPACE, // the colour-space coefficient array
    GLES1P_FIXED,       // the location as given
};

// One row of the symbol table, holding all that gles1p_declare needs to make the symbol, its type
// descriptor and its place.
struct gles1p_symbol_row {
    // gles1p_read picks flat loading by comparing this name, so renaming a colour or the facing
    // row changes how it is loaded.
    const char *name;
    uint8_t storage;
    // Bytes for uniforms, such as 192 for 24 rows of four 16-bit lanes; for varyings and samplers
    // the number of elements.
    uint16_t size;
    // Value type.
    uint8_t kind, size_class, lanes;
    // Type leaf: scalar type, the size class it is built with, its stride
    // when set after the generic leaf (0: the generic one), qualifier; an
    // array length (0: none).
    uint8_t leaf_type, leaf_class, leaf_stride, aux;
    // A non-zero length wraps the leaf in an array descriptor, which moves the leaf one level
    // down.
    uint8_t array;
    // Ranges: count (0: none) and lanes, from the block offset in location on.
    uint8_t ranges, range_lanes;
    gles1p_place place;
    uint32_t location; // uniform byte offset, or the fixed location
    uint32_t builtin;  // built-in variable index, 0 for none
};

constexpr uint8_t F = LIR_TYPE_KIND_FLOAT, B = LIR_TYPE_KIND_BOOL, N = LIR_TYPE_KIND_NONE;
constexpr uint8_t U = GLES1_FS_STORAGE_UNIFORM, S = GLES1_FS_STORAGE_SAMPLER, V = GLES1_FS_STORAGE_VARYING;

// Each constant is four 16-bit lanes, 8 bytes, so constant 3 sits at byte 24 and the eight fill
// bytes 0 to 63.
#define GLES1P_STAGE_CONSTANT(k)                                                                                       \
    {                                                                                                                  \
        "StageConstant" #k, U, 8, F, 1, 4, 1, 1, 0, 8, 0, 1, 4, GLES1P_UNIFORM, 8u * (k), 0                            \
    }
// A sampler has no value type and its location is its stage number. The zero leaf columns go
// unread because gles1p_declare gives samplers the shared sampler type.
#define GLES1P_SAMPLER(k)                                                                                              \
    {                                                                                                                  \
        "StageSampler" #k, S, 1, N, 0, 0, 0, 0, 0, 0, 0, 0, 0, GLES1P_FIXED, k, 0                                      \
    }
// Coordinates are 32-bit and take locations 5 to 12. The two-element two-sided colour starts at 3,
// so 5 is the first location after it.
#define GLES1P_TEXCOORD(k)                                                                                             \
    {                                                                                                                  \
        "var_TexCoord" #k, V, 1, F, 2, 4, 1, 2, 1, 8, 0, 0, 0, GLES1P_FIXED, 5u + (k), 0                               \
    }

// Rows stand in the order of the GLES1_FS_ indices, and a row moved out of place would be read as
// another symbol. Uniform offsets are packed end to end: FogColor covers bytes 80 to 85,
// ClipPlaneTie starts at 86, and the coefficient array runs from 92 to 283. Changing one size
// shifts all offsets after it, and whatever fills the block must agree.
const gles1p_symbol_row gles1p_symbols[GLES1_FS_SYMBOL_COUNT] = {
    GLES1P_STAGE_CONSTANT(0),
    GLES1P_STAGE_CONSTANT(1),
    GLES1P_STAGE_CONSTANT(2),
    GLES1P_STAGE_CONSTANT(3),
    GLES1P_STAGE_CONSTANT(4),
    GLES1P_STAGE_CONSTANT(5),
    GLES1P_STAGE_CONSTANT(6),
    GLES1P_STAGE_CONSTANT(7),
    {"ConstantColor", U, 8, F, 1, 4, 1, 1, 0, 8, 0, 1, 4, GLES1P_UNIFORM, 64, 0},
    {"Rotate", U, 8, F, 1, 4, 1, 1, 0, 8, 0, 1, 4, GLES1P_UNIFORM, 72, 0},
    {"FogColor", U, 6, F, 1, 3, 1, 1, 8, 8, 0, 1, 3, GLES1P_UNIFORM, 80, 0},
    {"ClipPlaneTie", U, 2, F, 1, 1, 1, 1, 0, 8, 0, 1, 1, GLES1P_UNIFORM, 86, 0},
    {"FogAdd", U, 2, F, 1, 1, 1, 1, 0, 8, 0, 1, 1, GLES1P_UNIFORM, 88, 0},
    {"AlphaReference", U, 2, F, 1, 1, 1, 1, 0, 8, 0, 1, 1, GLES1P_UNIFORM, 90, 0},
    {"gl_vexa_ColorSpaceCoeffFragment", U, 192, F, 1, 4, 1, 1, 0, 8, 24, 24, 4, GLES1P_COLOR_SPACE, 92, 0},
    GLES1P_SAMPLER(0),
    GLES1P_SAMPLER(1),
    GLES1P_SAMPLER(2),
    GLES1P_SAMPLER(3),
    GLES1P_SAMPLER(4),
    GLES1P_SAMPLER(5),
    GLES1P_SAMPLER(6),
    GLES1P_SAMPLER(7),
    GLES1P_TEXCOORD(0),
    GLES1P_TEXCOORD(1),
    GLES1P_TEXCOORD(2),
    GLES1P_TEXCOORD(3),
    GLES1P_TEXCOORD(4),
    GLES1P_TEXCOORD(5),
    GLES1P_TEXCOORD(6),
    GLES1P_TEXCOORD(7),
    {"var_PrimaryColor", V, 1, F, 1, 4, 1, 1, 1, 8, 0, 0, 0, GLES1P_FIXED, 2, 0},
    {"var_PrimaryColorTwosided", V, 2, F, 1, 4, 1, 1, 1, 8, 2, 0, 0, GLES1P_FIXED, 3, 0},
    {"var_ClipPlaneSignedDist", V, 1, F, 1, 1, 1, 1, 1, 8, 0, 0, 0, GLES1P_FIXED, 0, 0},
    {"var_FogDist", V, 1, F, 1, 1, 1, 1, 1, 8, 0, 0, 0, GLES1P_FIXED, 1, 0},
    {"gl_PointCoord", V, 1, F, 2, 2, 1, 1, 1, 8, 0, 0, 0, GLES1P_FIXED, 16, gles1p_builtin_point_coord},
    {"gl_FrontFacing", V, 1, B, 1, 1, 4, 1, 1, 10, 0, 0, 0, GLES1P_FIXED, 15, gles1p_builtin_front_facing},
};

#undef GLES1P_STAGE_CONSTANT
#undef GLES1P_SAMPLER
#undef GLES1P_TEXCOORD

// The declaration order: the samplers, the single uniforms, the stage
// constants, then the varyings.
const uint8_t gles1p_declaration_order[GLES1_FS_SYMBOL_COUNT] = {
    15, 16, 17, 18, 19, 20, 21, 22, 8,  10, 12, 13, 11, 0,  1,  2,  3,  4,  5,
    6,  7,  9,  14, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
};

// The location of a uniform at a byte offset of the block.
uint32_t gles1p_uniform_location(bool hal, bool resource_tables, uint32_t offset)
{
    // For FogColor at offset 80 this gives 0x10050; with the option on it gives 80 when the target
    // has resource tables and 0xd0050 when it has not.
    if (!hal)
        return 0x10000u + offset;
    return resource_tables ? offset : 0xd0000u + offset;
}

// Made once per builder and shared by the eight sampler symbols, so a change through one symbol's
// descriptor would show in all of them.
cmpbe_chunk_TYPE *gles1p_sampler_type(gles1_fs_builder *b)
{
    auto *type = static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(b->pool, sizeof(cmpbe_chunk_TYPE)));
    auto *sampler = static_cast<cmpbe_chunk_TPSA *>(cmpbep_pool_alloc(b->pool, sizeof(cmpbe_chunk_TPSA)));
    if (type == nullptr || sampler == nullptr)
        return nullptr;
    sampler->kind = gles1p_sampler_kind_2d;
    type->tpsa = sampler;
    return type;
}

// The symbol's leaf: the generic one, then the row's own stride and type.
cmpbe_chunk_TYPE *gles1p_symbol_type(gles1_fs_builder *b, const gles1p_symbol_row &row)
{
    // Built with leaf_class, not the row's size_class: gl_FrontFacing and the other rows keep the
    // descriptor and the value type as separate columns.
    cmpbe_chunk_TYPE *type = gles1_fs_new_generic_type(b, row.array, row.lanes, row.leaf_class);
    if (type == nullptr)
        return nullptr;
    // With an array the descriptor's first level is the array and the leaf hangs below it; without
    // one the leaf is attached directly. The choice must mirror gles1_fs_new_generic_type.
    cmpbe_chunk_TPGE *leaf = row.array != 0 ? type->tpar->element_type.tpge : type->tpge;
    leaf->scalar_type = row.leaf_type;
    leaf->aux_qualifier = row.aux;
    // FogColor uses this: its three lanes take 6 bytes but its stride is set to 8.
    if (row.leaf_stride != 0)
        leaf->stride = row.leaf_stride;
    return type;
}

// Makes one symbol and stores it with its value type under its index. The table entry is filled
// last, so a symbol that failed halfway is not reachable through b->symbols.
bool gles1p_declare(gles1_fs_builder *b, uint32_t index, bool hal, bool resource_tables, cmpbe_chunk_TYPE *sampler_type)
{
    const gles1p_symbol_row &row = gles1p_symbols[index];
    lir_symbol *symbol = lir_module_new_symbol(b->context, row.name, row.storage, row.size, 1);
    if (symbol == nullptr)
        return false;
    uint32_t location = row.location;
    // Only plain uniforms go through the offset mapping. The coefficient array has a fixed base of
    // its own under the option, and otherwise 0x10000 + 92 = 0x1005c. Varyings and samplers keep
    // the row's number.
    if (row.place == GLES1P_UNIFORM)
        location = gles1p_uniform_location(hal, resource_tables, row.location);
    else if (row.place == GLES1P_COLOR_SPACE)
        location = hal ? 0x50000u : 0x10000u + row.location;
    symbol->address = location;
    symbol->semantics = row.builtin;
    // The slices pin the uniform's rows to their bytes of the uniform
    // block, whatever space the symbol's own location names.
    if (row.ranges != 0 && hwfeat_symbol_add_fixed_slices(b->context, symbol, 0, row.ranges, row.range_lanes,
                                                          LIR_SIZE_CLASS_16, row.location) == 0)
        return false;
    symbol->type_desc = row.storage == GLES1_FS_STORAGE_SAMPLER ? sampler_type : gles1p_symbol_type(b, row);
    if (symbol->type_desc == nullptr)
        return false;
    b->symbols[index] = symbol;
    // Samplers get the empty type 0, as they have no value for gles1p_read to load.
    b->types[index] = row.kind == LIR_TYPE_KIND_NONE ? lir_type(0) : lir_type_make(row.kind, row.size_class, row.lanes);
    return true;
}

// Options the generator compiles under: it relaxes the float rules, keeps
// uniforms where it put them, and places every symbol itself.
void gles1p_target_options(lir_context *context)
{
    // Changes the options the context's target holds, so it has to run after the context is made
    // and before anything is compiled.
    essl_compiler_options *o = context->target->options;
    o->finite_math = 1;
    o->unsafe_math = 1;
    o->signed_zeros = 0;
    o->optimize_uniforms = 0;
    o->enable_register_uniform = 1;
    o->enable_register_uniform_realloc = 0;
    o->improved_subpass_fusion = 1;
    // gles1p_declare writes final addresses into the symbols, and an allocation pass could replace
    // them.
    context->target->skip_addr_alloc = 1;
}

bool gles1p_blocks(gles1_fs_builder *b)
{
    // All blocks must exist before they are linked, because each jump names the block after it.
    for (uint32_t i = 0; i < GLES1_FS_BLOCKS; i++) {
        b->blocks[i] = lir_block_new(b->context, b->function);
        if (b->blocks[i] == nullptr)
            return false;
    }
    // Stops before block 3, which stays without a terminator until gles1_fs_build_body makes it
    // the exit.
    for (uint32_t i = 0; i + 1 < GLES1_FS_BLOCKS; i++)
        if (lir_block_set_terminator(b->context, b->blocks[i], CMPBE_TERM_KIND_JUMP, nullptr, b->blocks[i + 1],
                                     nullptr) == nullptr)
            return false;
    b->current = b->blocks[0];
    return true;
}

} // namespace

cmpbe_chunk_TYPE *gles1_fs_new_generic_type(gles1_fs_builder *builder, uint32_t array_length, uint32_t lanes,
                                            uint32_t size_class)
{
    auto *type = static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(builder->pool, sizeof(cmpbe_chunk_TYPE)));
    auto *leaf = static_cast<cmpbe_chunk_TPGE *>(cmpbep_pool_alloc(builder->pool, sizeof(cmpbe_chunk_TPGE)));
    if (type == nullptr || leaf == nullptr)
        return nullptr;
    leaf->scalar_type = 1;
    leaf->vector_size = uint8_t(lanes);
    // 1 stands for 16-bit and 2 for any other size class passed in. gles1p_symbol_type later
    // overwrites the scalar type, the qualifier and sometimes the stride, but not this.
    leaf->scalar_size = size_class == LIR_SIZE_CLASS_16 ? 1u : 2u;
    leaf->precision = 2;
    leaf->stride = lir_size_class_array_bytes(size_class, lanes);
    leaf->aux_qualifier = 8;
    // Length 0 means no array at all, so an array of one element still gets its own array level.
    if (array_length == 0) {
        type->tpge = leaf;
        return type;
    }
    auto *array = static_cast<cmpbe_chunk_TPAR *>(cmpbep_pool_alloc(builder->pool, sizeof(cmpbe_chunk_TPAR)));
    if (array == nullptr)
        return nullptr;
    array->array_size = array_length;
    array->element_type.tpge = leaf;
    type->tpar = array;
    return type;
}

// Builder, options and log all come from the pool, and the context works with pointers into it, so
// the pool must outlive the context. The context is the one thing that needs an explicit release.
gles1_fs_builder *gles1_fs_builder_create(cmpbep_pool *pool, const gles1_fragment_key *key, uint32_t gpu_id,
                                          const char *overrides)
{
    auto *b = static_cast<gles1_fs_builder *>(cmpbep_pool_alloc(pool, sizeof(gles1_fs_builder)));
    auto *options = static_cast<essl_compiler_options *>(cmpbep_pool_alloc(pool, sizeof(essl_compiler_options)));
    // The compile's messages go here; nobody reads them, but a report into
    // a log without a buffer would never find room, so it gets one.
    auto *log = static_cast<essl_error_log *>(cmpbep_pool_alloc(pool, sizeof(essl_error_log)));
    if (b == nullptr || options == nullptr || log == nullptr || _essl_error_init(log, pool, nullptr, nullptr, 0) == 0)
        return nullptr;
    // The key is copied, so the caller's copy need not outlive this call.
    b->key = *key;
    b->pool = pool;
    cmpbe_v2_init_options(options, gpu_id, overrides);
    // Set after the defaults and the override string, so a key that asks for this mode is not
    // undone by them.
    if (gles1_fragment_key_hal_mode(key) != 0)
        _essl_set_compiler_option_value(options, gles1p_option_gfx_hal, 1);

    lir_context_params params;
    // Clears the parameters not set below, so none reaches the context with a stray value.
    memset(&params, 0, sizeof params);
    cmpbep_allocator *allocator = cmpbep_pool_get_allocator(pool);
    params.alloc = allocator->alloc;
    params.free = allocator->free;
    params.options = options;
    params.gpu_id = gpu_id;
    params.kind = LIR_SHADER_FRAGMENT;
    params.error_log = log;
    b->context = lir_context_create(&params);
    // Nothing needs destroying yet; what was allocated stays with the pool.
    if (b->context == nullptr)
        return nullptr;
    b->function = lir_module_add_function(b->context, 0, nullptr, "__start", 1, 0, nullptr);
    gles1p_target_options(b->context);
    // Read back from the target rather than from the key, so the symbol locations match the
    // options the compile really uses.
    const bool hal = b->context->target->options->gfx_hal != 0;
    const bool resource_tables = lir_target_has_shader_resource_tables(b->context);
    cmpbe_chunk_TYPE *sampler_type = gles1p_sampler_type(b);
    // The order matters: gles1p_blocks adds blocks to the function, so it runs only once the
    // function is known to exist.
    bool ok = b->function != nullptr && sampler_type != nullptr && gles1p_blocks(b);
    // Stops at the first symbol that fails. The loop counts positions in the declaration order,
    // not symbol indices.
    for (uint32_t i = 0; ok && i < GLES1_FS_SYMBOL_COUNT; i++)
        ok = gles1p_declare(b, gles1p_declaration_order[i], hal, resource_tables, sampler_type);
    if (!ok) {
        // Drops the half-built context with its symbols and blocks; the builder's own memory
        // remains in the pool.
        gles1_fs_builder_release(b);
        return nullptr;
    }
    return b;
}

void gles1_fs_builder_release(gles1_fs_builder *builder)
{
    if (builder != nullptr && builder->context != nullptr) {
        lir_context_destroy(builder->context);
        // Clearing the pointer makes a second release do nothing.
        builder->context = nullptr;
    }
}

namespace {

// Emits a fresh load into the current block on each call, so the caller must set b->current first
// and keep the node if it wants to reuse it. Varyings are read through an address and a load mode,
// and everything else through a base pointer and an offset.
lir_node *gles1p_read(gles1_fs_builder *b, uint32_t index, lir_node *element, bool indexed)
{
    // A null element in an indexed read means its computation failed, and the failure is passed on
    // instead of silently reading the first element.
    if (index >= GLES1_FS_SYMBOL_COUNT || b->symbols[index] == nullptr || (indexed && element == nullptr))
        return nullptr;
    lir_context *c = b->context;
    lir_block *block = b->current;
    lir_symbol *symbol = b->symbols[index];
    const lir_type type = b->types[index];
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_32, symbol->storage_kind);
    if (symbol->storage_kind == GLES1_FS_STORAGE_VARYING) {
        lir_node *address = lir_node_new_symbol_address(c, block, pointer, symbol);
        // For a varying the element moves the address itself.
        if (address != nullptr && indexed)
            address = lir_node_new_binary(c, block, CMPBE_OP_ADD, pointer, address, element);
        // Flat colours when the key asks for flat shading; facing is flat.
        const char *name = symbol->name;
        const bool colour = strcmp(name, "var_PrimaryColor") == 0 || strcmp(name, "var_PrimaryColorTwosided") == 0;
        // The two colours follow the key's flat-shading flag while facing ignores it. The other
        // varyings, such as fog distance and texture coordinates, are interpolated whatever the
        // key says.
        const bool flat =
            (colour && gles1_fragment_key_flat_shading(&b->key) != 0) || strcmp(name, "gl_FrontFacing") == 0;
        lir_node *mode =
            lir_build_int_const(c, block, flat ? GLES1_FS_LOAD_FLAT : GLES1_FS_LOAD_INTERPOLATED, 1, LIR_SIZE_CLASS_32);
        if (address == nullptr || mode == nullptr)
            return nullptr;
        // The read operation follows the value type: gl_FrontFacing is a bool and takes the second
        // form, while the float varyings take the first.
        const uint32_t op =
            lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT ? CMPBE_OP_PURE_READ_F : CMPBE_OP_PURE_READ_S;
        return lir_node_new_binary(c, block, op, type, address, mode);
    }
    const lir_type offset_type = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    lir_node *base = lir_node_new_symbol_pointer(c, block, pointer, symbol);
    lir_node *offset = lir_node_new_symbol_int_ref(c, block, offset_type, symbol);
    // Here the element goes into the integer offset and the base pointer stays the symbol's own.
    if (offset != nullptr && indexed)
        offset = lir_node_new_binary(c, block, CMPBE_OP_ADD, offset_type, offset, element);
    if (base == nullptr || offset == nullptr)
        return nullptr;
    return lir_node_new_binary(c, block, CMPBE_OP_MEM_194, type, base, offset);
}

} // namespace

lir_node *gles1_fs_read_symbol(gles1_fs_builder *builder, uint32_t index)
{
    // Without an element the load starts at the symbol's beginning, which for an array is its
    // first element.
    return gles1p_read(builder, index, nullptr, false);
}

lir_node *gles1_fs_read_symbol_element(gles1_fs_builder *builder, uint32_t index, lir_node *element)
{
    // The element is not checked against the array length, so the caller must keep it in range: 0
    // or 1 for the two-sided colour, 0 to 23 for the coefficients.
    return gles1p_read(builder, index, element, true);
}
