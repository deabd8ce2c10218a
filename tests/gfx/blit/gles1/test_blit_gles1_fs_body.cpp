// The body around the texture-environment colour: fog, alpha test, point
// smoothing, clip plane and output, run as the whole shader.

#include <math.h>

#include "compiler/lir/core/vexa_lir_metadata.h"
#include "tests/gfx/blit/gles1/gles1_fs_eval_fixture.h"

namespace {

using namespace gles1_fs_eval;

// Cases run as Base, further key bits, Create, symbol values, RunBody. A loop repeats the whole
// sequence for each case, since a builder serves one key.
class Gles1FsBodyTest : public Gles1FsStageTest {
  protected:
    // Final colour = primary colour; alpha test off unless set.
    void Base()
    {
        memset(&key, 0, sizeof key);
        // Lets one test build several shaders. The old builder goes first, and `memory` is cleared
        // because its entries are keyed by that builder's symbols. The pools are kept until
        // TearDown.
        gles1_fs_builder_release(builder);
        builder = nullptr;
        memory.clear();
        Final(10);
        // Alpha function 7 passes for any alpha. With all three bits set, ORing another function
        // in would change nothing, so tests that choose one clear the field first.
        key.words[1] |= 7u << 16;
    }
    void Point(float size, bool hal)
    {
        // Bit 31 of word 0 turns circular points on, word 18 holds the bits of the float size, and
        // bit 19 of word 1 selects the gfx_hal variant.
        key.words[0] |= 1u << 31;
        memcpy(&key.words[18], &size, sizeof size);
        if (hal)
            key.words[1] |= 1u << 19;
    }
    void Color(const std::vector<float> &rgba) { Halves(GLES1_FS_PRIMARY_COLOR, rgba); }
};

TEST_F(Gles1FsBodyTest, OutputWritesThePrimaryColourAndMarksTarget0)
{
    Base();
    Create();
    Color({0.25f, 0.5f, 0.75f, 1.0f});
    // Resources written before keep their bits.
    lir_metadata *metadata = builder->context->module->metadata;
    ASSERT_TRUE(lir_metadata_set_int(metadata, "gfx.written_resources", 4u));
    Record r = RunBody();
    EXPECT_FALSE(r.discarded);
    ExpectColor(r.color, {0.25f, 0.5f, 0.75f, 1.0f});
    // 4 | 1 = 5: target 0 adds bit 0 to the value stored before the build.
    EXPECT_EQ(lir_metadata_get_int(metadata, "gfx.written_resources"), 5u);
}

struct FogCase {
    const char *name;
    uint32_t mode;
    float distance;
    float fraction; // of the fragment's colour kept
};

TEST_F(Gles1FsBodyTest, FogMixesTowardsTheFogColour)
{
    // The fractions follow from the distance d: mode 1 keeps d + FogAdd clamped to [0, 1], so 0.5
    // + 0.25 = 0.75 and 1.5 + 0.25 gives 1; mode 2 keeps 2^-d, so d = 2 gives 0.25; mode 3 keeps
    // 2^-(d * d), so d = 2 gives 2^-4 = 0.0625.
    const FogCase cases[] = {
        {"no fog at distance 1 keeps the colour", 0, 1.0f, 1.0f},
        {"mode 2 at distance 0 keeps the colour", 2, 0.0f, 1.0f},
        {"mode 2 at distance 1", 2, 1.0f, 0.5f},
        {"mode 2 at distance 2", 2, 2.0f, 0.25f},
        {"mode 3 at distance 1", 3, 1.0f, 0.5f},
        {"mode 3 at distance 2 squares the distance", 3, 2.0f, 0.0625f},
        {"mode 1 with FogAdd 0.25 at distance 0.5", 1, 0.5f, 0.75f},
        {"mode 1 above 1 is clamped to 1", 1, 1.5f, 1.0f},
        {"mode 1 below 0 is clamped to 0", 1, -1.0f, 0.0f},
    };
    for (const FogCase &c : cases) {
        SCOPED_TRACE(c.name);
        Base();
        key.words[0] |= c.mode << 27;
        Create();
        Color({1.0f, 0.5f, 0.0f, 0.75f});
        Halves(GLES1_FS_FOG_DIST, {c.distance});
        // Set in every mode, though only mode 1 is expected to use it.
        Halves(GLES1_FS_FOG_ADD, {0.25f});
        Halves(GLES1_FS_FOG_COLOR, {0.0f, 0.0f, 1.0f});
        const float f = c.fraction;
        // The fog colour is pure blue and the fragment has none, so blue shows the fog's share
        // alone. With f = 0.25 the result is (0.25, 0.125, 0.75), and alpha stays 0.75 whatever
        // the fog does.
        ExpectColor(RunBody().color, {f * 1.0f, f * 0.5f, (1 - f) * 1.0f, 0.75f});
    }
}

struct AlphaCase {
    uint32_t function;
    float alpha, reference;
    bool discarded;
};

// `discarded` is the opposite of the comparison's outcome. The codes run never, less, equal, less
// or equal, greater, not equal, greater or equal, always. The clamping rows are chosen to tell:
// function 4 with alpha 1.5 against 1.0 would pass unclamped, but 1 > 1 fails and the fragment is
// discarded.
TEST_F(Gles1FsBodyTest, AlphaTest)
{
    const AlphaCase cases[] = {
        {0, 1.0f, 0.0f, true},
        {0, 0.0f, 1.0f, true},
        {1, 0.25f, 0.5f, false},
        {1, 0.5f, 0.5f, true},
        {2, 0.5f, 0.5f, false},
        {2, 0.25f, 0.5f, true},
        {3, 0.75f, 0.5f, true},
        {3, 0.5f, 0.5f, false},
        {4, 0.75f, 0.5f, false},
        {4, 0.5f, 0.5f, true},
        {5, 0.5f, 0.5f, true},
        {5, 0.25f, 0.5f, false},
        {6, 0.25f, 0.5f, true},
        {6, 0.5f, 0.5f, false},
        {7, 0.0f, 1.0f, false},
        {7, 1.0f, 0.0f, false},
        // Alpha is clamped to [0, 1] before the comparison.
        {4, 1.5f, 1.0f, true},
        {6, 1.5f, 1.0f, false},
        {2, 1.5f, 1.0f, false},
        {2, -0.5f, 0.0f, false},
        {1, -0.5f, 0.0f, true},
    };
    for (const AlphaCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.function << " alpha " << c.alpha);
        Base();
        // Base left 7 in this field, so it is cleared before the case's function goes in.
        key.words[1] = (key.words[1] & ~(7u << 16)) | c.function << 16;
        Create();
        Color({0.0f, 0.0f, 0.0f, c.alpha});
        Halves(GLES1_FS_ALPHA_REFERENCE, {c.reference});
        EXPECT_EQ(RunBody().discarded, c.discarded);
    }
}

struct PointCase {
    const char *name;
    bool hal;
    float x; // gl_PointCoord = (x, 0.5): r = |2x − 1|
    float alpha;
    bool discarded;
};

TEST_F(Gles1FsBodyTest, PointSmoothingAtSize4_5)
{
    const PointCase cases[] = {
        {"centre keeps alpha", true, 0.5f, 0.8f, false},
        {"e = 4 keeps alpha", true, 0.5f + 4.0f / 9.0f, 0.8f, false},
        {"e = 4.5 halves alpha", true, 1.0f, 0.4f, false},
        {"e = 5 gives 0", true, 0.5f + 5.0f / 9.0f, 0.0f, false},
        {"beyond N + 1 is discarded", true, 1.2f, 0.0f, true},
        {"without gfx_hal inside the circle alpha stays", false, 1.0f, 0.8f, false},
        {"without gfx_hal outside the circle is discarded", false, 1.1f, 0.8f, true},
    };
    for (const PointCase &c : cases) {
        SCOPED_TRACE(c.name);
        Base();
        Point(4.5f, c.hal);
        Create();
        Color({0.25f, 0.5f, 0.75f, 0.8f});
        // The point coordinate is given in single precision, unlike the other inputs here, which
        // are halves.
        Floats(GLES1_FS_POINT_COORD, {c.x, 0.5f});
        Record r = RunBody();
        EXPECT_EQ(r.discarded, c.discarded);
        // Holds for the discarded cases too, as the colour write is still evaluated after a
        // discard.
        ASSERT_EQ(r.color.size(), 4u);
        // Only alpha is scaled.
        ExpectColor({r.color[0], r.color[1], r.color[2]}, {0.25f, 0.5f, 0.75f});
        EXPECT_NEAR(r.color[3], c.alpha, 0.02);
    }
}

struct ClipCase {
    float distance, tie;
    bool discarded;
};

// On the plane, at distance 0, a negative tie discards while 0 and 1 keep the fragment. Off the
// plane the sign of the distance decides: -0.5 is discarded in spite of a tie of 1.
TEST_F(Gles1FsBodyTest, ClipPlaneTieDecidesOnThePlane)
{
    const ClipCase cases[] = {
        {0.0f, -1.0f, true}, {0.0f, 1.0f, false}, {0.0f, 0.0f, false}, {-0.5f, 1.0f, true}, {0.5f, 1.0f, false},
    };
    for (const ClipCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "d " << c.distance << " tie " << c.tie);
        Base();
        key.words[0] |= 1u << 30;
        Create();
        Color({0.0f, 0.0f, 0.0f, 1.0f});
        Halves(GLES1_FS_CLIP_PLANE_SIGNED_DIST, {c.distance});
        Halves(GLES1_FS_CLIP_PLANE_TIE, {c.tie});
        EXPECT_EQ(RunBody().discarded, c.discarded);
    }
}

// Both tests are switched on in all eight rounds and only the inputs vary, so each is seen to
// discard alone, and neither hides the other.
TEST_F(Gles1FsBodyTest, ClipPlaneAndCircularPointsDiscardOnEither)
{
    for (bool hal : {false, true})
        for (bool clipped : {false, true})
            for (bool outside : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "gfx_hal " << hal << " clipped " << clipped << " outside " << outside);
                Base();
                key.words[0] |= 1u << 30;
                Point(1.0f, hal);
                Create();
                Color({0.0f, 0.0f, 0.0f, 1.0f});
                Halves(GLES1_FS_CLIP_PLANE_SIGNED_DIST, {clipped ? -1.0f : 1.0f});
                // A positive tie cannot cause a discard, which leaves the sign of the distance to
                // decide.
                Halves(GLES1_FS_CLIP_PLANE_TIE, {1.0f});
                // Outside: r = 1.4 beyond the unit circle without gfx_hal,
                // r = 2.4 beyond N + 1 = 2 of size 1 with it.
                Floats(GLES1_FS_POINT_COORD, {outside ? (hal ? 1.7f : 1.2f) : 0.5f, 0.5f});
                EXPECT_EQ(RunBody().discarded, clipped || outside);
            }
}

struct MissingCase {
    const char *name;
    uint32_t symbol;
    uint32_t fog_mode, alpha_function;
    bool clip, point;
};

// A symbol the body needs in blocks 2 and 3 that cannot be read fails it.
TEST_F(Gles1FsBodyTest, AMissingSymbolOfTheColourPathFailsTheBody)
{
    // Each row switches on the feature that reads its symbol and leaves the others off: FogAdd
    // needs fog mode 1, and the alpha reference needs a function other than 7, here 4.
    const MissingCase cases[] = {
        {"fog colour", GLES1_FS_FOG_COLOR, 2, 7, false, false},
        {"fog distance", GLES1_FS_FOG_DIST, 3, 7, false, false},
        {"fog add", GLES1_FS_FOG_ADD, 1, 7, false, false},
        {"alpha reference", GLES1_FS_ALPHA_REFERENCE, 0, 4, false, false},
        {"point coordinate for coverage", GLES1_FS_POINT_COORD, 0, 7, false, true},
    };
    for (const MissingCase &c : cases) {
        SCOPED_TRACE(c.name);
        Base();
        key.words[0] |= c.fog_mode << 27;
        key.words[1] = (key.words[1] & ~(7u << 16)) | c.alpha_function << 16;
        if (c.point)
            Point(4.5f, true);
        Create();
        // The entry is cleared between Create, which sets up the symbols, and the body build,
        // which looks them up. The shader is not evaluated, so no input values are needed.
        builder->symbols[c.symbol] = nullptr;
        EXPECT_EQ(gles1_fs_build_body(builder), 0u);
    }
}

// In block 1 a discard that cannot be built is left out and the shader
// stays usable; the other discard still works.
TEST_F(Gles1FsBodyTest, ADiscardThatCannotBeBuiltIsLeftOut)
{
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped);
        // No clip-plane tie: the circular-point discard alone remains.
        Base();
        key.words[0] |= 1u << 30;
        Point(1.0f, false);
        Create();
        builder->symbols[GLES1_FS_CLIP_PLANE_TIE] = nullptr;
        Color({0.0f, 0.0f, 0.0f, 1.0f});
        // This distance would discard the fragment if the clip test had been built, so the round
        // that expects no discard shows that it was left out.
        Halves(GLES1_FS_CLIP_PLANE_SIGNED_DIST, {-1.0f});
        // In this half `clipped` stands for the point lying outside: x = 1.2 gives r = 1.4, while
        // x = 0.5 is the centre.
        Floats(GLES1_FS_POINT_COORD, {clipped ? 1.2f : 0.5f, 0.5f});
        EXPECT_EQ(RunBody().discarded, clipped);

        // No point coordinate: the clip-plane discard alone remains.
        Base();
        key.words[0] |= 1u << 30;
        Point(1.0f, false);
        Create();
        builder->symbols[GLES1_FS_POINT_COORD] = nullptr;
        Color({0.0f, 0.0f, 0.0f, 1.0f});
        Halves(GLES1_FS_CLIP_PLANE_SIGNED_DIST, {clipped ? -1.0f : 1.0f});
        Halves(GLES1_FS_CLIP_PLANE_TIE, {1.0f});
        Record r = RunBody();
        EXPECT_EQ(r.discarded, clipped);
        // The colour is still written, so leaving out the discard did not cut the rest of the body
        // short.
        EXPECT_EQ(r.color.size(), 4u);
    }
}

TEST_F(Gles1FsBodyTest, AnInvalidColourSourceFailsTheBody)
{
    Base();
    // Base stored 10 in bits 21-25, and ORing 29 over it would give 31, so the field is cleared
    // first. The builder is still created with this source; the failure is expected from the body
    // build.
    key.words[0] = (key.words[0] & ~(31u << 21)) | 29u << 21;
    Create();
    EXPECT_EQ(gles1_fs_build_body(builder), 0u);
}

} // namespace
