// The built-in uniform creators: one row per identifier giving the name,
// size, alignment, element type and descriptor shape, and the cache that
// makes each identifier at most once per compile.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/interface/support/vexa_ccomp_builtin_names.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// How a row's name is found.
enum lir_puniform_naming {
    LIR_PNAME_TABLE,         // the shared table of built-in names
    LIR_PNAME_SSBO,          // stage suffix, compute otherwise
    LIR_PNAME_IMAGE_SIZES,   // stage suffix, none for other kinds
    LIR_PNAME_TEXTURE_SIZES, // stage suffix, compute otherwise
    LIR_PNAME_COLOR_SPACE,   // stage suffix, compute otherwise
    LIR_PNAME_PATCH,         // by tess control or not
    LIR_PNAME_TESS_PREVIOUS, // by gfx_hal, then geometry or not
};

// Descriptor shapes.
enum lir_puniform_shape {
    LIR_PSHAPE_TPGE,  // the element itself
    LIR_PSHAPE_TPAR,  // an array of array_size elements
    LIR_PSHAPE_BLOCK, // an interface block with one member array
};

// These values are compared whole, not tested as bits. A row holding 1 gets the flag, the binding
// and srt_index, a row holding 2 gets srt_index alone, and a combined 3 would also get srt_index
// alone.
const uint32_t LIR_PMETA_NON_RMU = 1u;   // disallow_rmu, gfx.binding, srt_index
const uint32_t LIR_PMETA_SRT_INDEX = 2u; // srt_index only

// size and alignment describe the whole symbol in bytes, while lanes and size_class describe one
// element. For an array row, size is therefore array_size times the element stride: row 5 has 8
// elements of 2 × 4 bytes, which makes 64. array_size is read for LIR_PSHAPE_TPAR rows, and
// binding for rows marked LIR_PMETA_NON_RMU.
struct lir_puniform_row {
    uint8_t naming;
    uint8_t shape;
    uint8_t kind;
    uint8_t size_class;
    uint8_t lanes;
    uint8_t scalar_type;
    uint8_t precision;
    uint8_t metadata;
    uint32_t size;
    uint32_t alignment;
    uint32_t array_size;
    uint32_t binding;
};

#define LIR_PINT LIR_TYPE_KIND_INT
#define LIR_PFLT LIR_TYPE_KIND_FLOAT
#define LIR_PBOOL LIR_TYPE_KIND_BOOL

// Indexed by identifier - 1. The unassigned identifiers 7, 19 and 28 read
// the row of 27. Rows 1 and 21 are adjusted for gfx_hal when created.
const lir_puniform_row lir_puniform_rows[LIR_BUILTIN_UNIFORM_SLOTS] = {
    {LIR_PNAME_SSBO, LIR_PSHAPE_TPAR, LIR_PINT, LIR_SIZE_CLASS_32, 4, 2, 1, 0, 16, 16, 1, 0},          // 1
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPAR, LIR_PINT, LIR_SIZE_CLASS_32, 1, 3, 1, 0, 4, 4, 1, 0},           // 2
    {LIR_PNAME_IMAGE_SIZES, LIR_PSHAPE_TPAR, LIR_PINT, LIR_SIZE_CLASS_32, 4, 2, 1, 0, 16, 16, 1, 0},   // 3
    {LIR_PNAME_TEXTURE_SIZES, LIR_PSHAPE_TPAR, LIR_PFLT, LIR_SIZE_CLASS_32, 4, 1, 1, 0, 16, 16, 1, 0}, // 4
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPAR, LIR_PINT, LIR_SIZE_CLASS_32, 2, 2, 1, 0, 64, 8, 8, 0},          // 5
    {LIR_PNAME_COLOR_SPACE, LIR_PSHAPE_TPAR, LIR_PFLT, LIR_SIZE_CLASS_16, 4, 1, 2, LIR_PMETA_SRT_INDEX, 24, 8, 3,
     0},                                                                                                          // 6
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PFLT, LIR_SIZE_CLASS_32, 4, 1, 1, 0, 16, 16, 0, 0},                    // 7
    {LIR_PNAME_TABLE, LIR_PSHAPE_BLOCK, LIR_PINT, LIR_SIZE_CLASS_32, 1, 2, 1, LIR_PMETA_NON_RMU, 112, 4, 0, 216}, // 8
    {LIR_PNAME_TABLE, LIR_PSHAPE_BLOCK, LIR_PINT, LIR_SIZE_CLASS_32, 1, 2, 1, LIR_PMETA_NON_RMU, 2, 4, 0, 217},   // 9
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PINT, LIR_SIZE_CLASS_32, 1, 3, 1, 0, 4, 4, 0, 0},                      // 10
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PBOOL, LIR_SIZE_CLASS_16, 1, 4, 1, 0, 2, 2, 0, 0},                     // 11
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPAR, LIR_PINT, LIR_SIZE_CLASS_16, 2, 3, 2, 0, 4, 4, 1, 0},                      // 12
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPAR, LIR_PINT, LIR_SIZE_CLASS_8, 1, 3, 2, 0, 1, 1, 1, 0},                       // 13
    {LIR_PNAME_PATCH, LIR_PSHAPE_TPGE, LIR_PINT, LIR_SIZE_CLASS_32, 1, 3, 1, 0, 4, 4, 0, 0},                      // 14
    {LIR_PNAME_PATCH, LIR_PSHAPE_TPGE, LIR_PINT, LIR_SIZE_CLASS_32, 1, 3, 1, 0, 4, 4, 0, 0},                      // 15
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PFLT, LIR_SIZE_CLASS_16, 4, 1, 1, 0, 8, 8, 0, 0},                      // 16
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PINT, LIR_SIZE_CLASS_32, 2, 3, 1, 0, 8, 8, 0, 0},                      // 17
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PBOOL, LIR_SIZE_CLASS_16, 1, 4, 2, 0, 2, 2, 0, 0},                     // 18
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PFLT, LIR_SIZE_CLASS_32, 4, 1, 1, 0, 16, 16, 0, 0},                    // 19
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPAR, LIR_PFLT, LIR_SIZE_CLASS_16, 2, 1, 2, 0, 64, 4, 16, 0},                    // 20
    {LIR_PNAME_TESS_PREVIOUS, LIR_PSHAPE_TPGE, LIR_PBOOL, LIR_SIZE_CLASS_16, 1, 4, 2, 0, 2, 2, 0, 0},             // 21
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PINT, LIR_SIZE_CLASS_16, 1, 3, 2, 0, 2, 2, 0, 0},                      // 22
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPAR, LIR_PFLT, LIR_SIZE_CLASS_32, 4, 1, 1, 0, 32, 16, 2, 0},                    // 23
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PFLT, LIR_SIZE_CLASS_16, 4, 1, 2, 0, 8, 8, 0, 0},                      // 24
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PFLT, LIR_SIZE_CLASS_16, 4, 1, 2, 0, 8, 8, 0, 0},                      // 25
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PFLT, LIR_SIZE_CLASS_16, 4, 1, 2, 0, 8, 8, 0, 0},                      // 26
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PFLT, LIR_SIZE_CLASS_32, 4, 1, 1, 0, 16, 16, 0, 0},                    // 27
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PFLT, LIR_SIZE_CLASS_32, 4, 1, 1, 0, 16, 16, 0, 0},                    // 28
    {LIR_PNAME_TABLE, LIR_PSHAPE_TPGE, LIR_PFLT, LIR_SIZE_CLASS_32, 2, 1, 1, 0, 8, 4, 0, 0},                      // 29
};

// The identifier whose creator serves a request: 27 for the unassigned ones.
uint32_t lir_pcreator_of(uint32_t identifier)
{
    // The result picks the row, the name and the semantics, but not the cache slot. Requests for 7
    // and 27 are both built from row 27, yet each fills its own slot.
    return identifier == 7 || identifier == 19 || identifier == 28 ? 27 : identifier;
}

// Fills the leaf that describes one element. The same leaf serves as the whole type for a TPGE row
// and as the element type inside an array.
void lir_pfill_tpge(cmpbe_chunk_TPGE *leaf, const lir_puniform_row &row)
{
    leaf->scalar_type = row.scalar_type;
    leaf->vector_size = row.lanes;
    // The size class acts as a power of two of bytes, so 2 means 4 bytes. Everything above 2 is
    // folded to class 3, and the byte count below is capped at 8 in the same way; the two must
    // stay in step.
    leaf->scalar_size = row.size_class > 2 ? 3 : row.size_class;
    // Three lanes take the room of four, so a three-lane element of class 2 would have a stride of
    // 16, not 12. No row has three lanes at present.
    const uint32_t lanes = row.lanes == 3 ? 4 : row.lanes;
    const uint32_t bytes = row.size_class > 2 ? 8 : 1u << row.size_class;
    leaf->stride = lanes * bytes;
    leaf->precision = row.precision;
    leaf->aux_qualifier = 8;
    leaf->component = 0;
}

// Takes zeroed memory from the compile's pool, so fields that the callers leave unset read as zero
// or null. No constructor runs, so T must be a plain structure. The result is null when the pool
// has no memory, and callers must test it.
template <typename T> T *lir_pnew(lir_context *context)
{
    void *memory = cmpbep_pool_alloc(context->pool, sizeof(T));
    if (memory != nullptr)
        memset(memory, 0, sizeof(T));
    return static_cast<T *>(memory);
}

// Sets type's tpar alternative to an array of count elements of the row's
// element type.
bool lir_pfill_array(lir_context *context, cmpbe_chunk_TYPE *type, const lir_puniform_row &row, uint32_t count)
{
    // Both pieces are requested before either is tested. On failure type is left untouched, and
    // whatever was obtained stays with the pool, so there is nothing to release here.
    cmpbe_chunk_TPAR *array = lir_pnew<cmpbe_chunk_TPAR>(context);
    cmpbe_chunk_TPGE *leaf = lir_pnew<cmpbe_chunk_TPGE>(context);
    if (array == nullptr || leaf == nullptr)
        return false;
    lir_pfill_tpge(leaf, row);
    array->array_size = count;
    array->element_type.tpge = leaf;
    type->tpar = array;
    return true;
}

// Builds a chain: type points to the block, the block to its single member, and the member's own
// type to an array of the row's elements. type->tpib is set last, so a failure at any step leaves
// type without a block.
bool lir_pfill_block(lir_context *context, cmpbe_chunk_TYPE *type, const lir_puniform_row &row)
{
    static const char member_name[] = "array";
    cmpbe_chunk_TPIB *block = lir_pnew<cmpbe_chunk_TPIB>(context);
    cmpbe_chunk_TPSE *member = lir_pnew<cmpbe_chunk_TPSE>(context);
    u8 *name = static_cast<u8 *>(cmpbep_pool_alloc(context->pool, sizeof member_name));
    if (block == nullptr || member == nullptr || name == nullptr)
        return false;
    memcpy(name, member_name, sizeof member_name);
    block->layout = 4;
    block->kind = 0;
    block->stride = row.size;
    block->nof_members = 1;
    block->tpse = member;
    block->instance_name = nullptr;
    // The terminator is copied with the name but not counted: "array" occupies 6 bytes and the
    // size says 5.
    member->name.size = sizeof member_name - 1;
    member->name.data = name;
    member->offset = 0;
    member->xfb_offset = 0xffff;
    member->flags = 0;
    member->location = 0xffff;
    member->semantics = 0;
    // The element count comes from the row's size, since array_size is 0 in the block rows. Row 8
    // gives 112 / 4 = 28 elements. The divisor fits one lane of 32 bits, which both block rows
    // have; a block row with another element needs another divisor.
    if (!lir_pfill_array(context, &member->type, row, row.size / 4))
        return false;
    type->tpib = block;
    return true;
}

// Picks the name by the row's naming rule. creator is the mapped identifier, so a request for 7 is
// looked up in the shared table as 27. lir_pcreate treats a null result as failure.
const char *lir_pname(const lir_puniform_row &row, uint32_t creator, uint32_t stage, bool gfx_hal)
{
    switch (row.naming) {
    case LIR_PNAME_SSBO:
        return cmpbep_builtin_name_ssbo(stage);
    case LIR_PNAME_IMAGE_SIZES:
        return cmpbep_builtin_name_image_sizes(stage);
    case LIR_PNAME_TEXTURE_SIZES:
        return cmpbep_builtin_name_texture_sizes(stage);
    case LIR_PNAME_COLOR_SPACE:
        return cmpbep_builtin_name_color_space_coeff(stage);
    case LIR_PNAME_PATCH:
        // Rows 14 and 15 share this rule, so within one stage both identifiers get the same name.
        // lir_pcreate makes their semantics agree in the same way.
        return stage == LIR_SHADER_TESS_CONTROL ? "gl_vexa_PatchVerticesInTessCtrl" : "gl_vexa_PatchVerticesInTessEval";
    case LIR_PNAME_TESS_PREVIOUS:
        if (gfx_hal)
            return essl_builtin_name(creator);
        return stage == LIR_SHADER_GEOMETRY ? "gl_vexa_TessIsPreviousGeometry" : "gl_vexa_TessIsPreviousFragment";
    default:
        return essl_builtin_name(creator);
    }
}

// Builds the symbol for a mapped identifier: adjust the row, find the name, make the symbol, then
// attach descriptor, semantics and metadata. Each failure returns null, and the caller then leaves
// the cache slot empty. creator must lie within 1 to LIR_BUILTIN_UNIFORM_SLOTS, because it indexes
// the table unchecked.
lir_symbol *lir_pcreate(lir_context *context, uint32_t creator)
{
    // This is a copy, so the gfx_hal changes below apply to this symbol and leave the constant
    // table as it is.
    lir_puniform_row row = lir_puniform_rows[creator - 1];
    const uint32_t stage = context->target->kind;
    const bool gfx_hal = context->target->options->gfx_hal != 0;
    // With gfx_hal an entry shrinks from four words to two, 16 bytes to 8.
    // lir_gen_ssbo_descriptor_word steps through this uniform with the same 8 or 16, so the two
    // places must change together.
    if (gfx_hal && creator == 1) {
        row.size = 8;
        row.alignment = 8;
        row.lanes = 2;
    }
    // The boolean of 16 bits becomes two integers of 8 bits. That is still 2 bytes, so the row's
    // size and alignment of 2 need no change.
    if (gfx_hal && creator == 21) {
        row.kind = LIR_TYPE_KIND_INT;
        row.size_class = LIR_SIZE_CLASS_8;
        row.lanes = 2;
        row.scalar_type = 3;
    }
    const char *name = lir_pname(row, creator, stage, gfx_hal);
    // Testing the name before the symbol is made keeps a nameless request from creating a symbol.
    if (name == nullptr)
        return nullptr;
    lir_symbol *symbol = lir_module_new_symbol(context, name, 9, row.size, row.alignment);
    if (symbol == nullptr)
        return nullptr;
    cmpbe_chunk_TYPE *type = lir_pnew<cmpbe_chunk_TYPE>(context);
    if (type == nullptr)
        return nullptr;
    bool filled = false;
    if (row.shape == LIR_PSHAPE_TPAR) {
        filled = lir_pfill_array(context, type, row, row.array_size);
    } else if (row.shape == LIR_PSHAPE_BLOCK) {
        filled = lir_pfill_block(context, type, row);
    } else if (cmpbe_chunk_TPGE *leaf = lir_pnew<cmpbe_chunk_TPGE>(context)) {
        // When the leaf could not be allocated this branch is not entered, filled stays false, and
        // the test below reports the failure.
        lir_pfill_tpge(leaf, row);
        type->tpge = leaf;
        filled = true;
    }
    if (!filled)
        return nullptr;
    symbol->type_desc = type;
    // Identifiers 14 and 15 collapse to the one that suits the stage: in tess control both give
    // 14, in other stages both give 15. Other symbols carry creator itself, so one requested as 7
    // carries 27.
    symbol->semantics = creator == 15 && stage == LIR_SHADER_TESS_CONTROL   ? 14
                        : creator == 14 && stage != LIR_SHADER_TESS_CONTROL ? 15
                                                                            : creator;
    // The flag and the binding belong to the block rows alone: row 8 records binding 216 and row 9
    // binding 217. The srt_index step that follows runs for both metadata values.
    if (row.metadata == LIR_PMETA_NON_RMU && (!lir_metadata_set_flag(symbol->metadata, "disallow_rmu", true) ||
                                              !lir_metadata_set_int(symbol->metadata, "gfx.binding", row.binding)))
        return nullptr;
    if (row.metadata != 0 && !lir_metadata_set_int(symbol->metadata, "srt_index", 0))
        return nullptr;
    return symbol;
}

} // namespace

// Repeated requests return the same symbol, so a change made through one result, such as to its
// metadata, is seen by all later users in the module.
lir_symbol *lir_get_builtin_uniform(lir_context *context, uint32_t identifier)
{
    // Zero has to be refused before the subtraction below: identifiers start at 1 and slots at 0,
    // and the unsigned 0 - 1 would wrap to a huge index.
    if (identifier == 0 || identifier > LIR_BUILTIN_UNIFORM_SLOTS)
        return nullptr;
    // The slot is chosen by the requested identifier, before the mapping in lir_pcreator_of.
    lir_symbol **slot = &context->module->builtin_uniforms[identifier - 1];
    if (*slot != nullptr)
        return *slot;
    lir_symbol *symbol = lir_pcreate(context, lir_pcreator_of(identifier));
    // A failed creation leaves the slot null, so the next request tries again.
    if (symbol != nullptr)
        *slot = symbol;
    return symbol;
}
