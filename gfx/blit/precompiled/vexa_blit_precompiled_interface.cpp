// The symbols of the built-in fragment shaders that take any: samplers by
// kind and unit, the interpolated texture coordinate of the readbacks, and
// the blits' "constants" block in uniform buffer 10 with its register
// preloads. Built once at load into static storage, like the trees.

#include <string.h>

#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

// Each call of gfxp_interface_attach takes the next free slot of static storage, builds one
// fragment program's symbols in it and links them into the caller's chunks. The row's coef value
// chooses between a two-vector coordinate block, a single offset vector and no block at all;
// samplers and an optional input follow. Symbols go to the common chunk, while the register
// preloads go to the binary chunk. Both keep pointers into the slot, so slots are never reused,
// and the shared slot counter means that calls must not run concurrently.
constexpr uint16_t gfxp_none16 = 0xffff;
constexpr uint32_t gfxp_uniform_flags = 0x24;
constexpr uint32_t gfxp_sampler_flags = 0xa4;
constexpr uint32_t gfxp_input_flags = 0x24;
constexpr uint32_t gfxp_member_flags = 4;
constexpr uint32_t gfxp_block_layout = 6;
constexpr uint32_t gfxp_block_stride = 32;
constexpr uint32_t gfxp_coef_buffer = 10;
constexpr uint32_t gfxp_coef_address = gfxp_coef_buffer << 16;
constexpr uint32_t gfxp_buffer_count = gfxp_coef_buffer + 1;
constexpr uint32_t gfxp_float = 1;
constexpr uint32_t gfxp_32bit = 2;
constexpr uint32_t gfxp_highp = 1;
constexpr uint32_t gfxp_coef_aux = 8;

// Register offset, uniform offset and size in bytes of each preload.
struct gfxp_preload {
    uint16_t reg, uni, size;
};
// With 4-byte registers, coef[0].xyz lands in registers 0 to 2 and coef[1].xyz in 3 to 5.
// Registers 6 to 9 then take the x and z of each vector again: uniform bytes 0, 8, 16 and 24.
constexpr gfxp_preload gfxp_coef_2d[] = {{0, 0, 12}, {12, 16, 12}, {24, 0, 4}, {28, 8, 4}, {32, 16, 4}, {36, 24, 4}};
// Here the whole of coef[1] comes first, in bytes 0 to 15, followed by coef[0].xyz in 16 to 27.
// Bytes 28 to 31 are left unset, and the four single components start at 32.
constexpr gfxp_preload gfxp_coef_3d[] = {{0, 16, 16}, {16, 0, 12}, {32, 0, 4}, {36, 8, 4}, {40, 16, 4}, {44, 24, 4}};
// Starts like the 3D list, then inserts coef[1].w (uniform byte 28) and coef[0].y (byte 4), which
// moves the four single components up by 8 bytes, from 32 to 40.
constexpr gfxp_preload gfxp_coef_ds3d[] = {{0, 16, 16}, {16, 0, 12}, {32, 28, 4}, {36, 4, 4},
                                           {40, 0, 4},  {44, 8, 4},  {48, 16, 4}, {52, 24, 4}};
// The length of the longest list, the depth-stencil 3D one. A longer list needs this raised, as
// the copy loop does not check it.
constexpr uint32_t gfxp_max_preloads = 8;

// For the coordinate block the chunks chain from uniform to block, member, array and element; the
// offset block skips the array. The links are addresses inside the object, so a filled one must
// stay where it is.
struct gfxp_symbols {
    cmpbe_chunk_SYMB uniform;
    cmpbe_chunk_TPIB block;
    cmpbe_chunk_TPSE member;
    cmpbe_chunk_TPAR array;
    cmpbe_chunk_TPGE element;
    u32 buffer_sizes[gfxp_buffer_count];
    cmpbe_chunk_RLOC preloads[gfxp_max_preloads];
    cmpbe_chunk_SYMB samplers[2];
    cmpbe_chunk_TPSA sampler_types[2];
    cmpbe_chunk_SYMB input;
    cmpbe_chunk_TPGE input_type;
};

gfxp_symbols gfxp_storage[GFXP_INTERFACE_MAX];
// Counts the slots handed out and never goes down, which keeps the pointers given to earlier
// programs valid.
uint32_t gfxp_used = 0;

char gfxp_constants[] = "constants";
char gfxp_coef[] = "coef";
char gfxp_offset[] = "offset";
constexpr uint32_t gfxp_offset_stride = 8;
// The x and y variants both load their component into register 0, from uniform byte 0 or 4, so
// each preloads just the one it reads. The xy variant loads all 8 bytes.
constexpr gfxp_preload gfxp_offset_x[] = {{0, 0, 4}};
constexpr gfxp_preload gfxp_offset_y[] = {{0, 4, 4}};
constexpr gfxp_preload gfxp_offset_xy[] = {{0, 0, 8}};

// An inclusive range test, so it relies on the X and Y enumerators lying between GFXP_COEF_MIPMAP
// and GFXP_COEF_MIPMAP_XY.
bool gfxp_is_mipmap(uint8_t coef)
{
    return coef >= GFXP_COEF_MIPMAP && coef <= GFXP_COEF_MIPMAP_XY;
}

// The text is referenced, not copied, so it must outlive the program and must not be written
// through the result.
cmpbe_chunk_STRI gfxp_name(const char *text)
{
    return {uint32_t(strlen(text)), reinterpret_cast<u8 *>(const_cast<char *>(text))};
}

// Describes an array of two float vec4s and selects the preload list that matches the shader's
// dimension.
void gfxp_coef_block(gfxp_symbols &s, cmpbe_chunk_CMMN *common, cmpbe_chunk_EBIN *binary, uint8_t coef)
{
    s.element = {};
    s.element.scalar_type = gfxp_float;
    s.element.vector_size = 4;
    s.element.scalar_size = gfxp_32bit;
    s.element.precision = gfxp_highp;
    s.element.stride = 16;
    s.element.aux_qualifier = gfxp_coef_aux;
    // Two elements of 16 bytes make up the 32 bytes of gfxp_block_stride; the three values have to
    // change together.
    s.array.array_size = 2;
    s.array.element_type.tpge = &s.element;
    s.member.name = gfxp_name(gfxp_coef);
    s.member.offset = 0;
    s.member.xfb_offset = gfxp_none16;
    s.member.flags = gfxp_member_flags;
    s.member.location = gfxp_none16;
    s.member.type.tpar = &s.array;
    s.block.layout = gfxp_block_layout;
    s.block.kind = 0;
    s.block.stride = gfxp_block_stride;
    s.block.nof_members = 1;
    s.block.tpse = &s.member;
    s.uniform.name = gfxp_name(gfxp_constants);
    s.uniform.flags = gfxp_uniform_flags;
    s.uniform.address = gfxp_coef_address;
    s.uniform.binding = gfxp_none16;
    s.uniform.location = gfxp_none16;
    s.uniform.type.tpib = &s.block;
    common->suni.count = 1;
    common->suni.symb = &s.uniform;

    // The block is the only uniform data.
    memset(s.buffer_sizes, 0, sizeof s.buffer_sizes);
    // Indexed by buffer number, which is why the count handed over is 11 although only buffer 10
    // has a size.
    s.buffer_sizes[gfxp_coef_buffer] = gfxp_block_stride;
    common->ubuf.count = gfxp_buffer_count;
    common->ubuf.sizes = s.buffer_sizes;

    // The 2D list is the default, so every coef value other than the two 3D ones tested below ends
    // up with it.
    const gfxp_preload *list = gfxp_coef_2d;
    uint32_t count = sizeof gfxp_coef_2d / sizeof gfxp_coef_2d[0];
    if (coef == GFXP_COEF_3D) {
        list = gfxp_coef_3d;
        count = sizeof gfxp_coef_3d / sizeof gfxp_coef_3d[0];
    } else if (coef == GFXP_COEF_DEPTH_STENCIL_3D) {
        list = gfxp_coef_ds3d;
        count = sizeof gfxp_coef_ds3d / sizeof gfxp_coef_ds3d[0];
    }
    for (uint32_t i = 0; i < count; i++)
        s.preloads[i] = {0, list[i].reg, list[i].uni, list[i].size};
    // The count is that of the chosen list, 6 or 8, not the capacity of the array.
    binary->nof_rloc = count;
    binary->rloc = s.preloads;
}

// The "offset" block of the odd mipmap variants: one vec2 in uniform
// buffer 10, of which the registers take the components the variant reads.
void gfxp_offset_block(gfxp_symbols &s, cmpbe_chunk_CMMN *common, cmpbe_chunk_EBIN *binary, uint8_t coef)
{
    s.element = {};
    s.element.scalar_type = gfxp_float;
    s.element.vector_size = 2;
    s.element.scalar_size = gfxp_32bit;
    s.element.precision = gfxp_highp;
    s.element.stride = gfxp_offset_stride;
    s.member.name = gfxp_name(gfxp_offset);
    s.member.offset = 0;
    s.member.xfb_offset = gfxp_none16;
    s.member.flags = gfxp_member_flags;
    s.member.location = gfxp_none16;
    // The member is a plain vector, so it links straight to the element type with no array between
    // them.
    s.member.type.tpge = &s.element;
    s.block.layout = gfxp_block_layout;
    s.block.kind = 0;
    s.block.stride = gfxp_offset_stride;
    s.block.nof_members = 1;
    s.block.tpse = &s.member;
    // The block symbol is still called "constants"; "offset" is only the name of its member.
    s.uniform.name = gfxp_name(gfxp_constants);
    s.uniform.flags = gfxp_uniform_flags;
    s.uniform.address = gfxp_coef_address;
    s.uniform.binding = gfxp_none16;
    s.uniform.location = gfxp_none16;
    s.uniform.type.tpib = &s.block;
    common->suni.count = 1;
    common->suni.symb = &s.uniform;
    memset(s.buffer_sizes, 0, sizeof s.buffer_sizes);
    s.buffer_sizes[gfxp_coef_buffer] = gfxp_offset_stride;
    common->ubuf.count = gfxp_buffer_count;
    common->ubuf.sizes = s.buffer_sizes;
    // The xy preload is the fallback. Plain GFXP_COEF_MIPMAP would reach it too, but the caller
    // never passes that value here.
    const gfxp_preload &p = coef == GFXP_COEF_MIPMAP_X   ? gfxp_offset_x[0]
                            : coef == GFXP_COEF_MIPMAP_Y ? gfxp_offset_y[0]
                                                         : gfxp_offset_xy[0];
    s.preloads[0] = {0, p.reg, p.uni, p.size};
    binary->nof_rloc = 1;
    binary->rloc = s.preloads;
}

} // namespace

// The row's strings are kept by pointer, so they must live as long as the chunks do.
void gfxp_interface_attach(cmpbe_chunk_CMMN *common, cmpbe_chunk_EBIN *binary, const gfxp_interface_row &row)
{
    // When all slots are taken, the call returns with both chunks unchanged.
    if (gfxp_used == GFXP_INTERFACE_MAX)
        return;
    gfxp_symbols &s = gfxp_storage[gfxp_used++];
    memset(&s, 0, sizeof s);
    // Plain GFXP_COEF_MIPMAP gets no uniform block, yet it still counts as a mipmap variant for
    // the shape of the input below. Without a block, the uniform and preload fields of the chunks
    // are left as the caller set them.
    const bool mipmap = gfxp_is_mipmap(row.coef);
    if (mipmap && row.coef != GFXP_COEF_MIPMAP)
        gfxp_offset_block(s, common, binary, row.coef);
    else if (!mipmap && row.coef != GFXP_COEF_NONE)
        gfxp_coef_block(s, common, binary, row.coef);
    // Limited to the two sampler slots, and the limited value is also the count reported below.
    const uint32_t samplers = row.sampler_count < 2 ? row.sampler_count : 2;
    for (uint32_t i = 0; i < samplers; i++) {
        cmpbe_chunk_SYMB &sym = s.samplers[i];
        sym.name = gfxp_name(row.samplers[i].name);
        sym.flags = gfxp_sampler_flags;
        // The unit comes from the row, not from the array position: the depth-stencil rows list
        // stencil first, on unit 1, and depth second, on unit 0.
        sym.address = row.samplers[i].unit;
        sym.binding = row.samplers[i].unit;
        sym.location = gfxp_none16;
        s.sampler_types[i].kind = row.samplers[i].kind;
        sym.type.tpsa = &s.sampler_types[i];
    }
    common->ssmp.count = samplers;
    common->ssmp.symb = samplers != 0 ? s.samplers : nullptr;
    if (row.input != nullptr) {
        s.input_type.scalar_type = gfxp_float;
        // Mipmap variants take a vec4 coordinate and the others a vec2. The stride below has to
        // match: 4 * 4 = 16 or 2 * 4 = 8 bytes.
        s.input_type.vector_size = mipmap ? 4 : 2;
        s.input_type.scalar_size = gfxp_32bit;
        s.input_type.precision = gfxp_highp;
        s.input_type.stride = mipmap ? 16 : 8;
        s.input.name = gfxp_name(row.input);
        s.input.flags = gfxp_input_flags;
        s.input.address = 0;
        s.input.binding = gfxp_none16;
        s.input.location = gfxp_none16;
        s.input.type.tpge = &s.input_type;
        common->sinp.count = 1;
        common->sinp.symb = &s.input;
    }
}
