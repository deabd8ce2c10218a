// The advanced blend equations, evaluated node by node against a float
// reference of the same equations on a grid of premultiplied colours.

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <array>

#include "tests/compiler/interface/ccomp_blend_test.h"

namespace {

using namespace blend_gen_test;

// Straight, unpremultiplied colour. Premultiplied values travel as Lanes, with alpha in lane 3.
typedef std::array<double, 3> Rgb;

double Half(double v)
{
    return lir_half_bits_to_double(nullptr, lir_double_to_half_bits(v));
}

// The luminance weights as the 16-bit constant holds them.
double Lum(const Rgb &c)
{
    return Half(0.30) * c[0] + Half(0.59) * c[1] + Half(0.11) * c[2];
}

double Min3(const Rgb &c)
{
    return std::min({c[0], c[1], c[2]});
}

double Max3(const Rgb &c)
{
    return std::max({c[0], c[1], c[2]});
}

// Set when a value lies so near a discontinuity of the equation that the
// rounding of 16-bit arithmetic may take the other side.
struct Reference {
    bool near_edge = false;

    // Shifts base by the luminance difference, then pulls it towards l if a lane left [0, 1]. With
    // base {1, 0, 0} and a lum_source of grey 0.5, d is about 0.2 and c is {1.2, 0.2, 0.2};
    // scaling about l by 0.5 / 0.7 gives {1, 0.286, 0.286}, whose luminance is still 0.5.
    Rgb SetLum(const Rgb &base, const Rgb &lum_source)
    {
        double l = Lum(lum_source);
        double d = l - Lum(base);
        Rgb c = {base[0] + d, base[1] + d, base[2] + d};
        double n = Min3(c), x = Max3(c);
        // The flag is only ever or-ed, so a doubt raised by SetLumSat survives the SetLum call
        // that follows it.
        near_edge = near_edge || fabs(n) < 0.02 || fabs(x - 1) < 0.02;
        Rgb out;
        for (int k = 0; k < 3; k++) {
            // One clip at most is applied, the lower one first. With lum_source in [0, 1], l is
            // not negative, so n < 0 makes the divisor l - n positive.
            if (n < 0)
                out[k] = l + (c[k] - l) * l / (l - n);
            else if (x > 1)
                out[k] = l + (c[k] - l) * (1 - l) / (x - l);
            else
                out[k] = c[k];
        }
        return out;
    }

    // Stretches base so that its smallest lane becomes 0 and its largest the spread of sat_source,
    // then sets the luminance. Base {0.25, 0.5, 0.75} with a sat_source of {1, 0, 0.25} has s =
    // 0.5 and t = 1, giving {0, 0.5, 1}. A grey base has no spread to stretch and becomes 0 before
    // SetLum.
    Rgb SetLumSat(const Rgb &base, const Rgb &sat_source, const Rgb &lum_source)
    {
        double mn = Min3(base), s = Max3(base) - mn, t = Max3(sat_source) - Min3(sat_source);
        // A tiny spread as divisor magnifies rounding errors. A spread of exactly 0 is not
        // doubtful, because it takes the 0.0 branch below.
        near_edge = near_edge || (s > 0 && s < 0.02);
        Rgb c;
        for (int k = 0; k < 3; k++)
            c[k] = s > 0 ? (base[k] - mn) * t / s : 0.0;
        return SetLum(c, lum_source);
    }

    // The lane that selects the half is passed apart from the operands: equation 7 selects by the
    // destination, equation 12 by the source. For a = 0.25 and b = 0.75, s = 0.25 gives 0.375 and
    // s = 0.75 gives 0.625.
    static double Overlay(double a, double b, double s) { return s <= 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b); }

    static double SoftLight(double cs, double cd)
    {
        if (cs <= 0.5)
            return cd - (1 - 2 * cs) * cd * (1 - cd);
        // The polynomial and the root meet at cd = 0.25, where both give 0.5, so rounding near
        // that threshold needs no near_edge.
        double d = cd <= 0.25 ? ((16 * cd - 12) * cd + 4) * cd : sqrt(cd);
        return cd + (2 * cs - 1) * (d - cd);
    }

    static double Dodge(double cs, double cd)
    {
        // This test must precede the one for cs: with cd = 0 and cs = 1 the quotient would be 0 /
        // 0, and the result wanted is 0, not 1.
        if (cd <= 0)
            return 0;
        if (cs >= 1)
            return 1;
        return std::min(1.0, cd / (1 - cs));
    }

    static double Burn(double cs, double cd)
    {
        // Mirrors the order in Dodge: a full destination stays 1 even when cs is 0. Otherwise cs =
        // 0.5 and cd = 0.75 give 1 - 0.25 / 0.5 = 0.5.
        if (cd >= 1)
            return 1;
        if (cs <= 0)
            return 0;
        return 1 - std::min(1.0, (1 - cd) / cs);
    }

    // Premultiplied in, premultiplied out, clamped to [0, 1].
    Lanes Blend(uint32_t equation, const Lanes &source, const Lanes &destination)
    {
        double as = source[3], ad = destination[3];
        Rgb cs, cd;
        for (int k = 0; k < 3; k++) {
            // Zero alpha has no straight colour, so 0 stands in and the division is avoided. The
            // terms at the end weight that colour by the same zero alpha.
            cs[k] = as > 0 ? source[k] / as : 0.0;
            cd[k] = ad > 0 ? destination[k] / ad : 0.0;
        }
        Rgb f;
        // Equations from 16 up mix the three lanes and need whole colours; those below work lane
        // by lane. The argument order sets which side supplies the base, the saturation and the
        // luminance: 16 takes its base from the source and the other two from the destination.
        if (equation >= 16) {
            f = equation == 16   ? SetLumSat(cs, cd, cd)
                : equation == 17 ? SetLumSat(cd, cs, cd)
                : equation == 18 ? SetLum(cs, cd)
                                 : SetLum(cd, cs);
        } else {
            for (int k = 0; k < 3; k++) {
                double s = cs[k], d = cd[k];
                switch (equation) {
                case 5:
                    f[k] = s * d;
                    break;
                case 6:
                    f[k] = s + d - s * d;
                    break;
                case 7:
                    f[k] = Overlay(s, d, d);
                    break;
                case 8:
                    f[k] = std::min(s, d);
                    break;
                case 9:
                    f[k] = std::max(s, d);
                    break;
                case 10:
                    f[k] = Dodge(s, d);
                    break;
                case 11:
                    f[k] = Burn(s, d);
                    break;
                case 12:
                    f[k] = Overlay(s, d, s);
                    break;
                case 13:
                    f[k] = SoftLight(s, d);
                    break;
                case 14:
                    f[k] = fabs(d - s);
                    break;
                // Stands for equation 15 here, since the callers pass 5 to 19.
                default:
                    f[k] = s + d - 2 * s * d;
                    break;
                }
            }
        }
        // Sums three coverages: both present (f), source alone and destination alone. With both
        // alphas 0.5 each covers 0.25, so the alpha written is 0.75.
        Lanes out(4);
        for (int k = 0; k < 3; k++)
            out[k] = f[k] * as * ad + cs[k] * as * (1 - ad) + cd[k] * ad * (1 - as);
        out[3] = as * ad + as * (1 - ad) + ad * (1 - as);
        for (double &v : out)
            v = std::min(1.0, std::max(0.0, v));
        return out;
    }
};

// Gives 3 * 8 = 24 premultiplied colours, hence 576 pairs. The eight entries with alpha 0 are all
// the same zero lanes.
std::vector<Lanes> Grid()
{
    const Rgb colours[] = {
        {0, 0, 0},       {1, 1, 1},    {0.25, 0.5, 0.75},     {0.75, 0.25, 0.5},
        {0.5, 0.5, 0.5}, {1, 0, 0.25}, {0.125, 0.875, 0.375}, {0.625, 0.375, 1},
    };
    std::vector<Lanes> grid;
    for (double alpha : {0.0, 0.5, 1.0})
        for (const Rgb &c : colours)
            grid.push_back({c[0] * alpha, c[1] * alpha, c[2] * alpha, alpha});
    return grid;
}

void CheckEquation(uint32_t equation, uint32_t format, uint32_t size_class)
{
    SCOPED_TRACE(testing::Message() << "equation " << equation << " format " << format);
    // Bit 22 of the control word delivers the source in 16 bits; without it the source arrives in
    // 32.
    uint32_t half = size_class == LIR_SIZE_CLASS_16 ? 1u << 22 : 0;
    // The reference ignores the separate alpha settings given here, so lane 3 matches only if the
    // advanced equation overrides them.
    Built b(Request(Equation(format, true, equation, 0, 0, 0, 0) | Alpha(1, 2, 0, 3, 1), Control(0, 15, half)));
    ASSERT_NE(b.gen(), nullptr);
    auto writes = b.Writes();
    ASSERT_EQ(writes.size(), 1u);
    lir_node *written = Built::Written(writes[0]);
    EXPECT_EQ(lir_type_get_element_size(written->type), size_class);
    const std::vector<Lanes> grid = Grid();
    uint32_t checked = 0;
    for (const Lanes &source : grid) {
        for (const Lanes &destination : grid) {
            // A new Reference for each pair, because near_edge is not reset by Blend.
            Reference reference;
            Lanes want = reference.Blend(equation, source, destination);
            if (reference.near_edge)
                continue;
            Eval eval;
            eval.source = source;
            eval.tile[0] = destination;
            Lanes got = eval(written);
            ASSERT_EQ(got.size(), 4u);
            for (int k = 0; k < 4; k++)
                ASSERT_NEAR(got[k], want[k], 1.0 / 128)
                    << "lane " << k << " of source " << source[0] << " " << source[1] << " " << source[2] << " "
                    << source[3] << " destination " << destination[0] << " " << destination[1] << " " << destination[2]
                    << " " << destination[3];
            checked++;
        }
    }
    // Keeps the near_edge skips from emptying the test: more than 192 of the 576 pairs must be
    // compared. Equations 5 to 15 leave the flag unset and compare them all.
    EXPECT_GT(checked, grid.size() * grid.size() / 3);
}

TEST(BlendAdvanced, EveryEquationMatchesItsFloatReference)
{
    for (uint32_t equation = 5; equation <= 19; equation++)
        CheckEquation(equation, 0, LIR_SIZE_CLASS_16);
}

TEST(BlendAdvanced, ThirtyTwoBitFormatsBlendInSixteenBitsAndConvertBack)
{
    for (uint32_t equation : {5u, 10u, 13u, 16u}) {
        CheckEquation(equation, 36, LIR_SIZE_CLASS_32);
        Built b(Request(Equation(36, true, equation, 0, 0, 0, 0), Control(0)));
        ASSERT_NE(b.gen(), nullptr);
        EXPECT_EQ(b.Nodes(CMPBE_OP_FTRUNC).size(), 2u) << "source and destination to 16 bits";
        EXPECT_FALSE(b.Nodes(CMPBE_OP_FEXT).empty()) << "the result back to 32 bits";
    }
}

TEST(BlendAdvanced, TransparentSourceUnpremultipliesToZero)
{
    // Multiply with a transparent source: the destination passes through
    // unchanged, whatever the source's colour lanes hold.
    Built b(Request(Equation(0, true, 5, 0, 0, 0, 0), Control(0)));
    ASSERT_NE(b.gen(), nullptr);
    Eval eval;
    // Colour lanes above an alpha of 0 are not a valid premultiplied colour; dividing by that
    // alpha would give infinities that spoil the result.
    eval.source = {0.5, 0.25, 0.75, 0.0};
    eval.tile[0] = {0.25, 0.5, 0.125, 0.5};
    Lanes got = eval(Built::Written(b.Writes().at(0)));
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(got[k], eval.tile[0][k], 1e-3) << k;
}

TEST(BlendAdvanced, ColourDodgeEdges)
{
    Built b(Request(Equation(0, true, 10, 0, 0, 0, 0), Control(0)));
    ASSERT_NE(b.gen(), nullptr);
    lir_node *written = Built::Written(b.Writes().at(0));
    // Opaque both: the result is f itself. Cs >= As > 0 with Cd > 0 gives
    // 1; Cd = 0 gives 0.
    Eval lit;
    lit.source = {1, 1, 1, 1};
    lit.tile[0] = {0.25, 0.25, 0.25, 1};
    EXPECT_NEAR(lit(written)[0], 1.0, 1e-3);
    Eval dark;
    // Here 1 - Cs and Cd are both 0, so the test for a zero destination has to win over the one
    // for a full source.
    dark.source = {1, 1, 1, 1};
    dark.tile[0] = {0, 0, 0, 1};
    EXPECT_NEAR(dark(written)[0], 0.0, 1e-3);
}

} // namespace
