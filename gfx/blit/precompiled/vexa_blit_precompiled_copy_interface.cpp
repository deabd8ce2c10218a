// The symbols of the buffer and image copy and fill shaders: the memory
// views they read and write as unsigned vector inputs at their locations,
// their "default_uniform_buffer" block in uniform buffer 10, and the two
// storage images of the uncompressed image copy. Built once at load into
// static storage, like the trees.

#include <string.h>

#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

// A table of rows is turned into linked compiler chunks that describe a copy or fill program's
// inputs, uniform block and images. gfxp_copy_interface_attach looks up the row by shader id, and
// gfxp_attach builds the chunks in the storage slot of the same index and points the program's
// common chunk at them. The common chunk only borrows these pointers, which stay valid because the
// slots are static. Attaching the same id again clears and refills the same slot, so it must not
// overlap with a reader of an earlier attachment.
constexpr uint16_t gfxp_none16 = 0xffff;
constexpr uint32_t gfxp_uniform_flags = 0x24;
constexpr uint32_t gfxp_input_flags = 0x26;
constexpr uint32_t gfxp_image_flags = 0x24;
constexpr uint32_t gfxp_member_flags = 4;
constexpr uint32_t gfxp_block_layout = 6;
constexpr uint32_t gfxp_block_buffer = 10;
// The buffer number sits in the upper 16 bits and the offset within the buffer, here 0, in the
// lower: 10 << 16 = 0xa0000.
constexpr uint32_t gfxp_block_address = gfxp_block_buffer << 16;
// The size table is indexed by buffer number, so it needs 11 entries to reach buffer 10. Entries 0
// to 9 stay zero.
constexpr uint32_t gfxp_buffer_count = gfxp_block_buffer + 1;
constexpr uint32_t gfxp_sint = 2;
constexpr uint32_t gfxp_uint = 3;
constexpr uint32_t gfxp_32bit = 2;
constexpr uint32_t gfxp_highp = 1;
// Three-dimensional unsigned-integer image.
constexpr uint32_t gfxp_uimage3d = 57;

// These limits size the row arrays as well as the chunk arrays of gfxp_symbols. The block copies
// already use all four members and the buffer copy all four inputs, so a longer list needs a
// higher limit.
constexpr uint32_t gfxp_max_members = 4;
constexpr uint32_t gfxp_max_inputs = 4;
constexpr uint32_t gfxp_max_images = 2;

struct gfxp_member_row {
    const char *name;
    uint8_t type; // gfxp_uint or gfxp_sint
    uint8_t components;
};

// Trailing members and inputs that a row leaves out are zero-initialised, and the null name this
// gives them ends the list.
struct gfxp_copy_interface_row {
    uint32_t id;
    // In bytes, and written by hand: it has to equal the sum of the member sizes, such as 4 * 16 =
    // 64 for the block copies or 3 * 4 = 12 for the buffer copy.
    uint32_t block_size;
    gfxp_member_row members[gfxp_max_members]; // consecutive, 0-named ends
    gfxp_member_row inputs[gfxp_max_inputs];   // at locations 0, 1, ...
    uint8_t images;                            // "srcImage" and "dstImage" at bindings 0 and 1
};

#define GFXP_UVEC4(name)                                                                                               \
    {                                                                                                                  \
        name, gfxp_uint, 4                                                                                             \
    }
#define GFXP_UINT(name)                                                                                                \
    {                                                                                                                  \
        name, gfxp_uint, 1                                                                                             \
    }
// The nine copies that go through memory views share one interface, whatever their block sizes, so
// only the shader id differs.
#define GFXP_BLOCK_COPY(name)                                                                                          \
    {                                                                                                                  \
        GFX_SHADER_##name, 64, {GFXP_UVEC4("uni0"), GFXP_UVEC4("src"), GFXP_UVEC4("dst"), GFXP_UVEC4("blockSize")},    \
            {GFXP_UVEC4("srcMemory"), GFXP_UVEC4("dstMemory")}, 0                                                      \
    }

// The uncompressed copy is the odd one out: it has no memory views, reads and writes through two
// images instead, and has signed offsets.
constexpr gfxp_copy_interface_row gfxp_rows[] = {
    {GFX_SHADER_COPY_BUFFER_DEFAULT,
     12,
     {GFXP_UINT("stride"), GFXP_UINT("vec_ops_count"), GFXP_UINT("vec_ops_remainder")},
     {GFXP_UVEC4("srcMemory"), GFXP_UVEC4("dstMemory"), GFXP_UINT("srcMemoryByte"), GFXP_UINT("dstMemoryByte")},
     0},
    {GFX_SHADER_FILL_BUFFER_DEFAULT,
     8,
     {GFXP_UINT("value"), GFXP_UINT("size_v1")},
     {GFXP_UVEC4("attrib_v4"), GFXP_UINT("attrib_v1")},
     0},
    GFXP_BLOCK_COPY(COPY_IMAGE_DEFAULT),
    GFXP_BLOCK_COPY(COPY_IMAGE_DSTBLOCKSIZE1X1),
    GFXP_BLOCK_COPY(COPY_IMAGE_DSTBLOCKSIZE4X4),
    GFXP_BLOCK_COPY(COPY_IMAGE_SRCBLOCKSIZE1X1),
    GFXP_BLOCK_COPY(COPY_IMAGE_SRCBLOCKSIZE1X1_DSTBLOCKSIZE1X1),
    GFXP_BLOCK_COPY(COPY_IMAGE_SRCBLOCKSIZE1X1_DSTBLOCKSIZE4X4),
    GFXP_BLOCK_COPY(COPY_IMAGE_SRCBLOCKSIZE4X4),
    GFXP_BLOCK_COPY(COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE1X1),
    GFXP_BLOCK_COPY(COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4),
    {GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT,
     48,
     {GFXP_UVEC4("bounds"), {"srcOffset", gfxp_sint, 4}, {"dstOffset", gfxp_sint, 4}},
     {},
     2},
};

#undef GFXP_BLOCK_COPY
#undef GFXP_UINT
#undef GFXP_UVEC4

// Also the number of storage slots, so that row i owns slot i.
constexpr uint32_t gfxp_row_total = sizeof gfxp_rows / sizeof gfxp_rows[0];

// The chunks of one program. They point at one another inside the same object, so a filled object
// must not be copied or moved: the copy would still point into the old one.
struct gfxp_symbols {
    cmpbe_chunk_SYMB uniform;
    cmpbe_chunk_TPIB block;
    cmpbe_chunk_TPSE members[gfxp_max_members];
    cmpbe_chunk_TPGE member_types[gfxp_max_members];
    u32 buffer_sizes[gfxp_buffer_count];
    cmpbe_chunk_SYMB inputs[gfxp_max_inputs];
    cmpbe_chunk_TPGE input_types[gfxp_max_inputs];
    cmpbe_chunk_SYMB images[gfxp_max_images];
    cmpbe_chunk_TPSA image_types[gfxp_max_images];
};

gfxp_symbols gfxp_storage[gfxp_row_total];

char gfxp_block_name[] = "default_uniform_buffer";
char gfxp_source_image[] = "srcImage";
char gfxp_destination_image[] = "dstImage";

// The length leaves out the terminating zero, so "srcMemory" gives 9. The bytes are not copied,
// and many names are string literals, so the result must never be written through despite its
// non-const type.
cmpbe_chunk_STRI gfxp_name(const char *text)
{
    return {uint32_t(strlen(text)), reinterpret_cast<u8 *>(const_cast<char *>(text))};
}

// The stride is 4 bytes per component, giving 16 for a four-component vector and 4 for a scalar.
// The scalar size field takes the encoded value 2, not a byte count.
cmpbe_chunk_TPGE gfxp_scalar(const gfxp_member_row &m)
{
    cmpbe_chunk_TPGE t = {};
    t.scalar_type = m.type;
    t.vector_size = m.components;
    t.scalar_size = gfxp_32bit;
    t.precision = gfxp_highp;
    t.stride = 4u * m.components;
    return t;
}

// Stops at the first null name or at max. The bound is needed because a full array, such as the
// four members of a block copy, has no terminator.
uint32_t gfxp_count(const gfxp_member_row *rows, uint32_t max)
{
    uint32_t n = 0;
    while (n < max && rows[n].name != nullptr)
        n++;
    return n;
}

// Requires a slot that outlives the common chunk, since only pointers into it are handed over.
void gfxp_attach(gfxp_symbols &s, cmpbe_chunk_CMMN *common, const gfxp_copy_interface_row &row)
{
    // Fields that are not assigned below, among them the sizes of the unused buffers, rely on this
    // zeroing.
    memset(&s, 0, sizeof s);
    // The block: members packed in order, each vector 16-byte aligned.
    const uint32_t members = gfxp_count(row.members, gfxp_max_members);
    // Offsets grow by the member size with no rounding: 0, 16, 32, 48 for four vectors and 0, 4, 8
    // for three scalars. This keeps vectors aligned only because no row puts a scalar ahead of a
    // vector; a row that did would need padding here.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < members; i++) {
        const gfxp_member_row &m = row.members[i];
        s.member_types[i] = gfxp_scalar(m);
        cmpbe_chunk_TPSE &t = s.members[i];
        t.name = gfxp_name(m.name);
        t.offset = offset;
        t.xfb_offset = gfxp_none16;
        t.flags = gfxp_member_flags;
        t.location = gfxp_none16;
        t.type.tpge = &s.member_types[i];
        offset += 4u * m.components;
    }
    s.block.layout = gfxp_block_layout;
    s.block.kind = 0;
    s.block.stride = row.block_size;
    s.block.nof_members = members;
    s.block.tpse = s.members;
    s.uniform.name = gfxp_name(gfxp_block_name);
    s.uniform.flags = gfxp_uniform_flags;
    s.uniform.address = gfxp_block_address;
    s.uniform.binding = gfxp_none16;
    s.uniform.location = gfxp_none16;
    s.uniform.type.tpib = &s.block;
    common->suni.count = 1;
    common->suni.symb = &s.uniform;
    // Must agree with the block stride above; both come from the row's block_size.
    s.buffer_sizes[gfxp_block_buffer] = row.block_size;
    common->ubuf.count = gfxp_buffer_count;
    common->ubuf.sizes = s.buffer_sizes;

    // The memory views: an input's address is its location.
    const uint32_t inputs = gfxp_count(row.inputs, gfxp_max_inputs);
    for (uint32_t i = 0; i < inputs; i++) {
        s.input_types[i] = gfxp_scalar(row.inputs[i]);
        cmpbe_chunk_SYMB &sym = s.inputs[i];
        sym.name = gfxp_name(row.inputs[i].name);
        sym.flags = gfxp_input_flags;
        sym.semantics = 0;
        sym.address = i;
        sym.binding = gfxp_none16;
        sym.location = uint16_t(i);
        sym.type.tpge = &s.input_types[i];
    }
    common->sinp.count = inputs;
    // The uncompressed copy has no inputs and gets a null pointer with a count of 0.
    common->sinp.symb = inputs != 0 ? s.inputs : nullptr;

    const char *image_names[gfxp_max_images] = {gfxp_source_image, gfxp_destination_image};
    // Images carry a binding and no location, the reverse of the memory views.
    for (uint32_t i = 0; i < row.images && i < gfxp_max_images; i++) {
        cmpbe_chunk_SYMB &sym = s.images[i];
        sym.name = gfxp_name(image_names[i]);
        sym.flags = gfxp_image_flags;
        sym.address = i;
        sym.binding = uint16_t(i);
        sym.location = gfxp_none16;
        s.image_types[i].kind = gfxp_uimage3d;
        sym.type.tpsa = &s.image_types[i];
    }
    // The count is taken from the row as it stands, so a row must not ask for more than
    // gfxp_max_images; the table uses 0 and 2.
    common->simg.count = row.images;
    common->simg.symb = row.images != 0 ? s.images : nullptr;
}

} // namespace

// An id without a row leaves the common chunk untouched. The scan stops at the first match, so
// each id should have one row.
void gfxp_copy_interface_attach(cmpbe_chunk_CMMN *common, uint32_t id)
{
    for (uint32_t i = 0; i < gfxp_row_total; i++)
        if (gfxp_rows[i].id == id) {
            gfxp_attach(gfxp_storage[i], common, gfxp_rows[i]);
            return;
        }
}
