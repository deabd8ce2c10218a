// The descriptors and tables staged for compute passes, the draw-call
// batch rules (kinds, index-scan variants, the batch's program, the index
// part of a description, the tessellation waits), and the interfaces of
// the command-stream, draw-call, index-scan and pilot shaders.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_builtin.h"
#include "tests/gfx/blit/blit_glsl_frontend.h"

namespace {

// Reads up to eight bytes at a byte offset as a zero-extended number. The copy makes an unaligned
// offset harmless; the byte order is the host's, so the values below assume a little-endian one.
uint64_t Get(const uint8_t *p, uint32_t byte, uint32_t bytes)
{
    uint64_t v = 0;
    memcpy(&v, p + byte, bytes);
    return v;
}

TEST(BlitPassRecordsTest, AddressesSplitIntoTwoWordsAndBack)
{
    // No two halves of this value are alike, so swapped or repeated words would show.
    const uint64_t a = 0x123456789abcdef0ull;
    const gpu_address g = gpu_address_make(a);
    EXPECT_EQ(g.lo, 0x9abcdef0u);
    EXPECT_EQ(g.hi, 0x12345678u);
    EXPECT_EQ(gpu_address_value(g), a);
}

// The rule in numbers: addresses take 8 bytes per binding, the size table starts at the next
// multiple of 16, and sizes take 4 bytes each. Three bindings end at 24, so the sizes start at 32
// and end at 44; thirteen end at 104, which gives 112 and 164.
TEST(BlitPassRecordsTest, SizeTablesFollowTheAddressTableAtTheNextSixteenBytes)
{
    struct Case {
        uint32_t bindings, size_offset, bytes;
    };
    // An odd number of bindings leaves a gap of eight bytes before the sizes, an even number
    // leaves none.
    const Case cases[] = {{1, 16, 20}, {2, 16, 24}, {3, 32, 44}, {4, 32, 48}, {8, 64, 96}, {13, 112, 164}};
    for (const Case &c : cases) {
        EXPECT_EQ(gfx_ssbo_size_table_offset(c.bindings), c.size_offset) << c.bindings;
        EXPECT_EQ(gfx_ssbo_tables_bytes(c.bindings), c.bytes) << c.bindings;
    }

    uint8_t out[64];
    // A fill that is not zero tells written bytes from untouched ones, both in the gap, which must
    // become zero, and past the end, which must stay 0xcc.
    memset(out, 0xcc, sizeof out);
    const uint64_t addresses[3] = {0x1000, 0x20000040, 0xfff000000080ull};
    const uint32_t sizes[3] = {32, 10240, 7};
    gfx_ssbo_tables_stage(out, 3, addresses, sizes);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(Get(out, 8 * i, 8), addresses[i]) << i;
        EXPECT_EQ(Get(out, 32 + 4 * i, 4), sizes[i]) << i;
    }
    EXPECT_EQ(Get(out, 24, 8), 0u) << "the gap before the size table is cleared";
    // Byte 44 is the first one after three sizes at 32.
    EXPECT_EQ(out[44], 0xcc) << "nothing past the tables";

    // Without bounds checks the size table is zero.
    gfx_ssbo_tables_stage(out, 2, addresses, nullptr);
    // Two sizes now start at byte 16, where the earlier call put the third address, so reading
    // zero proves that the table was written and not merely skipped.
    EXPECT_EQ(Get(out, 16, 8), 0u);
}

TEST(BlitPassRecordsTest, AttributeBuffersStartAtTheSixtyFourByteBoundaryBelow)
{
    // A buffer address is rounded down to 64 bytes. What is cut off becomes the attribute's offset
    // and is added to the size, so that the same end stays reachable.
    struct Case {
        uint64_t address;
        uint32_t size;
        uint64_t want_address;
        uint32_t want_size, want_offset;
    };
    // In the first row 0x10000014 loses 20, so the size grows from 100 to 120. In the last,
    // 0xfffffff8 plus 16 would wrap round to 8, and stays at the largest 32-bit value instead.
    const Case cases[] = {
        {0x10000014, 100, 0x10000000, 120, 20}, // 20 bytes past a boundary
        {0x10000040, 100, 0x10000040, 100, 0},
        {0x1234567fff, 1, 0x1234567fc0, 64, 63},
        {0x10000010, 0xfffffff8u, 0x10000000, 0xffffffffu, 16}, // the size saturates
    };
    for (const Case &c : cases) {
        uint8_t abd[16];
        memset(abd, 0, sizeof abd);
        abd[7] = 0xa5; // the kept top byte
        uint8_t ad[8];
        memset(ad, 0, sizeof ad);
        ad[1] = 0x02; // bit 9 is kept
        // Of the plain numbers, 5 lands in the attribute's low nine bits, 0x2c1 from its bit 10
        // up, and 12 in the buffer descriptor's word at byte 8.
        gfx_attribute_bind(abd, ad, 5, 0x2c1, c.address, 12, c.size);
        const uint64_t word = Get(abd, 0, 8);
        // An address aligned to 64 leaves the low six bits free, and the descriptor keeps its type
        // there.
        EXPECT_EQ(word & 0x3f, 1u) << "linear";
        // The mask takes bits 6 to 55: the type below and the kept byte above are checked by
        // themselves.
        EXPECT_EQ(word & 0x00ffffffffffffc0ull, c.want_address) << std::hex << c.address;
        EXPECT_EQ(word >> 56, 0xa5u);
        EXPECT_EQ(Get(abd, 8, 4), 12u);
        EXPECT_EQ(Get(abd, 12, 4), c.want_size) << std::hex << c.address;
        const uint32_t ad_word = uint32_t(Get(ad, 0, 4));
        // The attribute's first word has three parts: nine bits of buffer index, bit 9, which the
        // call must not disturb, and the format in the remaining 22 bits.
        EXPECT_EQ(ad_word & 0x1ff, 5u);
        EXPECT_EQ(ad_word & 0x200, 0x200u);
        EXPECT_EQ(ad_word >> 10, 0x2c1u);
        EXPECT_EQ(Get(ad, 4, 4), c.want_offset);
    }
}

// A kind is a set of bits: 1 for every draw, 4 for instanced, 8 for emulated, and 16 for indirect,
// which brings the 4 along. So an indirect draw is 21 whether instanced or not, and 29 when
// emulated.
TEST(BlitPassRecordsTest, DrawKindsAndBatchPrograms)
{
    struct Kind {
        bool instanced, indirect, emulated;
        uint32_t kind;
    };
    const Kind kinds[] = {
        {false, false, false, 1}, {true, false, false, 5}, {false, true, false, 21}, {true, true, false, 21},
        {false, false, true, 9},  {true, false, true, 13}, {false, true, true, 29},
    };
    for (const Kind &k : kinds)
        EXPECT_EQ(gfx_drawcall_kind(k.instanced, k.indirect, k.emulated), k.kind) << k.kind;

    // The flags are those of all the batch's draws put together, so a single draw with a special
    // bit decides the program for the whole batch.
    struct Batch {
        uint32_t flags, d2, shader;
    };
    // Bit 0x08 is looked at first and selects the tessellation and geometry program. Failing that,
    // any of 0x04, 0x10 and 0x20, or a second dimension other than 1, selects the indirect one;
    // what is left gets the default.
    const Batch batches[] = {
        {0x01, 1, GFX_SHADER_DRAWCALLS_JOB_DEFAULT},
        {0x01 | 0x05, 1, GFX_SHADER_DRAWCALLS_JOB_INDIRECT},       // one instanced draw
        {0x01 | 0x10, 1, GFX_SHADER_DRAWCALLS_JOB_INDIRECT},       // transform feedback or a query
        {0x01 | 0x15, 1, GFX_SHADER_DRAWCALLS_JOB_INDIRECT},       // indirect
        {0x01 | 0x20, 1, GFX_SHADER_DRAWCALLS_JOB_INDIRECT},       // the second dimension's bit
        {0x01, 2, GFX_SHADER_DRAWCALLS_JOB_INDIRECT},              // d2 other than 1
        {0x01 | 0x09, 1, GFX_SHADER_DRAWCALLS_JOB_TESSGEOM},       // one tessellated draw
        {0x01 | 0x1d, 4, GFX_SHADER_DRAWCALLS_JOB_TESSGEOM},       // emulation wins over everything
        {0x02 | 0x40 | 0x80, 1, GFX_SHADER_DRAWCALLS_JOB_DEFAULT}, // other bits choose nothing
    };
    for (const Batch &b : batches)
        EXPECT_EQ(gfx_drawcall_job_shader(b.flags, b.d2), b.shader) << "flags " << b.flags << " d2 " << b.d2;
}

// A variant is a sum: the index size gives 0 for two bytes, 1 for four and 2 for one; a restart
// index adds 3; an indirect draw or an offset other than zero adds 6.
TEST(BlitPassRecordsTest, IndexScanVariants)
{
    struct Case {
        uint32_t size, restart;
        bool indirect;
        int32_t offset;
        uint32_t variant;
    };
    // One-byte indices with restart and an indirect draw make 2 + 3 + 6 = 11, and an offset of 9
    // in place of the indirect draw makes the same. Sizes 3 and 0 have no variant, even for an
    // indirect draw.
    const Case cases[] = {
        {2, 0, false, 0, 0},
        {4, 0, false, 0, 1},
        {1, 0, false, 0, 2},
        {2, 0xffff, false, 0, 3},
        {4, 0xffffffff, false, 0, 4},
        {1, 0xff, false, 0, 5},
        {2, 0, true, 0, 6},
        {4, 0, false, -3, 7},
        {1, 0xff, true, 0, 11},
        {1, 0xff, false, 9, 11},
        {3, 0, false, 0, GFX_INDEX_SCAN_NONE},
        {0, 0, true, 0, GFX_INDEX_SCAN_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gfx_index_shader_variant(c.size, c.restart, c.indirect, c.offset), c.variant)
            << c.size << " " << c.restart << " " << c.indirect << " " << c.offset;
}

TEST(BlitPassRecordsTest, TheIndexPartOfADescription)
{
    drawcall_description d;
    // A fill that is not zero, so a field the call forgets to set cannot pass for a zero.
    memset(&d, 0x5a, sizeof d);
    // The range 3 to 77 is marked as known, so no scan is needed. The address 0x40001030 splits at
    // 64 bytes into 0x40001000 and 0x30, and 600 bytes of two-byte indices make 300.
    gfx_drawcall_indices known = {0x40001030, 600, 2, 0, true, 3, 77, false, 0};
    EXPECT_EQ(gfx_drawcall_description_set_indices(&d, &known), GFX_INDEX_SCAN_NONE);
    EXPECT_EQ(gpu_address_value(d.index_buffer_address), 0x40001000u);
    EXPECT_EQ(d.index_buffer_offset, 0x30u);
    EXPECT_EQ(d.index_size, 2u);
    EXPECT_EQ(d.index_buffer_size, 300u) << "indices, not bytes";
    EXPECT_EQ(d.index_scan_minimum, 3u);
    EXPECT_EQ(d.index_scan_maximum, 77u);
    // The description stores all ones when there is nothing to scan, alongside the returned
    // GFX_INDEX_SCAN_NONE.
    EXPECT_EQ(d.index_shader_variant, 0xFFFFFFFFu);

    // The same 3 and 77 are passed but marked as unknown, so they must not reach the description.
    // The description is used a second time, so each value of the first call has to be replaced.
    gfx_drawcall_indices unknown = {0x40001000, 64, 1, 0xff, false, 3, 77, true, 0};
    EXPECT_EQ(gfx_drawcall_description_set_indices(&d, &unknown), 11u);
    EXPECT_EQ(d.index_buffer_offset, 0u);
    EXPECT_EQ(d.index_buffer_size, 64u);
    EXPECT_EQ(d.index_scan_restart_index, 0xffu);
    // The first index scanned is never above this minimum nor below a maximum of 0, so it sets
    // both ends without a special case.
    EXPECT_EQ(d.index_scan_minimum, 0xFFFFFFFFu) << "an empty range for the scan to fill";
    EXPECT_EQ(d.index_scan_maximum, 0u);
    EXPECT_EQ(d.index_shader_variant, 11u);
}

TEST(BlitPassRecordsTest, LaterTessellationPassesWaitTwoPlacesBack)
{
    // Walks through all positions from the index scan to the tiler, so a wait given to the wrong
    // job is caught too; everything outside the three cases below must report 0.
    for (uint32_t p = GFX_JOB_POSITION_INDEX_SCAN; p <= GFX_JOB_POSITION_TILER; p++) {
        uint32_t want = 0;
        // The index and point halves of a pass sit next to each other. The point half of pass 3
        // therefore skips its index half to reach the allocator, and each half of pass 4 skips one
        // job to reach its own half of pass 3.
        if (p == GFX_JOB_POSITION_TESS_PASS3_POINT)
            want = GFX_JOB_POSITION_TESS_ALLOCATOR;
        else if (p == GFX_JOB_POSITION_TESS_PASS4_INDEX)
            want = GFX_JOB_POSITION_TESS_PASS3_INDEX;
        else if (p == GFX_JOB_POSITION_TESS_PASS4_POINT)
            want = GFX_JOB_POSITION_TESS_PASS3_POINT;
        EXPECT_EQ(gfx_draw_job_dependency(p), want) << "position " << p;
    }
}

// ---- Interfaces -------------------------------------------------------------

const gfx_builtin_program_entry &Entry(uint32_t id)
{
    // Searches by id, because an id is not promised to be a position in the table.
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++)
        if (gfx_builtin_program_table[i].id == id)
            return gfx_builtin_program_table[i];
    // The failure is recorded but does not stop the caller, which still needs a valid reference;
    // the first entry serves for that.
    ADD_FAILURE() << "no shader " << id;
    return gfx_builtin_program_table[0];
}

// The part shared by both kinds of program. A root has either a fragment or a compute chunk, and
// the compute one is followed whenever the fragment one is null.
const cmpbe_chunk_CMMN &Common(uint32_t id)
{
    const cmpbe_chunk_VBS2 *root = Entry(id).binary;
    return root->cfra != nullptr ? root->cfra->cmmn : root->ccom->cmmn;
}

// Strings in a program carry their size, so the text is cut by it and not by a terminator. A
// string without data reads as empty.
std::string Text(const cmpbe_chunk_STRI &s)
{
    return s.data == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(s.data), s.size);
}

// One copy made before the shader starts: size bytes from offset uni of a uniform into the
// registers at offset reg. The uniform is named by its position in the list of uniforms.
struct Preload {
    uint16_t sym, reg, uni, size;
};

// Compares the first binary's entries in order, then checks that the uniforms hold the same
// entries sorted out by symbol.
void ExpectPreloads(uint32_t id, const std::vector<Preload> &want)
{
    SCOPED_TRACE(Entry(id).name);
    const cmpbe_chunk_CMMN &c = Common(id);
    const cmpbe_chunk_EBIN &b = c.ebin[0];
    ASSERT_EQ(b.nof_rloc, want.size());
    // Counts the wanted entries of each uniform. The indirect dispatch, for one, has three for
    // symbol 0 and four for symbol 1.
    std::vector<uint32_t> per_symbol(c.suni.count, 0);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(b.rloc[i].sym_idx, want[i].sym) << i;
        EXPECT_EQ(b.rloc[i].reg_offset, want[i].reg) << i;
        EXPECT_EQ(b.rloc[i].uni_offset, want[i].uni) << i;
        EXPECT_EQ(b.rloc[i].size, want[i].size) << i;
        // Has to stop here on a bad symbol, since the next line uses it as an index.
        ASSERT_LT(want[i].sym, c.suni.count);
        per_symbol[want[i].sym]++;
    }
    // Each uniform carries its own entries, the same as the binary's.
    for (uint32_t s = 0; s < c.suni.count; s++) {
        const cmpbe_chunk_SYMB &u = c.suni.symb[s];
        ASSERT_EQ(u.nof_rloc, per_symbol[s]) << Text(u.name);
        for (uint32_t i = 0; i < u.nof_rloc; i++)
            EXPECT_EQ(u.rloc[i].sym_idx, s);
    }
}

// The size of each uniform buffer by its number. A zero stands for a number that the shader leaves
// unused below one that it uses.
void ExpectBuffers(uint32_t id, const std::vector<uint32_t> &want)
{
    SCOPED_TRACE(Entry(id).name);
    const cmpbe_chunk_CMMN &c = Common(id);
    ASSERT_EQ(c.ubuf.count, want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(c.ubuf.sizes[i], want[i]) << i;
}

TEST(BlitPassInterfaceTest, PreloadsAndUniformBuffersAsTabled)
{
    // The register order need not follow the uniform order: the first two addresses change places
    // here, with bytes 8 to 15 going to register offset 0 and bytes 0 to 7 to offset 8.
    ExpectPreloads(GFX_SHADER_BEGIN_SUBPASS_DEFAULT, {{0, 0, 8, 8}, {0, 8, 0, 8}, {0, 16, 16, 8}});
    ExpectPreloads(GFX_SHADER_COMPUTE_PILOTS_DEFAULT, {{0, 0, 0, 12}, {0, 16, 0, 4}, {0, 20, 8, 4}});
    // Symbol 0 is the uniform block and symbol 1 the address table. The table's four addresses
    // fill registers 0 to 31 and the block comes after them; its first word is loaded twice, as
    // part of the 12 bytes at 32 and again at 48.
    ExpectPreloads(
        GFX_SHADER_DISPATCH_INDIRECT_DEFAULT,
        {{0, 32, 0, 12}, {0, 48, 0, 4}, {0, 52, 8, 4}, {1, 0, 0, 8}, {1, 8, 16, 8}, {1, 16, 8, 8}, {1, 24, 24, 8}});
    // Eight addresses, each neighbouring pair exchanged, cover the 64 bytes that buffer 0 is
    // checked to have below.
    ExpectPreloads(GFX_SHADER_EXECUTE_SECONDARY_DEFAULT, {{0, 0, 8, 8},
                                                          {0, 8, 0, 8},
                                                          {0, 16, 24, 8},
                                                          {0, 24, 16, 8},
                                                          {0, 32, 40, 8},
                                                          {0, 40, 32, 8},
                                                          {0, 48, 56, 8},
                                                          {0, 56, 48, 8}});
    ExpectPreloads(GFX_SHADER_FRAGMENT_PILOTS_DEFAULT, {{0, 0, 0, 8}});

    // The plain uniform block always sits in buffer 10 here, so a shader without storage buffers
    // still lists ten empty ones before it.
    const std::vector<uint32_t> eleven_16 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16};
    ExpectBuffers(GFX_SHADER_BEGIN_SUBPASS_DEFAULT, {24});
    ExpectBuffers(GFX_SHADER_EXECUTE_SECONDARY_DEFAULT, {64});
    // Buffer 0 is the address table, 8 bytes for each of four storage buffers; buffer 10 is the
    // 16-byte block.
    ExpectBuffers(GFX_SHADER_DISPATCH_INDIRECT_DEFAULT, {32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16});
    ExpectBuffers(GFX_SHADER_COMPUTE_PILOTS_DEFAULT, eleven_16);
    ExpectBuffers(GFX_SHADER_FRAGMENT_PILOTS_DEFAULT, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8});
    // Relies on the three draw-call programs having consecutive ids.
    for (uint32_t id = GFX_SHADER_DRAWCALLS_JOB_DEFAULT; id <= GFX_SHADER_DRAWCALLS_JOB_TESSGEOM; id++)
        ExpectBuffers(id, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8});
    // Two addresses, although the scan has only a buffer at binding 1: the table is indexed by
    // binding, so the place of binding 0 is kept.
    ExpectBuffers(GFX_SHADER_INDEX_SCAN_DEFAULT, {16});
}

// What a program should say about one storage buffer: a block with exactly one member, whose type
// is a record, a plain value or an address, by itself or in an array.
struct Buffer {
    uint16_t binding;
    const char *block;
    const char *member;
    uint32_t flags, stride;
    const char *record; // type name of the member's record, "uint" or "uvec4", or NULL for an address
    uint32_t array;     // elements of an array member: 0 none, ~0u run-time sized
};
// Needed as a third value, because the program stores 0 for a run-time sized array while 0 in
// Buffer means no array at all.
constexpr uint32_t kRuntime = ~0u;
// The two differ in bit 0x800, which is set on the buffers that the shader writes.
constexpr uint32_t kRead = 0x24, kWritten = 0x824;

// Checks the storage buffers in the order of their symbols, then the address table. table_elements
// is the highest binding plus one, or 0 when the program should have no table.
void ExpectStorage(uint32_t id, const std::vector<Buffer> &want, uint32_t table_elements)
{
    SCOPED_TRACE(Entry(id).name);
    const cmpbe_chunk_CMMN &c = Common(id);
    // A fatal check in a helper leaves only the helper, so the calling test goes on to its next
    // program.
    ASSERT_EQ(c.s3bo.count, want.size());
    for (size_t i = 0; i < want.size(); i++) {
        const cmpbe_chunk_SYMB &s = c.s3bo.symb[i];
        const Buffer &w = want[i];
        EXPECT_EQ(Text(s.name), w.block);
        EXPECT_EQ(s.flags, w.flags) << w.block;
        EXPECT_EQ(s.binding, w.binding) << w.block;
        // A storage buffer's address is its binding once more, which is also its place in the
        // address table.
        EXPECT_EQ(s.address, w.binding) << w.block;
        ASSERT_NE(s.type.tpib, nullptr);
        EXPECT_EQ(s.type.tpib->layout, 7u);
        EXPECT_EQ(s.type.tpib->kind, 1u);
        // For a run-time sized array the block's stride is that of one element, such as 160 for a
        // draw-call description; for a fixed one it is the whole array, such as 288 for 18 vectors
        // of 16 bytes.
        EXPECT_EQ(s.type.tpib->stride, w.stride) << w.block;
        ASSERT_EQ(s.type.tpib->nof_members, 1u);
        const cmpbe_chunk_TPSE &m = s.type.tpib->tpse[0];
        EXPECT_EQ(Text(m.name), w.member);
        // Points at the type to be compared and moves to the element type when the member is an
        // array, so the checks below serve both.
        const cmpbe_chunk_TYPE *t = &m.type;
        if (w.array != 0) {
            ASSERT_NE(t->tpar, nullptr) << w.member;
            EXPECT_EQ(t->tpar->array_size, w.array == kRuntime ? 0u : w.array) << w.member;
            t = &t->tpar->element_type;
        }
        // Made a string so that the comparisons look at the text and not the pointer, and so that
        // a null record becomes an empty name instead of being read.
        const std::string value = w.record != nullptr ? w.record : "";
        if (value == "uint" || value == "uvec4") {
            ASSERT_NE(t->tpge, nullptr) << w.member;
            EXPECT_EQ(t->tpge->vector_size, value == "uint" ? 1u : 4u) << w.member;
            // Scalar type 3 is the unsigned one; the address table further down uses 2, for
            // signed.
            EXPECT_EQ(t->tpge->scalar_type, 3u);
        } else if (w.record != nullptr) {
            ASSERT_NE(t->tpst, nullptr) << w.member;
            EXPECT_EQ(Text(t->tpst->type_name), w.record);
        } else {
            ASSERT_NE(t->tpge, nullptr) << w.member;
            EXPECT_EQ(t->tpge->vector_size, 2u) << "an address is two unsigned words";
            EXPECT_EQ(t->tpge->scalar_type, 3u);
        }
    }
    // The address table: one signed pair per binding up to the highest.
    const cmpbe_chunk_SYMB *table = nullptr;
    // The table is an ordinary uniform, recognised by its name alone; its position differs from
    // program to program.
    for (uint32_t i = 0; i < c.suni.count; i++)
        if (Text(c.suni.symb[i].name) == "gl_vexa_SSBOCompute")
            table = &c.suni.symb[i];
    if (table_elements == 0) {
        EXPECT_EQ(table, nullptr);
        return;
    }
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->flags, 0x4u);
    EXPECT_EQ(table->semantics, 1u);
    EXPECT_EQ(table->address, 0u);
    ASSERT_NE(table->type.tpar, nullptr);
    // Counts bindings and not buffers, so gaps between the bindings are included.
    EXPECT_EQ(table->type.tpar->array_size, table_elements);
    ASSERT_NE(table->type.tpar->element_type.tpge, nullptr);
    EXPECT_EQ(table->type.tpar->element_type.tpge->scalar_type, 2u);
    EXPECT_EQ(table->type.tpar->element_type.tpge->vector_size, 2u);
    // Eight bytes an element, which is why buffer 0 measures 8 times the table's length when there
    // is no size table.
    EXPECT_EQ(table->type.tpar->element_type.tpge->stride, 8u);
}

TEST(BlitPassInterfaceTest, StorageBuffersAreTypedByTheirRecords)
{
    // The last buffer is an array of one element, which is not the same type as a single record:
    // the first needs an array chunk in the program and the second must go without.
    ExpectStorage(GFX_SHADER_BEGIN_SUBPASS_DEFAULT,
                  {{0, "_ssbo0", "mem_region", kRead, 32, "jit_memory_region", 0},
                   {1, "_ssbo1", "hd", kWritten, 32, "gpu_hd", 0},
                   {2, "_ssbo2", "td", kWritten, 192, "gpu_td", 1}},
                  3);
    // Sources and destinations alternate, so the even bindings are read and the odd ones written.
    ExpectStorage(GFX_SHADER_EXECUTE_SECONDARY_DEFAULT,
                  {{0, "_ssbo0", "src_mem_region", kRead, 32, "jit_memory_region", 0},
                   {1, "_ssbo1", "dst_mem_region", kWritten, 32, "jit_memory_region", 0},
                   {2, "_ssbo2", "src_td", kRead, 192, "gpu_td", 0},
                   {3, "_ssbo3", "dst_td", kWritten, 192, "gpu_td", 1},
                   {4, "_ssbo4", "src_tsd", kRead, 48, "gpu_tsd", 0},
                   {5, "_ssbo5", "dst_tsd", kWritten, 48, "gpu_tsd", 0},
                   {6, "_ssbo6", "src_tsd_prot", kRead, 48, "gpu_tsd", 0},
                   {7, "_ssbo7", "dst_tsd_prot", kWritten, 48, "gpu_tsd", 0}},
                  8);
    // The error flag has no record type: its member is an address, checked as two unsigned words.
    ExpectStorage(
        GFX_SHADER_DISPATCH_INDIRECT_DEFAULT,
        {{0, "_SHADERS_SSBO_DISPATCH_INDIRECT_COMMAND", "params", kRead, 12, "dispatch_indirect_parameters", 0},
         {1, "_SHADERS_SSBO_DISPATCH_INDIRECT_COMPUTE_JOB", "job", kWritten, 184, "gpu_compute_job", 0},
         {2, "_SHADERS_SSBO_DISPATCH_INDIRECT_NON_RMU_BUFFER", "non_rmu_buffer", kWritten, 100, "non_rmu_buffer_t", 0},
         {3, "_SHADERS_SSBO_DISPATCH_INDIRECT_ERROR_FLAG", "error_flag_address", kRead, 8, nullptr, 0}},
        4);
    // The draw-call job only reads the descriptions, while the index scan below has them as
    // written, since the range it finds goes back into them.
    for (uint32_t id = GFX_SHADER_DRAWCALLS_JOB_DEFAULT; id <= GFX_SHADER_DRAWCALLS_JOB_TESSGEOM; id++)
        ExpectStorage(id,
                      {{0, "_SHADERS_SSBO_ALLOCATOR", "mem_region", kWritten, 32, "jit_memory_region", 0},
                       {1, "drawcalls_", "drawcalls", kRead, 160, "drawcall_description", kRuntime}},
                      2);
    ExpectStorage(GFX_SHADER_INDEX_SCAN_DEFAULT,
                  {{1, "drawcalls_", "drawcalls", kWritten, 160, "drawcall_description", kRuntime}}, 2);
    // The pilots reach no storage buffer, so there must be no address table either.
    ExpectStorage(GFX_SHADER_COMPUTE_PILOTS_DEFAULT, {}, 0);
    ExpectStorage(GFX_SHADER_FRAGMENT_PILOTS_DEFAULT, {}, 0);
}

// Each emulation pass's storage buffers at their bindings; the allocators
// also carry the size table after the address table.
TEST(BlitPassInterfaceTest, EmulationPassStorageBuffersByBinding)
{
    // Shared by eight programs: the four triangle and quad forms of pass 1, and the four index
    // forms of pass 3 that put out triangles.
    const std::vector<Buffer> length_table = {{0, "connectivity_length_table_", "table", kRead, 4, "uint", kRuntime}};
    for (uint32_t id :
         {GFX_SHADER_TESS_PASS1_TRIANGLE, GFX_SHADER_TESS_PASS1_QUAD, GFX_SHADER_TESS_PASS1_GEOMETRY_TRIANGLE,
          GFX_SHADER_TESS_PASS1_GEOMETRY_QUAD, GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE_TRIANGLEOUT,
          GFX_SHADER_TESS_PASS3_INDEX_QUAD_TRIANGLEOUT, GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_TRIANGLE_TRIANGLEOUT,
          GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_QUAD_TRIANGLEOUT})
        ExpectStorage(id, length_table, 1);
    for (uint32_t id : {GFX_SHADER_TESS_PASS4_INDEX_DEFAULT, GFX_SHADER_TESS_PASS4_INDEX_GEOMETRY})
        ExpectStorage(id, {{0, "_connectivity_table", "table", kRead, 4, "uint", kRuntime}}, 1);
    // Binding 0 is empty in these three, yet it counts in the table, which has two elements for
    // one buffer.
    for (uint32_t id :
         {GFX_SHADER_TESS_PASS2_PATCH_DEFAULT, GFX_SHADER_TESS_PASS2_BLOCK_DEFAULT, GFX_SHADER_TESS_PASS2_SUM_DEFAULT})
        ExpectStorage(id, {{1, "desc_", "desc", kWritten, 136, "tess_description", 0}}, 2);
    for (uint32_t id :
         {GFX_SHADER_TESS_PASS1_ISOLINE, GFX_SHADER_TESS_PASS3_INDEX_ISOLINE, GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE,
          GFX_SHADER_TESS_PASS3_INDEX_QUAD, GFX_SHADER_TESS_PASS3_POINT_ISOLINE, GFX_SHADER_TESS_PASS3_POINT_TRIANGLE,
          GFX_SHADER_TESS_PASS3_POINT_QUAD, GFX_SHADER_TESS_PASS4_POINT_DEFAULT})
        ExpectStorage(id, {}, 0);

    // The same region sits at binding 0 in the tessellation allocators, the geometry reorder pass
    // and the geometry allocator.
    const Buffer region = {0, "_SHADERS_SSBO_ALLOCATOR", "mem_region", kWritten, 32, "jit_memory_region", 0};
    // Bindings 0 to 6, common to the three tessellation allocators. The descriptor buffer has a
    // fixed 18 vectors of 16 bytes, so its stride is the full 288.
    const std::vector<Buffer> head = {
        region,
        {1, "desc_", "desc", kRead, 136, "tess_description", 0},
        {2, "tess_pass_abd_", "abd", kWritten, 288, "uvec4", 18},
        {3, "pass3_index_job_", "job", kWritten, 184, "gpu_compute_job", 0},
        {4, "pass3_point_job_", "job", kWritten, 184, "gpu_compute_job", 0},
        {5, "pass4_index_job_", "job", kWritten, 184, "gpu_compute_job", 0},
        {6, "pass4_point_job_", "job", kWritten, 184, "gpu_compute_job", 0},
    };
    // Bindings 7 and 8 are what sets the allocators apart: the default one has both jobs, the IDVS
    // one only the tiler job and the geometry one only the evaluation job.
    const Buffer eval = {7, "eval_job_", "job", kWritten, 184, "gpu_compute_job", 0};
    const Buffer tiler = {8, "tiler_job_", "job", kWritten, 256, "gpu_tiler_job", 0};
    // Bindings 9 to 12 stay where they are when 7 or 8 is missing, so each allocator can share
    // this list.
    const std::vector<Buffer> tail = {
        {9, "ctrl_out_abd_", "abd", kWritten, 16, "uvec4", kRuntime},
        {10, "eval_out_abd_", "abd", kWritten, 16, "uvec4", kRuntime},
        {11, "ctrl_out_semantic_", "semantic", kRead, 4, "uint", kRuntime},
        {12, "eval_out_semantic_", "semantic", kRead, 4, "uint", kRuntime},
    };
    // Puts the variant's own jobs between the common parts. ExpectStorage compares position by
    // position, so the list has to stay in binding order.
    const auto allocator = [&](std::vector<Buffer> middle) {
        std::vector<Buffer> all = head;
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // The table has 13 elements in all three cases, because binding 12 is the highest even where a
    // lower one is left out.
    ExpectStorage(GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_DEFAULT, allocator({eval, tiler}), 13);
    ExpectStorage(GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_IDVS, allocator({tiler}), 13);
    ExpectStorage(GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_GEOMETRY, allocator({eval}), 13);

    ExpectStorage(GFX_SHADER_GEOM_REORDER_DEFAULT, {region}, 1);
    ExpectStorage(GFX_SHADER_GEOM_LAYER_DEFAULT, {{1, "desc_", "desc", kWritten, 172, "geom_description", 0}}, 2);
    ExpectStorage(GFX_SHADER_GEOM_BLOCK_DEFAULT, {{1, "desc_", "desc", kRead, 172, "geom_description", 0}}, 2);
    ExpectStorage(GFX_SHADER_GEOM_SUM_DEFAULT, {{1, "desc_", "desc", kWritten, 172, "geom_description", 0}}, 2);
    // Six bindings without a gap; the description is only read here, while the layer and sum
    // passes above have it as written.
    ExpectStorage(GFX_SHADER_GEOM_ALLOCATOR_DEFAULT,
                  {region,
                   {1, "desc_", "desc", kRead, 172, "geom_description", 0},
                   {2, "non_rmu_buffer_", "non_rmu_buffer", kWritten, 100, "non_rmu_buffer_t", 0},
                   {3, "out_abd_", "abd", kWritten, 16, "uvec4", kRuntime},
                   {4, "output_job_", "job", kWritten, 184, "gpu_compute_job", 0},
                   {5, "out_semantic_", "semantic", kRead, 4, "uint", kRuntime}},
                  6);

    // The size table: only the allocators, one word per binding after the
    // addresses, and buffer 0 grown to hold both tables.
    struct Sizes {
        uint32_t id, elements;
        bool table;
    };
    const Sizes sizes[] = {
        {GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_DEFAULT, 13, true},
        {GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_IDVS, 13, true},
        {GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_GEOMETRY, 13, true},
        {GFX_SHADER_GEOM_ALLOCATOR_DEFAULT, 6, true},
        {GFX_SHADER_GEOM_REORDER_DEFAULT, 1, false},
        {GFX_SHADER_TESS_PASS2_SUM_DEFAULT, 2, false},
        {GFX_SHADER_DISPATCH_INDIRECT_DEFAULT, 4, false},
    };
    for (const Sizes &c : sizes) {
        SCOPED_TRACE(Entry(c.id).name);
        const cmpbe_chunk_CMMN &common = Common(c.id);
        const cmpbe_chunk_SYMB *table = nullptr;
        for (uint32_t i = 0; i < common.suni.count; i++)
            if (Text(common.suni.symb[i].name) == "gl_vexa_SSBOMaxSize")
                table = &common.suni.symb[i];
        // Checked in both directions: a missing table fails, and so does one where none belongs.
        ASSERT_EQ(table != nullptr, c.table);
        ASSERT_GE(common.ubuf.count, 1u);
        if (!c.table) {
            // Without sizes, buffer 0 is the addresses and nothing more: 4 bindings make 32 bytes.
            EXPECT_EQ(common.ubuf.sizes[0], 8u * c.elements);
            continue;
        }
        // Uses the same functions that lay out the staged data, so program and staging cannot
        // drift apart. Thirteen bindings give offset 112 and 164 bytes, six give 48 and 72.
        EXPECT_EQ(table->address, gfx_ssbo_size_table_offset(c.elements));
        ASSERT_NE(table->type.tpar, nullptr);
        EXPECT_EQ(table->type.tpar->array_size, c.elements);
        ASSERT_NE(table->type.tpar->element_type.tpge, nullptr);
        EXPECT_EQ(table->type.tpar->element_type.tpge->vector_size, 1u);
        EXPECT_EQ(common.ubuf.sizes[0], gfx_ssbo_tables_bytes(c.elements));
    }
}

// The per-element arrays each emulation pass reads through the draw's
// shared attribute tables, at their locations, with their value types.
TEST(BlitPassInterfaceTest, EmulationPassInputsAtTheSharedLocations)
{
    // One input array: its location, its name, and the scalar type and number of components of an
    // element.
    struct Input {
        uint16_t location;
        const char *name;
        uint32_t scalar, components;
    };
    // These are the scalar type numbers of the program format: 1 for float and 3 for unsigned.
    constexpr uint32_t F = 1, U = 3;
    // Named once and used by each tessellation pass that reads the array, so no pass can expect it
    // at a location of its own.
    const Input outer = {1, "tess_level_outer", F, 4}, inner = {2, "tess_level_inner", F, 2};
    const Input bmin = {3, "primitive_bbox_min", F, 4}, bmax = {4, "primitive_bbox_max", F, 4};
    const Input info = {5, "processed_patch_info", U, 2}, size = {6, "patch_size", U, 4};
    const Input offset = {7, "patch_offset", U, 4}, bsum = {8, "block_sum", U, 4}, bbsum = {9, "block_block_sum", U, 4};
    // The index and point buffers appear twice, as single words at 12 to 14 and as wider vectors
    // at 15 to 17.
    const Input irec = {10, "index_record", U, 4}, prec = {11, "point_record", U, 4};
    const Input ibuf = {12, "index_buffer_uint", U, 1}, pbuf = {13, "point_buffer_uint", U, 1};
    const Input p2p = {14, "point_to_patch_uint", U, 1}, ibuf4 = {15, "index_buffer_uvec4", U, 4};
    const Input pbuf2 = {16, "point_buffer_uvec2", U, 2}, p2p4 = {17, "point_to_patch_uvec4", U, 4};
    struct Case {
        uint32_t id;
        std::vector<Input> inputs;
    };
    // The isoline form of pass 1 goes without the inner level, so it does not use this list.
    const std::vector<Input> pass1 = {outer, inner, bmin, bmax, info, size};
    // The index and point halves of pass 3 differ only in which record they read.
    const std::vector<Input> index3 = {info, offset, irec}, point3 = {info, offset, prec};
    // The geometry passes count their locations from 0 in a numbering of their own: 2 is block_sum
    // there and tess_level_inner in the tessellation passes.
    const Case cases[] = {
        {GFX_SHADER_TESS_PASS1_ISOLINE, {outer, bmin, bmax, info, size}},
        {GFX_SHADER_TESS_PASS1_TRIANGLE, pass1},
        {GFX_SHADER_TESS_PASS1_QUAD, pass1},
        {GFX_SHADER_TESS_PASS1_GEOMETRY_TRIANGLE, pass1},
        {GFX_SHADER_TESS_PASS1_GEOMETRY_QUAD, pass1},
        {GFX_SHADER_TESS_PASS2_PATCH_DEFAULT, {size, offset, bsum}},
        {GFX_SHADER_TESS_PASS2_BLOCK_DEFAULT, {bsum, bbsum}},
        {GFX_SHADER_TESS_PASS2_SUM_DEFAULT, {offset, bsum, bbsum}},
        {GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_DEFAULT, {}},
        {GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_GEOMETRY, {}},
        {GFX_SHADER_TESS_PASS3_INDEX_ISOLINE, index3},
        {GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE, index3},
        {GFX_SHADER_TESS_PASS3_INDEX_QUAD_TRIANGLEOUT, index3},
        {GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_TRIANGLE_TRIANGLEOUT, index3},
        {GFX_SHADER_TESS_PASS3_POINT_ISOLINE, point3},
        {GFX_SHADER_TESS_PASS3_POINT_QUAD, point3},
        {GFX_SHADER_TESS_PASS4_INDEX_DEFAULT, {irec, ibuf, ibuf4}},
        {GFX_SHADER_TESS_PASS4_INDEX_GEOMETRY, {irec, ibuf}},
        {GFX_SHADER_TESS_PASS4_POINT_DEFAULT, {info, prec, pbuf, p2p, pbuf2, p2p4}},
        {GFX_SHADER_GEOM_LAYER_DEFAULT, {{0, "count_array", U, 1}, {1, "offset_array", U, 1}, {2, "block_sum", U, 1}}},
        {GFX_SHADER_GEOM_BLOCK_DEFAULT, {{2, "block_sum", U, 1}, {3, "block_block_sum", U, 1}}},
        {GFX_SHADER_GEOM_SUM_DEFAULT,
         {{1, "offset_array", U, 1}, {2, "block_sum", U, 1}, {3, "block_block_sum", U, 1}}},
        {GFX_SHADER_GEOM_ALLOCATOR_DEFAULT, {{1, "offset_array", U, 1}}},
        {GFX_SHADER_GEOM_REORDER_DEFAULT, {{0, "index_buffer", U, 1}}},
        {GFX_SHADER_INDEX_SCAN_DEFAULT, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Entry(c.id).name);
        const cmpbe_chunk_CMMN &common = Common(c.id);
        // The inputs are compared in order, so each list above has to run by rising location.
        ASSERT_EQ(common.sinp.count, c.inputs.size());
        for (size_t i = 0; i < c.inputs.size(); i++) {
            const cmpbe_chunk_SYMB &s = common.sinp.symb[i];
            const Input &w = c.inputs[i];
            EXPECT_EQ(Text(s.name), w.name);
            EXPECT_EQ(s.location, w.location) << w.name;
            EXPECT_EQ(s.address, w.location) << w.name;
            // Inputs are found by location, and 0xffff in the binding says that they have none.
            EXPECT_EQ(s.binding, 0xffffu) << w.name;
            EXPECT_EQ(s.flags, 0x26u) << w.name;
            ASSERT_NE(s.type.tpge, nullptr) << w.name;
            EXPECT_EQ(s.type.tpge->scalar_type, w.scalar) << w.name;
            EXPECT_EQ(s.type.tpge->vector_size, w.components) << w.name;
        }
    }
}

// Pass 1 takes all 56 bytes of its uniforms, the pass-3 variants that have
// them the first 52 (without the test flag's neighbours past it), the
// isoline pass-3 variants none; the reorder pass its 20.
TEST(BlitPassInterfaceTest, EmulationPassUniformBlocks)
{
    struct Case {
        uint32_t id;
        uint32_t bytes; // 0: no block
        std::vector<std::string> members;
    };
    const std::vector<std::string> tess = {"output_primitive",   "partitioning",    "viewport_size",
                                           "viewport_transform", "half_line_width", "bbox_test_enabled"};
    // Leaves out the last member. It starts at byte 52, so the shorter block ends exactly there.
    const std::vector<std::string> tess52(tess.begin(), tess.end() - 1);
    // The reorder pass's 20 bytes are an eight-byte address followed by three words.
    const Case cases[] = {
        {GFX_SHADER_TESS_PASS1_ISOLINE, 56, tess},
        {GFX_SHADER_TESS_PASS1_GEOMETRY_QUAD, 56, tess},
        {GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE, 52, tess52},
        {GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_QUAD_TRIANGLEOUT, 52, tess52},
        {GFX_SHADER_TESS_PASS3_POINT_QUAD, 52, tess52},
        {GFX_SHADER_TESS_PASS3_INDEX_ISOLINE, 0, {}},
        {GFX_SHADER_TESS_PASS3_POINT_ISOLINE, 0, {}},
        {GFX_SHADER_TESS_PASS2_SUM_DEFAULT, 0, {}},
        {GFX_SHADER_TESS_PASS4_POINT_DEFAULT, 0, {}},
        {GFX_SHADER_GEOM_REORDER_DEFAULT,
         20,
         {"geom_desc_address", "primitive_type", "implicit_indices", "restart_index"}},
        {GFX_SHADER_GEOM_ALLOCATOR_DEFAULT, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Entry(c.id).name);
        const cmpbe_chunk_CMMN &common = Common(c.id);
        const cmpbe_chunk_SYMB *block = nullptr;
        for (uint32_t i = 0; i < common.suni.count; i++)
            if (Text(common.suni.symb[i].name) == "default_uniform_buffer")
                block = &common.suni.symb[i];
        // A size of 0 stands for no block, so the block has to exist exactly when the size is
        // something else.
        ASSERT_EQ(block != nullptr, c.bytes != 0);
        if (block == nullptr)
            continue;
        // The high 16 bits hold the number of the uniform buffer and the low 16 the offset in it:
        // buffer 10, offset 0.
        EXPECT_EQ(block->address, 10u << 16);
        ASSERT_NE(block->type.tpib, nullptr);
        EXPECT_EQ(block->type.tpib->stride, c.bytes);
        // Must stop on a mismatch, since the next line reads the last of the eleven sizes.
        ASSERT_EQ(common.ubuf.count, 11u);
        EXPECT_EQ(common.ubuf.sizes[10], c.bytes);
        ASSERT_EQ(block->type.tpib->nof_members, c.members.size());
        for (size_t i = 0; i < c.members.size(); i++)
            EXPECT_EQ(Text(block->type.tpib->tpse[i].name), c.members[i]);
    }
    // Members sit where the back end writes them.
    const cmpbe_chunk_TPIB *pass1 = nullptr;
    const cmpbe_chunk_CMMN &common = Common(GFX_SHADER_TESS_PASS1_QUAD);
    for (uint32_t i = 0; i < common.suni.count; i++)
        if (Text(common.suni.symb[i].name) == "default_uniform_buffer")
            pass1 = common.suni.symb[i].type.tpib;
    ASSERT_NE(pass1, nullptr);
    // The gap from 16 to 48 is the viewport transform, two vectors of 16 bytes. The viewport size
    // takes bytes 8 to 15, and the last two members one word each, which makes 56.
    const uint32_t offsets[] = {0, 4, 8, 16, 48, 52};
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(pass1->tpse[i].offset, offsets[i]) << i;
    ASSERT_NE(pass1->tpse[3].type.tpar, nullptr);
    EXPECT_EQ(pass1->tpse[3].type.tpar->array_size, 2u);
    EXPECT_EQ(pass1->tpse[3].type.tpar->element_type.tpge->scalar_type, 1u);
    EXPECT_EQ(pass1->tpse[4].type.tpge->scalar_type, 1u);
    // The primitive is a signed integer, scalar type 2, between the floats checked above.
    EXPECT_EQ(pass1->tpse[0].type.tpge->scalar_type, 2u);
}

TEST(BlitPassInterfaceTest, AdjacencyCaptureAndQueryPassInterfaces)
{
    const Buffer region = {0, "_SHADERS_SSBO_ALLOCATOR", "mem_region", kWritten, 32, "jit_memory_region", 0};
    ExpectStorage(GFX_SHADER_REMOVE_ADJACENCY_DEFAULT,
                  {region,
                   {1, "_SHADERS_SSBO_REMOVE_ADJACENCY_COMMAND", "indexed_indirect_params", kRead, 20,
                    "draw_indexed_indirect_parameters", 0},
                   {2, "_SHADERS_SSBO_REMOVE_ADJACENCY_TILER_JOB", "tiler_job", kWritten, 256, "gpu_tiler_job", 0}},
                  3);
    // Four words in a fixed array, so the stride is all 16 bytes.
    const Buffer state = {1, "xfb_state_", "positions", kWritten, 16, "uint", 4};
    // These two hold addresses, so they have a null record and a stride of 8. Each buffer keeps
    // its binding in both the prepare and the slow capture pass.
    const Buffer written = {3, "xfb_primitives_written_", "primitives_written", kRead, 8, nullptr, 0};
    const Buffer needed = {12, "xfb_primitives_needed_", "primitives_needed", kRead, 8, nullptr, 0};
    const Buffer availability = {13, "xfb_availability_flag_", "availability_flag", kWritten, 4, "uint", 0};
    // Bindings 8 to 11 are four blocks of the same name, told apart only by their binding. Binding
    // 7 is missing, and the table still has 14 elements for a highest binding of 13.
    ExpectStorage(GFX_SHADER_XFB_PREPARE_DEFAULT,
                  {{0, "xfb_desc_", "xfb_desc", kWritten, 96, "xfb_description", 0},
                   state,
                   {2, "xfb_outputs_", "outputs", kWritten, 8, nullptr, kRuntime},
                   {4, "tiler_job_", "tiler_job", kRead, 256, "gpu_tiler_job", 0},
                   {5, "index_buffer_", "index_buffer", kWritten, 16, "uvec4", 0},
                   {6, "geom_desc_", "geom_desc", kRead, 172, "geom_description", 0},
                   {8, "xfb_positions_", "position", kRead, 4, "uint", 0},
                   {9, "xfb_positions_", "position", kRead, 4, "uint", 0},
                   {10, "xfb_positions_", "position", kRead, 4, "uint", 0},
                   {11, "xfb_positions_", "position", kRead, 4, "uint", 0},
                   written,
                   needed,
                   availability},
                  14);
    const Buffer desc_read = {0, "xfb_desc_", "xfb_desc", kRead, 96, "xfb_description", 0};
    // Five buffers with a table of 14: the slow pass uses the prepare pass's numbering and leaves
    // gaps. The fast pass needs only the description, so one element is enough.
    ExpectStorage(GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT, {desc_read, state, written, needed, availability}, 14);
    ExpectStorage(GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT, {desc_read}, 1);
    const Buffer pg_desc = {
        0, "_SHADERS_SSBO_PG_QUERY_DESCRIPTION", "pg_query_desc", kWritten, 20, "pg_query_description", 0};
    ExpectStorage(GFX_SHADER_PG_QUERY_PREPARE_DEFAULT,
                  {pg_desc,
                   {1, "_SHADERS_SSBO_PG_QUERY_TILER_JOB", "tiler_job", kRead, 256, "gpu_tiler_job", 0},
                   {2, "_SHADERS_SSBO_PG_QUERY_GEOM_DESCRIPTION", "geom_desc", kRead, 172, "geom_description", 0},
                   {3, "_SHADERS_SSBO_PG_QUERY_INDEX_BUFFER", "index_buffer", kWritten, 16, "uvec4", 0}},
                  4);
    // The same buffer seen from the other side: the prepare pass writes the description and the
    // query pass reads it.
    Buffer pg_desc_read = pg_desc;
    pg_desc_read.flags = kRead;
    // Buffers 0 and 4 alone, so the table reaches to 5.
    ExpectStorage(GFX_SHADER_PG_QUERY_DEFAULT,
                  {pg_desc_read, {4, "_SHADERS_SSBO_PG_QUERY_RESULT", "total_primitive_count", kWritten, 4, "uint", 0}},
                  5);
    // The copy has no storage buffers; it writes through the attribute views listed further down.
    ExpectStorage(GFX_SHADER_COPY_QUERY_POOL_RESULTS_DEFAULT, {}, 0);

    // The prepare and slow passes check their buffers' sizes.
    struct Sizes {
        uint32_t id;
        bool table;
    } sizes[] = {{GFX_SHADER_XFB_PREPARE_DEFAULT, true},
                 {GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT, true},
                 {GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT, false},
                 {GFX_SHADER_REMOVE_ADJACENCY_DEFAULT, false}};
    for (const Sizes &c : sizes) {
        SCOPED_TRACE(Entry(c.id).name);
        const cmpbe_chunk_CMMN &common = Common(c.id);
        const cmpbe_chunk_SYMB *table = nullptr;
        for (uint32_t i = 0; i < common.suni.count; i++)
            if (Text(common.suni.symb[i].name) == "gl_vexa_SSBOMaxSize")
                table = &common.suni.symb[i];
        ASSERT_EQ(table != nullptr, c.table);
        if (table != nullptr) {
            ASSERT_NE(table->type.tpar, nullptr);
            // Fourteen as in the address table, one size per binding, with the unused bindings
            // counted.
            EXPECT_EQ(table->type.tpar->array_size, 14u);
        }
    }

    // Uniform blocks: their names, sizes and members.
    struct Block {
        uint32_t id;
        const char *name;
        uint32_t bytes;
        std::vector<std::string> members;
    };
    // The first member is an eight-byte address and the other four are words, which makes 24
    // bytes.
    const std::vector<std::string> copy = {"src_buffer", "flags", "stride", "offset", "num_cores"};
    // The capture and query programs call their block constants and the others
    // default_uniform_buffer, so the name is part of each row and is used for the search.
    const Block blocks[] = {
        {GFX_SHADER_REMOVE_ADJACENCY_DEFAULT,
         "default_uniform_buffer",
         12,
         {"primitive_type", "implicit_indices", "restart_index"}},
        {GFX_SHADER_XFB_PREPARE_DEFAULT,
         "constants",
         24,
         {"is_slow_path", "has_tess", "has_geom", "adjacency_removed", "copy_positions_in", "max_primitives"}},
        {GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT, "constants", 12, {"num_attributes", "restart_index", "has_index_buffer"}},
        {GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT, "constants", 4, {"num_attributes"}},
        {GFX_SHADER_PG_QUERY_PREPARE_DEFAULT, "constants", 4, {"flags"}},
        {GFX_SHADER_COPY_QUERY_POOL_RESULTS_DEFAULT, "default_uniform_buffer", 24, copy},
        {GFX_SHADER_COPY_QUERY_POOL_RESULTS_XFB_DEFAULT, "default_uniform_buffer", 24, copy},
    };
    for (const Block &c : blocks) {
        SCOPED_TRACE(Entry(c.id).name);
        const cmpbe_chunk_CMMN &common = Common(c.id);
        const cmpbe_chunk_SYMB *block = nullptr;
        for (uint32_t i = 0; i < common.suni.count; i++)
            if (Text(common.suni.symb[i].name) == c.name)
                block = &common.suni.symb[i];
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->address, 10u << 16);
        ASSERT_NE(block->type.tpib, nullptr);
        EXPECT_EQ(block->type.tpib->stride, c.bytes);
        ASSERT_EQ(common.ubuf.count, 11u);
        EXPECT_EQ(common.ubuf.sizes[10], c.bytes);
        ASSERT_EQ(block->type.tpib->nof_members, c.members.size());
        for (size_t i = 0; i < c.members.size(); i++) {
            EXPECT_EQ(Text(block->type.tpib->tpse[i].name), c.members[i]);
            // For ids 45 and 46 the first member takes eight bytes, so member i sits at 4 + 4i
            // from the second on: 8, 12, 16 and 20. In the other blocks each member is one word,
            // at 4i.
            EXPECT_EQ(block->type.tpib->tpse[i].offset, c.id >= 45 && c.id <= 46 && i > 0 ? 4 + 4 * i : 4 * i)
                << c.members[i];
        }
    }

    // Attribute inputs and views.
    struct View {
        uint16_t location;
        const char *name;
        uint32_t components;
    };
    // The two copy programs keep the same order of result and availability, first narrow and then
    // wide. The transform feedback one has twice the components in its results, 2 and 4, and the
    // same 1 and 2 in its availability.
    struct Inputs {
        uint32_t id;
        std::vector<View> views;
    } inputs[] = {
        {GFX_SHADER_REMOVE_ADJACENCY_DEFAULT, {{0, "index_buffer", 1}}},
        {GFX_SHADER_PG_QUERY_DEFAULT, {{0, "index_buffer", 1}}},
        {GFX_SHADER_PG_QUERY_PREPARE_DEFAULT, {}},
        {GFX_SHADER_COPY_QUERY_POOL_RESULTS_DEFAULT,
         {{0, "dstUIntResult", 1},
          {1, "dstUIntAvailability", 1},
          {2, "dstUVec2Result", 2},
          {3, "dstUVec2Availability", 2}}},
        {GFX_SHADER_COPY_QUERY_POOL_RESULTS_XFB_DEFAULT,
         {{0, "dstResult32", 2}, {1, "dstAvailability32", 1}, {2, "dstResult64", 4}, {3, "dstAvailability64", 2}}},
    };
    for (const Inputs &c : inputs) {
        SCOPED_TRACE(Entry(c.id).name);
        const cmpbe_chunk_CMMN &common = Common(c.id);
        ASSERT_EQ(common.sinp.count, c.views.size());
        for (size_t i = 0; i < c.views.size(); i++) {
            const cmpbe_chunk_SYMB &sym = common.sinp.symb[i];
            EXPECT_EQ(Text(sym.name), c.views[i].name);
            EXPECT_EQ(sym.location, c.views[i].location);
            ASSERT_NE(sym.type.tpge, nullptr);
            // All of these views are unsigned, so View has no field for the scalar type.
            EXPECT_EQ(sym.type.tpge->scalar_type, 3u);
            EXPECT_EQ(sym.type.tpge->vector_size, c.views[i].components);
        }
    }
}

// The capture passes read the captured outputs through the primary arrays
// and see the capture buffers (and, in the slow pass, the draw's index
// buffer at location 0) through the secondary arrays.
TEST(BlitPassInterfaceTest, CapturePassesHaveArrayedInputsAndOutputs)
{
    // An input or output that may be an array. elements selects which of two types the program
    // must have: an array chunk with that length, or a plain value.
    struct Symbol {
        const char *name;
        uint16_t location;
        uint32_t components;
        uint32_t elements; // 0 for a single value
    };
    // Both capture passes read the same input: 64 vectors of four words, starting at location 0.
    const Symbol captured = {"inputs", 0, 4, 64};
    struct Case {
        uint32_t id;
        std::vector<Symbol> inputs, outputs;
    };
    // The index buffer takes output location 0 in the slow pass and pushes the capture buffers to
    // 1; in the fast pass they start at 0.
    const Case cases[] = {
        {GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT, {captured}, {{"outputs", 0, 4, 64}}},
        {GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT, {captured}, {{"index_buffer", 0, 1, 0}, {"outputs", 1, 4, 64}}},
        {GFX_SHADER_XFB_PREPARE_DEFAULT, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Entry(c.id).name);
        const cmpbe_chunk_CMMN &common = Common(c.id);
        // Pairs each list in the program with the wanted one, so that one loop covers inputs and
        // outputs alike.
        const std::pair<const cmpbe_chunk_SSYM *, const std::vector<Symbol> *> sets[] = {{&common.sinp, &c.inputs},
                                                                                         {&common.sout, &c.outputs}};
        for (const auto &set : sets) {
            ASSERT_EQ(set.first->count, set.second->size());
            for (size_t i = 0; i < set.second->size(); i++) {
                const cmpbe_chunk_SYMB &s = set.first->symb[i];
                const Symbol &w = (*set.second)[i];
                EXPECT_EQ(Text(s.name), w.name);
                EXPECT_EQ(s.flags, 0x26u) << w.name;
                EXPECT_EQ(s.location, w.location) << w.name;
                EXPECT_EQ(s.address, w.location) << w.name;
                EXPECT_EQ(s.binding, 0xffffu) << w.name;
                // Null at first for an array; the branch below then takes the element's type
                // instead.
                const cmpbe_chunk_TPGE *value = s.type.tpge;
                if (w.elements != 0) {
                    ASSERT_NE(s.type.tpar, nullptr) << w.name;
                    EXPECT_EQ(s.type.tpar->array_size, w.elements) << w.name;
                    value = s.type.tpar->element_type.tpge;
                }
                ASSERT_NE(value, nullptr) << w.name;
                EXPECT_EQ(value->scalar_type, 3u) << w.name;
                EXPECT_EQ(value->vector_size, w.components) << w.name;
            }
        }
    }
}

TEST(BlitPassInterfaceTest, RecordMembersSitWhereTheGpuReadsThem)
{
    // The compute job of the indirect dispatch, with its draw-call
    // descriptor nested at 64.
    const cmpbe_chunk_TPST *job =
        Common(GFX_SHADER_DISPATCH_INDIRECT_DEFAULT).s3bo.symb[1].type.tpib->tpse[0].type.tpst;
    ASSERT_NE(job, nullptr);
    // The nested descriptor is the end of the job: 64 bytes before it and its own 120 make 184.
    EXPECT_EQ(job->stride, 184u);
    const cmpbe_chunk_TPSE *dcd = nullptr;
    // Searched by name, so the check does not depend on how many members come before it.
    for (uint32_t i = 0; i < job->nof_members; i++)
        if (Text(job->tpse[i].name) == "dcd")
            dcd = &job->tpse[i];
    ASSERT_NE(dcd, nullptr);
    EXPECT_EQ(dcd->offset, 64u);
    ASSERT_NE(dcd->type.tpst, nullptr);
    EXPECT_EQ(dcd->type.tpst->stride, 120u);
    EXPECT_EQ(dcd->type.tpst->nof_members, 17u);
    EXPECT_EQ(Text(dcd->type.tpst->tpse[16].name), "fbd_address");
    // The last of the 17 members; its eight bytes from 112 on reach the descriptor's end at 120.
    EXPECT_EQ(dcd->type.tpst->tpse[16].offset, 112u);

    // The third storage buffer of the same program, at binding 2.
    const cmpbe_chunk_TPST *non_rmu =
        Common(GFX_SHADER_DISPATCH_INDIRECT_DEFAULT).s3bo.symb[2].type.tpib->tpse[0].type.tpst;
    ASSERT_NE(non_rmu, nullptr);
    EXPECT_EQ(Text(non_rmu->tpse[5].name), "NumWorkGroups_c");
    EXPECT_EQ(non_rmu->tpse[5].offset, 32u);
    ASSERT_NE(non_rmu->tpse[5].type.tpge, nullptr);
    // Three words, one for each dimension of the dispatch, from offset 32.
    EXPECT_EQ(non_rmu->tpse[5].type.tpge->vector_size, 3u);
    EXPECT_EQ(Text(non_rmu->tpse[non_rmu->nof_members - 1].name), "DrawID");
    // The last word of the record, which ends at the 100 bytes that the storage buffer check has
    // as its stride.
    EXPECT_EQ(non_rmu->tpse[non_rmu->nof_members - 1].offset, 96u);

    // The scan's only storage buffer is symbol 0 although its binding is 1. Its member is a
    // run-time sized array, so the record lies one step deeper, in the element type.
    const cmpbe_chunk_TPST *drawcall =
        Common(GFX_SHADER_INDEX_SCAN_DEFAULT).s3bo.symb[0].type.tpib->tpse[0].type.tpar->element_type.tpst;
    ASSERT_NE(drawcall, nullptr);
    EXPECT_EQ(drawcall->stride, 160u);
    EXPECT_EQ(Text(drawcall->tpse[drawcall->nof_members - 1].name), "geom_address");
    // An eight-byte address from 152 to 160, the end of the record; an added member would move
    // this or change the stride.
    EXPECT_EQ(drawcall->tpse[drawcall->nof_members - 1].offset, 152u);
}

TEST(BlitPassInterfaceTest, DefaultUniformBlocks)
{
    // stride is both the block's size and the member's: four unsigned words make 16 bytes and two
    // make 8. index is the block's position among the uniforms.
    struct Case {
        uint32_t id;
        const char *member;
        uint32_t components, stride, index;
    };
    const Case cases[] = {
        {GFX_SHADER_COMPUTE_PILOTS_DEFAULT, "addr_dcd", 4, 16, 0},
        {GFX_SHADER_DISPATCH_INDIRECT_DEFAULT, "addr_dcd", 4, 16, 0},
        {GFX_SHADER_DRAWCALLS_JOB_DEFAULT, "pilot_pc_pointer", 2, 8, 0},
        {GFX_SHADER_DRAWCALLS_JOB_INDIRECT, "pilot_pc_pointer", 2, 8, 0},
        {GFX_SHADER_DRAWCALLS_JOB_TESSGEOM, "pilot_pc_pointer", 2, 8, 0},
        {GFX_SHADER_FRAGMENT_PILOTS_DEFAULT, "pilot_pc_pointer", 2, 8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Entry(c.id).name);
        const cmpbe_chunk_CMMN &common = Common(c.id);
        ASSERT_LT(c.index, common.suni.count);
        const cmpbe_chunk_SYMB &u = common.suni.symb[c.index];
        EXPECT_EQ(Text(u.name), "default_uniform");
        EXPECT_EQ(u.flags, 0x24u);
        // Buffer 10 at offset 0 once more, the number being 10 shifted up by 16 bits.
        EXPECT_EQ(u.address, 0xa0000u);
        ASSERT_NE(u.type.tpib, nullptr);
        // Layout 6 and kind 0 mark a uniform block, where the storage blocks have 7 and 1.
        EXPECT_EQ(u.type.tpib->layout, 6u);
        EXPECT_EQ(u.type.tpib->kind, 0u);
        EXPECT_EQ(u.type.tpib->stride, c.stride);
        ASSERT_EQ(u.type.tpib->nof_members, 1u);
        EXPECT_EQ(Text(u.type.tpib->tpse[0].name), c.member);
        EXPECT_EQ(u.type.tpib->tpse[0].offset, 0u);
        ASSERT_NE(u.type.tpib->tpse[0].type.tpge, nullptr);
        EXPECT_EQ(u.type.tpib->tpse[0].type.tpge->scalar_type, 3u);
        EXPECT_EQ(u.type.tpib->tpse[0].type.tpge->vector_size, c.components);
        EXPECT_EQ(u.type.tpib->tpse[0].type.tpge->stride, c.stride);
    }
    // The indirect dispatch indexes the block first and the table second.
    EXPECT_EQ(Text(Common(GFX_SHADER_DISPATCH_INDIRECT_DEFAULT).suni.symb[1].name), "gl_vexa_SSBOCompute");
}

TEST(BlitPassInterfaceTest, StateShadersHaveNoInterface)
{
    // pdsc says whether the program must carry that chunk; the wait value counts only when it
    // does.
    struct Case {
        uint32_t id;
        bool pdsc;
        uint32_t primary_shader_wait;
    };
    const Case cases[] = {
        {GFX_SHADER_CRC_FLAGS_PILOT_DEFAULT, false, 0},
        {GFX_SHADER_CRC_FLAGS_PILOT_DISABLECRCREAD, false, 0},
        {GFX_SHADER_DWB_SHADER_DEFAULT, true, 192},
        {GFX_SHADER_MODIFY_DEPTH_DEFAULT, true, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Entry(c.id).name);
        const cmpbe_chunk_CMMN &common = Common(c.id);
        // The counts are unsigned, so a sum of zero means that none of the lists has an entry.
        EXPECT_EQ(common.suni.count + common.sinp.count + common.sout.count + common.ssmp.count + common.simg.count +
                      common.s3bo.count,
                  0u);
        EXPECT_EQ(common.ubuf.count, 0u);
        EXPECT_EQ(common.ebin[0].rt_num, 0u);
        const cmpbe_chunk_PDSC *pdsc = common.ebin[0].bfre->pdsc;
        // A null chunk is correct for the two CRC programs, so it is compared with the table
        // before anything is read from it.
        ASSERT_EQ(pdsc != nullptr, c.pdsc);
        if (pdsc != nullptr) {
            EXPECT_EQ(pdsc->varying0, 0u);
            EXPECT_EQ(pdsc->varying1, 0u);
            EXPECT_EQ(pdsc->primary_shader_wait, c.primary_shader_wait);
        }
    }
}

TEST(BlitPassInterfaceTest, OnlyTheSecondaryExecutionHasASource)
{
    // Has room for the longest built-in source, its terminator included.
    char text[GFX_BUILTIN_SOURCE_MAX];
    const uint32_t none[] = {GFX_SHADER_BEGIN_SUBPASS_DEFAULT,     GFX_SHADER_COMPUTE_PILOTS_DEFAULT,
                             GFX_SHADER_DISPATCH_INDIRECT_DEFAULT, GFX_SHADER_DRAWCALLS_JOB_DEFAULT,
                             GFX_SHADER_DRAWCALLS_JOB_INDIRECT,    GFX_SHADER_DRAWCALLS_JOB_TESSGEOM,
                             GFX_SHADER_INDEX_SCAN_DEFAULT,        GFX_SHADER_FRAGMENT_PILOTS_DEFAULT};
    // A program without a source is reported as length 0, not as an error of its own.
    for (uint32_t id : none)
        EXPECT_EQ(gfx_builtin_source(id, text, sizeof text), 0u) << id;

    const uint32_t length = gfx_builtin_source(GFX_SHADER_EXECUTE_SECONDARY_DEFAULT, text, sizeof text);
    ASSERT_GT(length, 0u);
    // The returned length leaves out the terminator, and the text has no earlier zero byte that
    // would cut it short.
    ASSERT_EQ(strlen(text), length);
    const std::string source(text, length);
    EXPECT_EQ(blit_test::FrontEndVerdict(source, nullptr, 4), "") << source;
    // Every storage buffer of the table entry, at its binding, with its
    // member and the access the entry gives it.
    const cmpbe_chunk_CMMN &c = Common(GFX_SHADER_EXECUTE_SECONDARY_DEFAULT);
    for (uint32_t i = 0; i < c.s3bo.count; i++) {
        const cmpbe_chunk_SYMB &s = c.s3bo.symb[i];
        // Puts together the declaration to look for: binding 1 with flags 0x824 gives "binding =
        // 1) writeonly buffer _ssbo1". This ties the source to the table entry, so neither can
        // change alone.
        const std::string decl = "binding = " + std::to_string(s.binding) + ") " +
                                 (s.flags == 0x824 ? "writeonly" : "readonly") + " buffer " + Text(s.name);
        EXPECT_NE(source.find(decl), std::string::npos) << decl;
        const cmpbe_chunk_TPSE &m = s.type.tpib->tpse[0];
        // An array member must be declared with one element, as dst_td is; the others end right
        // after the name.
        const std::string member = Text(m.name) + (m.type.tpar != nullptr ? "[1];" : ";");
        EXPECT_NE(source.find(member), std::string::npos) << member;
    }
    // The boundary case: a buffer of exactly the text's length holds the characters but not the
    // zero after them, and the call must refuse it with 0. The earlier text is already kept in
    // source.
    EXPECT_EQ(gfx_builtin_source(GFX_SHADER_EXECUTE_SECONDARY_DEFAULT, text, length), 0u)
        << "no room for the terminator";
}

} // namespace
