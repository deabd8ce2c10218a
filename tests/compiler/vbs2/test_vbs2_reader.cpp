/*
 * Tests the VBS2 reader from stream primitives up to whole binaries, along with the catalogue
 * tables that describe the block kinds. A block is a four-byte tag, a four-byte little-endian
 * payload size and the payload; inputs are put together with Blob or taken from shared sample
 * binaries. read_one() reads a single block and read_binary() a whole tree, into records allocated
 * from the TestStream's arena, which also counts allocations and can make a chosen one fail.
 * Status 0 means success, 2 a failed allocation and 3 bad input. Most failures must leave exactly
 * one message, which only_message() extracts, while a header cut off after its tag fails silently.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/vbs2/vexa_vbs2.h"
#include "compiler/vbs2/vexa_vbs2_catalogue.h"
#include "compiler/vbs2/vexa_vbs2_reader.h"
#include "compiler/vbs2/vexa_vbs2_stream.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"

using namespace vbs2test;

namespace {

// Reads one block of kind `id` (header included) from `bytes`.
uint32_t read_one(TestStream &ts, const std::vector<uint8_t> &bytes, uint32_t id, void *record)
{
    // The init call leaves user_data alone, so it is set first. The record must be at least as
    // large as the catalogue's record_size for this kind, and bytes must stay alive during the
    // read.
    ts.s.user_data = &ts;
    vbs2_stream_init_reader(&ts.s, ts_alloc, nullptr, record_error, bytes.data(), (uint32_t)bytes.size());
    return vbs2p_read_block(&ts.s, id, record);
}

// With no message or several, the count is returned instead, so a comparison fails with a readable
// text and never indexes an empty list.
std::string only_message(const TestStream &ts)
{
    if (ts.errors.messages.size() != 1)
        return "<" + std::to_string(ts.errors.messages.size()) + " messages>";
    return ts.errors.messages[0];
}

TEST(Vbs2Stream, InitReaderKeepsUserData)
{
    // The stream is left uninitialised apart from user_data, which init has to keep while it sets
    // the other fields.
    vbs2_stream s;
    int marker = 0;
    s.user_data = &marker;
    uint8_t data[12] = {};
    vbs2_stream_init_reader(&s, ts_alloc, ts_free, record_error, data, sizeof data);
    EXPECT_EQ(s.write, nullptr);
    EXPECT_EQ(s.user_data, &marker);
    EXPECT_EQ(s.buffer, data);
    EXPECT_EQ(s.capacity, 12u);
    EXPECT_EQ(s.size, 12u);
    EXPECT_EQ(s.position, 0u);
}

// Nothing left is a regular end and gives a zero tag and size. One to three bytes are reported as
// truncation and not consumed. With four to seven bytes the tag is consumed and the size cannot be
// read, which gives status 3 without a message.
TEST(Vbs2Stream, HeaderAtEveryRemainingLength)
{
    struct Case {
        uint32_t left;
        uint32_t status;
        const char *message;
        uint32_t position_after;
    };
    const Case cases[] = {
        {0, 0, nullptr, 0},
        {1, 3, "Stream truncated", 0},
        {2, 3, "Stream truncated", 0},
        {3, 3, "Stream truncated", 0},
        {4, 3, nullptr, 4},
        {5, 3, nullptr, 4},
        {7, 3, nullptr, 4},
        {8, 0, nullptr, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left);
        std::vector<uint8_t> bytes = {'T', 'P', 'S', 'E', 0x10, 0, 0, 0};
        bytes.resize(c.left);
        TestStream ts;
        ts.s.user_data = &ts;
        vbs2_stream_init_reader(&ts.s, ts_alloc, nullptr, record_error, bytes.data(), c.left);
        // Starting at 99 makes it visible that both values are written as zero at the end of the
        // stream.
        uint32_t tag = 99, size = 99;
        EXPECT_EQ(vbs2_read_block_header(&ts.s, &tag, &size), c.status);
        EXPECT_EQ(ts.s.position, c.position_after);
        if (c.message) {
            EXPECT_EQ(only_message(ts), c.message);
        } else {
            EXPECT_TRUE(ts.errors.messages.empty());
        }
        if (c.left == 0) {
            EXPECT_EQ(tag, 0u);
            EXPECT_EQ(size, 0u);
        }
        if (c.left == 8) {
            // The bytes T, P, S, E are 54, 50, 53, 45 in hexadecimal, and the first is the lowest.
            EXPECT_EQ(tag, 0x45535054u);
            // The size of 16 is returned although no payload follows, so comparing it with what is
            // left is up to the caller.
            EXPECT_EQ(size, 16u);
        }
    }
}

TEST(Vbs2Stream, ReadBytes)
{
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    TestStream ts;
    ts.s.user_data = &ts;
    vbs2_stream_init_reader(&ts.s, ts_alloc, nullptr, record_error, bytes.data(), 5);
    // Starts out non-null, so that the null results below must have been written by the call.
    void *out = &ts;
    // The second argument is the size to allocate and the third the number of bytes to read. If
    // either is zero the call succeeds with a null pointer, allocates nothing and does not
    // advance.
    EXPECT_EQ(vbs2_read_bytes(&ts.s, 0, 3, &out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(vbs2_read_bytes(&ts.s, 8, 0, &out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ts.arena.calls, 0);
    ASSERT_EQ(vbs2_read_bytes(&ts.s, 8, 3, &out), 0u);
    EXPECT_EQ(memcmp(out, bytes.data(), 3), 0);
    // Eight bytes are allocated although three are copied.
    EXPECT_EQ(ts.arena.sizes.back(), 8u);
    EXPECT_EQ(ts.s.position, 3u);
    // Two bytes are left and three are wanted. The check comes before any movement, so the
    // position stays at 3.
    EXPECT_EQ(vbs2_read_bytes(&ts.s, 3, 3, &out), 3u);
    EXPECT_EQ(only_message(ts), "Could not read entire binary chunk");
    EXPECT_EQ(ts.s.position, 3u);

    TestStream ts2;
    // fail_at counts from zero, so the very first allocation fails. The four bytes are available,
    // which makes this status 2 and not 3.
    ts2.arena.fail_at = 0;
    ts2.s.user_data = &ts2;
    vbs2_stream_init_reader(&ts2.s, ts_alloc, nullptr, record_error, bytes.data(), 5);
    EXPECT_EQ(vbs2_read_bytes(&ts2.s, 4, 4, &out), 2u);
    EXPECT_EQ(only_message(ts2), "Could not allocate memory for binary");
}

TEST(Vbs2Stream, Strings)
{
    struct Case {
        std::vector<uint8_t> payload;
        uint32_t status;
        uint32_t size;
        const char *text;
    };
    // Used both for a payload without a zero byte and for an empty one.
    const char *bad = "Data for binary 'stri' was not null-terminated";
    const Case cases[] = {
        {{'a', 'b', 'c', 0}, 0, 3, "abc"},
        {{'a', 'b', 'c', 'd', 0, 0, 0, 0}, 0, 4, "abcd"},
        {{0, 0, 0, 0}, 0, 0, ""},
        // The text ends at the first zero byte.
        {{'a', 0, 'b', 0}, 0, 1, "a"},
        {{}, 3, 0, nullptr},
        {{'a', 'b', 'c', 'd'}, 3, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload.size());
        Blob x;
        // The header carries the padded payload length, whereas the size in the record is the text
        // length: "abcd" takes eight payload bytes and is read as size 4.
        x.header("STRI", (uint32_t)c.payload.size()).raw(c.payload);
        TestStream ts;
        cmpbe_chunk_STRI rec;
        EXPECT_EQ(read_one(ts, x.b, VBS2P_ID_STRI, &rec), c.status);
        if (c.status == 0) {
            EXPECT_EQ(rec.size, c.size);
            // The comparison runs to a zero byte, so it also shows that the terminator was kept in
            // memory.
            EXPECT_STREQ((const char *)rec.data, c.text);
            EXPECT_TRUE(ts.errors.messages.empty());
        } else {
            EXPECT_EQ(only_message(ts), bad);
        }
    }
}

TEST(Vbs2Stream, ByteBlockKeepsPaddedLength)
{
    Blob x;
    x.bytes("DBUG", {9, 8, 7, 6, 5});
    // Five bytes are padded to eight, and the header adds another eight.
    ASSERT_EQ(x.b.size(), 16u);
    TestStream ts;
    cmpbe_chunk_DBUG rec;
    ASSERT_EQ(read_one(ts, x.b, VBS2P_ID_DBUG, &rec), 0u);
    // The format has no place for the unpadded length, so the padding zeros count as data when
    // read back.
    ASSERT_EQ(rec.size, 8u);
    const uint8_t expect[8] = {9, 8, 7, 6, 5, 0, 0, 0};
    EXPECT_EQ(memcmp(rec.data, expect, 8), 0);
}

// The minimum of every kind follows from its items: fixed fields by width,
// required blocks 8 plus their own minimum, strings, byte blocks and unions
// one header, everything optional or counted nothing.
TEST(Vbs2Catalogue, MinimumSizesFollowFromTheItems)
{
    for (uint32_t id = 0; id < VBS2P_ID_COUNT; id++) {
        const vbs2p_block &b = vbs2p_blocks[id];
        // Kinds of another shape are not described by an item list, so there is nothing to add up.
        if (b.shape != VBS2P_SHAPE_ITEMS)
            continue;
        SCOPED_TRACE(b.name);
        uint32_t min = 0;
        for (uint32_t i = 0; i < b.item_count; i++) {
            const vbs2p_item &it = b.items[i];
            switch (it.kind) {
            case VBS2P_ITEM_INT:
            case VBS2P_ITEM_ENUM:
            case VBS2P_ITEM_B8:
            case VBS2P_ITEM_RSV:
            case VBS2P_ITEM_VER:
                min += it.width;
                break;
            case VBS2P_ITEM_REQ:
                // The nested minimum comes from the table itself, and the nested kind is checked
                // against its own items in its own round. For example, a four-byte integer
                // followed by a required block with a minimum of 12 gives 4 + 8 + 12 = 24.
                min += 8 + vbs2p_blocks[it.sub].min_size;
                break;
            case VBS2P_ITEM_UNION:
                // One alternative must be present, and the least it can take is its header.
                min += 8;
                break;
            default:
                break;
            }
        }
        EXPECT_EQ(min, b.min_size);
    }
}

// Fixed fields keep their natural alignment inside payloads.
TEST(Vbs2Catalogue, FixedFieldsAreAligned)
{
    for (uint32_t id = 0; id < VBS2P_ID_COUNT; id++) {
        const vbs2p_block &b = vbs2p_blocks[id];
        if (b.shape != VBS2P_SHAPE_ITEMS)
            continue;
        // Tracks the offset through the fixed fields. Nested blocks add nothing to it, so checks
        // after one rest on blocks being a multiple of four bytes long.
        uint32_t at = 0;
        bool known = true;
        for (uint32_t i = 0; i < b.item_count && known; i++) {
            const vbs2p_item &it = b.items[i];
            switch (it.kind) {
            case VBS2P_ITEM_INT:
            case VBS2P_ITEM_ENUM:
            case VBS2P_ITEM_B8:
            case VBS2P_ITEM_RSV:
            case VBS2P_ITEM_VER:
                // The offset must be a multiple of the field's own width: a two-byte field may
                // stand at offset 6, a four-byte field may not.
                EXPECT_EQ(at % it.width, 0u) << b.name << "." << it.name;
                at += it.width;
                break;
            case VBS2P_ITEM_REQ:
            case VBS2P_ITEM_OPT:
            case VBS2P_ITEM_OPTX:
            case VBS2P_ITEM_REP:
            case VBS2P_ITEM_UNION:
                EXPECT_EQ(at % 4, 0u) << b.name << "." << it.name;
                break;
            case VBS2P_ITEM_ARR:
                known = false; // beyond an array the offset depends on the count
                break;
            default:
                break;
            }
        }
    }
}

TEST(Vbs2Reader, MinimalVertexBinary)
{
    TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    std::vector<uint8_t> bytes = make_min_cver();
    ASSERT_EQ(read_binary(ts, bytes, &root), 0u);
    EXPECT_TRUE(ts.errors.messages.empty());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->version, 35u);
    EXPECT_EQ(root->vehw.core, 7u);
    EXPECT_EQ(root->vehw.major, 1);
    // The field is signed: the stored pattern 0xffffffff comes back as -1.
    EXPECT_EQ(root->vehw.minor, -1);
    ASSERT_NE(root->cver, nullptr);
    // Just one stage is present. The pointers of the other stages have to be set to null
    // explicitly, as users of the tree tell stages apart by them.
    EXPECT_EQ(root->cble, nullptr);
    EXPECT_EQ(root->ccom, nullptr);
    EXPECT_EQ(root->cfra, nullptr);
    EXPECT_EQ(root->ctsc, nullptr);
    EXPECT_EQ(root->ctse, nullptr);
    EXPECT_EQ(root->cgeo, nullptr);
    EXPECT_EQ(root->ssrc, nullptr);
    EXPECT_EQ(root->variants, nullptr);
    EXPECT_EQ(root->momd, nullptr);
    const cmpbe_chunk_CMMN &c = root->cver->cmmn;
    EXPECT_EQ(c.vela.lang, 1u);
    EXPECT_EQ(c.sinp.count, 0u);
    // An empty set has a null pointer and not a zero-length array, so count must be looked at
    // before symb.
    EXPECT_EQ(c.sinp.symb, nullptr);
    EXPECT_EQ(c.ubuf.count, 0u);
    EXPECT_EQ(c.ubuf.sizes, nullptr);
    EXPECT_EQ(c.nof_ebin, 0u);
    EXPECT_EQ(c.ebin, nullptr);
    EXPECT_EQ(c.cxfb, nullptr);
    EXPECT_EQ(root->cver->vmvw, nullptr);
}

// Walks through one binary that has nested types, relocations, an executable and optional blocks,
// and compares values at different depths. A field read at the wrong offset would shift those
// behind it, so later values also guard the earlier layout.
TEST(Vbs2Reader, RichFragmentBinary)
{
    TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    std::vector<uint8_t> bytes = rich_binaries()[0];
    // If the read fails, the reader's own message is printed along with the status.
    ASSERT_EQ(read_binary(ts, bytes, &root), 0u) << only_message(ts);
    ASSERT_NE(root->cfra, nullptr);
    const cmpbe_chunk_CFRA &f = *root->cfra;
    const cmpbe_chunk_CMMN &c = f.cmmn;
    EXPECT_EQ(c.vela.lang, 8u);
    ASSERT_EQ(c.sinp.count, 2u);
    const cmpbe_chunk_SYMB &s0 = c.sinp.symb[0];
    EXPECT_STREQ((const char *)s0.name.data, "in_pos");
    EXPECT_EQ(s0.name.size, 6u);
    EXPECT_EQ(s0.flags, 0x12u);
    EXPECT_EQ(s0.semantics, 3u);
    EXPECT_EQ(s0.address, 0x100u);
    ASSERT_NE(s0.type.tpge, nullptr);
    EXPECT_EQ(s0.type.tpge->scalar_type, 4u);
    EXPECT_EQ(s0.type.tpge->aux_qualifier, 5u);
    // A type is a choice of one kind, held as a separate pointer for each; those not chosen must
    // be null.
    EXPECT_EQ(s0.type.tpar, nullptr);
    EXPECT_EQ(s0.type.tpmd, nullptr);
    ASSERT_EQ(s0.nof_relo, 2u);
    EXPECT_EQ(s0.relo[0].kind, 13u);
    EXPECT_EQ(s0.relo[1].offset, 0x24u);
    ASSERT_EQ(s0.nof_fixp, 1u);
    EXPECT_EQ(s0.fixp[0].needs_high, 1u);
    ASSERT_NE(s0.sini, nullptr);
    ASSERT_EQ(s0.sini->count, 2u);
    EXPECT_EQ(s0.sini->values[0], 0x3f800000u);
    EXPECT_EQ(s0.symd, nullptr);
    // Two levels of arrays.
    const cmpbe_chunk_TYPE &t1 = c.sinp.symb[1].type;
    // An array's element type is stored inside its record, and the recursion goes on through that
    // type's own pointer, here from 3 elements to 2 and then to a plain scalar.
    ASSERT_NE(t1.tpar, nullptr);
    EXPECT_EQ(t1.tpar->array_size, 3u);
    ASSERT_NE(t1.tpar->element_type.tpar, nullptr);
    EXPECT_EQ(t1.tpar->element_type.tpar->array_size, 2u);
    ASSERT_NE(t1.tpar->element_type.tpar->element_type.tpge, nullptr);
    EXPECT_EQ(c.sinp.symb[1].sini, nullptr);
    EXPECT_EQ(c.sinp.symb[1].rloc, nullptr);
    // Struct with a matrix and a pointer member.
    const cmpbe_chunk_TPST *st = c.sout.symb[0].type.tpst;
    ASSERT_NE(st, nullptr);
    EXPECT_STREQ((const char *)st->type_name.data, "struct_S");
    ASSERT_EQ(st->nof_members, 2u);
    ASSERT_NE(st->tpse[0].type.tpma, nullptr);
    EXPECT_EQ(st->tpse[0].type.tpma->is_row_major, 1u);
    EXPECT_EQ(st->tpse[0].type.tpma->column_type.scalar_type, 2u);
    ASSERT_NE(st->tpse[1].type.tppo, nullptr);
    EXPECT_EQ(st->tpse[1].type.tppo->address_space, 3u);
    ASSERT_NE(st->tpse[1].type.tppo->pointed_type.tpqu, nullptr);
    EXPECT_EQ(st->tpse[0].flags, 0xFFFu);
    const cmpbe_chunk_TPIB *ib = c.suni.symb[0].type.tpib;
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(ib->layout, 15u);
    ASSERT_NE(ib->instance_name, nullptr);
    EXPECT_STREQ((const char *)ib->instance_name->data, "blk");
    ASSERT_NE(c.simg.symb[0].type.tpsa, nullptr);
    EXPECT_EQ(c.simg.symb[0].type.tpsa->kind, 7u);
    ASSERT_NE(c.ssmp.symb[1].type.tppw, nullptr);
    ASSERT_EQ(c.ubuf.count, 2u);
    EXPECT_EQ(c.ubuf.sizes[0], 16u);
    EXPECT_EQ(c.ubuf.sizes[1], 4u);
    EXPECT_EQ(c.epilogue_jump_index, 9u);
    // The executable with every optional block.
    ASSERT_EQ(c.nof_ebin, 1u);
    const cmpbe_chunk_EBIN &e = c.ebin[0];
    EXPECT_EQ(e.nof_rloc, 2u);
    EXPECT_EQ(e.rloc[1].uni_offset, 20u);
    EXPECT_STREQ((const char *)e.epta[0].sym_rhs_name.data, "rhs_name");
    EXPECT_EQ(e.epta[0].sym_rhs_offset, 8u);
    EXPECT_EQ(e.fsha.flags, 0x33FD0FBFu);
    EXPECT_EQ(e.fsha.variant, 0x3DE7u);
    ASSERT_NE(e.entrypoint_name, nullptr);
    EXPECT_STREQ((const char *)e.entrypoint_name->data, "main");
    ASSERT_NE(e.dbug, nullptr);
    // Five bytes went in; as with any byte block the padded length is what is read.
    EXPECT_EQ(e.dbug->size, 8u);
    ASSERT_NE(e.grel, nullptr);
    EXPECT_EQ(e.grel->relo[0].kind, 5u);
    ASSERT_NE(e.bfre, nullptr);
    EXPECT_EQ(e.bfre->allow_merging_workgroups, 1u);
    ASSERT_NE(e.bfre->spdf, nullptr);
    EXPECT_EQ(e.bfre->spdb, nullptr);
    const cmpbe_chunk_SPDf &d = *e.bfre->spdf;
    ASSERT_EQ(d.rt_count, 5u);
    // The index, size and type lists are stored as padded bytes and the addresses as 32-bit words.
    // The sizes run 0, 1, 2, 3, 0 and the types 4 down to 0, so mixed-up lists would not match.
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(d.rt_index[i], i);
        EXPECT_EQ(d.size[i], i % 4); // widened to 32 bits
        EXPECT_EQ(d.type[i], 4 - i);
        EXPECT_EQ(d.return_addr[i], 0x1000 + i);
    }
    ASSERT_NE(e.bfre->pdsc, nullptr);
    EXPECT_EQ(e.bfre->pdsc->primary_shader_wait, 1u);
    ASSERT_NE(e.vlkn, nullptr);
    EXPECT_EQ(e.objc.size, 8u);
    ASSERT_NE(e.fnmd, nullptr);
    ASSERT_EQ(e.fnmd->nof_tvar, 2u);
    EXPECT_EQ(e.fnmd->tvar[0], 0x3DE7u);
    EXPECT_EQ(e.fnmd->late_codegen.size, 0u);
    // Record-only, so zero in memory the reader did not zero.
    EXPECT_EQ(e.variants_done, 0u);
    ASSERT_EQ(e.fnmd->nof_rt, 2u);
    EXPECT_STREQ((const char *)e.fnmd->ret_labels[1].data, "ret_label_1");
    ASSERT_NE(c.cxfb, nullptr);
    EXPECT_EQ(c.cxfb->cxfe[0].offset, 4u);
    // The fragment's own blocks.
    ASSERT_NE(f.output_vars, nullptr);
    ASSERT_EQ(f.output_vars->nb_outputs, 1u);
    EXPECT_EQ(f.output_vars->outputs[0].nb_locations_used, 1u);
    ASSERT_NE(f.lcal, nullptr);
    ASSERT_NE(f.bldm, nullptr);
    EXPECT_EQ(f.bldm->flags, 0x7FFFu);
    ASSERT_NE(f.alpha_info, nullptr);
    EXPECT_EQ(f.alpha_info->achn[0].kind, 6u);
    EXPECT_STREQ((const char *)f.alpha_info->achn[0].uniform_name.data, "u_tex");
    ASSERT_NE(f.spas, nullptr);
    EXPECT_EQ(f.spas->resource_read_mask, 0xF0u);
    // Sources and variants.
    ASSERT_NE(root->ssrc, nullptr);
    ASSERT_EQ(root->ssrc->nb_bins, 2u);
    EXPECT_EQ(root->ssrc->shader_sources[0].size, 8u);
    EXPECT_EQ(root->ssrc->shader_sources[1].size, 0u);
    // An empty byte block gives a null pointer, unlike an empty string, which still points at its
    // terminator.
    EXPECT_EQ(root->ssrc->shader_sources[1].data, nullptr);
    ASSERT_NE(root->variants, nullptr);
    EXPECT_STREQ((const char *)root->variants->data, "variant_a");
}

TEST(Vbs2Reader, EveryRichBinaryReads)
{
    for (const std::vector<uint8_t> &bytes : rich_binaries()) {
        TestStream ts;
        cmpbe_chunk_VBS2 *root = nullptr;
        EXPECT_EQ(read_binary(ts, bytes, &root), 0u) << only_message(ts);
        // Success must also be silent; a message next to status 0 would be an error.
        EXPECT_TRUE(ts.errors.messages.empty());
    }
}

// A symbol's details are the last block of its payload: written when the
// record has them, read back whole, and whatever another producer puts
// after them (or in their place) is dropped.
std::vector<uint8_t> written_symbol(const cmpbe_chunk_SYMB &symbol)
{
    TestStream ts;
    ts.s.user_data = &ts;
    // The writer allocates its buffer here, and the term call below hands it back.
    EXPECT_EQ(vbs2_stream_init_writer(&ts.s, ts_alloc, ts_free, record_error), 0u);
    EXPECT_EQ(vbs2p_write_block(&ts.s, VBS2P_ID_SYMB, &symbol), 0u) << only_message(ts);
    // The bytes are copied out first, because the stream's buffer is gone after the term call.
    std::vector<uint8_t> bytes(ts.s.buffer, ts.s.buffer + ts.s.size);
    vbs2_stream_term(&ts.s);
    return bytes;
}

// Overwrites four existing bytes, lowest first, so at + 4 must not pass the end. The value 0x0102
// becomes 02 01 00 00.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (uint8_t)(v >> (8 * i));
}

TEST(Vbs2Reader, SymbolDetailsAreReadFromTheSymbolsLastBlock)
{
    cmpbe_chunk_TPGE scalar{};
    scalar.scalar_type = 4;
    u32 values[1] = {7};
    cmpbe_chunk_SINI sini{1, values};
    cmpbe_chunk_STRI inner{5, (u8 *)"inner"};
    // The table index is 0xffffffff so that a narrower read or write would lose bits.
    cmpbe_chunk_SYMD details{48, 16, 1, 0xffffffffu, 1, 1, &inner};
    struct Case {
        const char *what;
        bool with_sini;
        bool with_details;
        bool foreign_after;
    };
    // The cases combine initial values, details and a foreign block, because the reader has to
    // recognise the last optional blocks by tag and must neither take one for another nor fail on
    // an unknown one.
    const Case cases[] = {
        {"details alone", false, true, false},
        {"details after initial values", true, true, false},
        {"a foreign block after the details", true, true, true},
        {"a foreign block in their place", true, false, true},
        {"a foreign block and no initial values", false, false, true},
        {"neither", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cmpbe_chunk_SYMB symbol{};
        symbol.name = {1, (u8 *)"g"};
        symbol.type.tpge = &scalar;
        symbol.sini = c.with_sini ? &sini : nullptr;
        symbol.symd = c.with_details ? &details : nullptr;
        std::vector<uint8_t> bytes = written_symbol(symbol);
        const uint8_t tag[4] = {'S', 'Y', 'M', 'D'};
        // Yields bytes.size() when the tag does not occur, which is how the next check tells
        // whether details were written.
        size_t at = std::search(bytes.begin(), bytes.end(), tag, tag + 4) - bytes.begin();
        ASSERT_EQ(at != bytes.size(), c.with_details);
        if (c.with_details) {
            // Size, alignment, address space, table index, the two flags,
            // two reserved bytes, then the name's block.
            EXPECT_EQ(at + 8 + 36, bytes.size()) << "the symbol's last block";
            // The payload of 36 is four words (16), two flags and two reserved bytes (4), and the
            // name block (16). That block has a header of eight and "inner" with its zero, six
            // bytes padded to eight.
            const uint8_t expect[] = {'S', 'Y', 'M', 'D', 36, 0,    0,    0,    48,   0,   0,   0, 16, 0,   0,
                                      0,   1,   0,   0,   0,  0xff, 0xff, 0xff, 0xff, 1,   1,   0, 0,  'S', 'T',
                                      'R', 'I', 8,   0,   0,  0,    'i',  'n',  'n',  'e', 'r', 0, 0,  0};
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.end()),
                      std::vector<uint8_t>(expect, expect + sizeof expect));
        }
        if (c.foreign_after) {
            const uint8_t foreign[] = {'X', 'T', 'R', 'A', 4, 0, 0, 0, 1, 2, 3, 4};
            bytes.insert(bytes.end(), foreign, foreign + sizeof foreign);
            // The symbol's own size field stands at offset 4 and has to grow with the added block;
            // otherwise the block would lie behind the symbol instead of inside it.
            put32(bytes, 4, (uint32_t)bytes.size() - 8);
        }
        TestStream ts;
        cmpbe_chunk_SYMB back;
        // The junk pattern makes a pointer that the reader forgets to clear show up as non-null.
        memset(&back, 0xa5, sizeof back);
        ASSERT_EQ(read_one(ts, bytes, VBS2P_ID_SYMB, &back), 0u) << only_message(ts);
        // The position ends behind the whole symbol, so a foreign block is stepped over even
        // though it is not read.
        EXPECT_EQ(ts.s.position, bytes.size());
        EXPECT_EQ(back.sini != nullptr, c.with_sini);
        if (!c.with_details) {
            EXPECT_EQ(back.symd, nullptr);
            continue;
        }
        ASSERT_NE(back.symd, nullptr);
        EXPECT_EQ(back.symd->size, 48u);
        EXPECT_EQ(back.symd->alignment, 16u);
        EXPECT_EQ(back.symd->addressspace, 1u);
        EXPECT_EQ(back.symd->srt_index, 0xffffffffu);
        EXPECT_EQ(back.symd->sym_restrict, 1u);
        EXPECT_EQ(back.symd->may_read_yuv, 1u);
        ASSERT_NE(back.symd->named_name, nullptr);
        EXPECT_STREQ((const char *)back.symd->named_name->data, "inner");
    }
}

TEST(Vbs2Reader, RootFailures)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        uint32_t status;
        const char *message;
        // The root pointer is stored once the header has been accepted and the record allocated.
        // Later failures, such as a wrong version, still hand out a partly filled root.
        bool root_set;
    };
    std::vector<uint8_t> min = make_min_cver();
    Blob small;
    // The root's declared size is checked against its minimum before the contents are looked at.
    small.header("VBS2", 28).raw(std::vector<uint8_t>(28, 0));
    Blob other;
    other.header("VBS3", 40).raw(std::vector<uint8_t>(40, 0));
    std::vector<uint8_t> truncated = min;
    // The root's size field still states the full length, so it reaches four bytes past the
    // buffer.
    truncated.resize(min.size() - 4);
    // An empty input reads as a header with tag zero, so it is reported as an unexpected block and
    // not as truncation. Six bytes hold a tag but no whole size and fail without a message.
    // Versions 34 and 36 lie on either side of 35 and both fail, so the version must match
    // exactly.
    const Case cases[] = {
        {"empty", {}, 3, "Unexpected block type (was expecting VBS2)", false},
        {"two bytes", {'V', 'B'}, 3, "Stream truncated", false},
        {"six bytes", {'V', 'B', 'S', '2', 0, 0}, 3, nullptr, false},
        {"other tag", other.b, 3, "Unexpected block type (was expecting VBS2)", false},
        {"small", small.b, 3, "Reported size for block VBS2 is smaller than expected", false},
        {"version 34", make_root([](Blob &x) { x.block("CVER", [](Blob &y) { put_cmmn(y); }); }, 34), 3,
         "Binary version (34) differs from expected (35)", true},
        {"version 36", make_root([](Blob &x) { x.block("CVER", [](Blob &y) { put_cmmn(y); }); }, 36), 3,
         "Binary version (36) differs from expected (35)", true},
        {"no stage", make_root([](Blob &x) { x.raw(std::vector<uint8_t>(8, 0)); }), 3, "Expected chunk not found",
         true},
        {"not a stage", make_root([](Blob &x) { x.header("CMMN", 104).raw(std::vector<uint8_t>(104, 0)); }), 3,
         "Expected chunk not found", true},
        {"root runs past the buffer", truncated, 3, "Could not read entire binary chunk", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestStream ts;
        // Any non-null address will do; it is compared but never used as a root.
        cmpbe_chunk_VBS2 *sentinel = (cmpbe_chunk_VBS2 *)&ts;
        cmpbe_chunk_VBS2 *root = sentinel;
        EXPECT_EQ(read_binary(ts, c.bytes, &root), c.status);
        if (c.message) {
            EXPECT_EQ(only_message(ts), c.message);
        } else {
            EXPECT_TRUE(ts.errors.messages.empty());
        }
        if (c.root_set) {
            EXPECT_NE(root, sentinel);
        } else {
            EXPECT_EQ(root, sentinel);
        }
    }
}

TEST(Vbs2Reader, AbsentStageAfterVehwIsReportedAsMissing)
{
    // The root's minimum counts a stage header, so pad the root with a
    // block that is no stage; VEHW as the last block must fail the same way.
    std::vector<uint8_t> bytes = make_root([](Blob &x) { x.header("XXXX", 0); });
    TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    EXPECT_EQ(read_binary(ts, bytes, &root), 3u);
    EXPECT_EQ(only_message(ts), "Expected chunk not found");
    // The root's record was already in place when the search for a stage failed.
    ASSERT_NE(root, nullptr);
}

TEST(Vbs2Reader, StageFailureLeavesOtherStagesNull)
{
    std::vector<uint8_t> bytes = make_root([](Blob &x) {
        x.block("CGEO", [](Blob &y) {
            put_cmmn(y);
            // The fourth value, 7, is the input primitive mode, one above the largest allowed. It
            // makes the read fail inside the stage, after the stage's record has been created.
            y.block("MGEO", [](Blob &m) { m.u16v(1).u16v(3).u8v(0).u8v(7).u8v(0).u8v(0); });
        });
    });
    TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    EXPECT_EQ(read_binary(ts, bytes, &root), 3u);
    EXPECT_EQ(only_message(ts),
              "Value read for 'input_primitive_mode' larger than MGEO_input_primitive_mode_MAX_VALUE_ALLOWED");
    ASSERT_NE(root, nullptr);
    // The stage is attached to the root before its contents are read, so after a failure this
    // pointer is set while the record behind it is incomplete.
    EXPECT_NE(root->cgeo, nullptr);
    EXPECT_EQ(root->cble, nullptr);
    EXPECT_EQ(root->ccom, nullptr);
    EXPECT_EQ(root->cfra, nullptr);
    EXPECT_EQ(root->cver, nullptr);
    EXPECT_EQ(root->ctsc, nullptr);
    EXPECT_EQ(root->ctse, nullptr);
}

TEST(Vbs2Reader, SmallStageFailsBeforeItsRecordIsAllocated)
{
    // The stage is complete as far as its size says, but that size is below the minimum for its
    // kind.
    std::vector<uint8_t> bytes = make_root([](Blob &x) { x.header("CTSE", 124).raw(std::vector<uint8_t>(124, 0)); });
    TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    EXPECT_EQ(read_binary(ts, bytes, &root), 3u);
    EXPECT_EQ(only_message(ts), "Reported size for block CTSE is smaller than expected");
    // The size check comes first, so a stage that cannot be valid costs no allocation.
    EXPECT_EQ(ts.arena.calls, 1); // the root only
    EXPECT_EQ(root->ctse, nullptr);
}

TEST(Vbs2Reader, TrailingBlocksAfterTheStage)
{
    // A minimal vertex stage, which the blocks under test follow.
    auto stage = [](Blob &x) { x.block("CVER", [](Blob &y) { put_cmmn(y); }); };
    {
        // Bytes that form no SSRC or STRI are skipped.
        std::vector<uint8_t> bytes = make_root([&](Blob &x) {
            stage(x);
            x.block("JUNK", [](Blob &y) { y.u32v(1); });
        });
        TestStream ts;
        cmpbe_chunk_VBS2 *root = nullptr;
        EXPECT_EQ(read_binary(ts, bytes, &root), 0u);
        EXPECT_EQ(root->ssrc, nullptr);
        EXPECT_EQ(root->variants, nullptr);
        // An unknown block leaves the three optional pointers null and is no error.
        EXPECT_EQ(root->momd, nullptr);
    }
    {
        // Variants before sources: the sources are not recognised any more.
        std::vector<uint8_t> bytes = make_root([&](Blob &x) {
            stage(x);
            x.stri("v");
            x.block("SSRC", [](Blob &y) { y.u32v(0).u32v(0); });
        });
        TestStream ts;
        cmpbe_chunk_VBS2 *root = nullptr;
        EXPECT_EQ(read_binary(ts, bytes, &root), 0u);
        // The reader tries the optional blocks once each in a fixed order. Having moved on to the
        // variants, it does not go back for the sources.
        EXPECT_EQ(root->ssrc, nullptr);
        ASSERT_NE(root->variants, nullptr);
        EXPECT_STREQ((const char *)root->variants->data, "v");
    }
    {
        // After the variants one more header is read: a torn one fails.
        std::vector<uint8_t> bytes = make_root([&](Blob &x) {
            stage(x);
            x.stri("v");
            x.u16v(0).u16v(0); // four bytes: a tag without a size
        });
        TestStream ts;
        cmpbe_chunk_VBS2 *root = nullptr;
        EXPECT_EQ(read_binary(ts, bytes, &root), 3u);
        // This is the silent failure of a header with four bytes left, seen here through the whole
        // reader.
        EXPECT_TRUE(ts.errors.messages.empty());
    }
}

TEST(Vbs2Reader, ExtraPayloadBytesAreSkipped)
{
    // A VELA twice its size and a CMMN with trailing junk.
    std::vector<uint8_t> bytes = make_root([](Blob &x) {
        x.block("CVER", [](Blob &y) {
            y.block("CMMN", [](Blob &c) {
                // The second word lies behind the one field of this block. The reader has to
                // continue at the end given by the block's size, or the following symbol set would
                // be looked for in the wrong place.
                c.block("VELA", [](Blob &v) { v.u32v(3).u32v(0xFFFFFFFF); });
                for (int i = 0; i < 6; i++)
                    put_ssym_empty(c);
                put_ubuf(c, {});
                // The jump index, its two padding bytes and a zero count of executables.
                c.u16v(5).u16v(0).u32v(0);
                c.header("JUNK", 4).u32v(0x12345678);
            });
            y.block("VMVW", [](Blob &v) { v.u8v(4).u8v(0).u16v(0); });
        });
    });
    TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    ASSERT_EQ(read_binary(ts, bytes, &root), 0u) << only_message(ts);
    EXPECT_EQ(root->cver->cmmn.vela.lang, 3u);
    EXPECT_EQ(root->cver->cmmn.epilogue_jump_index, 5u);
    // Found only if the reader left the CMMN at its declared end, past the junk block.
    ASSERT_NE(root->cver->vmvw, nullptr);
    EXPECT_EQ(root->cver->vmvw->num_views, 4u);
}

TEST(Vbs2Reader, FragmentOptionalsInOrder)
{
    {
        std::vector<uint8_t> bytes = make_root([](Blob &x) {
            x.block("CFRA", [](Blob &y) {
                put_cmmn(y);
                // The four optional blocks that could come before this one are absent; the reader
                // passes over them without consuming anything.
                y.block("SPAS", [](Blob &s) { s.u16v(1).u16v(2); });
            });
        });
        TestStream ts;
        cmpbe_chunk_VBS2 *root = nullptr;
        ASSERT_EQ(read_binary(ts, bytes, &root), 0u);
        const cmpbe_chunk_CFRA &f = *root->cfra;
        EXPECT_EQ(f.output_vars, nullptr);
        EXPECT_EQ(f.lcal, nullptr);
        EXPECT_EQ(f.bldm, nullptr);
        EXPECT_EQ(f.alpha_info, nullptr);
        ASSERT_NE(f.spas, nullptr);
        EXPECT_EQ(f.spas->resource_write_mask, 2u);
    }
    {
        // BLDM after SPAS stands out of order and is skipped.
        std::vector<uint8_t> bytes = make_root([](Blob &x) {
            x.block("CFRA", [](Blob &y) {
                put_cmmn(y);
                y.block("LCAL", [](Blob &s) { s.u8v(1).u8v(0).u16v(0); });
                y.block("SPAS", [](Blob &s) { s.u16v(1).u16v(2); });
                y.block("BLDM", [](Blob &s) { s.u32v(1); });
            });
        });
        TestStream ts;
        cmpbe_chunk_VBS2 *root = nullptr;
        ASSERT_EQ(read_binary(ts, bytes, &root), 0u);
        EXPECT_NE(root->cfra->lcal, nullptr);
        EXPECT_NE(root->cfra->spas, nullptr);
        // The block is dropped without a message, so a producer that gets the order wrong is
        // noticed only by the null pointer.
        EXPECT_EQ(root->cfra->bldm, nullptr);
    }
    {
        std::vector<uint8_t> bytes = make_root([](Blob &x) {
            x.block("CFRA", [](Blob &y) {
                put_cmmn(y);
                // A count of zero: the record exists, yet its array pointer is null, so presence
                // and emptiness can be told apart.
                y.block("FOTV", [](Blob &s) { s.u8v(0).u8v(0).u16v(0); });
            });
        });
        TestStream ts;
        cmpbe_chunk_VBS2 *root = nullptr;
        ASSERT_EQ(read_binary(ts, bytes, &root), 0u);
        ASSERT_NE(root->cfra->output_vars, nullptr);
        EXPECT_EQ(root->cfra->output_vars->nb_outputs, 0u);
        EXPECT_EQ(root->cfra->output_vars->outputs, nullptr);
    }
}

// Blocks read on their own, with one value varied around its limit or a
// reserved byte set.
struct FieldCase {
    const char *what;
    uint32_t id;
    // Writes the complete block including its header, and for one case some bytes behind it.
    std::function<void(Blob &)> build;
    uint32_t status;
    // Null means that no message may be recorded.
    const char *message;
};

void fsha(Blob &x, uint32_t flags, uint32_t variant)
{
    put_fsha(x, flags, variant);
}

// Two strings come before the flags, so their padded lengths must be skipped correctly to reach
// the value under test.
void kpar(Blob &x, uint32_t flags)
{
    x.block("KPAR", [&](Blob &y) {
        y.stri("a");
        y.stri("b");
        y.u32v(flags);
    });
}

// The reserved byte stands between semantics and the address. The last three words are zero
// counts, so no relocation or fix-up blocks need to follow.
void symb(Blob &x, uint32_t flags, uint32_t semantics, uint32_t reserved)
{
    x.block("SYMB", [&](Blob &y) {
        y.stri("s");
        y.u16v(flags).u8v(semantics).u8v(reserved).u32v(0).u16v(0).u16v(0);
        put_type_tpge(y);
        y.u32v(0).u32v(0).u32v(0);
    });
}

void tpse(Blob &x, uint32_t flags)
{
    // The flags are the third of the four 16-bit values; the others are kept at zero so that only
    // the flags can fail.
    x.block("TPSE", [&](Blob &y) {
        y.stri("m");
        y.u32v(0).u16v(0).u16v(0).u16v(flags).u16v(0).u32v(0);
        put_type_tpge(y);
    });
}

void mgeo(Blob &x, uint32_t in, uint32_t layered)
{
    // The payload has layered before the input mode, the reverse of the parameter order.
    x.block("MGEO", [&](Blob &y) { y.u16v(1).u16v(2).u8v(layered).u8v(in).u8v(0).u8v(0); });
}

// Three lists of five bytes, each filled up to eight with zeros, are followed by five words.
// size_pad lands in the second of the three padding bytes of the size list, so a reader checking
// just the first would miss it.
void spdf(Blob &x, uint8_t size_pad)
{
    x.block("SPDf", [&](Blob &y) {
        y.u16v(0).u16v(0).u32v(5);
        y.raw({0, 1, 2, 3, 4, 0, 0, 0});
        y.raw({0, 1, 2, 3, 3, 0, size_pad, 0});
        y.raw({0, 1, 2, 3, 4, 0, 0, 0});
        for (int i = 0; i < 5; i++)
            y.u32v(i);
    });
}

TEST(Vbs2Reader, FieldLimitsAndReservedBytes)
{
    // Limits are tested in pairs where possible, the largest value that passes and the next one
    // that fails. The limits are compared as numbers: 0x33FD0FC0 - 0x41 is 0x33FD0F7F, which has
    // bit 6 set where the limit 0x33FD0FBF has it clear, and still passes because it is smaller.
    const FieldCase cases[] = {
        {"FSHA flags at limit", VBS2P_ID_FSHA, [](Blob &x) { fsha(x, 0x33FD0FBF, 0); }, 0, nullptr},
        {"FSHA flags above", VBS2P_ID_FSHA, [](Blob &x) { fsha(x, 0x33FD0FC0, 0); }, 3,
         "Value read for 'flags' larger than FSHA_flags_MAX_VALUE_ALLOWED"},
        // A bound, not a mask: a value below the limit with other bits is fine.
        {"FSHA flags below with bits outside the limit", VBS2P_ID_FSHA, [](Blob &x) { fsha(x, 0x33FD0FC0 - 0x41, 0); },
         0, nullptr},
        {"FSHA variant above", VBS2P_ID_FSHA, [](Blob &x) { fsha(x, 0, 0x3DE8); }, 3,
         "Value read for 'variant' larger than FSHA_variant_MAX_VALUE_ALLOWED"},
        {"KPAR flags 1", VBS2P_ID_KPAR, [](Blob &x) { kpar(x, 1); }, 0, nullptr},
        {"KPAR flags 2", VBS2P_ID_KPAR, [](Blob &x) { kpar(x, 2); }, 3,
         "Value read for 'flags' larger than KPAR_flags_MAX_VALUE_ALLOWED"},
        {"BLDM 0x8000", VBS2P_ID_BLDM, [](Blob &x) { x.block("BLDM", [](Blob &y) { y.u32v(0x8000); }); }, 3,
         "Value read for 'flags' larger than BLDM_flags_MAX_VALUE_ALLOWED"},
        {"MGEO input 6", VBS2P_ID_MGEO, [](Blob &x) { mgeo(x, 6, 0); }, 0, nullptr},
        {"MGEO input 7", VBS2P_ID_MGEO, [](Blob &x) { mgeo(x, 7, 0); }, 3,
         "Value read for 'input_primitive_mode' larger than MGEO_input_primitive_mode_MAX_VALUE_ALLOWED"},
        {"SYMB semantics 81", VBS2P_ID_SYMB, [](Blob &x) { symb(x, 0, 81, 0); }, 0, nullptr},
        {"SYMB semantics 82", VBS2P_ID_SYMB, [](Blob &x) { symb(x, 0, 82, 0); }, 3,
         "Value read for 'semantics' larger than SYMB_semantics_MAX_VALUE_ALLOWED"},
        {"SYMB flags 0x1000", VBS2P_ID_SYMB, [](Blob &x) { symb(x, 0x1000, 0, 0); }, 3,
         "Value read for 'flags' larger than symbol_flags_MAX_VALUE_ALLOWED"},
        {"SYMB reserved", VBS2P_ID_SYMB, [](Blob &x) { symb(x, 0, 0, 1); }, 3,
         "Padding is not set to zero in field 'reserved'"},
        {"TPSE flags 0xFFF", VBS2P_ID_TPSE, [](Blob &x) { tpse(x, 0xFFF); }, 0, nullptr},
        {"TPSE flags 0x1000", VBS2P_ID_TPSE, [](Blob &x) { tpse(x, 0x1000); }, 3,
         "Value read for 'flags' larger than symbol_flags_MAX_VALUE_ALLOWED"},
        {"TPPO scalar_size 4", VBS2P_ID_TPPO,
         [](Blob &x) {
             // The type after the bad value is well formed, so the value itself is what gets
             // reported.
             x.block("TPPO", [](Blob &y) {
                 y.u8v(4).u8v(0).u16v(0);
                 put_type_tpge(y);
             });
         },
         3, "Value read for 'scalar_size' larger than TPGE_scalar_size_MAX_VALUE_ALLOWED"},
        {"TPQU scalar_size 4", VBS2P_ID_TPQU,
         [](Blob &x) { x.block("TPQU", [](Blob &y) { y.u8v(4).u8v(0).u16v(0); }); }, 3,
         "Value read for 'scalar_size' larger than TPGE_scalar_size_MAX_VALUE_ALLOWED"},
        {"TPQU reserved", VBS2P_ID_TPQU, [](Blob &x) { x.block("TPQU", [](Blob &y) { y.u8v(1).u8v(0).u16v(0x100); }); },
         3, "Padding is not set to zero in field 'reserved'"},
        {"VEHW core 29", VBS2P_ID_VEHW, [](Blob &x) { put_vehw(x, 29); }, 0, nullptr},
        {"VEHW core 30", VBS2P_ID_VEHW, [](Blob &x) { put_vehw(x, 30); }, 3,
         "Value read for 'core' larger than VEHW_core_MAX_VALUE_ALLOWED"},
        {"SPDf size padding", VBS2P_ID_SPDf, [](Blob &x) { spdf(x, 1); }, 3,
         "Padding is not set to zero in field 'size'"},
        {"SPDf clean", VBS2P_ID_SPDf, [](Blob &x) { spdf(x, 0); }, 0, nullptr},
        {"RELO kind 14", VBS2P_ID_RELO,
         [](Blob &x) { x.block("RELO", [](Blob &y) { y.u32v(0).u16v(14).u8v(0).u8v(0); }); }, 3,
         "Value read for 'kind' larger than RELO_kind_MAX_VALUE_ALLOWED"},
        {"VEHW small", VBS2P_ID_VEHW, [](Blob &x) { x.header("VEHW", 8).u32v(0).u32v(0); }, 3,
         "Reported size for block VEHW is smaller than expected"},
        {"wrong tag", VBS2P_ID_RLOC, [](Blob &x) { x.header("RELO", 8).u32v(0).u32v(0); }, 3,
         "Unexpected block type (was expecting RLOC)"},
        {"TPSE type past its parent", VBS2P_ID_TPSE,
         [](Blob &x) {
             x.block("TPSE", [](Blob &y) {
                 y.stri("m");
                 y.u32v(0).u16v(0).u16v(0).u16v(0).u16v(0).u32v(0);
                 // The type claims 28 bytes but the parent holds 20 of them, a header of 8 and a
                 // payload of 12.
                 y.header("TYPE", 28).header("TPGE", 12).raw(std::vector<uint8_t>(12, 0));
             });
             // With these the stream does have the 8 bytes that are lacking, so the read fails
             // only if the limit is the parent's end and not the stream's.
             x.raw(std::vector<uint8_t>(16, 0)); // bytes after the parent do not count
         },
         3, "Could not read entire binary chunk"},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.what);
        Blob x;
        c.build(x);
        TestStream ts;
        // Sized from the catalogue, so one loop can read any kind without knowing its record type.
        std::vector<uint8_t> record(vbs2p_blocks[c.id].record_size);
        EXPECT_EQ(read_one(ts, x.b, c.id, record.data()), c.status);
        if (c.message) {
            EXPECT_EQ(only_message(ts), c.message);
        } else {
            EXPECT_TRUE(ts.errors.messages.empty()) << only_message(ts);
        }
    }
}

// Any non-zero byte counts as true and is stored as 1, so callers may compare with 1. The value
// 0x80 would also expose a reader that looks at the lowest bit alone.
TEST(Vbs2Reader, BooleanBytesReadAsOne)
{
    Blob x;
    mgeo(x, 0, 0x80);
    TestStream ts;
    cmpbe_chunk_MGEO rec;
    ASSERT_EQ(read_one(ts, x.b, VBS2P_ID_MGEO, &rec), 0u);
    EXPECT_EQ(rec.layered_rendering, 1u);
}

TEST(Vbs2Reader, TypePayloads)
{
    struct Case {
        const char *what;
        // Writes the payload alone. The TYPE header is left out because vbs2_read_TYPE() is called
        // directly and gets the length as an argument.
        std::function<void(Blob &)> payload;
        uint32_t status;
        const char *message;
    };
    const Case cases[] = {
        {"TPSA", [](Blob &x) { x.block("TPSA", [](Blob &y) { y.u32v(7); }); }, 0, nullptr},
        {"TPMD", [](Blob &x) { x.block("TPMD", [](Blob &y) { y.u32v(0); }); }, 3, "Expected chunk not found"},
        {"empty", [](Blob &) {}, 3, "Expected chunk not found"},
        {"two bytes", [](Blob &x) { x.u16v(0); }, 3, "Stream truncated"},
        {"small TPGE", [](Blob &x) { x.header("TPGE", 8).raw(std::vector<uint8_t>(8, 0)); }, 3,
         "Reported size for block TPGE is smaller than expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Blob x;
        c.payload(x);
        TestStream ts;
        ts.s.user_data = &ts;
        vbs2_stream_init_reader(&ts.s, ts_alloc, nullptr, record_error, x.b.data(), (uint32_t)x.b.size());
        cmpbe_chunk_TYPE rec;
        // The length bounds the choice of kind; with zero bytes no kind can be found, and with two
        // its header is torn.
        EXPECT_EQ(vbs2_read_TYPE(&ts.s, &rec, (uint32_t)x.b.size()), c.status);
        if (c.message) {
            EXPECT_EQ(only_message(ts), c.message);
        } else {
            // TPSA is the one row that succeeds, so these checks are written for it; another
            // successful row would need its own.
            ASSERT_NE(rec.tpsa, nullptr);
            EXPECT_EQ(rec.tpsa->kind, 7u);
            // The record starts uninitialised, so these pointers are null only if the reader
            // clears the ones it did not choose.
            const void *others[] = {rec.tpac, rec.tpar, rec.tpge, rec.tpib, rec.tpma, rec.tppo,
                                    rec.tpqu, rec.tppr, rec.tppw, rec.tpst, rec.tpmd};
            for (const void *p : others)
                EXPECT_EQ(p, nullptr);
        }
    }
}

TEST(Vbs2Reader, NestedArraySizes)
{
    Blob x;
    x.block("TYPE", [](Blob &t) {
        t.block("TPAR", [](Blob &a) {
            a.u32v(3);
            a.block("TYPE", [](Blob &u) {
                // Built from the inside: a TPGE is 8 + 12 = 20 bytes and its TYPE 28, so this
                // payload is 4 + 28 = 32. The enclosing TYPE then has 40, the outer TPAR 4 + 48 =
                // 52 and the outer TYPE 60.
                u.block("TPAR", [](Blob &b) {
                    b.u32v(2);
                    put_type_tpge(b, 1);
                });
            });
        });
    });
    // Outer TYPE payload 60, outer TPAR 52, inner TYPE 40, inner TPAR 32.
    ASSERT_EQ(x.b[4], 60u);
    // The size field lies four bytes into a header. The headers start at 0, 8, 20 and 28, each
    // array having a count word before its type, so the sizes are at 4, 12, 24 and 32. They are
    // below 256, so the lowest byte is enough.
    ASSERT_EQ(x.b[12], 52u);
    ASSERT_EQ(x.b[24], 40u);
    ASSERT_EQ(x.b[32], 32u);
    TestStream ts;
    cmpbe_chunk_TYPE rec;
    ASSERT_EQ(read_one(ts, x.b, VBS2P_ID_TYPE, &rec), 0u);
    ASSERT_NE(rec.tpar, nullptr);
    ASSERT_NE(rec.tpar->element_type.tpar, nullptr);
    EXPECT_EQ(rec.tpar->element_type.tpar->element_type.tpge->scalar_type, 1u);
}

TEST(Vbs2Reader, ExecutableOptionalsOutOfOrder)
{
    // middle writes between FSHA and OBJC, where the optional blocks belong, and tail writes after
    // OBJC, which ends the known part.
    auto ebin = [](const std::function<void(Blob &)> &middle, const std::function<void(Blob &)> &tail) {
        Blob x;
        x.block("EBIN", [&](Blob &y) {
            y.u32v(0).u32v(0).u32v(0).u32v(0).u32v(0);
            put_fsha(y);
            middle(y);
            y.bytes("OBJC", {1});
            tail(y);
        });
        return x.b;
    };
    // In the expected order GREL comes before VLKN; the cases below depend on that.
    auto vlkn = [](Blob &y) { y.block("VLKN", [](Blob &z) { z.u16v(1).u16v(0); }); };
    auto grel = [](Blob &y) { y.block("GREL", [](Blob &z) { z.u32v(0); }); };
    {
        // GREL after VLKN is not recognised: OBJC is then expected.
        TestStream ts;
        cmpbe_chunk_EBIN rec;
        EXPECT_EQ(read_one(ts,
                           ebin(
                               [&](Blob &y) {
                                   vlkn(y);
                                   grel(y);
                               },
                               [](Blob &) {}),
                           VBS2P_ID_EBIN, &rec),
                  3u);
        // The reader has run through its list of optional blocks and now needs OBJC, so a leftover
        // block is an error here and not skipped.
        EXPECT_EQ(only_message(ts), "Unexpected block type (was expecting OBJC)");
    }
    {
        // After OBJC an out-of-order block is skipped.
        TestStream ts;
        cmpbe_chunk_EBIN rec;
        EXPECT_EQ(read_one(ts, ebin(vlkn, grel), VBS2P_ID_EBIN, &rec), 0u);
        EXPECT_NE(rec.vlkn, nullptr);
        // The same block placed after OBJC is trailing data: it is ignored, and its pointer stays
        // null.
        EXPECT_EQ(rec.grel, nullptr);
        EXPECT_EQ(rec.fnmd, nullptr);
        // One byte, padded to four.
        EXPECT_EQ(rec.objc.size, 4u);
    }
    {
        // No descriptor in BFRE.
        TestStream ts;
        cmpbe_chunk_EBIN rec;
        auto bfre = [](Blob &y) {
            y.block("BFRE", [](Blob &z) {
                z.u32v(0);
                // A BFRE must hold one of the shader descriptors before this block. PDSC is not
                // among them, so the required choice finds nothing.
                z.block("PDSC", [](Blob &w) { w.u32v(0).u32v(0); });
            });
        };
        EXPECT_EQ(read_one(ts, ebin(bfre, [](Blob &) {}), VBS2P_ID_EBIN, &rec), 3u);
        EXPECT_EQ(only_message(ts), "Expected chunk not found");
    }
}

// With a layer count of zero the per-layer array takes no bytes, so the two totals follow the
// count and its padding directly. The payload is then 12 bytes, and a reader that still expected
// an array would take the totals from the wrong place.
TEST(Vbs2Reader, GeometryCountsWithoutLayers)
{
    Blob x;
    x.block("GSVC", [](Blob &y) { y.u16v(0).u16v(0).u32v(5).u32v(6); });
    ASSERT_EQ(x.b.size(), 20u);
    TestStream ts;
    cmpbe_chunk_GSVC rec;
    ASSERT_EQ(read_one(ts, x.b, VBS2P_ID_GSVC, &rec), 0u);
    EXPECT_EQ(rec.index_counts, nullptr);
    EXPECT_EQ(rec.nof_vertices, 5u);
    EXPECT_EQ(rec.primitives_generated, 6u);
}

TEST(Vbs2Reader, InlineArrayLongerThanItsBlock)
{
    Blob x;
    // Three words are announced and two are present, so 12 bytes are wanted where 8 remain.
    x.block("UBUF", [](Blob &y) { y.u32v(3).u32v(1).u32v(2); });
    TestStream ts;
    cmpbe_chunk_UBUF rec;
    EXPECT_EQ(read_one(ts, x.b, VBS2P_ID_UBUF, &rec), 3u);
    EXPECT_EQ(only_message(ts), "Could not read entire binary chunk");
}

// Counts far beyond what the bytes could hold are refused before they size
// an allocation.
TEST(Vbs2Reader, ImpossibleCountsAllocateNothing)
{
    struct Case {
        uint32_t id;
        std::function<void(Blob &)> build;
    };
    // The counts are chosen so that a product in 32 bits would wrap: 0x40000001 times 4 is
    // 0x100000004, which would turn into 4. The comparison with the remaining bytes must not be
    // fooled by such a small result.
    const Case cases[] = {
        {VBS2P_ID_SSYM, [](Blob &x) { x.block("SSYM", [](Blob &y) { y.u32v(0xFFFFFFFF); }); }},
        {VBS2P_ID_UBUF, [](Blob &x) { x.block("UBUF", [](Blob &y) { y.u32v(0x40000001); }); }},
        {VBS2P_ID_FNMD,
         [](Blob &x) {
             x.block("FNMD", [](Blob &y) {
                 y.u32v(0).u32v(0).u32v(0);
                 y.stri("");
                 y.stri("");
                 // The second count is the large one. Times 8, the size of a bare block header, it
                 // gives 0x100000000, which is zero in 32 bits.
                 y.u32v(0).u32v(0x20000000);
             });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(vbs2p_blocks[c.id].name);
        Blob x;
        c.build(x);
        TestStream ts;
        std::vector<uint8_t> record(vbs2p_blocks[c.id].record_size);
        EXPECT_EQ(read_one(ts, x.b, c.id, record.data()), 3u);
        EXPECT_EQ(only_message(ts), "Could not read entire binary chunk");
        // Some small allocations are allowed, as the FNMD strings are read before the count is
        // reached; what may not appear is one sized by the count.
        for (size_t n : ts.arena.sizes)
            EXPECT_LT(n, 64u);
    }
}

TEST(Vbs2Reader, DeepTypesAreRefused)
{
    // Each level is a TYPE holding a TPAR: two payloads per level.
    std::function<void(Blob &, int)> nest = [&](Blob &x, int depth) {
        x.block("TYPE", [&](Blob &t) {
            if (depth == 0) {
                t.block("TPSA", [](Blob &s) { s.u32v(0); });
                return;
            }
            t.block("TPAR", [&](Blob &a) {
                a.u32v(1);
                nest(a, depth - 1);
            });
        });
    };
    {
        Blob x;
        // A hundred arrays within one another must still be accepted. Together with the refused
        // thousand this brackets the limit without fixing its exact value.
        nest(x, 100);
        TestStream ts;
        cmpbe_chunk_TYPE rec;
        EXPECT_EQ(read_one(ts, x.b, VBS2P_ID_TYPE, &rec), 0u);
    }
    {
        Blob x;
        nest(x, 1000);
        TestStream ts;
        cmpbe_chunk_TYPE rec;
        EXPECT_EQ(read_one(ts, x.b, VBS2P_ID_TYPE, &rec), 3u);
        // The reader recurses once for each nested block, so the limit keeps the input from
        // deciding how much stack is used.
        EXPECT_EQ(only_message(ts), "Blocks nested too deeply");
    }
}

TEST(Vbs2Reader, AllocationFailures)
{
    std::vector<uint8_t> bytes = rich_binaries()[0];
    // Count the allocations of a clean read, then fail each one in turn.
    TestStream clean;
    cmpbe_chunk_VBS2 *root = nullptr;
    ASSERT_EQ(read_binary(clean, bytes, &root), 0u);
    // Makes sure the sample really exercises many allocation sites; with a handful the loop below
    // would prove little.
    ASSERT_GT(clean.arena.calls, 50);
    std::vector<std::string> seen;
    for (long n = 0; n < clean.arena.calls; n++) {
        TestStream ts;
        // Allocations up to n - 1 succeed and number n fails, so each round stops at another place
        // in the same read.
        ts.arena.fail_at = n;
        cmpbe_chunk_VBS2 *r = nullptr;
        ASSERT_EQ(read_binary(ts, bytes, &r), 2u) << n;
        ASSERT_EQ(ts.errors.messages.size(), 1u) << n;
        EXPECT_EQ(ts.arena.calls, n + 1) << "reading goes on after a failed allocation";
        seen.push_back(ts.errors.messages[0]);
        if (n == 0) {
            // Allocation 0 is the root record itself, so there is nothing to hand out. From then
            // on the caller gets a partial tree along with status 2.
            EXPECT_EQ(r, nullptr);
        } else {
            EXPECT_NE(r, nullptr);
        }
    }
    // The loop shows that each failure is reported once; this shows that the reports name the kind
    // of block concerned, for the various ways records and arrays are allocated.
    auto has = [&](const char *m) { return std::find(seen.begin(), seen.end(), m) != seen.end(); };
    EXPECT_TRUE(has("Could not allocate memory for root block VBS2"));
    EXPECT_TRUE(has("Could not allocate memory for optional_block CFRA"));
    EXPECT_TRUE(has("Could not allocate memory for optional_block TPGE"));
    EXPECT_TRUE(has("Could not allocate memory for optional_block SPDf"));
    EXPECT_TRUE(has("Could not allocate memory for block SYMB"));
    EXPECT_TRUE(has("Could not allocate memory for block SSRC"));
    EXPECT_TRUE(has("Could not allocate memory for block BINS"));
    EXPECT_TRUE(has("Could not allocate memory for block STRI"));
    EXPECT_TRUE(has("Could not allocate memory for block FNMD"));
    EXPECT_TRUE(has("Could not allocate memory for binary"));
}

TEST(Vbs2Reader, SilentWithoutErrorCallback)
{
    std::vector<uint8_t> bytes = make_root([](Blob &x) { x.block("CVER", [](Blob &y) { put_cmmn(y); }); }, 34);
    TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    // The last argument has the helper read without an error callback. The wrong version must
    // still give its status, and the reader must cope with having nowhere to report to.
    EXPECT_EQ(read_binary(ts, bytes, &root, false), 3u);
    EXPECT_TRUE(ts.errors.messages.empty());
}

TEST(Vbs2Reader, RereadGivesAnEqualTreeAndLeavesTheBufferAlone)
{
    for (const std::vector<uint8_t> &bytes : rich_binaries()) {
        // Both reads use the copy, so comparing it with the untouched bytes afterwards reveals any
        // write into the buffer.
        std::vector<uint8_t> copy = bytes;
        TestStream a, b;
        cmpbe_chunk_VBS2 *ra = nullptr, *rb = nullptr;
        ASSERT_EQ(read_binary(a, copy, &ra), 0u);
        ASSERT_EQ(read_binary(b, copy, &rb), 0u);
        EXPECT_EQ(copy, bytes);
        std::string why;
        EXPECT_TRUE(trees_equal(VBS2P_ID_VBS2, ra, rb, &why)) << why;
        // Nothing of the tree points into the buffer.
        const uint8_t *lo = copy.data(), *hi = copy.data() + copy.size();
        // Goes through the arena's blocks and checks that none lies inside the input, so a tree
        // can be used after the buffer has been freed.
        for (void *p : a.arena.blocks)
            EXPECT_FALSE((const uint8_t *)p >= lo && (const uint8_t *)p < hi);
    }
}

TEST(Vbs2Reader, EveryTruncationFailsCleanly)
{
    for (const std::vector<uint8_t> &bytes : rich_binaries()) {
        // Cuts at each length from zero to one byte short. The root's size field covers the whole
        // binary, so each cut is noticed, and with status 3, never as a success or a failed
        // allocation. The message is not compared, since cuts of four to seven bytes produce none.
        for (size_t n = 0; n < bytes.size(); n++) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
            TestStream ts;
            cmpbe_chunk_VBS2 *root = nullptr;
            EXPECT_EQ(read_binary(ts, cut, &root), 3u) << n;
        }
    }
}

} // namespace
