// The OpenGL ES 1.1 shader and program caches (reuse of the least recently
// used entry, growth past a held one, the key hashes and comparisons,
// generator failures) and the lighting pack into the constant block and
// the shader keys.

#include <GLES/gl.h>

#include <cmath>
#include <cstring>
#include <set>

#include "gles/api/vexa_gles1_draw.h"
#include "tests/gles/vexa_gles1_context_fixture.h"

namespace {

// FNV-1a over the words, lowest byte first: 0x11223344 goes in as 44, 33, 22, 11. The start value
// is not the usual FNV offset basis, so a stock FNV-1a gives other results. It is written out here
// so that the expected hashes do not come from the code under test.
uint32_t fnv(const std::vector<uint32_t> &words)
{
    uint32_t h = 0x050C5D1Fu;
    for (uint32_t w : words) {
        for (uint32_t b = 0; b < 4; b++) {
            h ^= (w >> (8 * b)) & 0xFFu;
            h *= 16777619u;
        }
    }
    return h;
}

// Fragment key word 0 bits that make the final colour the primary colour:
// a key whose final colour names no source cannot be generated.
const uint32_t kFinalPrimary = 10u << 21;

// Copies the bytes, since reading a float through an integer pointer would break the aliasing
// rules.
uint32_t bits_of(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// Works on the caches through their internal functions and tells entries apart by address, which
// is how the tests see whether one was reused. Keys differ only in word 0; for vertex keys the
// second word is a fixed value shared by the helpers.
class Gles1CacheTest : public Gles1ContextTest {
  protected:
    void SetUp() override
    {
        Gles1ContextTest::SetUp();
        // The lighting tests below set their state through gl* entries, and those act on the
        // current context.
        make_current();
    }

    // Goes straight to the miss path without a lookup, so a key that is already cached should be
    // fetched with find_vertex instead.
    gles1_shader_entry *make_vertex(uint32_t word0)
    {
        const uint32_t key[2] = {word0, 0x5A5A0000u};
        gles1_shader_entry *e = nullptr;
        EXPECT_EQ(gles1_vertex_cache_create(ctx_, key, &e), 0u);
        return e;
    }

    // Returns null on a miss. A hit does not make the entry more recently used, so tests can look
    // entries up without disturbing the order of reuse.
    gles1_shader_entry *find_vertex(uint32_t word0)
    {
        const uint32_t key[2] = {word0, 0x5A5A0000u};
        uint32_t hash = 0;
        return gles1_vertex_cache_lookup(ff_, key, &hash);
    }

    // The entry holds a copy of what the vertex generator makes of the key,
    // and the inputs that binary reads.
    void expect_linked_vertex_shader(const gles1_shader_entry *e, uint32_t word0)
    {
        // Generates the shader a second time from the same key and compares the bytes. This shows
        // that an entry's binary belongs to its key and was not left over from, or overwritten by,
        // another.
        const uint32_t key[2] = {word0, 0x5A5A0000u};
        uint32_t size = 0;
        uint32_t inputs = 0;
        void *binary = gles1_generate_vertex_shader(key, &size, &inputs, 0, nullptr, gles1_shader_cache_malloc,
                                                    gles1_shader_cache_free);
        ASSERT_NE(binary, nullptr);
        EXPECT_EQ(e->binary_size, size);
        ASSERT_NE(e->binary, nullptr);
        EXPECT_EQ(memcmp(e->binary, binary, size), 0);
        EXPECT_EQ(memcmp(e->binary, "VBS2", 4), 0);
        EXPECT_EQ(e->input_key, inputs);
        gles1_shader_cache_free(binary);
    }
    gles1_shader_entry *make_fragment(uint32_t word0)
    {
        // The final colour field starts at bit 21, so callers can vary bits 16 to 20 freely
        // without touching it. The remaining words are zero.
        uint32_t key[GLES1_FRAGMENT_KEY_WORDS] = {word0 | kFinalPrimary};
        gles1_shader_entry *e = nullptr;
        EXPECT_EQ(gles1_fragment_cache_create(ctx_, key, &e), 0u);
        return e;
    }
    gles1_shader_entry *find_fragment(uint32_t word0)
    {
        uint32_t key[GLES1_FRAGMENT_KEY_WORDS] = {word0 | kFinalPrimary};
        uint32_t hash = 0;
        return gles1_fragment_cache_lookup(ff_, key, &hash);
    }
    gles1_shader_entry *front_fragment()
    {
        // Steps back from the list node to the entry that contains it. This relies on the common
        // gles1_cache_entry part being at the start of a shader entry, and on the list not being
        // empty. The head is the entry that will be reused next.
        return reinterpret_cast<gles1_shader_entry *>(reinterpret_cast<char *>(ff_->fragment_shader_lru.head) -
                                                      offsetof(gles1_cache_entry, lru_node));
    }
    gles1_shader_entry *front_vertex()
    {
        return reinterpret_cast<gles1_shader_entry *>(reinterpret_cast<char *>(ff_->vertex_shader_lru.head) -
                                                      offsetof(gles1_cache_entry, lru_node));
    }
};

TEST_F(Gles1CacheTest, EachCacheStartsWithSixteenEntries)
{
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(ff_->cache_entry_counts[i], 16u) << i;
    // The argument is the wanted total, not an increase: 16 entries become 20, not 36, and a
    // request for 8 changes nothing.
    EXPECT_EQ(gles1_vertex_cache_reserve(ctx_, 20), 0u);
    EXPECT_EQ(ff_->cache_entry_counts[0], 20u);
    EXPECT_EQ(gles1_vertex_cache_reserve(ctx_, 8), 0u);
    EXPECT_EQ(ff_->cache_entry_counts[0], 20u) << "never shrinks";
}

TEST_F(Gles1CacheTest, AMissReusesTheLeastRecentlyUsedEntry)
{
    std::set<gles1_shader_entry *> made;
    gles1_shader_entry *first = make_vertex(0);
    ASSERT_NE(first, nullptr);
    made.insert(first);
    // Fifteen more keys fill the cache exactly. Sixteen different addresses in the set show that
    // no entry was reused while unused ones remained.
    for (uint32_t i = 1; i < 16; i++)
        made.insert(make_vertex(i << 16));
    EXPECT_EQ(made.size(), 16u);
    EXPECT_EQ(find_vertex(0), first);
    expect_linked_vertex_shader(first, 0);

    // Key 0 is the least recently used now: a new key takes its entry.
    gles1_shader_entry *reused = make_vertex(99u << 16);
    EXPECT_EQ(reused, first);
    EXPECT_EQ(find_vertex(0), nullptr);
    EXPECT_EQ(find_vertex(99u << 16), first);
    EXPECT_EQ(ff_->cache_entry_counts[0], 16u);
    // The reused entry moved to the back of the list with its new key, which leaves key 1 at the
    // front.
    EXPECT_EQ(find_vertex(1u << 16), front_vertex()) << "the next to go";
}

TEST_F(Gles1CacheTest, AHeldLeastRecentlyUsedEntryDoublesTheCache)
{
    gles1_shader_entry *held = make_vertex(7);
    for (uint32_t i = 1; i < 16; i++)
        make_vertex(i << 16);
    ASSERT_EQ(front_vertex(), held);
    // Stands in for a user of the shader: an entry with an extra reference must not be given to
    // another key.
    __atomic_add_fetch(&held->head.refcount, 1, __ATOMIC_RELAXED);
    gles1_shader_entry *grown = make_vertex(42u << 16);
    EXPECT_NE(grown, held);
    // Growth doubles the count, 16 to 32, although a single new key was asked for.
    EXPECT_EQ(ff_->cache_entry_counts[0], 32u);
    EXPECT_EQ(find_vertex(7), held) << "the held entry stays usable";
    SCOPED_TRACE("no other entry was reused");
    // Key 1 is the next oldest, so it would be the one lost if the cache had skipped the held
    // entry and taken its neighbour instead of growing.
    expect_linked_vertex_shader(find_vertex(1u << 16), 1u << 16);
    // Gives the extra reference back, so that the cache's own is the last one when the context
    // goes.
    __atomic_sub_fetch(&held->head.refcount, 1, __ATOMIC_RELAXED);
}

TEST_F(Gles1CacheTest, AFragmentMissKeepsTheGeneratedBinary)
{
    // Fog and the clip plane on: the entry holds a copy of the compiled
    // fragment shader of its key, made for the default GPU.
    const uint32_t word0 = 1u << 27 | 1u << 30;
    gles1_shader_entry *e = make_fragment(word0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(find_fragment(word0), e);
    // Built the same way as in make_fragment, final colour bits included, or the generator would
    // be given another key than the cache was.
    uint32_t key[GLES1_FRAGMENT_KEY_WORDS] = {word0 | kFinalPrimary};
    uint32_t size = 0;
    void *binary =
        gles1_generate_fragment_shader(key, &size, 0, nullptr, gles1_shader_cache_malloc, gles1_shader_cache_free);
    ASSERT_NE(binary, nullptr);
    ASSERT_NE(e->binary, nullptr);
    EXPECT_EQ(e->binary_size, size);
    EXPECT_EQ(memcmp(e->binary, binary, size), 0);
    EXPECT_EQ(memcmp(e->binary, "VBS2", 4), 0);
    EXPECT_EQ(memcmp(e->key, key, sizeof key), 0);
    gles1_shader_cache_free(binary);
}

TEST_F(Gles1CacheTest, GeneratorFailureLeavesTheVictimUnmappedAndReusable)
{
    // Both shader caches miss through one path; the fragment generator
    // fails for a key whose final colour (stage 7's result, through the
    // previous stages) reaches present stages that name no source.
    gles1_shader_entry *first = make_fragment(0);
    // The values reach bits 16 to 19 only, so each key is distinct and keeps a final colour that
    // can be generated.
    for (uint32_t i = 1; i < 16; i++)
        make_fragment(i << 16);
    // Leaves out kFinalPrimary and puts 28 in the same field, which is what makes the generator
    // fail.
    uint32_t key[GLES1_FRAGMENT_KEY_WORDS] = {123u | 28u << 21};
    gles1_shader_entry *e = nullptr;
    EXPECT_EQ(gles1_fragment_cache_create(ctx_, key, &e), 3u);
    EXPECT_EQ(e, nullptr);
    // The victim loses its key before the generator runs, so key 0 is gone although nothing took
    // its place.
    EXPECT_EQ(find_fragment(0), nullptr) << "evicted by the failed miss";
    EXPECT_EQ(front_fragment(), first) << "still in its list, first to be reused";
    // Bit 20 gives a key not used so far. Getting the first entry back shows that the failure
    // neither leaked a reference to it nor moved it in the list.
    EXPECT_EQ(make_fragment(16u << 16), first);
}

TEST_F(Gles1CacheTest, HashesFollowTheirBytesAndSkipUnusedUnits)
{
    const uint32_t vkey[2] = {0x11223344u, 0x55667788u};
    EXPECT_EQ(gles1_vertex_key_hash(vkey), fnv({vkey[0], vkey[1]}));
    for (uint32_t byte = 0; byte < 8; byte++) {
        uint32_t other[2] = {vkey[0], vkey[1]};
        // Flips the lowest bit of one byte at a time. A single changed byte cannot collide here:
        // it changes the running hash, and each later step, an xor and a multiplication by an odd
        // number, maps different values to different values.
        other[byte / 4] ^= 1u << (8 * (byte % 4));
        EXPECT_NE(gles1_vertex_key_hash(other), gles1_vertex_key_hash(vkey)) << byte;
    }

    // Unit 1 in use, unit 3 not: its words are not hashed.
    uint32_t a[GLES1_FRAGMENT_KEY_WORDS] = {};
    // Word 0 holds two bits per unit, so 3 shifted by 2 turns on unit 1. Unit n has its two words
    // at 2 + 2n: words 4 and 5 for unit 1, words 8 and 9 for unit 3.
    a[0] = 3u << 2 | kFinalPrimary;
    a[1] = 0xABCDu;
    a[4] = 0x1111u;
    a[5] = 0x2222u;
    a[18] = bits_of(2.75f);
    // The point size comes first, as a whole number: 2.75 in word 18 is hashed as 2. Words 0 and 1
    // follow, then the words of the units in use.
    EXPECT_EQ(gles1_fragment_key_hash(a), fnv({2u, a[0], a[1], a[4], a[5]}));
    uint32_t b[GLES1_FRAGMENT_KEY_WORDS];
    memcpy(b, a, sizeof(b));
    b[8] = 0x77u;
    EXPECT_EQ(gles1_fragment_key_hash(b), gles1_fragment_key_hash(a));
    EXPECT_EQ(gles1_fragment_key_equal(a, b), 1u) << "an unused unit's words take no part";
    gles1_shader_entry *e = nullptr;
    ASSERT_EQ(gles1_fragment_cache_create(ctx_, a, &e), 0u);
    uint32_t hash = 0;
    EXPECT_EQ(gles1_fragment_cache_lookup(ff_, a, &hash), e);
    // The second key differs in word 8 alone, so it has to find the entry made for the first. Hash
    // and comparison must skip the same words, or equal keys could land under different hashes.
    EXPECT_EQ(gles1_fragment_cache_lookup(ff_, b, &hash), e);
    b[5] = 0x2223u;
    EXPECT_EQ(gles1_fragment_cache_lookup(ff_, b, &hash), nullptr) << "a used unit's words are compared";
    b[5] = a[5];
    // Restores word 5, so that the next check depends on word 4 alone.
    b[4] = 0;
    EXPECT_NE(gles1_fragment_key_hash(b), gles1_fragment_key_hash(a)) << "a used unit's words are hashed";

    // The point size word: truncated, 0 for negative and NaN, saturated above.
    const struct {
        float size;
        uint32_t word;
    } sizes[] = {{2.99f, 2u}, {-4.0f, 0u}, {NAN, 0u}, {1e20f, 0xFFFFFFFFu}, {0.5f, 0u}};
    // The expected words are written out and not computed with a cast, because converting -4, NaN
    // or 1e20 to uint32_t is undefined in C++.
    for (const auto &s : sizes) {
        a[18] = bits_of(s.size);
        EXPECT_EQ(gles1_fragment_key_hash(a), fnv({s.word, a[0], a[1], a[4], a[5]})) << s.size;
    }
}

// A global, because the destroy callback receives nothing but the program. The test resets it
// before use.
int g_destroyed = 0;
void count_destroy(gles1_program *program)
{
    (void)program;
    // Only counts; the programs are on the test's stack, so there is nothing to free.
    g_destroyed++;
}

TEST_F(Gles1CacheTest, ProgramInsertReusesItsEntryAndDropsTheOldProgram)
{
    gles1_shader_entry *v = make_vertex(1);
    uint32_t fkey[GLES1_FRAGMENT_KEY_WORDS] = {kFinalPrimary};
    gles1_shader_entry *f = nullptr;
    ASSERT_EQ(gles1_fragment_cache_create(ctx_, fkey, &f), 0u);
    // One program more than the cache has entries, so the last insert has to reuse one.
    gles1_program programs[17] = {};
    g_destroyed = 0;
    gles1_program_entry *first = nullptr;
    for (uint32_t i = 0; i < 17; i++) {
        programs[i].destroy = count_destroy;
        // This one reference passes to the cache. If the insert added its own, dropping the entry
        // would leave a count of 1 and the program would not be destroyed.
        programs[i].refcount = 1;
        gles1_program_entry *e = gles1_program_cache_insert(ctx_, 100 + i, v, f, &programs[i]);
        ASSERT_NE(e, nullptr);
        if (i == 0)
            first = e;
        EXPECT_EQ(gles1_program_cache_lookup(ff_, 100 + i, v, f), e);
        // Same hash and vertex shader, other fragment shader: a matching hash alone must not count
        // as a hit.
        EXPECT_EQ(gles1_program_cache_lookup(ff_, 100 + i, v, nullptr), nullptr);
    }
    EXPECT_EQ(gles1_program_cache_lookup(ff_, 100, v, f), nullptr);
    // The seventeenth program has hash 100 + 16 = 116 and takes the entry that hash 100 had.
    EXPECT_EQ(gles1_program_cache_lookup(ff_, 116, v, f), first) << "the oldest entry was reused";
    EXPECT_EQ(g_destroyed, 1) << "its program's last reference went";
    EXPECT_EQ(ff_->cache_entry_counts[2], 16u);
    // The stack programs must not outlive the test: the context drops the rest.
    destroy_context();
    // One program went when its entry was reused, and the 16 still cached go with the context.
    EXPECT_EQ(g_destroyed, 17);
}

// Reads the results of gles1_lighting_pack where it leaves them: bits in the shader keys, and half
// floats at byte offsets in the constant block.
class Gles1LightingPackTest : public Gles1CacheTest {
  protected:
    uint32_t vkey() const { return ff_->vertex_key[0]; }
    uint16_t count() const { return half_at(ff_->constants, GLES1_CB_LIGHT_COUNT); }
};

TEST_F(Gles1LightingPackTest, EnabledLightsFillSlotsInOrder)
{
    glEnable(GL_LIGHTING);
    // Lights 1 and 3 leave gaps on purpose. They must end up in slots 0 and 1, so a slot number is
    // not a light number.
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHT3);
    const float p1[4] = {1, 2, 3, 1};
    const float p3[4] = {4, 5, 6, 0};
    // Positions are transformed by the modelview matrix when they are set. It is still the
    // identity here, so the values arrive unchanged.
    glLightfv(GL_LIGHT1, GL_POSITION, p1);
    glLightfv(GL_LIGHT3, GL_POSITION, p3);
    const float red[4] = {0.5f, 0, 0, 1};
    glLightfv(GL_LIGHT3, GL_DIFFUSE, red);
    glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.25f);
    // Light 3 has w = 0 and is therefore directional; its attenuation is set only to show that the
    // pack ignores it.
    glLightf(GL_LIGHT3, GL_LINEAR_ATTENUATION, 0.25f);
    expect_no_error();
    gles1_lighting_pack(ctx_);

    EXPECT_EQ(count(), 2u);
    // The two bits at 9 read 0 with lighting off, 1 with lighting on but no light, 2 for one light
    // and 3 for more; the exact number is in the constant block.
    EXPECT_EQ((vkey() >> 9) & 3u, 3u) << "two or more lights";
    EXPECT_NE(vkey() & (1u << 1), 0u);
    for (uint32_t i = 0; i < 4; i++) {
        // A slot is four half floats, 8 bytes, so light 3's y value of 5 is at 0xB88 + 2 = 0xB8A.
        EXPECT_EQ(half_at(ff_->constants, 0xB80 + 2 * i), half(p1[i])) << i;
        EXPECT_EQ(half_at(ff_->constants, 0xB88 + 2 * i), half(p3[i])) << i;
    }
    // Diffuse product with the default material diffuse 0.8.
    EXPECT_EQ(half_at(ff_->constants, 0xC28 + 8), half(0.5f * 0.8f));
    // Light 1 is positional with attenuation; light 3 directional: (1, 0, 0).
    EXPECT_EQ(half_at(ff_->constants, 0xCE8 + 2), half(0.25f));
    // Slot 1 of the attenuation terms starts 8 bytes on, constant factor first and linear second.
    // The 0.25 set on light 3 must read as 0 here.
    EXPECT_EQ(half_at(ff_->constants, 0xCE8 + 8), half(1.0f));
    EXPECT_EQ(half_at(ff_->constants, 0xCE8 + 10), half(0.0f));
    EXPECT_NE(vkey() & (1u << 5), 0u);
    EXPECT_EQ(half_at(ff_->constants, 0xD3A), half(1.0f)) << "material diffuse alpha";
    EXPECT_EQ(ff_->flags & GLES1_FLAG_LIGHTING_DIRTY, 0u);
    EXPECT_EQ((ff_->fragment_key[0] >> 16) & 0x1Fu, 10u);

    // Light 1 now stands alone, and the count and key bits must follow without lighting itself
    // being switched.
    glDisable(GL_LIGHT3);
    gles1_lighting_pack(ctx_);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ((vkey() >> 9) & 3u, 2u);
    glDisable(GL_LIGHT1);
    gles1_lighting_pack(ctx_);
    // Lighting without lights is still a case of its own, since the ambient and emissive terms
    // remain, so the field is 1 and not 0.
    EXPECT_EQ((vkey() >> 9) & 3u, 1u);
    EXPECT_EQ(vkey() & (1u << 5), 0u);
}

TEST_F(Gles1LightingPackTest, SpotlightSpecularAndTwoSidedBits)
{
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const struct {
        float cutoff;
        bool spot;
    } cutoffs[] = {{180.0f, false}, {179.9f, true}, {90.0f, true}};
    // The entries accept only 0 to 90 and 180; the pack reads any value.
    for (const auto &c : cutoffs) {
        // Written straight into the state because glLightf would refuse 179.9. That value shows
        // that only 180 itself means no spotlight.
        ff_->lights[0].spot_cutoff = c.cutoff;
        gles1_lighting_pack(ctx_);
        EXPECT_EQ((vkey() & (1u << 7)) != 0, c.spot) << c.cutoff;
    }
    // Light 0's specular is white, the material's black by default.
    EXPECT_EQ(vkey() & (1u << 6), 0u);
    const float shiny[4] = {0.5f, 0.5f, 0.5f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, shiny);
    gles1_lighting_pack(ctx_);
    EXPECT_NE(vkey() & (1u << 6), 0u);
    // The light's 1.0 times the material's 0.5.
    EXPECT_EQ(half_at(ff_->constants, 0xC68), half(0.5f));

    glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1.0f);
    gles1_lighting_pack(ctx_);
    // Two-sided lighting shows in both keys, so switching it selects another vertex shader and
    // another fragment shader.
    EXPECT_NE(vkey() & (1u << 8), 0u);
    EXPECT_NE(ff_->fragment_key[0] & (1u << 29), 0u);

    // Colour material stores the light's own ambient and diffuse.
    const float amb[4] = {0.25f, 0.25f, 0.25f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glEnable(GL_COLOR_MATERIAL);
    gles1_lighting_pack(ctx_);
    EXPECT_EQ(half_at(ff_->constants, 0xBE8), half(0.25f));
    // The material colour now comes from the vertex, so it must not be multiplied in here: the
    // diffuse slot holds the light's white 1.0, where the default material would have made it 0.8.
    EXPECT_EQ(half_at(ff_->constants, 0xC28), half(1.0f));
    expect_no_error();
}

TEST_F(Gles1LightingPackTest, DisabledLightingClearsTheLightingBitsAndStaysDirty)
{
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1.0f);
    gles1_lighting_pack(ctx_);
    // Makes sure there is something to clear, or the zero checks below would prove nothing.
    ASSERT_NE(vkey() & ((1u << 1) | (1u << 8) | (3u << 9)), 0u);
    glDisable(GL_LIGHTING);
    // Raised by hand, so the check further down tests that the pack leaves the flag alone whatever
    // glDisable did to it.
    ff_->flags |= GLES1_FLAG_LIGHTING_DIRTY;
    gles1_lighting_pack(ctx_);
    EXPECT_EQ(vkey() & ((1u << 1) | (1u << 8) | (3u << 9)), 0u);
    EXPECT_EQ(ff_->fragment_key[0] & (1u << 29), 0u);
    // With lighting off the light constants are not brought up to date, and the flag that stays
    // set keeps that on record for when lighting returns.
    EXPECT_NE(ff_->flags & GLES1_FLAG_LIGHTING_DIRTY, 0u);
    EXPECT_EQ((ff_->fragment_key[0] >> 16) & 0x1Fu, 9u) << "nothing lit, no colour array or material";
    glEnableClientState(GL_COLOR_ARRAY);
    gles1_lighting_pack(ctx_);
    // A colour array alone moves the field at bit 16 from 9 to 10, the same value as in the lit
    // case, so lighting is not the only thing that selects it.
    EXPECT_EQ((ff_->fragment_key[0] >> 16) & 0x1Fu, 10u);
}

} // namespace
