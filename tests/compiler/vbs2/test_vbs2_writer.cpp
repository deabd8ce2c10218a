/*
 * These tests drive the VBS2 serializer over in-memory streams and pin down its exact bytes, block
 * sizes, status codes and error messages. Most build a small chunk tree by hand, write it through
 * a Writer and look at the buffer; the round-trip tests also read the bytes back and write them
 * again. The expected status is 0 for success, 2 when an allocation fails and 3 when the tree is
 * refused. Limits are probed from both sides in places, and several failure cases also check how
 * many bytes had reached the stream before the writer stopped.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compiler/vbs2/vexa_vbs2.h"
#include "compiler/vbs2/vexa_vbs2_catalogue.h"
#include "compiler/vbs2/vexa_vbs2_stream.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"

using namespace vbs2test;

namespace {

// A memory writer over a TestStream.
struct Writer {
    TestStream ts;
    // user_data is set before init because init already requests the first buffer through the
    // callbacks, and user_data is how a callback finds its owner. It holds the address of this
    // object's own member, so a Writer has to stay where it was built.
    Writer()
    {
        ts.s.user_data = &ts;
        EXPECT_EQ(vbs2_stream_init_writer(&ts.s, ts_alloc, ts_free, record_error), 0u);
    }
    ~Writer() { vbs2_stream_term(&ts.s); }
    // Copies only the size bytes written so far, not the whole capacity. The copy stays valid when
    // the buffer later grows, but it must be fetched again to see later writes.
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(ts.s.buffer, ts.s.buffer + ts.s.size); }
    // Returns the text only if exactly one error was reported. With none it gives "<0 messages>"
    // and with two "<2 messages>", so comparing against an expected text also proves that the
    // error was reported once.
    std::string message() const
    {
        return ts.errors.messages.size() == 1 ? ts.errors.messages[0]
                                              : "<" + std::to_string(ts.errors.messages.size()) + " messages>";
    }
};

// Reads four bytes, lowest first: 78 56 34 12 gives 0x12345678. The casts come before the shifts
// because a uint8_t promotes to signed int, where a top byte of 0x80 or more shifted by 24 would
// not fit. The caller must ensure that at + 4 does not pass the end.
uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

TEST(Vbs2Writer, InitWriter)
{
    TestStream ts;
    ts.s.user_data = &ts;
    ASSERT_EQ(vbs2_stream_init_writer(&ts.s, ts_alloc, ts_free, record_error), 0u);
    EXPECT_EQ(ts.s.write, &vbs2p_copy_write);
    EXPECT_EQ(ts.s.capacity, 256u);
    EXPECT_EQ(ts.s.size, 0u);
    EXPECT_EQ(ts.s.position, 0u);
    ASSERT_EQ(ts.arena.sizes.size(), 1u);
    EXPECT_EQ(ts.arena.sizes[0], 256u);
    vbs2_stream_term(&ts.s);

    TestStream failing;
    // fail_at counts allocations from zero, so this fails the very first one, made inside init.
    // That gives status 2 without a message, whereas a failed growth later on does report one.
    failing.arena.fail_at = 0;
    failing.s.user_data = &failing;
    EXPECT_EQ(vbs2_stream_init_writer(&failing.s, ts_alloc, ts_free, record_error), 2u);
    EXPECT_TRUE(failing.errors.messages.empty());
}

TEST(Vbs2Writer, NullRootWritesNothing)
{
    // A null chunk counts as absent rather than as an error: success, and not even a tag in the
    // stream.
    Writer w;
    EXPECT_EQ(vbs2_write_binary(&w.ts.s, nullptr), 0u);
    EXPECT_EQ(w.ts.s.size, 0u);
    EXPECT_EQ(vbs2_write_STRI(&w.ts.s, nullptr), 0u);
    EXPECT_EQ(w.ts.s.size, 0u);
}

TEST(Vbs2Writer, EmptyVertexStage)
{
    cmpbe_chunk_CVER cver{};
    cver.cmmn.vela.lang = 1;
    cmpbe_chunk_VBS2 root{};
    root.version = 12; // not consulted
    root.vehw.core = 7;
    root.vehw.major = 1;
    root.vehw.minor = -1;
    root.cver = &cver;
    // The size functions return the payload without the 8 bytes of tag and size word, so this is
    // the number expected in the CMMN size word.
    EXPECT_EQ(vbs2_size_CMMN(&cver.cmmn), 104u);
    Writer w;
    ASSERT_EQ(vbs2_write_binary(&w.ts.s, &root), 0u);
    EXPECT_EQ(w.bytes(), make_min_cver());
    EXPECT_EQ(w.ts.s.size, w.ts.s.position);
}

TEST(Vbs2Writer, StageUnion)
{
    cmpbe_chunk_CVER cver{};
    cmpbe_chunk_CFRA cfra{};
    {
        cmpbe_chunk_VBS2 root{};
        Writer w;
        EXPECT_EQ(vbs2_write_binary(&w.ts.s, &root), 3u);
        EXPECT_EQ(w.message(), "Union 'block_vbs2' has no set block");
        // The tag is already out when the union is examined, but the size word is not. A refused
        // root therefore leaves exactly these four bytes behind.
        EXPECT_EQ(w.ts.s.size, 4u);
        EXPECT_EQ(memcmp(w.ts.s.buffer, "VBS2", 4), 0);
    }
    {
        cmpbe_chunk_VBS2 root{};
        root.cver = &cver;
        root.cfra = &cfra;
        Writer w;
        EXPECT_EQ(vbs2_write_binary(&w.ts.s, &root), 3u);
        EXPECT_EQ(w.message(), "Union 'block_vbs2' has more than one field set");
    }
}

TEST(Vbs2Writer, OtherUnions)
{
    cmpbe_chunk_TYPE type{};
    {
        Writer w;
        EXPECT_EQ(vbs2_write_TYPE(&w.ts.s, &type), 3u);
        EXPECT_EQ(w.message(), "Union 'block_type' has no set block");
        EXPECT_EQ(w.ts.s.size, 4u);
    }
    // The record-only tpmd takes no part.
    cmpbe_chunk_TPMD md{};
    // tpmd and tpsa are both set, yet the write succeeds because only tpsa counts as a choice. The
    // 20 bytes are the TYPE header (8), the TPSA header (8) and a 4-byte payload.
    cmpbe_chunk_TPSA sa{};
    type.tpmd = &md;
    type.tpsa = &sa;
    {
        Writer w;
        EXPECT_EQ(vbs2_write_TYPE(&w.ts.s, &type), 0u);
        EXPECT_EQ(w.ts.s.size, 20u);
    }
    // tpsa is still set from the step above, so adding tpac makes two real alternatives.
    cmpbe_chunk_TPAC ac{};
    type.tpac = &ac;
    {
        Writer w;
        EXPECT_EQ(vbs2_write_TYPE(&w.ts.s, &type), 3u);
        EXPECT_EQ(w.message(), "Union 'block_type' has more than one field set");
    }
    // The empty union sits one level down here: EBIN itself is fine, but the error inside its BFRE
    // must still fail the outer write.
    cmpbe_chunk_BFRE bfre{};
    cmpbe_chunk_EBIN ebin{};
    ebin.bfre = &bfre;
    {
        Writer w;
        EXPECT_EQ(vbs2_write_EBIN(&w.ts.s, &ebin), 3u);
        EXPECT_EQ(w.message(), "Union 'block_bfre' has no set block");
    }
}

TEST(Vbs2Writer, RecordOnlyIntegersTakeNoPart)
{
    cmpbe_chunk_EBIN ebin{};
    ebin.aux_idx = 3;
    std::vector<uint8_t> plain, marked;
    // The same chunk is written twice, differing only in variants_done, and both outputs must
    // match byte for byte. The check that plain is not empty keeps two empty results from passing
    // as equal.
    for (uint32_t done : {0u, 0x1001u}) {
        ebin.variants_done = done;
        Writer w;
        ASSERT_EQ(vbs2_write_EBIN(&w.ts.s, &ebin), 0u) << w.message();
        (done ? marked : plain) = w.bytes();
    }
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(plain, marked);
}

TEST(Vbs2Writer, CoreLimit)
{
    cmpbe_chunk_CVER cver{};
    cmpbe_chunk_VBS2 root{};
    root.cver = &cver;
    // The limit is inclusive: 29 is written and 30 is refused. The check runs when the field's
    // turn comes, so the words ahead of it are already in the stream by then.
    root.vehw.core = 29;
    {
        Writer w;
        EXPECT_EQ(vbs2_write_binary(&w.ts.s, &root), 0u);
    }
    root.vehw.core = 30;
    Writer w;
    EXPECT_EQ(vbs2_write_binary(&w.ts.s, &root), 3u);
    EXPECT_EQ(w.message(), "Trying to write a value larger than VEHW_core_MAX_VALUE_ALLOWED for 'core'");
    // Root tag and size, version, VEHW tag and size: the core is not written.
    EXPECT_EQ(w.ts.s.size, 20u);
}

TEST(Vbs2Writer, Strings)
{
    struct Case {
        const char *text;
        uint32_t size;
    };
    // The stored size is the next multiple of four strictly above the length, (len / 4 + 1) * 4,
    // so at least one zero byte follows the text. "abc" fits in 4 with its terminator, while
    // "abcd" needs 8.
    const Case cases[] = {{"", 4}, {"abc", 4}, {"abcd", 8}, {"abcdefg", 8}, {"abcdefgh", 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The cast drops const from a string literal, so the writer may only read through this
        // pointer.
        cmpbe_chunk_STRI s{(uint32_t)strlen(c.text), (u8 *)c.text};
        Writer w;
        ASSERT_EQ(vbs2_write_STRI(&w.ts.s, &s), 0u);
        std::vector<uint8_t> b = w.bytes();
        ASSERT_EQ(b.size(), 8 + c.size);
        EXPECT_EQ(le32(b, 4), c.size);
        std::vector<uint8_t> payload(b.begin() + 8, b.end());
        std::vector<uint8_t> expect(c.size, 0);
        memcpy(expect.data(), c.text, strlen(c.text));
        EXPECT_EQ(payload, expect);
    }
}

TEST(Vbs2Writer, ByteBlocksArePadded)
{
    uint8_t dbug_bytes[5] = {1, 2, 3, 4, 5};
    cmpbe_chunk_DBUG dbug{5, dbug_bytes};
    uint8_t code[4] = {9, 9, 9, 9};
    cmpbe_chunk_EBIN ebin{};
    ebin.dbug = &dbug;
    ebin.objc = cmpbe_chunk_OBJC{4, code};
    Writer w;
    ASSERT_EQ(vbs2_write_EBIN(&w.ts.s, &ebin), 0u);
    std::vector<uint8_t> b = w.bytes();
    // EBIN header, 5 words, FSHA block, then DBUG.
    size_t at = 8 + 20 + 32;
    ASSERT_EQ(memcmp(&b[at], "DBUG", 4), 0);
    // The size word holds the padded length: 5 bytes become 8. The original 5 is not stored, which
    // is why the chunk read back below has size 8 and three trailing zeros.
    EXPECT_EQ(le32(b, at + 4), 8u);
    const uint8_t expect[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(memcmp(&b[at + 8], expect, 8), 0);
    EXPECT_EQ(vbs2_size_EBIN(&ebin), (uint32_t)b.size() - 8);

    TestStream r;
    r.s.user_data = &r;
    // The reader starts behind the 8-byte EBIN header because vbs2_read_EBIN is given the payload
    // size and expects to begin at the payload.
    vbs2_stream_init_reader(&r.s, ts_alloc, nullptr, record_error, b.data() + 8, (uint32_t)b.size() - 8);
    cmpbe_chunk_EBIN back;
    ASSERT_EQ(vbs2_read_EBIN(&r.s, &back, (uint32_t)b.size() - 8), 0u);
    ASSERT_NE(back.dbug, nullptr);
    EXPECT_EQ(back.dbug->size, 8u);
    EXPECT_EQ(memcmp(back.dbug->data, expect, 8), 0);
}

TEST(Vbs2Writer, FragmentDescriptorArrays)
{
    // Five elements make every byte array end off a word boundary, so each needs three bytes of
    // padding. The size and type values run up to their limits, 3 and 4, which must still be
    // accepted.
    u8 rt_index[5] = {0, 1, 2, 3, 4};
    cmpbe_chunk_TPGE_scalar_size sizes[5] = {0, 1, 2, 3, 3};
    cmpbe_chunk_TPGE_scalar_type types[5] = {4, 3, 2, 1, 0};
    u32 ret[5] = {10, 11, 12, 13, 14};
    cmpbe_chunk_SPDf spdf{7, 5, rt_index, sizes, types, ret};
    cmpbe_chunk_BFRE bfre{};
    bfre.spdf = &spdf;
    cmpbe_chunk_EBIN ebin{};
    ebin.bfre = &bfre;
    {
        Writer w;
        ASSERT_EQ(vbs2_write_EBIN(&w.ts.s, &ebin), 0u);
        std::vector<uint8_t> b = w.bytes();
        size_t at = 8 + 20 + 32 + 8 + 4; // the BFRE payload after its flags
        ASSERT_EQ(memcmp(&b[at], "SPDf", 4), 0);
        // The 52 bytes are two leading words (8), three byte arrays padded from 5 to 8 (24) and
        // five 32-bit words (20). From the tag, the arrays therefore start at 16 and the words at
        // 40, with the last word at 56.
        EXPECT_EQ(le32(b, at + 4), 52u);
        const std::vector<uint8_t> arrays = {0, 1, 2, 3, 4, 0, 0, 0, 0, 1, 2, 3, 3, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + at + 16, b.begin() + at + 40), arrays);
        EXPECT_EQ(le32(b, at + 40), 10u);
        EXPECT_EQ(le32(b, at + 56), 14u);
    }
    struct Case {
        // Points into the arrays that spdf refers to, so writing through it spoils a single
        // element of the tree already built.
        u32 *slot;
        u32 bad;
        const char *message;
    };
    const Case cases[] = {
        {&sizes[2], 4, "Trying to write a value larger than TPGE_scalar_size_MAX_VALUE_ALLOWED for 'size'[]"},
        {&types[4], 5, "Trying to write a value larger than TPGE_scalar_type_MAX_VALUE_ALLOWED for 'type'[]"},
    };
    for (const Case &c : cases) {
        // The old value is put back after the write, so that the next case has only its own bad
        // element.
        u32 keep = *c.slot;
        *c.slot = c.bad;
        Writer w;
        EXPECT_EQ(vbs2_write_EBIN(&w.ts.s, &ebin), 3u);
        EXPECT_EQ(w.message(), c.message);
        *c.slot = keep;
    }
}

// One record per checked field, the field set one above its limit.
TEST(Vbs2Writer, RangeChecks)
{
    struct Case {
        const char *what;
        std::function<uint32_t(vbs2_stream *)> write;
        const char *message;
    };
    // Static storage lets the lambdas below with an empty capture list use these objects by name.
    // It also means that values set by one case persist until reset clears them.
    static cmpbe_chunk_TPGE ge{};
    static cmpbe_chunk_TPSE se{};
    static cmpbe_chunk_MTES mt{};
    static cmpbe_chunk_TPQU qu{};
    static cmpbe_chunk_TPPO po{};
    static cmpbe_chunk_TPSA sa{};
    static cmpbe_chunk_SSYM ss{};
    static cmpbe_chunk_SYMB sy{};
    static cmpbe_chunk_RELO relo{};
    static cmpbe_chunk_EBIN eb{};
    static cmpbe_chunk_GREL gr{};
    static cmpbe_chunk_FNMD fn{};
    static u32 tvar[2];
    // Restores a tree that is valid except for what a case then changes. The unions in se, po and
    // sy get an alternative because an empty union would be refused with a different message,
    // hiding the range check under test.
    auto reset = [&]() {
        ge = {};
        se = {};
        se.type.tpsa = &sa;
        mt = {};
        qu = {};
        po = {};
        po.pointed_type.tpsa = &sa;
        sy = {};
        sy.type.tpsa = &sa;
        ss = {1, &sy};
        relo = {};
        gr = {1, &relo};
        fn = {};
        fn.nof_tvar = 2;
        fn.tvar = tvar;
        tvar[0] = tvar[1] = 0;
        eb = {};
    };
    // Wraps a TPQU (which 0) or a TPPO (otherwise) in a TYPE. The void pointer is cast unchecked,
    // so which must match what alt really points to. t is static because its address is returned,
    // and it is cleared on each call so that only one alternative is set.
    auto type_of = [](void *alt, int which) {
        static cmpbe_chunk_TYPE t;
        t = {};
        if (which == 0)
            t.tpqu = (cmpbe_chunk_TPQU *)alt;
        else
            t.tppo = (cmpbe_chunk_TPPO *)alt;
        return &t;
    };
    const Case cases[] = {
        {"scalar_type",
         [](vbs2_stream *s) {
             ge.scalar_type = 5;
             return vbs2_write_TPGE(s, &ge);
         },
         "Trying to write a value larger than TPGE_scalar_type_MAX_VALUE_ALLOWED for 'scalar_type'"},
        {"scalar_size",
         [](vbs2_stream *s) {
             ge.scalar_size = 4;
             return vbs2_write_TPGE(s, &ge);
         },
         "Trying to write a value larger than TPGE_scalar_size_MAX_VALUE_ALLOWED for 'scalar_size'"},
        {"precision",
         [](vbs2_stream *s) {
             ge.precision = 4;
             return vbs2_write_TPGE(s, &ge);
         },
         "Trying to write a value larger than TPGE_precision_MAX_VALUE_ALLOWED for 'precision'"},
        {"aux_qualifier",
         [](vbs2_stream *s) {
             ge.aux_qualifier = 64;
             return vbs2_write_TPGE(s, &ge);
         },
         "Trying to write a value larger than TPGE_aux_qualifier_MAX_VALUE_ALLOWED for 'aux_qualifier'"},
        {"TPQU scalar_size",
         [&](vbs2_stream *s) {
             qu.scalar_size = 4;
             return vbs2_write_TYPE(s, type_of(&qu, 0));
         },
         "Trying to write a value larger than TPGE_scalar_size_MAX_VALUE_ALLOWED for 'scalar_size'"},
        {"TPPO address_space",
         [&](vbs2_stream *s) {
             po.address_space = 4;
             return vbs2_write_TYPE(s, type_of(&po, 1));
         },
         "Trying to write a value larger than TPPO_address_space_MAX_VALUE_ALLOWED for 'address_space'"},
        {"TPSE flags",
         [](vbs2_stream *s) {
             se.flags = 0x1000;
             return vbs2_write_TPSE(s, &se);
         },
         "Trying to write a value larger than symbol_flags_MAX_VALUE_ALLOWED for 'flags'"},
        {"SYMB semantics",
         [](vbs2_stream *s) {
             sy.semantics = 0x52;
             return vbs2_write_SSYM(s, &ss);
         },
         "Trying to write a value larger than SYMB_semantics_MAX_VALUE_ALLOWED for 'semantics'"},
        {"RELO kind in GREL",
         [](vbs2_stream *s) {
             relo.kind = 14;
             eb.grel = &gr;
             return vbs2_write_EBIN(s, &eb);
         },
         "Trying to write a value larger than RELO_kind_MAX_VALUE_ALLOWED for 'kind'"},
        {"FSHA flags",
         [](vbs2_stream *s) {
             eb.fsha.flags = 0x33FD0FC0;
             return vbs2_write_EBIN(s, &eb);
         },
         "Trying to write a value larger than FSHA_flags_MAX_VALUE_ALLOWED for 'flags'"},
        {"FNMD tvar",
         [](vbs2_stream *s) {
             // The bad value goes into the second element, so the check has to cover the array
             // beyond its first entry. The message marks an array element with [] after the field
             // name.
             tvar[1] = 0x3DE8;
             eb.fnmd = &fn;
             return vbs2_write_EBIN(s, &eb);
         },
         "Trying to write a value larger than FSHA_variant_MAX_VALUE_ALLOWED for 'tvar'[]"},
        {"MTES ordering",
         [](vbs2_stream *s) {
             mt.ordering = 3;
             return vbs2_write_MTES(s, &mt);
         },
         "Trying to write a value larger than MTES_ordering_MAX_VALUE_ALLOWED for 'ordering'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Must run before each case: scalar_type left at 5 by the first case would give the
        // scalar_size case two bad fields in the same ge.
        reset();
        Writer w;
        EXPECT_EQ(c.write(&w.ts.s), 3u);
        EXPECT_EQ(w.message(), c.message);
    }
    // FSHA flags at the bound is written: a bound, not a mask.
    reset();
    eb.fsha.flags = 0x33FD0FBF;
    Writer w;
    EXPECT_EQ(vbs2_write_EBIN(&w.ts.s, &eb), 0u);
}

TEST(Vbs2Writer, WideValuesKeepTheirLowBits)
{
    cmpbe_chunk_TPGE ge{};
    ge.vector_size = 0xAB;
    ge.stride = 0x11223344;
    Writer w;
    ASSERT_EQ(vbs2_write_TPGE(&w.ts.s, &ge), 0u);
    std::vector<uint8_t> b = w.bytes();
    ASSERT_EQ(b.size(), 20u);
    // Behind the 8-byte header, vector_size takes the single byte at offset 9, and stride a full
    // little-endian word at offset 12.
    EXPECT_EQ(b[9], 0xABu);
    EXPECT_EQ(le32(b, 12), 0x11223344u);
}

TEST(Vbs2Writer, NestedArraySizes)
{
    cmpbe_chunk_TPGE ge{};
    cmpbe_chunk_TPAR inner{};
    inner.array_size = 2;
    inner.element_type.tpge = &ge;
    cmpbe_chunk_TPAR outer{};
    outer.array_size = 3;
    outer.element_type.tpar = &inner;
    cmpbe_chunk_TYPE type{};
    type.tpar = &outer;
    // vbs2_size_TYPE gives the payload of the chosen alternative, here the outer TPAR, without
    // that block's header. Adding the TPAR header gives the 60 in the TYPE size word, and the TYPE
    // header brings the total to 68.
    EXPECT_EQ(vbs2_size_TYPE(&type), 52u);
    Writer w;
    ASSERT_EQ(vbs2_write_TYPE(&w.ts.s, &type), 0u);
    std::vector<uint8_t> b = w.bytes();
    EXPECT_EQ(le32(b, 4), 60u);
    EXPECT_EQ(b.size(), 68u);
}

TEST(Vbs2Writer, BufferGrowth)
{
    Writer w;
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(vbs2_write_u8(&w.ts.s, (u8)i), 0u);
    // Filling the buffer exactly must not grow it; only the 257th byte triggers the second
    // allocation. The contents are compared afterwards because they have to survive the move to
    // the larger buffer.
    EXPECT_EQ(w.ts.s.capacity, 256u);
    EXPECT_EQ(w.ts.arena.sizes.size(), 1u);
    ASSERT_EQ(vbs2_write_zero_u8(&w.ts.s), 0u);
    EXPECT_EQ(w.ts.s.capacity, 1024u);
    EXPECT_EQ(w.ts.s.size, 257u);
    ASSERT_EQ(w.ts.arena.sizes.size(), 2u);
    EXPECT_EQ(w.ts.arena.sizes[1], 1024u);
    std::vector<uint8_t> b = w.bytes();
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(b[i], (uint8_t)i);
    EXPECT_EQ(b[256], 0u);
    // These values start at the odd offset 257, which shows that the primitive writers add no
    // alignment of their own; padding is left to the block writers.
    ASSERT_EQ(vbs2_write_u16(&w.ts.s, 0x1234), 0u);
    ASSERT_EQ(vbs2_write_u32(&w.ts.s, 0xA1B2C3D4), 0u);
    b = w.bytes();
    EXPECT_EQ(b[257], 0x34u);
    EXPECT_EQ(b[258], 0x12u);
    EXPECT_EQ(le32(b, 259), 0xA1B2C3D4u);
}

TEST(Vbs2Writer, FailedGrowthStopsWriting)
{
    Writer w;
    // Allocation 0 was the initial buffer made in the constructor, so index 1 is the first growth.
    w.ts.arena.fail_at = 1;
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(vbs2_write_u32(&w.ts.s, 1), 0u);
    EXPECT_EQ(vbs2_write_u8(&w.ts.s, 1), 2u);
    EXPECT_EQ(w.message(), "Could not expand memory buffer");
    // A failed growth leaves size, position and capacity as they were, and the 64 words already
    // written stay in place.
    EXPECT_EQ(w.ts.s.size, 256u);
    EXPECT_EQ(w.ts.s.position, 256u);
    EXPECT_EQ(w.ts.s.capacity, 256u);

    // A whole binary: the failure is reported once and nothing follows it.
    std::vector<uint8_t> rich = rich_binaries()[0];
    TestStream r;
    cmpbe_chunk_VBS2 *root = nullptr;
    ASSERT_EQ(read_binary(r, rich, &root), 0u);
    Writer w2;
    w2.ts.arena.fail_at = 1;
    EXPECT_EQ(vbs2_write_binary(&w2.ts.s, root), 2u);
    EXPECT_EQ(w2.message(), "Could not expand memory buffer");
    EXPECT_EQ(w2.ts.s.size, 256u);
}

struct Sink {
    std::vector<uint8_t> bytes;
    // Static, so that it can be passed as a plain function pointer; the Sink arrives through the
    // stream's user_data.
    static void write(void *user, void *, const void *source, u32 length)
    {
        Sink *s = (Sink *)user;
        s->bytes.insert(s->bytes.end(), (const uint8_t *)source, (const uint8_t *)source + length);
    }
};

TEST(Vbs2Writer, RoundTripsOfTheHandBuiltBinaries)
{
    for (const std::vector<uint8_t> &bytes : rich_binaries()) {
        TestStream r;
        cmpbe_chunk_VBS2 *root = nullptr;
        ASSERT_EQ(read_binary(r, bytes, &root), 0u);
        std::vector<uint8_t> out;
        ASSERT_EQ(write_tree(root, &out), 0u);
        EXPECT_EQ(out, bytes);

        // The sink can only append, so matching bytes show that size words go out final and ahead
        // of their content; a writer that went back to patch them would not work here. No buffer
        // or allocator is involved: capacity stays 0 while size still counts what was sent.
        Sink sink;
        vbs2_stream s{};
        s.user_data = &sink;
        s.buffer = nullptr;
        ASSERT_EQ(vbs2_stream_init_sink_writer(&s, Sink::write, nullptr), 0u);
        EXPECT_EQ(s.alloc, nullptr);
        ASSERT_EQ(vbs2_write_binary(&s, root), 0u);
        EXPECT_EQ(sink.bytes, bytes);
        EXPECT_EQ(s.size, bytes.size());
        EXPECT_EQ(s.capacity, 0u);
    }
}

TEST(Vbs2Writer, RoundTripsOfGeneratedTrees)
{
    // The seed is fixed, so a failure can be found again by the iteration number in the trace.
    Rng rng{0x2545F4914F6CDD1Dull};
    for (int iter = 0; iter < 300; iter++) {
        SCOPED_TRACE(iter);
        Arena arena;
        cmpbe_chunk_VBS2 *tree = generate_root(rng, arena);
        std::vector<uint8_t> bytes;
        Errors errors;
        ASSERT_EQ(write_tree(tree, &bytes, &errors), 0u) << (errors.messages.empty() ? "" : errors.messages[0]);
        // The root's size word leaves out its own 8-byte header.
        ASSERT_EQ(le32(bytes, 4) + 8, bytes.size());
        TestStream r;
        cmpbe_chunk_VBS2 *back = nullptr;
        ASSERT_EQ(read_binary(r, bytes, &back), 0u) << (r.errors.messages.empty() ? "" : r.errors.messages[0]);
        std::string why;
        // Comparing trees catches what comparing bytes cannot: a field dropped by both writer and
        // reader would still give identical output on the second write.
        ASSERT_TRUE(trees_equal(VBS2P_ID_VBS2, tree, back, &why)) << why;
        std::vector<uint8_t> again;
        ASSERT_EQ(write_tree(back, &again), 0u);
        ASSERT_EQ(again, bytes);
    }
}

TEST(Vbs2Writer, MissingArrayIsRefused)
{
    // A count of 2 with no array behind it must be refused, not treated as empty or dereferenced.
    // Only the number of messages is checked, not the wording.
    cmpbe_chunk_SSYM ss{2, nullptr};
    Writer w;
    EXPECT_EQ(vbs2_write_SSYM(&w.ts.s, &ss), 3u);
    EXPECT_EQ(w.ts.errors.messages.size(), 1u);
}

// A string or byte block whose size promises data it has not would leave
// its parents' sizes wrong; it is refused before any of it is written, and
// an empty one without data is still an empty block.
TEST(Vbs2Writer, BlocksWithoutTheirDataAreRefused)
{
    {
        cmpbe_chunk_STRI s{5, nullptr};
        Writer w;
        EXPECT_EQ(vbs2_write_STRI(&w.ts.s, &s), 3u);
        // Unlike a union error, which leaves the tag behind, this check comes before the tag.
        EXPECT_EQ(w.ts.s.size, 0u);
        EXPECT_EQ(w.ts.errors.messages.size(), 1u);
    }
    {
        // With size 0 the null pointer is acceptable and gives the same block as the empty string:
        // an 8-byte header and one zero word.
        cmpbe_chunk_STRI s{0, nullptr};
        Writer w;
        ASSERT_EQ(vbs2_write_STRI(&w.ts.s, &s), 0u);
        std::vector<uint8_t> b = w.bytes();
        ASSERT_EQ(b.size(), 12u);
        EXPECT_EQ(le32(b, 4), 4u);
        EXPECT_EQ(le32(b, 8), 0u);
    }
    uint8_t code[4] = {9, 9, 9, 9};
    cmpbe_chunk_DBUG no_debug{6, nullptr};
    struct Case {
        const char *what;
        cmpbe_chunk_DBUG *dbug;
        cmpbe_chunk_OBJC objc;
    };
    // Each case lacks the data of one block only. The first supplies valid object code, so the
    // refusal must come from DBUG; the second has no DBUG at all, so it must come from OBJC.
    const Case cases[] = {
        {"debug bytes", &no_debug, {4, code}},
        {"object code", nullptr, {8, nullptr}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cmpbe_chunk_EBIN ebin{};
        ebin.dbug = c.dbug;
        ebin.objc = c.objc;
        Writer w;
        EXPECT_EQ(vbs2_write_EBIN(&w.ts.s, &ebin), 3u);
        EXPECT_EQ(w.message(), "Data missing for a non-zero size");
        // Nothing of the refused block itself reached the stream.
        std::vector<uint8_t> b = w.bytes();
        const char *tag = c.dbug ? "DBUG" : "OBJC";
        // Blocks are padded to whole words, so a tag could only begin at a multiple of four, and
        // stepping by four covers every place it might be.
        for (size_t at = 0; at + 4 <= b.size(); at += 4)
            EXPECT_NE(memcmp(&b[at], tag, 4), 0) << at;
    }
}

} // namespace
