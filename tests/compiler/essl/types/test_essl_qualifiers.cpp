/*
 * Checks the packed essl_qualifiers record: the values it holds after initialisation, where its
 * packed fields sit, how two records compare under a flag mask, and the copy a variable
 * declaration takes. SetUp initialises both records before a test body runs, so the comparison
 * tests start from two equal records and change only what they need. The layout test reads raw
 * words instead of fields, because a field that moved would still read back correctly through its
 * own name.
 */
#include "tests/compiler/essl/essl_test_fixture.h"

#include <string.h>

namespace {

using essl_test::StoreTest;

class QualifiersTest : public StoreTest {
  protected:
    void SetUp() override
    {
        // An override replaces the base version, so the shared set-up runs only because it is
        // called here.
        StoreTest::SetUp();
        essl_qualifiers_init(&a);
        essl_qualifiers_init(&b);
    }
    // Copying raw bytes with memcpy means offset need not be aligned and no aliasing rule is
    // broken. The value follows the byte order of the host, and offset + 4 must stay within the
    // record.
    uint32_t word(const essl_qualifiers &q, size_t offset)
    {
        uint32_t w;
        memcpy(&w, reinterpret_cast<const char *>(&q) + offset, sizeof(w));
        return w;
    }

    essl_qualifiers a;
    essl_qualifiers b;
};

// Word 1 and word 2 follow num_views.
const size_t word1_offset = offsetof(essl_qualifiers, num_views) + 4;

TEST_F(QualifiersTest, InitStoresTheUnsetValues)
{
    // SetUp has already initialised a. Filling it with a non-zero pattern makes a field that init
    // skips show up as 0x5a bytes.
    memset(&a, 0x5a, sizeof(a));
    essl_qualifiers_init(&a);
    EXPECT_EQ(a.local_size_x, -1);
    EXPECT_EQ(a.local_size_y, -1);
    EXPECT_EQ(a.local_size_z, -1);
    EXPECT_EQ(a.location, 0xffffu);
    EXPECT_EQ(a.binding, 0xffffu);
    EXPECT_EQ(a.offset, 0xffffu);
    EXPECT_EQ(a.invocations, 0xffffu);
    EXPECT_EQ(a.max_vertices, 0xffffu);
    EXPECT_EQ(a.vertices, 0u);
    EXPECT_EQ(a.num_views, 0u);
    EXPECT_EQ(word(a, word1_offset), 0u);
    EXPECT_EQ(word(a, word1_offset + 4), 0u);
    // Only the first byte of the third packed word is checked here; nothing is asserted about the
    // bytes after it.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&a)[word1_offset + 8], 0);
}

TEST_F(QualifiersTest, FieldsSitAtTheirBitsOfThePackedWords)
{
    // Offsets count bytes from word1_offset. The whole word is compared, so a field that lands too
    // high or spills into a neighbour fails. For example, storage starts at bit 15 and its value
    // 4096 is bit 12, giving bit 27, just below pls_format at bit 28.
    struct {
        void (*set)(essl_qualifiers *);
        size_t offset;
        uint32_t bits;
    } const cases[] = {
        {[](essl_qualifiers *q) { q->blend_support = 0x7fff; }, 0, 0x7fffu},
        {[](essl_qualifiers *q) { q->storage = ESSL_STORAGE_BUFFER; }, 0, 4096u << 15},
        {[](essl_qualifiers *q) { q->pls_format = 15; }, 0, 0xfu << 28},
        {[](essl_qualifiers *q) { q->memory = ESSL_MEMORY_WRITEONLY; }, 4, 32u},
        {[](essl_qualifiers *q) { q->image_format = 15; }, 4, 0xfu << 6},
        {[](essl_qualifiers *q) { q->input_primitive = 7; }, 4, 7u << 10},
        {[](essl_qualifiers *q) { q->precision = 3; }, 4, 3u << 13},
        {[](essl_qualifiers *q) { q->interpolation = 2; }, 4, 2u << 15},
        {[](essl_qualifiers *q) { q->auxiliary = 3; }, 4, 3u << 17},
        {[](essl_qualifiers *q) { q->output_primitive = 3; }, 4, 3u << 19},
        {[](essl_qualifiers *q) { q->tess_mode = 3; }, 4, 3u << 21},
        {[](essl_qualifiers *q) { q->param_direction = 3; }, 4, 3u << 23},
        {[](essl_qualifiers *q) { q->block_layout = 3; }, 4, 3u << 25},
        {[](essl_qualifiers *q) { q->vertex_spacing = 3; }, 4, 3u << 27},
        {[](essl_qualifiers *q) { q->ordering = 3; }, 4, 3u << 29},
        {[](essl_qualifiers *q) { q->precise = 1; }, 4, 1u << 31},
        {[](essl_qualifiers *q) { q->invariant = 1; }, 8, 1u},
        {[](essl_qualifiers *q) { q->row_major = 1; }, 8, 2u},
        {[](essl_qualifiers *q) { q->early_fragment_tests = 1; }, 8, 4u},
        {[](essl_qualifiers *q) { q->point_mode = 1; }, 8, 8u},
        {[](essl_qualifiers *q) { q->yuv = 1; }, 8, 16u},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        // A new record per case keeps bits set by earlier rows out of the comparison.
        essl_qualifiers q;
        essl_qualifiers_init(&q);
        cases[i].set(&q);
        uint32_t w = word(q, word1_offset + cases[i].offset);
        // The flags in the third word reach only up to 16, so the low byte holds them all. The
        // remaining bytes of this uninitialised local are not known to be zero.
        if (cases[i].offset == 8)
            w &= 0xff;
        EXPECT_EQ(w, cases[i].bits) << "case " << i;
    }
}

TEST_F(QualifiersTest, EqualComparesOnlySelectedAspects)
{
    struct {
        void (*change)(essl_qualifiers *);
        uint32_t flag;
    } const aspects[] = {
        {[](essl_qualifiers *q) { q->storage = ESSL_STORAGE_UNIFORM; }, ESSL_QUAL_EQ_STORAGE},
        {[](essl_qualifiers *q) { q->interpolation = 2; }, ESSL_QUAL_EQ_INTERPOLATION},
        {[](essl_qualifiers *q) { q->auxiliary = 1; }, ESSL_QUAL_EQ_AUXILIARY},
        {[](essl_qualifiers *q) { q->precision = 2; }, ESSL_QUAL_EQ_PRECISION},
        {[](essl_qualifiers *q) { q->param_direction = 3; }, ESSL_QUAL_EQ_PARAM_DIRECTION},
        {[](essl_qualifiers *q) { q->block_layout = 2; }, ESSL_QUAL_EQ_BLOCK_LAYOUT},
        {[](essl_qualifiers *q) { q->row_major = 1; }, ESSL_QUAL_EQ_ROW_MAJOR},
        {[](essl_qualifiers *q) { q->pls_format = 4; }, ESSL_QUAL_EQ_PLS_FORMAT},
        {[](essl_qualifiers *q) { q->location = 4; }, ESSL_QUAL_EQ_LOCATION},
        {[](essl_qualifiers *q) { q->binding = 1; }, ESSL_QUAL_EQ_BINDING},
        {[](essl_qualifiers *q) { q->offset = 8; }, ESSL_QUAL_EQ_OFFSET},
        {[](essl_qualifiers *q) { q->local_size_z = 8; }, ESSL_QUAL_EQ_LOCAL_SIZE},
        {[](essl_qualifiers *q) { q->precise = 1; }, ESSL_QUAL_EQ_PRECISE},
        {[](essl_qualifiers *q) { q->invariant = 1; }, ESSL_QUAL_EQ_INVARIANT},
    };
    for (const auto &x : aspects) {
        SCOPED_TRACE(x.flag);
        essl_qualifiers_init(&b);
        x.change(&b);
        EXPECT_EQ(essl_qualifiers_equal(&a, &b, x.flag), 0);
        EXPECT_EQ(essl_qualifiers_equal(&a, &b, 0x3fffu), 0);
        // With the full 14-bit mask the records differ, and removing this one flag makes them
        // equal, so the changed field answers to that flag and to no other.
        EXPECT_EQ(essl_qualifiers_equal(&a, &b, 0x3fffu & ~x.flag), 1);
        EXPECT_EQ(essl_qualifiers_equal(&a, &b, 0), 1);
    }

    essl_qualifiers_init(&b);
    a.location = 3;
    b.location = 4;
    // The locations differ, yet mask 0x1 reports equality because it does not select them. Adding
    // 0x100 turns the result to 0, which fixes the numeric value of the location flag.
    EXPECT_EQ(essl_qualifiers_equal(&a, &b, 0x1), 1);
    EXPECT_EQ(essl_qualifiers_equal(&a, &b, 0x101), 0);
}

TEST_F(QualifiersTest, MemoryAndUnnamedFieldsAreNeverCompared)
{
    b.memory = ESSL_MEMORY_COHERENT | ESSL_MEMORY_READONLY;
    b.image_format = 3;
    b.num_views = 2;
    b.yuv = 1;
    // Runs through all 16384 masks. ASSERT leaves the test at the first failure, so a broken
    // comparison prints one mask instead of thousands.
    for (uint32_t flags = 0; flags < 0x4000u; flags++)
        ASSERT_EQ(essl_qualifiers_equal(&a, &b, flags), 1) << flags;
}

TEST_F(QualifiersTest, VarDeclCopiesQualifiersAndName)
{
    a.storage = ESSL_STORAGE_OUT;
    a.location = 2;
    char name[] = "colour";
    cmpbep_string n = {name, 6};
    essl_type *owner = structure("S", nullptr, {});
    essl_var_decl *d = essl_var_decl_new(&pool, vec(4), &a, &n, owner, 77);
    ASSERT_NE(d, nullptr);
    // Changing the source after creation proves the declaration holds its own qualifiers: it must
    // still report location 2.
    a.location = 9;
    EXPECT_EQ(d->qualifiers.location, 2u);
    EXPECT_EQ(d->qualifiers.storage, ESSL_STORAGE_OUT);
    EXPECT_EQ(d->type, vec(4));
    EXPECT_EQ(d->owner, owner);
    // Pointer equality shows that the name's characters are not duplicated, so the buffer has to
    // outlive the declaration.
    EXPECT_EQ(d->name.ptr, name);
    EXPECT_EQ(d->name.len, 6);
    EXPECT_EQ(d->source_offset, 77u);
    EXPECT_EQ(d->index, 0u);
    EXPECT_EQ(d->next, nullptr);
    EXPECT_EQ(d->initializer, nullptr);
    EXPECT_EQ(d->builtin_id, 0u);

    // Null qualifiers stand for a freshly initialised record, not a zeroed one, hence binding
    // 0xffff and local size -1. A null name becomes a null pointer with length 0.
    essl_var_decl *anonymous = essl_var_decl_new(&pool, vec(1), nullptr, nullptr, nullptr, 0);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(anonymous->name.ptr, nullptr);
    EXPECT_EQ(anonymous->name.len, 0);
    EXPECT_EQ(anonymous->qualifiers.binding, 0xffffu);
    EXPECT_EQ(anonymous->qualifiers.local_size_x, -1);
}

} // namespace
