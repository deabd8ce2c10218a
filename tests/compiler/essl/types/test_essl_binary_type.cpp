/*
 * Converts front-end type trees into the TYPE descriptions of the binary format and checks the
 * codes, strides and offsets that come out. The fixture builds the types, a test converts one with
 * a chosen storage, precision, matrix order and layout, and then looks at the one description
 * pointer that should be set. Many results are also written to a VBS2 stream, read back and
 * compared as trees. The converters return 1 on success and 0 on failure, so tests assert the 1
 * before they follow a pointer in the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/essl/types/vexa_essl_binary_type.h"
#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "compiler/vbs2/vexa_vbs2_catalogue.h"
#include "tests/compiler/essl/essl_test_fixture.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"

namespace {

// Storage argument of the converter. It affects the stride: the uvec3 under kInput gets 1, while a
// scalar under kMemory with std140 gets 16.
const uint32_t kMemory = 0;
const uint32_t kInput = 5;
// Qualifier values.
const uint32_t kHighp = 3;
// Interpolation value, which is written as a bit: 1, 2 and 3 become 1, 2 and 4, and 0 sets none.
const uint32_t kFlat = 2;

class BinaryTypeTest : public essl_test::StoreTest {
  protected:
    // Builds an ordinary structure first and then retags it, so a block shares the member list
    // layout of a struct, with members named m0 and so on.
    essl_type *block(uint32_t block_kind, std::initializer_list<essl_type *> members)
    {
        essl_type *type = structure("Blk", nullptr, members);
        type->kind = ESSL_TYPE_INTERFACE_BLOCK;
        type->block_kind = block_kind;
        return type;
    }
    essl_type *counter() { return essl_type_new_opaque(&store, ESSL_TYPE_ATOMIC_UINT, 0); }
    // Exactly one of the description pointers is set.
    static int set_pointers(const cmpbe_chunk_TYPE &t)
    {
        // Lists the description pointers of the chunk. A new kind of description has to be added
        // here, or a result that sets it as well as another would still count as 1.
        const void *all[] = {t.tpac, t.tpar, t.tpge, t.tpib, t.tpma, t.tppo,
                             t.tpqu, t.tppr, t.tppw, t.tpsa, t.tpst, t.tpmd};
        int n = 0;
        for (const void *p : all) {
            n += p != nullptr;
        }
        return n;
    }
    // Writes the description and reads it back; the two trees must agree.
    void expect_round_trip(const cmpbe_chunk_TYPE &type)
    {
        // An ASSERT that fails in this helper returns from the helper alone; the calling test goes
        // on.
        vbs2test::TestStream w;
        w.s.user_data = &w;
        ASSERT_EQ(vbs2_stream_init_writer(&w.s, vbs2test::ts_alloc, vbs2test::ts_free, vbs2test::record_error), 0u);
        ASSERT_EQ(vbs2_write_TYPE(&w.s, &type), 0u);
        // Copied out before vbs2_stream_term ends the writer, because the reader below works on
        // these bytes.
        std::vector<uint8_t> bytes(w.s.buffer, w.s.buffer + w.s.size);
        vbs2_stream_term(&w.s);
        ASSERT_GE(bytes.size(), 8u);
        vbs2test::TestStream r;
        r.s.user_data = &r;
        // The reader starts 8 bytes in, and the size it is given is 8 less to match. The ASSERT_GE
        // above keeps that unsigned subtraction from wrapping.
        vbs2_stream_init_reader(&r.s, vbs2test::ts_alloc, nullptr, vbs2test::record_error, bytes.data() + 8,
                                (uint32_t)bytes.size() - 8);
        cmpbe_chunk_TYPE back;
        ASSERT_EQ(vbs2_read_TYPE(&r.s, &back, (uint32_t)bytes.size() - 8), 0u);
        std::string why;
        EXPECT_TRUE(vbs2test::trees_equal(VBS2P_ID_TYPE, &type, &back, &why)) << why;
    }
};

TEST_F(BinaryTypeTest, FlatUnsignedInput)
{
    essl_type *uvec3 = essl_type_store_get(&store, ESSL_TYPE_INT, 3, ESSL_PRECISION_HIGH, 1);
    cmpbe_chunk_TYPE t;
    ASSERT_EQ(essl_type_to_binary_type(&pool, uvec3, kInput, kHighp, 0, 0, kFlat, 0, &t), 1);
    ASSERT_NE(t.tpge, nullptr);
    EXPECT_EQ(set_pointers(t), 1);
    EXPECT_EQ(t.tpge->scalar_type, 3u);
    EXPECT_EQ(t.tpge->vector_size, 3u);
    EXPECT_EQ(t.tpge->scalar_size, 2u);
    EXPECT_EQ(t.tpge->precision, 1u);
    // 10 is 2 for flat plus 8, the bit an auxiliary value of 0 gives.
    EXPECT_EQ(t.tpge->aux_qualifier, 10u);
    EXPECT_EQ(t.tpge->stride, 1u);
    expect_round_trip(t);
}

// The rows fix four independent mappings. The buffer precision 0, 1, 2, 3 is written as 0, 3, 2,
// 1. The scalar size follows the type's own precision, not the qualifier: 1 for medium and 2 for
// high. Auxiliary values 0 and 2 both give bit 8, while 1 gives 16 and 3 gives 32. The YUV
// standard type is described as a signed integer.
TEST_F(BinaryTypeTest, ScalarCodes)
{
    struct Case {
        uint32_t kind, is_unsigned, type_precision, precision, interpolation, auxiliary;
        uint32_t scalar_type, scalar_size, precision_code, aux;
    } cases[] = {
        {ESSL_TYPE_FLOAT, 0, ESSL_PRECISION_MEDIUM, 2, 1, 1, 1, 1, 2, 1 | 16},
        {ESSL_TYPE_INT, 0, ESSL_PRECISION_HIGH, 1, 3, 3, 2, 2, 3, 4 | 32},
        {ESSL_TYPE_BOOL, 0, ESSL_PRECISION_HIGH, 0, 0, 2, 4, 2, 0, 8},
        {ESSL_TYPE_YUV_CSC_STANDARD, 0, ESSL_PRECISION_HIGH, 3, 0, 0, 2, 2, 1, 8},
    };
    for (const Case &c : cases) {
        // Puts the kind into failure messages, since the checks below do not say which row they
        // belong to.
        SCOPED_TRACE(c.kind);
        essl_type *type = essl_type_new_basic(&pool, c.kind, 1, c.type_precision, c.is_unsigned);
        cmpbe_chunk_TYPE t;
        ASSERT_EQ(essl_type_to_binary_type(&pool, type, kMemory, c.precision, 0, ESSL_LAYOUT_STD140, c.interpolation,
                                           c.auxiliary, &t),
                  1);
        EXPECT_EQ(t.tpge->scalar_type, c.scalar_type);
        EXPECT_EQ(t.tpge->scalar_size, c.scalar_size);
        EXPECT_EQ(t.tpge->precision, c.precision_code);
        EXPECT_EQ(t.tpge->aux_qualifier, c.aux);
        EXPECT_EQ(t.tpge->stride, 16u);
    }
    // A scalar with no buffer precision cannot be described.
    essl_type *bare = essl_type_new_basic(&pool, ESSL_TYPE_FLOAT, 2, 0, 0);
    cmpbe_chunk_TYPE t;
    EXPECT_EQ(essl_type_to_binary_type(&pool, bare, kMemory, 0, 0, 0, 0, 0, &t), 0);
    // The failure of the column type must reach the caller of the matrix conversion too.
    EXPECT_EQ(essl_type_to_binary_type(&pool, essl_type_new_matrix(&pool, bare, 2), kMemory, 0, 0, 0, 0, 0, &t), 0);
}

// mat(3, 2) has three columns of two floats. In row-major order a row is 3 floats, 12 bytes, and
// std140 rounds its stride up to 16.
TEST_F(BinaryTypeTest, RowMajorMatrixUnderStd140)
{
    cmpbe_chunk_TYPE t;
    ASSERT_EQ(essl_type_to_binary_type(&pool, mat(3, 2), kMemory, kHighp, 1, ESSL_LAYOUT_STD140, 0, 0, &t), 1);
    ASSERT_NE(t.tpma, nullptr);
    EXPECT_EQ(set_pointers(t), 1);
    EXPECT_EQ(t.tpma->nof_columns, 3u);
    EXPECT_EQ(t.tpma->is_row_major, 1u);
    EXPECT_EQ(t.tpma->major_stride, 16u);
    EXPECT_EQ(t.tpma->column_type.vector_size, 2u);
    EXPECT_EQ(t.tpma->column_type.stride, 16u);
    expect_round_trip(t);
    // Column-major in std430: the stride of one vec2 column.
    ASSERT_EQ(essl_type_to_binary_type(&pool, mat(3, 2), kMemory, kHighp, 0, ESSL_LAYOUT_STD430, 0, 0, &t), 1);
    EXPECT_EQ(t.tpma->is_row_major, 0u);
    EXPECT_EQ(t.tpma->major_stride, 8u);
    // Row-major mat2x3 in std430: rows of two floats.
    ASSERT_EQ(essl_type_to_binary_type(&pool, mat(2, 3), kMemory, kHighp, 1, ESSL_LAYOUT_STD430, 0, 0, &t), 1);
    EXPECT_EQ(t.tpma->major_stride, 8u);
    // The column description keeps the stride of a vec3 by itself, 12 rounded up to 16, although
    // the rows of this matrix are 8 bytes apart.
    EXPECT_EQ(t.tpma->column_type.stride, 16u);
}

TEST_F(BinaryTypeTest, CounterArraysCarryTheOffsetInnermost)
{
    cmpbe_chunk_TYPE t;
    ASSERT_EQ(essl_counter_type_to_binary_type(&pool, essl_type_new_array(&pool, counter(), 4), 8, &t), 1);
    ASSERT_NE(t.tpar, nullptr);
    EXPECT_EQ(set_pointers(t), 1);
    EXPECT_EQ(t.tpar->array_size, 4u);
    ASSERT_NE(t.tpar->element_type.tpac, nullptr);
    EXPECT_EQ(t.tpar->element_type.tpac->offset, 8u);
    expect_round_trip(t);
    // Three arrays of two counters: the outer description has size 3, the one inside it has size
    // 2, and the offset sits on the counter at the end of the chain.
    essl_type *nested = essl_type_new_array(&pool, essl_type_new_array(&pool, counter(), 2), 3);
    ASSERT_EQ(essl_counter_type_to_binary_type(&pool, nested, 12, &t), 1);
    EXPECT_EQ(t.tpar->element_type.tpar->array_size, 2u);
    EXPECT_EQ(t.tpar->element_type.tpar->element_type.tpac->offset, 12u);
    // Not a counter.
    EXPECT_EQ(essl_counter_type_to_binary_type(&pool, vec(1), 0, &t), 0);
}

TEST_F(BinaryTypeTest, RowMajorStd430BufferBlock)
{
    // Three rows of 8 bytes put the float at 24. The vec4 array needs 16-byte alignment, so it
    // moves from 28 to 32 and ends at 64.
    essl_type *b = block(ESSL_BLOCK_BUFFER, {mat(2, 3), vec(1), essl_type_new_array(&pool, vec(4), 2)});
    essl_var_decl *m0 = b->members;
    m0->qualifiers.row_major = 1;
    m0->qualifiers.invariant = 1;
    m0->member_flag = 3;
    // Set on the second member alone, so the first one shows what an unset location is written as.
    m0->next->qualifiers.location = 7;
    m0->next->qualifiers.precision = 2;
    m0->next->builtin_id = 42;
    cmpbe_chunk_TYPE t;
    ASSERT_EQ(essl_type_to_binary_type(&pool, b, kMemory, 0, 1, ESSL_LAYOUT_STD430, 0, 0, &t), 1);
    ASSERT_NE(t.tpib, nullptr);
    EXPECT_EQ(set_pointers(t), 1);
    EXPECT_EQ(t.tpib->layout, 11u);
    EXPECT_EQ(t.tpib->kind, 1u);
    EXPECT_EQ(t.tpib->stride, essl_type_get_size(b, kMemory, 1, ESSL_LAYOUT_STD430));
    EXPECT_EQ(t.tpib->stride, 24u + 8u + 32u);
    ASSERT_EQ(t.tpib->nof_members, 3u);
    const cmpbe_chunk_TPSE *se = t.tpib->tpse;
    EXPECT_EQ(std::string((const char *)se[0].name.data, se[0].name.size), "m0");
    // The name is followed by a zero byte that its size does not count.
    EXPECT_EQ(se[0].name.data[se[0].name.size], 0u);
    EXPECT_EQ(se[0].offset, 0u);
    EXPECT_EQ(se[1].offset, 24u);
    EXPECT_EQ(se[2].offset, 32u);
    // member_flag is placed above the two low bits: 3 shifted by 2 is 12, and with the 1 of this
    // invariant member the flags are 13.
    EXPECT_EQ(se[0].flags, 1u | (3u << 2));
    EXPECT_EQ(se[1].flags, 2u);
    // 0xffff stands for a location or transform feedback offset that was not given.
    EXPECT_EQ(se[0].location, 0xffffu);
    EXPECT_EQ(se[1].location, 7u);
    EXPECT_EQ(se[1].semantics, 42u);
    EXPECT_EQ(se[1].xfb_offset, 0xffffu);
    ASSERT_NE(se[0].type.tpma, nullptr);
    EXPECT_EQ(se[0].type.tpma->is_row_major, 1u);
    EXPECT_EQ(se[1].type.tpge->precision, 2u);
    EXPECT_EQ(se[2].type.tpar->element_type.tpge->stride, 16u);
    expect_round_trip(t);

    // Block kinds and the column-major bit; layout 4 is written as packed.
    const uint32_t kinds[][2] = {
        {ESSL_BLOCK_PIXEL_LOCAL, 0}, {ESSL_BLOCK_UNIFORM, 0}, {ESSL_BLOCK_INPUT, 2}, {ESSL_BLOCK_OUTPUT, 3}};
    // The same block is converted again with another block_kind. Pixel local and uniform blocks
    // share code 0; the buffer block above has 1.
    for (const auto &k : kinds) {
        b->block_kind = k[0];
        ASSERT_EQ(essl_type_to_binary_type(&pool, b, kMemory, 0, 0, ESSL_LAYOUT_PACKED_ALT, 0, 0, &t), 1);
        EXPECT_EQ(t.tpib->kind, k[1]);
        EXPECT_EQ(t.tpib->layout, 4u | 1u);
    }
}

TEST_F(BinaryTypeTest, StructsAndOpaqueTypes)
{
    // Inner takes 16 bytes in std140, the float filling the gap after the vec3. Its array in Outer
    // starts at 16, not at 4, because std140 aligns structures to 16.
    essl_type *inner = structure("Inner", nullptr, {vec(3), vec(1)});
    essl_type *s = structure("Outer", nullptr, {vec(1), essl_type_new_array(&pool, inner, 2)});
    s->members->qualifiers.interpolation = 1;
    cmpbe_chunk_TYPE t;
    ASSERT_EQ(essl_type_to_binary_type(&pool, s, kMemory, kHighp, 0, ESSL_LAYOUT_STD140, kFlat, 1, &t), 1);
    ASSERT_NE(t.tpst, nullptr);
    EXPECT_EQ(set_pointers(t), 1);
    EXPECT_EQ(std::string((const char *)t.tpst->type_name.data, t.tpst->type_name.size), "Outer");
    EXPECT_EQ(t.tpst->stride, essl_type_get_aligned_size(s, kMemory, 0, ESSL_LAYOUT_STD140));
    ASSERT_EQ(t.tpst->nof_members, 2u);
    // The member's own interpolation wins; the auxiliary value is the variable's.
    EXPECT_EQ(t.tpst->tpse[0].type.tpge->aux_qualifier, 1u | 16u);
    EXPECT_EQ(t.tpst->tpse[1].offset, 16u);
    const cmpbe_chunk_TYPE &element = t.tpst->tpse[1].type.tpar->element_type;
    ASSERT_NE(element.tpst, nullptr);
    // Inner's members set no interpolation of their own, so the variable's flat value reaches them
    // through the array.
    EXPECT_EQ(element.tpst->tpse[0].type.tpge->aux_qualifier, 2u | 16u);
    expect_round_trip(t);

    essl_type *sampler = essl_type_new_opaque(&store, ESSL_TYPE_SAMPLER_2D, 0);
    ASSERT_EQ(essl_type_to_binary_type(&pool, sampler, kMemory, kHighp, 0, 0, 0, 0, &t), 1);
    ASSERT_NE(t.tpsa, nullptr);
    EXPECT_EQ(set_pointers(t), 1);
    EXPECT_EQ(t.tpsa->kind, ESSL_TYPE_SAMPLER_2D);
    expect_round_trip(t);
}

// The structure is built while the pool still works. After that the allocator is made to fail, and
// the loop uses up what the pool still holds, so the conversions below find no room for their
// descriptions.
TEST_F(BinaryTypeTest, ExhaustedPoolFails)
{
    essl_type *s = structure("S", nullptr, {vec(1), vec(2)});
    ccomp_test::alloc_log().fail_after = 0;
    while (cmpbep_pool_alloc(&pool, 64) != nullptr) {
    }
    cmpbe_chunk_TYPE t;
    EXPECT_EQ(essl_type_to_binary_type(&pool, s, kMemory, 0, 0, 0, 0, 0, &t), 0);
    EXPECT_EQ(essl_type_to_binary_type(&pool, vec(4), kMemory, 0, 0, 0, 0, 0, &t), 0);
    EXPECT_EQ(essl_members_to_binary_members(&pool, 2, s->members, kMemory, 0, 0, 0, 0, 0), nullptr);
}

// 65536 * 65536 vec4 elements take 2^36 bytes, which would wrap to 0 in 32 bits. The size must
// stop at UINT32_MAX instead, and the offset of the member after the array stops there as well.
TEST_F(BinaryTypeTest, HugeStridesStayAtTheTop)
{
    essl_type *big = essl_type_new_array(&pool, essl_type_new_array(&pool, vec(4), 0x10000u), 0x10000u);
    cmpbe_chunk_TYPE t;
    ASSERT_EQ(essl_type_to_binary_type(&pool, structure("S", nullptr, {big, vec(1)}), kMemory, 0, 0, ESSL_LAYOUT_STD430,
                                       0, 0, &t),
              1);
    EXPECT_EQ(t.tpst->stride, UINT32_MAX);
    EXPECT_EQ(t.tpst->tpse[1].offset, UINT32_MAX);
}

} // namespace
