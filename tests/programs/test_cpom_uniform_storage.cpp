// Uniform storage over linked programs: the per-stage CPU copies and their
// buffer tables, the setters' conversions and strided matrices, which
// stages a write reaches, and the direct path.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "programs/link/vexa_cpom_link_driver.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"
#include "tests/programs/cpom_link_builder.h"

namespace {

using namespace linktest;

// Copies the float's bytes with memcpy, since reading them through a cast pointer would break the
// aliasing rules. Bits(1.5f) gives 0x3FC00000, the form in which the write call gets its source
// values.
uint32_t Bits(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// Holds one linked program and its storage at a time. Make builds both, Write goes through a
// uniform's location entry, and Copy and Word read back what arrived in a stage's CPU copy.
class UniformStorageTest : public LinkTest {
  protected:
    void TearDown() override
    {
        Drop();
        LinkTest::TearDown();
    }
    void Drop()
    {
        // The storage goes first because it holds a reference to the linked program. Both pointers
        // are cleared, so Drop can run at the start of each Make and once more in TearDown.
        if (storage != nullptr)
            cpom_object_release(storage);
        storage = nullptr;
        cpom_linked_program_release(linked);
        linked = nullptr;
    }

    // Links the program's stages and makes its storage.
    void Make(const Program &p)
    {
        // A test may call Make in a loop. Each call discards the previous program and storage, so
        // stage records, copies and location entries fetched earlier must be looked up again.
        Drop();
        Reset();
        const cmpbe_chunk_VBS2 *roots[CPOM_SLOT_COUNT];
        for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++)
            roots[slot] = p.Root(slot);
        input.stage_mask = p.Mask();
        ASSERT_EQ(cpom_link_collect_stages(roots, &input, &log), 0u);
        // The program is stored in the member before it is linked, so TearDown releases it even
        // when a later ASSERT leaves Make early. The storage comes last, once linking has
        // succeeded.
        linked = cpom_linked_program_create(ctx, input.stage_mask);
        ASSERT_NE(linked, nullptr);
        ASSERT_EQ(cpom_link_stages(ctx, linked, &input, nullptr, nullptr, nullptr, &log, 0, 1), 0u) << LogText();
        storage = cpom_uniform_storage_create(ctx, linked);
        ASSERT_NE(storage, nullptr);
    }
    // A vertex and a fragment stage with the given uniforms, one 128-byte
    // buffer each.
    void Make(const std::vector<Symbol> &vertex, const std::vector<Symbol> &fragment)
    {
        Stage vs, fs;
        vs.sets[kUniforms] = vertex;
        fs.sets[kUniforms] = fragment;
        vs.uniform_buffers = {128};
        fs.uniform_buffers = {128};
        fs.fragment_outputs = {Symbol{"color", r.vec(4)}};
        Program p(r);
        p.Add(kVertex, vs);
        p.Add(kFragment, fs);
        Make(p);
    }
    const cpom_location_entry *Entry(const char *name) const
    {
        // The index starts at -1, and a lookup that leaves it there yields null, which Write
        // reports as a test failure.
        int32_t index = -1;
        cpom_symbol_table_find_location(&linked->tables->uniforms, name, &index);
        if (index < 0)
            return nullptr;
        return &linked->locations.entries[CPOM_LOCATIONS_UNIFORMS][index];
    }
    void Write(const char *name, uint32_t conversion, const std::vector<uint32_t> &values)
    {
        const cpom_location_entry *e = Entry(name);
        ASSERT_NE(e, nullptr) << name;
        // The size counts source bytes, four per value, whatever the conversion stores. Four
        // floats written as halves pass 16 bytes here but fill only 8 in the copy.
        cpom_uniform_write_storage(storage, e, conversion, uint32_t(4 * values.size()), values.data());
    }
    const uint8_t *Copy(uint32_t slot) const { return storage->stages[slot]->copy; }
    uint32_t Word(uint32_t slot, uint32_t byte) const
    {
        uint32_t w;
        memcpy(&w, Copy(slot) + byte, 4);
        return w;
    }

    // Flags of a uniform that a write must reach. kUsed alone is not enough unless the uniform is
    // preloaded, as OnlyStagesThatStoreTheUniformAreWritten checks.
    static constexpr uint32_t kStores = kUsed | kInstance;
    cpom_linked_program *linked = nullptr;
    cpom_uniform_storage *storage = nullptr;
};

TEST_F(UniformStorageTest, EachConversionStoresItsFormat)
{
    Make({Symbol{"f", r.basic(1, 1), kStores, 0, 0}, Symbol{"v", r.vec(4), kStores, 0, 16}}, {});
    // Negative zero has nonzero bits, 0x80000000, yet must store false, so testing the source word
    // as an integer would fail here. NaN is unequal to zero and stores true.
    struct Case {
        uint32_t conversion, source, stored;
    } cases[] = {
        {CPOM_UNIFORM_COPY, Bits(1.5f), Bits(1.5f)},
        {CPOM_UNIFORM_FLOAT_TO_HALF, Bits(1.0f), 0x3C00},
        {CPOM_UNIFORM_INT_TO_16, uint32_t(-2), 0xFFFE},
        {CPOM_UNIFORM_UINT_TO_16, 0x12345, 0x2345},
        {CPOM_UNIFORM_INT_TO_BOOL16, 7, 0xFFFF},
        {CPOM_UNIFORM_INT_TO_BOOL16, 0, 0},
        {CPOM_UNIFORM_FLOAT_TO_BOOL16, Bits(-0.0f), 0},
        {CPOM_UNIFORM_FLOAT_TO_BOOL16, Bits(0.0f), 0},
        {CPOM_UNIFORM_FLOAT_TO_BOOL16, 0x7FC00000, 0xFFFF}, // NaN
        {CPOM_UNIFORM_FLOAT_TO_BOOL16, Bits(0.25f), 0xFFFF},
        {CPOM_UNIFORM_INT_TO_BOOL32, 5, 0xFFFFFFFF},
    };
    cpom_uniform_stage_storage *s = storage->stages[CPOM_SLOT_VERTEX];
    for (const Case &c : cases) {
        // The fill exposes bytes that a store does not touch. Half 1.0 reads back as 0xABAB3C00,
        // because a little-endian 16-bit store at byte 0 changes only the low half of the word.
        memset(s->copy, 0xAB, 4);
        uint32_t counter = s->counter;
        Write("f", c.conversion, {c.source});
        uint32_t expected = c.stored;
        if (c.conversion != CPOM_UNIFORM_COPY && c.conversion != CPOM_UNIFORM_INT_TO_BOOL32)
            expected |= 0xABAB0000u; // a 16-bit store leaves the rest
        EXPECT_EQ(Word(CPOM_SLOT_VERTEX, 0), expected) << c.conversion << " " << c.source;
        EXPECT_EQ(s->counter, counter + 1);
    }
    // Four floats go to half floats in one run.
    Write("v", CPOM_UNIFORM_FLOAT_TO_HALF, {Bits(1.0f), Bits(2.0f), Bits(-1.0f), Bits(0.5f)});
    const uint16_t halves[4] = {0x3C00, 0x4000, 0xBC00, 0x3800};
    EXPECT_EQ(memcmp(Copy(CPOM_SLOT_VERTEX) + 16, halves, sizeof halves), 0);
}

TEST_F(UniformStorageTest, PaddedMatricesAreWrittenVectorByVector)
{
    std::vector<uint32_t> nine;
    for (uint32_t i = 1; i <= 9; i++)
        nine.push_back(Bits(float(i)));
    for (uint32_t stride : {16u, 12u}) {
        cmpbe_chunk_TYPE m = r.mat(3, 3);
        // The stride has to be in the type record before Make links the stage, since the write
        // takes its layout from the linked result.
        m.tpma->major_stride = stride;
        Make({Symbol{"m", m, kStores, 0, 0}}, {});
        Write("m", CPOM_UNIFORM_COPY, nine);
        // Twelve floats cover the 48 bytes of three vectors at stride 16. The source is tight in
        // both runs; at stride 16 its fourth float lands at byte 16, and the zeros show that
        // padding keeps its initial value.
        std::vector<float> got(12);
        memcpy(got.data(), Copy(CPOM_SLOT_VERTEX), 48);
        std::vector<float> expected = stride == 16 ? std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}
                                                   // three 12-byte vectors
                                                   : std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
        EXPECT_EQ(got, expected) << "stride " << stride;
    }
}

TEST_F(UniformStorageTest, OnlyStagesThatStoreTheUniformAreWritten)
{
    struct Case {
        uint32_t flags;
        bool preload, written;
    } cases[] = {
        {kUsed, false, false},
        {kStores, false, true},
        {kUsed, true, true},
    };
    for (const Case &c : cases) {
        Stage vs, fs;
        fs.sets[kUniforms] = {Symbol{"u", r.vec(4), c.flags, 0, 32}};
        fs.uniform_buffers = {64};
        fs.fragment_outputs = {Symbol{"color", r.vec(4)}};
        if (c.preload)
            fs.preloads = {{0, 0, 16}}; // the uniform's first 16 bytes sit in registers
        Program p(r);
        p.Add(kVertex, vs);
        p.Add(kFragment, fs);
        Make(p);
        cpom_uniform_stage_storage *s = storage->stages[CPOM_SLOT_FRAGMENT];
        // The counter separates a skipped write from one that stored something: a skipped write
        // must leave both the counter and the zeroed copy as they were.
        uint32_t counter = s->counter;
        Write("u", CPOM_UNIFORM_COPY, {1, 2, 3, 4});
        EXPECT_EQ(s->counter, counter + (c.written ? 1 : 0)) << c.flags << c.preload;
        EXPECT_EQ(Word(CPOM_SLOT_FRAGMENT, 32), c.written ? 1u : 0u);
    }
}

TEST_F(UniformStorageTest, AWriteBeyondItsBufferIsDropped)
{
    // The binary places the vector across the end of its 128-byte buffer.
    Make({Symbol{"u", r.vec(4), kStores, 0, 120}}, {});
    // The vector would take bytes 120 to 135. Its first 8 bytes would fit, but the write is
    // dropped whole: the word at 120 stays zero and the counter does not move.
    cpom_uniform_stage_storage *s = storage->stages[CPOM_SLOT_VERTEX];
    uint32_t counter = s->counter;
    Write("u", CPOM_UNIFORM_COPY, {1, 2, 3, 4});
    EXPECT_EQ(s->counter, counter);
    EXPECT_EQ(Word(CPOM_SLOT_VERTEX, 120), 0u);
    cpom_direct_storage out;
    EXPECT_FALSE(cpom_uniform_get_direct_storage(storage, Entry("u"), &out));
}

TEST_F(UniformStorageTest, BuffersAreLaidOutInIndexOrderOfAtLeastOneUnit)
{
    Stage vs, fs;
    // The last field packs the uniform's place, with the buffer index from bit 16 up and the byte
    // offset below, so 1u << 16 means offset 0 of buffer 1.
    vs.sets[kUniforms] = {Symbol{"a", r.vec(4), kStores, 0, 1u << 16}};
    vs.uniform_buffers = {0, 20, 1};
    fs.fragment_outputs = {Symbol{"color", r.vec(4)}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    Make(p);
    const cpom_uniform_stage_storage *s = storage->stages[CPOM_SLOT_VERTEX];
    ASSERT_EQ(s->copied_count, 3u);
    EXPECT_EQ(s->buffer_count, 3u);
    // A unit is 16 bytes. Size 0 still takes one unit, 20 rounds up to two and 1 to one; the
    // offsets are the running sums, and the four units make a 64-byte copy.
    const uint32_t units[3] = {1, 2, 1}, offsets[3] = {0, 16, 48};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(s->buffers[i].index, i);
        EXPECT_EQ(s->buffers[i].units, units[i]);
        EXPECT_EQ(s->buffers[i].offset, offsets[i]);
    }
    EXPECT_EQ(s->copy_size, 64u);
    // Both counters start from the record's own address.
    EXPECT_EQ(s->counter, uint32_t(reinterpret_cast<uintptr_t>(s)) - 0x97531u);
    EXPECT_EQ(s->sampler_counter, s->counter);
    EXPECT_EQ(s->unset[0], -1);
    EXPECT_EQ(storage->stages[CPOM_SLOT_FRAGMENT]->copy, nullptr) << "no buffers, no copy";
    // Buffer 1 starts 16 bytes in.
    Write("a", CPOM_UNIFORM_COPY, {9, 9, 9, 9});
    EXPECT_EQ(Word(CPOM_SLOT_VERTEX, 16), 9u);
    EXPECT_EQ(Word(CPOM_SLOT_VERTEX, 0), 0u);
}

TEST_F(UniformStorageTest, DirectStorageOnlyForPlain32BitSingleStageUniforms)
{
    cmpbe_chunk_TYPE padded = r.mat(3, 3);
    cmpbe_chunk_TYPE packed = r.mat(4, 4);
    struct Case {
        const char *what;
        cmpbe_chunk_TYPE type;
        bool both_stages, direct;
    } cases[] = {
        {"vec4", r.vec(4), false, true},
        {"ivec2", r.basic(2, 2), false, true},
        {"mat4", packed, false, true},
        {"bvec4", r.basic(4, 4), false, false},
        {"16-bit vec4", r.basic(1, 4, 2, 1), false, false},
        {"padded mat3", padded, false, false},
        {"two stages", r.vec(4), true, false},
    };
    for (const Case &c : cases) {
        // The nonzero offset makes the check meaningful: the returned pointer must address the
        // uniform itself, not the start of the copy.
        Symbol u{"u", c.type, kStores, 0, 16};
        Make({u}, c.both_stages ? std::vector<Symbol>{u} : std::vector<Symbol>{});
        // Both fields start as junk pointers, so the null checks below prove that a refusal clears
        // them rather than leaving them untouched.
        cpom_direct_storage out = {reinterpret_cast<void *>(1), reinterpret_cast<uint32_t *>(1)};
        EXPECT_EQ(cpom_uniform_get_direct_storage(storage, Entry("u"), &out), c.direct) << c.what;
        if (c.direct) {
            EXPECT_EQ(out.value, Copy(CPOM_SLOT_VERTEX) + 16) << c.what;
            EXPECT_EQ(out.counter, &storage->stages[CPOM_SLOT_VERTEX]->counter);
        } else {
            EXPECT_EQ(out.value, nullptr) << c.what;
            EXPECT_EQ(out.counter, nullptr);
        }
    }
}

TEST_F(UniformStorageTest, InternalUniformsAreFoundByName)
{
    Make({Symbol{"gl_vexa_tb_icd", r.vec(4), kStores, 0, 0}, Symbol{"u", r.vec(4), kStores, 0, 16}}, {});
    EXPECT_EQ(storage->internal[CPOM_INTERNAL_TB_ICD], Entry("gl_vexa_tb_icd"));
    // Without this check the comparison above would also pass if both lookups had returned null.
    EXPECT_NE(storage->internal[CPOM_INTERNAL_TB_ICD], nullptr);
    EXPECT_EQ(storage->internal[CPOM_INTERNAL_DATA_AREA_VERTEX], nullptr);
    EXPECT_EQ(storage->linked, linked);
    EXPECT_EQ(linked->ref.count.load(), 2u) << "the storage holds the linked program";
}

} // namespace
