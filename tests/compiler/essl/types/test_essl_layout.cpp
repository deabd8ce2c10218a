/*
 * Checks how the shader type layout code works out alignment, size, padded size and member
 * offsets, by building small types in the fixture's pool and comparing the answers with
 * hand-worked numbers. The queries take a type or member, an address space, a row-major flag and a
 * layout number, and the space decides whether the answer counts bytes or locations. The tests
 * edit fields such as packed, min_align_log2 or row_major directly before asking. Sizes are 64-bit
 * and stop at the maximum instead of wrapping.
 */
#include <gtest/gtest.h>

#include "compiler/essl/types/vexa_essl_layout.h"
#include "tests/compiler/essl/essl_test_fixture.h"

namespace {

// Space 0 is not location counted, so sizes and offsets come back in bytes; in space 5 they come
// back in locations, where a vec4 takes 1 and a mat3 takes 3.
const uint32_t kMemory = 0;
const uint32_t kInput = 5;

class LayoutTest : public essl_test::StoreTest {
  protected:
    essl_type *scalar() { return vec(1); }
    essl_type *array(essl_type *element, uint32_t count) { return essl_type_new_array(&pool, element, count); }
    // Starts from an ordinary struct and turns it into an interface block by overwriting its kind.
    // The block kind matters to arrays: uniform and output blocks are sized differently.
    essl_type *block(uint32_t block_kind, std::initializer_list<essl_type *> members)
    {
        essl_type *type = structure("B", nullptr, members);
        type->kind = ESSL_TYPE_INTERFACE_BLOCK;
        type->block_kind = block_kind;
        return type;
    }
    // Follows next links from the first member, counting from 0. Nothing stops the walk at the end
    // of the list, so index must be below the member count.
    essl_var_decl *member(essl_type *owner, uint32_t index)
    {
        essl_var_decl *m = owner->members;
        while (index-- != 0) {
            m = m->next;
        }
        return m;
    }
};

struct WorkedRow {
    const char *name;
    // The first index is the position in the test's layouts array (std140, std430, packed), the
    // second picks alignment, size or aligned size. For float[3] under std140 the stride is 16,
    // giving alignment 16, size 2 x 16 + 4 = 36 and aligned size 48.
    uint64_t values[3][3];
};

TEST_F(LayoutTest, WorkedValuesUnderStd140Std430AndPacked)
{
    const uint32_t layouts[3] = {ESSL_LAYOUT_STD140, ESSL_LAYOUT_STD430, ESSL_LAYOUT_PACKED};
    struct {
        essl_type *type;
        WorkedRow row;
    } rows[] = {
        {scalar(), {"float", {{4, 4, 16}, {4, 4, 4}, {4, 4, 4}}}},
        {vec(3), {"vec3", {{16, 12, 16}, {16, 12, 16}, {16, 12, 12}}}},
        {array(scalar(), 3), {"float[3]", {{16, 36, 48}, {4, 12, 12}, {4, 12, 12}}}},
        {array(vec(3), 2), {"vec3[2]", {{16, 28, 32}, {16, 28, 32}, {16, 24, 24}}}},
        {mat(3, 3), {"mat3", {{16, 48, 48}, {16, 44, 48}, {16, 36, 36}}}},
        {structure("S", nullptr, {vec(3), scalar()}), {"{vec3; float}", {{16, 16, 16}, {16, 16, 16}, {16, 16, 16}}}},
        {structure("T", nullptr, {scalar(), vec(2)}), {"{float; vec2}", {{16, 16, 16}, {8, 16, 16}, {8, 16, 16}}}},
    };
    // The mat3 row shows how the layouts differ: std140 counts 3 full columns of 16 = 48, std430
    // drops the padding after the last column, 2 x 16 + 12 = 44, and packed puts the columns 12
    // apart, 36.
    for (const auto &r : rows) {
        for (int l = 0; l < 3; ++l) {
            SCOPED_TRACE(testing::Message() << r.row.name << " layout " << layouts[l]);
            EXPECT_EQ(essl_type_get_alignment(r.type, kMemory, 0, layouts[l]), r.row.values[l][0]);
            EXPECT_EQ(essl_type_get_size(r.type, kMemory, 0, layouts[l]), r.row.values[l][1]);
            EXPECT_EQ(essl_type_get_aligned_size(r.type, kMemory, 0, layouts[l]), r.row.values[l][2]);
            // Layout 4 is packed under another number.
            if (layouts[l] == ESSL_LAYOUT_PACKED) {
                EXPECT_EQ(essl_type_get_size(r.type, kMemory, 0, ESSL_LAYOUT_PACKED_ALT), r.row.values[l][1]);
                EXPECT_EQ(essl_type_get_aligned_size(r.type, kMemory, 0, ESSL_LAYOUT_PACKED_ALT), r.row.values[l][2]);
            }
        }
    }
}

TEST_F(LayoutTest, MediumPrecisionHalvesScalars)
{
    essl_type *v = vec(4, ESSL_PRECISION_MEDIUM);
    EXPECT_EQ(essl_type_get_alignment(v, kMemory, 0, ESSL_LAYOUT_STD430), 8u);
    EXPECT_EQ(essl_type_get_size(v, kMemory, 0, ESSL_LAYOUT_STD430), 8u);
    // A mediump mat3 in std430: 6 + 2 x 8.
    EXPECT_EQ(essl_type_get_size(mat(3, 3, ESSL_PRECISION_MEDIUM), kMemory, 0, ESSL_LAYOUT_STD430), 22u);
}

TEST_F(LayoutTest, SharedLayoutPadsAllButTheLastVec3)
{
    // A vec3 is padded to 16 bytes unless it is the last member; a mat3's
    // columns are 16 bytes apart wherever it sits, the last one included.
    struct {
        const char *name;
        essl_type *type;
        uint64_t size, aligned;
        int64_t second;
    } rows[] = {
        {"{vec3; vec3}", structure("S", nullptr, {vec(3), vec(3)}), 28, 32, 16},
        {"{mat3; float}", structure("M", nullptr, {mat(3, 3), scalar()}), 52, 64, 48},
        {"{float; mat3}", structure("L", nullptr, {scalar(), mat(3, 3)}), 64, 64, 16},
        {"mat3", mat(3, 3), 48, 48, -1},
    };
    // For {mat3; float} the matrix fills 3 x 16 = 48 bytes, the float lands at 48 and ends at 52,
    // and rounding up to 16 gives 64.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(essl_type_get_size(r.type, kMemory, 0, ESSL_LAYOUT_SHARED), r.size);
        EXPECT_EQ(essl_type_get_aligned_size(r.type, kMemory, 0, ESSL_LAYOUT_SHARED), r.aligned);
        if (r.second != -1) {
            EXPECT_EQ(essl_member_get_offset(member(r.type, 1), kMemory, 0, ESSL_LAYOUT_SHARED), r.second);
        }
    }
}

TEST_F(LayoutTest, ArraysOfUniformBlocksTakeOneBlock)
{
    essl_type *uniform = array(block(ESSL_BLOCK_UNIFORM, {vec(4), scalar()}), 4);
    essl_type *output = array(block(ESSL_BLOCK_OUTPUT, {vec(4), scalar()}), 4);
    // The element count drops out for uniform blocks: four elements still give 16 + 4 = 20 bytes,
    // the size of a single block.
    EXPECT_EQ(essl_type_get_size(uniform, kMemory, 0, ESSL_LAYOUT_STD140), 20u);
    EXPECT_EQ(essl_type_get_size(uniform, kMemory, 0, ESSL_LAYOUT_PACKED), 20u);
    // Output blocks: stride 32 under std140, last element 20.
    EXPECT_EQ(essl_type_get_size(output, kMemory, 0, ESSL_LAYOUT_STD140), 3 * 32u + 20u);
}

TEST_F(LayoutTest, LocationCountedSpaces)
{
    EXPECT_EQ(essl_type_get_size(mat(3, 3), kInput, 0, ESSL_LAYOUT_SHARED), 3u);
    // Same matrix, opposite flag: row-major takes one location for each of the 4 rows,
    // column-major one for each of the 2 columns.
    EXPECT_EQ(essl_type_get_size(mat(2, 4), kInput, 1, ESSL_LAYOUT_SHARED), 4u);
    EXPECT_EQ(essl_type_get_size(mat(2, 4), kInput, 0, ESSL_LAYOUT_SHARED), 2u);
    essl_type *s = structure("S", nullptr, {vec(4), array(scalar(), 2)});
    EXPECT_EQ(essl_type_get_size(s, kInput, 0, ESSL_LAYOUT_SHARED), 3u);
    EXPECT_EQ(essl_member_get_offset(member(s, 1), kInput, 0, ESSL_LAYOUT_SHARED), 1);
    for (uint32_t space : {5u, 6u, 7u, 8u, 16u, 17u, 18u, 20u, 21u, 22u, 25u}) {
        EXPECT_TRUE(essl_address_space_is_location_counted(space)) << space;
    }
    for (uint32_t space : {0u, 4u, 9u, 19u, 23u, 24u, 26u}) {
        EXPECT_FALSE(essl_address_space_is_location_counted(space)) << space;
    }
}

TEST_F(LayoutTest, MinimumAlignmentLiftsAllButLocationCountedVectors)
{
    // vec() hands out shared types, so the vector is cloned before its field is changed; writing
    // to the original would alter vec2 for the rest of the test. The value 4 is an exponent: 1 <<
    // 4 = 16 bytes.
    essl_type *v = essl_type_clone(&pool, vec(2));
    v->min_align_log2 = 4;
    essl_type *m = essl_type_new_matrix(&pool, vec(2), 2);
    m->min_align_log2 = 4;
    essl_type *s = structure("S", nullptr, {scalar()});
    s->min_align_log2 = 4;
    for (uint32_t layout = 0; layout <= 4; ++layout) {
        for (essl_type *t : {v, m, s}) {
            EXPECT_GE(essl_type_get_alignment(t, kMemory, 0, layout), 16u) << layout;
        }
        EXPECT_EQ(essl_type_get_alignment(v, kInput, 0, layout), 1u) << layout;
        EXPECT_GE(essl_type_get_alignment(m, kInput, 0, layout), 16u) << layout;
    }
}

TEST_F(LayoutTest, MemberOffsetsUnderEveryLayout)
{
    essl_type *a = block(ESSL_BLOCK_UNIFORM, {scalar(), vec(3)});
    essl_type *b = block(ESSL_BLOCK_UNIFORM, {scalar(), scalar()});
    for (uint32_t layout = 0; layout <= 4; ++layout) {
        EXPECT_EQ(essl_member_get_offset(member(a, 1), kMemory, 0, layout), 16) << layout;
        EXPECT_EQ(essl_member_get_offset(member(b, 1), kMemory, 0, layout), 4) << layout;
        EXPECT_EQ(essl_member_get_offset(member(b, 0), kMemory, 0, layout), 0) << layout;
    }
    // A member whose owner lists other members, or no owner at all.
    essl_var_decl *stray = essl_var_decl_new(&pool, scalar(), nullptr, nullptr, a, 0);
    EXPECT_EQ(essl_member_get_offset(stray, kMemory, 0, ESSL_LAYOUT_STD140), -1);
    stray->owner = nullptr;
    EXPECT_EQ(essl_member_get_offset(stray, kMemory, 0, ESSL_LAYOUT_STD140), -1);
    // A packed struct does not round offsets.
    essl_type *p = structure("P", nullptr, {scalar(), vec(3)});
    p->packed = 1;
    EXPECT_EQ(essl_member_get_offset(member(p, 1), kMemory, 0, ESSL_LAYOUT_STD430), 4);
    EXPECT_EQ(essl_type_get_alignment(p, kMemory, 0, ESSL_LAYOUT_STD430), 1u);
}

TEST_F(LayoutTest, BlockMembersUseTheirOwnMatrixLayout)
{
    essl_type *b = block(ESSL_BLOCK_UNIFORM, {mat(2, 3), scalar()});
    b->members->qualifiers.row_major = 1;
    // Row-major mat2x3 in std430: three rows of two floats, 24 bytes.
    EXPECT_EQ(essl_member_get_offset(member(b, 1), kMemory, 0, ESSL_LAYOUT_STD430), 24);
    // Column-major: two columns of vec3, 16 + 16.
    b->members->qualifiers.row_major = 0;
    // The flag passed here is 1 while the member says column-major, and the call above passes 0
    // for a row-major member: in a block the member's own qualifier wins over the argument.
    EXPECT_EQ(essl_member_get_offset(member(b, 1), kMemory, 1, ESSL_LAYOUT_STD430), 32);
}

TEST_F(LayoutTest, HugeArraysSaturateInsteadOfWrapping)
{
    // 2^31 x 2^31 elements of 16 bytes make 2^66 bytes. Arithmetic modulo 2^64 would give 0, which
    // looks like an empty type, so the size must stop at UINT64_MAX.
    essl_type *big = array(array(vec(4), 0x80000000u), 0x80000000u);
    // 16 x 2^62 bytes.
    EXPECT_EQ(essl_type_get_size(big, kMemory, 0, ESSL_LAYOUT_STD430), UINT64_MAX);
    essl_type *bigger = array(array(array(vec(4), 0xffffffffu), 0xffffffffu), 0xffffffffu);
    EXPECT_EQ(essl_type_get_size(bigger, kMemory, 0, ESSL_LAYOUT_STD140), UINT64_MAX);
    EXPECT_EQ(essl_type_get_aligned_size(bigger, kMemory, 0, ESSL_LAYOUT_PACKED), UINT64_MAX);
    // 2^32 elements of 16 bytes fit in 64 bits: 2^36, not the 0 a 32-bit sum gives.
    EXPECT_EQ(essl_type_get_aligned_size(array(array(vec(4), 0x10000u), 0x10000u), kMemory, 0, ESSL_LAYOUT_STD430),
              1ull << 36);
}

} // namespace
