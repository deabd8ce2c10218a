/*
 * Checks how types are shared, copied, compared, counted and classified. Plain scalars and vectors
 * come from a store that hands out one node per combination, so many tests compare pointers: the
 * same pointer means the type was shared, a different one means it was copied. Shared nodes must
 * not be edited, which is why tests that need a decorated type clone one first and then check that
 * the source kept its values. The last test uses up the pool on purpose to see that creation
 * reports failure.
 */
#include "tests/compiler/essl/essl_test_fixture.h"

#include <string.h>

#include <string>

namespace {

using essl_test::StoreTest;

class TypeTest : public StoreTest {};

// A slot index is (precision - 2) * 16 + (size - 1) * 4 + position of the kind. Slot 22, for
// instance, is 16 + 4 + 2: precision 3, size 2, bool.
TEST_F(TypeTest, StoreHoldsOneSharedTypePerBasicCombination)
{
    // Slot order: precision 2 then 3, sizes 1-4, then int, uint, bool, float.
    const uint32_t kinds[] = {ESSL_TYPE_INT, ESSL_TYPE_INT, ESSL_TYPE_BOOL, ESSL_TYPE_FLOAT};
    for (uint32_t slot = 0; slot < ESSL_TYPE_STORE_COUNT; slot++) {
        const essl_type *t = store.types[slot];
        SCOPED_TRACE(slot);
        EXPECT_EQ(t->kind, kinds[slot % 4]);
        EXPECT_EQ(t->is_unsigned, slot % 4 == 1 ? 1u : 0u);
        EXPECT_EQ(t->vector_size, slot / 4 % 4 + 1);
        EXPECT_EQ(t->precision, slot < 16 ? 2u : 3u);
        EXPECT_EQ(t->unique, 0);
        // Looking a type up by its own fields must lead back to the same slot, which ties the
        // lookup arithmetic to the order in which the store was filled.
        EXPECT_EQ(essl_type_store_get(&store, t->kind, t->vector_size, t->precision, t->is_unsigned), t);
    }
}

TEST_F(TypeTest, StoreGetSharesOnlyWhatItHolds)
{
    EXPECT_EQ(essl_type_store_get(&store, ESSL_TYPE_FLOAT, 3, 3, 0),
              essl_type_store_get(&store, ESSL_TYPE_FLOAT, 3, 3, 0));
    essl_type *uvec2 = essl_type_store_get(&store, ESSL_TYPE_INT, 2, 2, 1);
    // Precision 2 adds 0, size 2 adds 4 and the unsigned integer position adds 1, giving slot 5.
    EXPECT_EQ(uvec2, store.types[5]);
    EXPECT_EQ(uvec2->is_unsigned, 1u);
    EXPECT_EQ(uvec2->precision, 2u);

    // Each row breaks one condition for sharing: a size above 4, size 0, precision 1, an unsigned
    // float, a kind the store lacks, and a signedness value other than 0 or 1. Used as an index
    // without a check, such values would reach a wrong slot.
    struct {
        uint32_t kind, size, precision, is_unsigned;
    } const unshared[] = {
        {ESSL_TYPE_FLOAT, 5, 3, 0}, {ESSL_TYPE_FLOAT, 0, 3, 0},      {ESSL_TYPE_FLOAT, 2, 1, 0},
        {ESSL_TYPE_FLOAT, 2, 3, 1}, {ESSL_TYPE_SAMPLER_2D, 1, 2, 0}, {ESSL_TYPE_INT, 2, 3, 2},
    };
    for (const auto &c : unshared) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.size) + "/" + std::to_string(c.precision));
        essl_type *a = essl_type_store_get(&store, c.kind, c.size, c.precision, c.is_unsigned);
        essl_type *b = essl_type_store_get(&store, c.kind, c.size, c.precision, c.is_unsigned);
        ASSERT_NE(a, nullptr);
        // Two identical requests give two nodes, so pointer comparison cannot stand in for
        // essl_type_equal on types outside the store.
        EXPECT_NE(a, b);
        EXPECT_EQ(a->kind, c.kind);
        EXPECT_EQ(a->vector_size, c.size);
        EXPECT_EQ(a->precision, c.precision);
        EXPECT_EQ(a->is_unsigned, c.is_unsigned);
    }
    // Precision 3 contributes 16, size 4 contributes 12 and bool contributes 2, so this is slot
    // 30.
    EXPECT_EQ(essl_type_get_basic_high(&store, ESSL_TYPE_BOOL, 4), store.types[16 + 12 + 2]);
}

TEST_F(TypeTest, StoreVectorTakesTheEffectivePrecision)
{
    EXPECT_EQ(essl_type_store_get_vector(&store, ESSL_TYPE_FLOAT, 4), vec(4, 3));
    essl_type *sampler = essl_type_store_get_vector(&store, ESSL_TYPE_SAMPLER_2D, 1);
    EXPECT_EQ(sampler->kind, ESSL_TYPE_SAMPLER_2D);
    EXPECT_EQ(sampler->precision, 2u);

    // The kind can override the request. Precision 1 becomes 2 for a float but 3 for an atomic
    // counter, while a request for 3 drops to 2 for the sampler and image kinds listed.
    struct {
        uint32_t kind, requested, effective;
    } const cases[] = {
        {ESSL_TYPE_FLOAT, 3, 3},
        {ESSL_TYPE_FLOAT, 1, 2},
        {ESSL_TYPE_INT, 2, 2},
        {ESSL_TYPE_BOOL, 3, 3},
        {ESSL_TYPE_YUV_CSC_STANDARD, 3, 3},
        {ESSL_TYPE_ATOMIC_UINT, 1, 3},
        {ESSL_TYPE_SAMPLER_2D, 3, 2},
        {ESSL_TYPE_IMAGE_2D, 3, 2},
    };
    for (const auto &c : cases) {
        essl_type *t = essl_type_new_basic(&pool, c.kind, 1, 0, 0);
        EXPECT_EQ(essl_type_effective_precision(t, c.requested), c.effective) << c.kind;
    }
    // The innermost kind decides.
    EXPECT_EQ(essl_type_effective_precision(essl_type_new_array(&pool, mat(2, 2), 3), 3), 3u);
}

TEST_F(TypeTest, WithPrecisionSharesPlainTypesAndCopiesDecoratedOnes)
{
    // Undecorated vectors switch to another shared node, so pointer comparison still works after
    // the change.
    EXPECT_EQ(essl_type_with_precision(&store, vec(4, 3), 2), vec(4, 2));
    EXPECT_EQ(essl_type_with_precision(&store, vec(4, 3), 3), vec(4, 3));

    essl_type *unique = essl_type_clone(&pool, vec(3, 3));
    // A decorated type cannot be exchanged for the shared vec3, which has no mark and would lose
    // it. The function has to clone the node and change the precision on the clone, leaving the
    // source at 3.
    unique->unique = 1;
    essl_type *copy = essl_type_with_precision(&store, unique, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, unique);
    EXPECT_NE(copy, vec(3, 2));
    EXPECT_EQ(copy->unique, 1);
    EXPECT_EQ(copy->precision, 2u);
    EXPECT_EQ(unique->precision, 3u);

    essl_type *aligned = essl_type_clone(&pool, vec(2, 3));
    // Alignment counts as a decoration too, so it forces a copy even when unique is 0.
    aligned->min_align_log2 = 4;
    copy = essl_type_with_precision(&store, aligned, 2);
    EXPECT_EQ(copy->min_align_log2, 4);
    EXPECT_EQ(copy->precision, 2u);

    // Precision sits on the innermost vector, so the array and matrix nodes above it are rebuilt
    // with their counts, 5 and 3, while the vector at the bottom is again a shared one.
    essl_type *array = essl_type_new_array(&pool, mat(3, 2, 3), 5);
    copy = essl_type_with_precision(&store, array, 2);
    ASSERT_NE(copy, array);
    EXPECT_EQ(copy->size.count, 5u);
    EXPECT_EQ(array->element->element, vec(2, 3));
    EXPECT_EQ(copy->element->element, vec(2, 2));
    EXPECT_EQ(copy->element->size.count, 3u);
}

TEST_F(TypeTest, WithPrecisionCopiesStructMembersWithTheCopyAsOwner)
{
    essl_type *s = structure("S", nullptr, {vec(2, 3), essl_type_new_array(&pool, vec(4, 3), 2)});
    essl_type *copy = essl_type_with_precision(&store, s, 2);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, s);
    // A struct keeps the length of its name in the precision field, here 1 for "S". Writing the
    // new precision there would make the name two characters long.
    EXPECT_EQ(copy->precision, 1u) << "the struct's name length stays";
    EXPECT_STREQ(copy->size.name, "S");
    // ASSERT is needed because the lines below follow next without a null check.
    ASSERT_EQ(essl_type_get_member_count(copy), 2u);
    const essl_var_decl *m0 = copy->members;
    const essl_var_decl *m1 = m0->next;
    EXPECT_NE(m0, s->members);
    EXPECT_EQ(m0->type, vec(2, 2));
    EXPECT_EQ(m1->type->element, vec(4, 2));
    // Members point back at their struct. Copied members that kept the old owner would lead from
    // the new type into the original.
    EXPECT_EQ(m0->owner, copy);
    EXPECT_EQ(m1->owner, copy);
    EXPECT_EQ(m1->index, 1u);
    EXPECT_TRUE(cmpbep_string_equal(m1->name.ptr, m1->name.len, "m1", 2));
    // The original is untouched.
    EXPECT_EQ(s->members->type, vec(2, 3));
    EXPECT_EQ(s->members->owner, s);
    // Structs match by scope and name without a look at their members, so the two are equal even
    // under the precision flag, although their members differ in precision.
    EXPECT_TRUE(essl_type_equal(copy, s, ESSL_TYPE_EQUAL_PRECISION));
}

// Only scalars and vectors can be resized; a matrix, array or struct yields null, which callers
// must handle. Plain types resolve to shared nodes with precision and signedness kept, and
// decorated ones are cloned.
TEST_F(TypeTest, ChangeVectorSize)
{
    EXPECT_EQ(essl_type_change_vector_size(&store, mat(2, 2), 3), nullptr);
    EXPECT_EQ(essl_type_change_vector_size(&store, essl_type_new_array(&pool, vec(2), 2), 3), nullptr);
    EXPECT_EQ(essl_type_change_vector_size(&store, structure("S", nullptr, {vec(1)}), 3), nullptr);
    EXPECT_EQ(essl_type_change_vector_size(&store, vec(4), 4), vec(4));
    EXPECT_EQ(essl_type_change_vector_size(&store, vec(4, 2), 2), vec(2, 2));
    essl_type *uvec = essl_type_store_get(&store, ESSL_TYPE_INT, 1, 3, 1);
    EXPECT_EQ(essl_type_change_vector_size(&store, uvec, 3), essl_type_store_get(&store, ESSL_TYPE_INT, 3, 3, 1));

    essl_type *unique = essl_type_clone(&pool, vec(2));
    // The value 2 shows that the mark is carried over as it is, not merely reset to 1.
    unique->unique = 2;
    essl_type *copy = essl_type_change_vector_size(&store, unique, 3);
    EXPECT_NE(copy, vec(3));
    EXPECT_EQ(copy->vector_size, 3);
    EXPECT_EQ(copy->unique, 2);
    EXPECT_EQ(unique->vector_size, 2);
}

// The result may be the argument itself, as with the shared vec3 and the image below, so a caller
// must not treat it as a private copy and write to it.
TEST_F(TypeTest, WithoutDecorations)
{
    EXPECT_EQ(essl_type_without_decorations(&pool, vec(3)), vec(3));
    essl_type *decorated = essl_type_clone(&pool, vec(3));
    decorated->unique = 1;
    decorated->min_align_log2 = 3;
    essl_type *plain = essl_type_without_decorations(&pool, decorated);
    ASSERT_NE(plain, decorated);
    EXPECT_EQ(plain->unique, 0);
    EXPECT_EQ(plain->min_align_log2, 0);
    EXPECT_EQ(decorated->unique, 1);
    EXPECT_TRUE(essl_type_equal(plain, vec(3), ESSL_TYPE_EQUAL_PRECISION | ESSL_TYPE_EQUAL_SIGNEDNESS));

    essl_type *image = essl_type_new_opaque(&store, ESSL_TYPE_IMAGE_2D, 1);
    EXPECT_EQ(essl_type_without_decorations(&pool, image), image);
}

TEST_F(TypeTest, Equal)
{
    essl_type *f = vec(1);
    essl_type *f3 = essl_type_new_array(&pool, f, 3);
    essl_type *f3b = essl_type_new_array(&pool, f, 3);
    essl_type *f4 = essl_type_new_array(&pool, f, 4);
    essl_type *unsized = essl_type_new_unsized_array(&pool, f, nullptr);
    essl_type *unsized_m = essl_type_new_unsized_array(&pool, vec(1, 2), nullptr);
    // No scope object is built. The two ints merely supply distinct addresses, which is enough
    // while scopes are compared by pointer and never read through.
    int scope_a = 0, scope_b = 0;
    essl_scope *sa = reinterpret_cast<essl_scope *>(&scope_a);
    essl_scope *sb = reinterpret_cast<essl_scope *>(&scope_b);
    essl_type *s_a = structure("S", sa, {f});
    essl_type *s_a2 = structure("S", sa, {vec(4)});
    essl_type *s_b = structure("S", sb, {f});
    essl_type *t_a = structure("T", sa, {f});
    essl_type *unnamed = structure("", sa, {f});
    // Without a name there is nothing to match on, so an unnamed struct equals only itself. Its
    // clone has the same scope and members and still compares unequal.
    unnamed->size.name = nullptr;
    essl_type *unnamed2 = essl_type_clone(&pool, unnamed);
    essl_type *uint1 = essl_type_store_get(&store, ESSL_TYPE_INT, 1, 3, 1);
    essl_type *int1 = essl_type_store_get(&store, ESSL_TYPE_INT, 1, 3, 0);

    // In the flags, 1 makes signedness count, 2 makes precision count, and 4 lets an unsized array
    // match a sized one in either order. Bits combine: under 6 the two unsized arrays still
    // differ, because their elements have different precision. With 0, highp equals mediump and
    // int equals uint.
    struct {
        const char *what;
        const essl_type *a, *b;
        uint32_t flags;
        int equal;
    } const cases[] = {
        {"float[3] float[]", f3, unsized, 4, 1},
        {"float[] float[3]", unsized, f3, 4, 1},
        {"float[3] float[] strict", f3, unsized, 0, 0},
        {"float[3] float[4]", f3, f4, 4, 0},
        {"float[3] float[3]", f3, f3b, 0, 1},
        {"float[] mediump float[] precision", unsized, unsized_m, 6, 0},
        {"float[] mediump float[]", unsized, unsized_m, 4, 1},
        {"struct same scope and name", s_a, s_a2, 0, 1},
        {"struct other scope", s_a, s_b, 0, 0},
        {"struct other name", s_a, t_a, 0, 0},
        {"unnamed structs", unnamed, unnamed2, 0, 0},
        {"unnamed struct itself", unnamed, unnamed, 0, 1},
        {"highp mediump", vec(2, 3), vec(2, 2), 0, 1},
        {"highp mediump precision", vec(2, 3), vec(2, 2), 2, 0},
        {"int uint", int1, uint1, 0, 1},
        {"int uint signedness", int1, uint1, 1, 0},
        {"vec2 vec3", vec(2), vec(3), 0, 0},
        {"float int", f, int1, 0, 0},
        {"mat2x3 mat2x3", mat(2, 3), mat(2, 3), 3, 1},
        {"mat2x3 mat3x3", mat(2, 3), mat(3, 3), 0, 0},
        {"mat2x3 mat2x2", mat(2, 3), mat(2, 2), 0, 0},
        {"NULL", f, nullptr, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(essl_type_equal(c.a, c.b, c.flags), c.equal) << c.what;
}

TEST_F(TypeTest, CountsOfNestedTypes)
{
    essl_type *s = structure("S", nullptr, {mat(3, 3), essl_type_new_array(&pool, vec(2), 2)});
    // The matrix gives 3 * 3 = 9 scalars and the array 2 * 2 = 4, so 13. Slots count vectors:
    // three columns plus two elements, so 5.
    EXPECT_EQ(essl_type_get_scalar_count(s), 13u);
    EXPECT_EQ(essl_type_get_slot_count(s), 5u);
    EXPECT_EQ(essl_type_get_scalar_count(essl_type_new_array(&pool, s, 3)), 39u);
    EXPECT_EQ(essl_type_get_scalar_count(structure("E", nullptr, {})), 0u);
    EXPECT_EQ(essl_type_get_scalar_count(essl_type_new_opaque(&store, ESSL_TYPE_SAMPLER_2D, 0)), 1u);
    // Counts saturate instead of wrapping to a small number.
    essl_type *huge = essl_type_new_array(
        &pool, essl_type_new_array(&pool, essl_type_new_array(&pool, vec(4), 0xffffffffu), 0xffffffffu), 0xffffffffu);
    // The product passes 64 bits at the second array, since 4 * 2^32 * 2^32 is about 2^66. The
    // outermost array then multiplies a count that is already saturated, and this must not wrap
    // either.
    EXPECT_EQ(essl_type_get_scalar_count(huge), UINT64_MAX);

    essl_type *s2d = essl_type_new_opaque(&store, ESSL_TYPE_SAMPLER_2D, 0);
    essl_type *s3d = essl_type_new_opaque(&store, 6, 0);
    essl_type *img = essl_type_new_opaque(&store, ESSL_TYPE_IMAGE_2D, 0);
    // One struct holds four samplers of one kind, one of another and one image, and the array
    // doubles this: 10 samplers in all, split 8 and 2, and 2 images. Kind 0 as the filter counts
    // samplers of both kinds.
    essl_type *mixed = structure("M", nullptr, {essl_type_new_array(&pool, s2d, 4), s3d, vec(4), img, mat(2, 2)});
    essl_type *arr = essl_type_new_array(&pool, mixed, 2);
    EXPECT_EQ(essl_type_count_samplers(arr, 0), 10u);
    EXPECT_EQ(essl_type_count_samplers(arr, ESSL_TYPE_SAMPLER_2D), 8u);
    EXPECT_EQ(essl_type_count_samplers(arr, 6), 2u);
    EXPECT_EQ(essl_type_count_images(arr), 2u);
    EXPECT_EQ(essl_type_count_samplers(structure("E", nullptr, {}), 0), 0u);
}

TEST_F(TypeTest, QueriesOfArraysAndMatrices)
{
    essl_type *m = mat(4, 2, 2);
    essl_type *a = essl_type_new_array(&pool, m, 7);
    EXPECT_EQ(essl_type_get_element_type(a), m);
    EXPECT_EQ(essl_type_get_innermost(a), vec(2, 2));
    EXPECT_EQ(essl_type_get_innermost_kind(a), ESSL_TYPE_FLOAT);
    EXPECT_EQ(essl_type_get_column_count(m), 4u);
    EXPECT_EQ(essl_type_get_row_count(m), 2u);
    // For an array this returns the outer element count, 7, not the 4 columns of the matrix inside
    // it. Callers that want columns must step down to the matrix first.
    EXPECT_EQ(essl_type_get_column_count(a), 7u);
    EXPECT_EQ(essl_type_get_precision(a), 2u);
    EXPECT_EQ(essl_precision_scalar_size(2), 2u);
    EXPECT_EQ(essl_precision_scalar_size(3), 4u);
    // Only precision 2 halves the scalar size; precision 1 gets the full 4, just as 3 does.
    EXPECT_EQ(essl_precision_scalar_size(1), 4u);
    EXPECT_TRUE(essl_type_is_basic_scalar(vec(3)));
    EXPECT_FALSE(essl_type_is_basic_scalar(m));
    EXPECT_TRUE(essl_type_carries_precision(a));
    EXPECT_FALSE(essl_type_carries_precision(structure("S", nullptr, {})));

    essl_type *unique = essl_type_clone(&pool, vec(2));
    unique->unique = 1;
    // Wrapping a marked type marks the wrapper as well, so code can test the outer node without
    // walking down to the element.
    EXPECT_EQ(essl_type_new_matrix(&pool, unique, 2)->unique, 1);
    EXPECT_EQ(essl_type_new_array(&pool, unique, 2)->unique, 1);
    EXPECT_EQ(essl_type_new_unsized_array(&pool, unique, nullptr)->unique, 1);

    // Arrays are looked through, matrices are not.
    essl_type *samplers = essl_type_new_array(
        &pool, essl_type_new_array(&pool, essl_type_new_opaque(&store, ESSL_TYPE_SAMPLER_2D, 0), 2), 2);
    EXPECT_TRUE(essl_type_is_sampler(samplers));
    EXPECT_FALSE(essl_type_is_image(samplers));
    EXPECT_TRUE(essl_type_is_image(essl_type_new_array(&pool, essl_type_new_opaque(&store, 85, 1), 2)));
    EXPECT_FALSE(essl_type_is_sampler(m));
}

TEST_F(TypeTest, KindTable)
{
    // Carrying a precision and accepting a qualifier are separate properties: bool and matrices
    // carry one but are not qualifiable. The atomic counter has both while being neither sampler
    // nor image.
    struct {
        uint32_t kind;
        const char *name;
        int image, sampler, carries, qualifiable;
    } const cases[] = {
        {0, "unknown", 0, 0, 0, 0},
        {1, "float", 0, 0, 1, 1},
        {2, "int", 0, 0, 1, 1},
        {3, "bool", 0, 0, 1, 0},
        {4, "sampler1D", 0, 1, 1, 1},
        {9, "samplerExternalOES", 0, 1, 1, 1},
        {10, "struct", 0, 0, 0, 0},
        {11, "mat", 0, 0, 1, 0},
        {12, "array", 0, 0, 0, 0},
        {27, "sampler1DShadow", 0, 1, 1, 1},
        {44, "usampler2DArray", 0, 1, 1, 1},
        {45, "interface_block", 0, 0, 0, 0},
        {47, "usampler2DMS", 0, 1, 1, 1},
        {48, "atomic_uint", 0, 0, 1, 1},
        {49, "image2D", 1, 0, 1, 1},
        {60, "uimageCube", 1, 0, 1, 1},
        {62, "usampler2DMSArray", 0, 1, 1, 1},
        {78, "isamplerCubeArray", 0, 1, 1, 1},
        {80, "imageCubeArray", 1, 0, 1, 1},
        {85, "iimageBuffer", 1, 0, 1, 1},
        {86, "samplerBuffer", 0, 1, 1, 1},
        {89, "__samplerExternal2DY2YEXT", 0, 1, 1, 1},
        {93, "usampler1DArray", 0, 1, 1, 1},
        {94, "void", 0, 0, 0, 0},
        {95, "unresolved array", 0, 0, 0, 0},
        {96, "yuvCscStandardEXT", 0, 0, 1, 0},
        // Unused kinds and kinds past the table read as unknown.
        {13, "unknown", 0, 0, 0, 0},
        {26, "unknown", 0, 0, 0, 0},
        {63, "unknown", 0, 0, 0, 0},
        {77, "unknown", 0, 0, 0, 0},
        {97, "unknown", 0, 0, 0, 0},
        {0xffffffffu, "unknown", 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_STREQ(essl_type_get_name(c.kind), c.name);
        EXPECT_EQ(essl_type_kind_is_image(c.kind), c.image);
        EXPECT_EQ(essl_type_kind_is_sampler(c.kind), c.sampler);
        // The type is built directly, not through the store, so that numbers outside the table
        // reach the query too. The largest 32-bit value makes sure the kind is range-checked
        // before it indexes anything.
        EXPECT_EQ(essl_type_carries_precision(essl_type_new_basic(&pool, c.kind, 1, 0, 0)), c.carries);
        EXPECT_EQ(essl_type_kind_precision_qualifiable(c.kind), c.qualifiable);
    }
    int layered = 0, layered_or_cube = 0;
    // The sweep runs past 96, the last named kind. Summing works because the predicates return 0
    // or 1, and a kind added to either group changes its total here.
    for (uint32_t kind = 0; kind < 100; kind++) {
        layered += essl_type_kind_is_layered_image(kind);
        layered_or_cube += essl_type_kind_is_layered_or_cube_image(kind);
    }
    EXPECT_EQ(layered, 10);
    EXPECT_EQ(layered_or_cube, 13);
    // Totals alone do not say which kinds are in a group, so kind 58 is pinned as belonging to the
    // wider group only.
    EXPECT_FALSE(essl_type_kind_is_layered_image(58));
    EXPECT_TRUE(essl_type_kind_is_layered_or_cube_image(58));
}

// The operator follows the kind, not the vector size: an int pair and a single bool both give 42
// and 39. The inequality number may lie above or below the equality one, so neither can be
// computed from the other.
TEST_F(TypeTest, WholeValueComparisonOperators)
{
    struct {
        const essl_type *type;
        uint32_t equal, not_equal;
    } const cases[] = {
        {vec(3), 41, 40},
        {essl_type_get_basic(&store, ESSL_TYPE_INT, 2, 3), 42, 39},
        {essl_type_get_basic(&store, ESSL_TYPE_BOOL, 1, 3), 42, 39},
        {mat(2, 2), 43, 44},
        {structure("S", nullptr, {}), 45, 46},
        {essl_type_new_array(&pool, vec(1), 2), 47, 48},
        {essl_type_new_opaque(&store, ESSL_TYPE_SAMPLER_2D, 0), 23, 24},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(essl_type_equal_operator(c.type), c.equal) << c.type->kind;
        EXPECT_EQ(essl_type_not_equal_operator(c.type), c.not_equal) << c.type->kind;
    }
}

TEST_F(TypeTest, ExhaustedPoolFailsCreation)
{
    // Both types have to exist before allocation is made to fail, because neither could be relied
    // on afterwards.
    essl_type *s = structure("S", nullptr, {vec(1)});
    essl_type *highp = vec(4, 3);
    ccomp_test::alloc_log().fail_after = 0;
    // Fill the current chunk so that the next request needs a new one.
    while (cmpbep_pool_alloc(&pool, 64) != nullptr) {
    }
    // Size 7 is not in the store, so the request needs a new node. A size from 1 to 4 would
    // succeed without allocating.
    EXPECT_EQ(essl_type_store_get(&store, ESSL_TYPE_FLOAT, 7, 3, 0), nullptr);
    EXPECT_EQ(essl_type_new_array(&pool, vec(2), 2), nullptr);
    // The struct would need a new node and new members, and the failure comes back as null instead
    // of a half-built copy.
    EXPECT_EQ(essl_type_with_precision(&store, s, 2), nullptr);
    // Shared types need nothing new.
    EXPECT_EQ(essl_type_with_precision(&store, highp, 2), store.types[15]);
    // Filling a store takes nodes from the pool, so initialisation can fail, and its result of 0
    // must be checked before the store is used.
    essl_type_store other;
    EXPECT_EQ(essl_type_store_init(&other, &pool), 0);
}

} // namespace
