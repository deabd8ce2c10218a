#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "tests/compiler/essl/essl_extension_fixture.h"

namespace {

using essl_test::ShaderTest;

const uint32_t kV100 = ESSL_VERSION_100;
const uint32_t kV300 = ESSL_VERSION_300;
const uint32_t kV310 = ESSL_VERSION_310;
const uint32_t kV320 = ESSL_VERSION_320;
// Both of these leave an extension usable; a behaviour that reads back as 0 means that no
// directive is in force for it.
const uint32_t kEnable = ESSL_BEHAVIOUR_ENABLED;
const uint32_t kWarn = ESSL_BEHAVIOUR_WARN;

// Turns the extension state into whole sets of indices, so that a test fails on an extension that
// was switched on unexpectedly as well as on one that is missing.
class ExtensionTest : public ShaderTest {
  protected:
    // Asks whether an extension may be used, whatever the reason. Under 3.20 this includes
    // extensions the version implies, which set_behaviours() does not show because no directive
    // named them.
    std::set<uint32_t> enabled_indices()
    {
        std::set<uint32_t> out;
        for (uint32_t i = 0; i < ESSL_EXTENSION_COUNT; i++)
            if (essl_extension_is_enabled(state, i))
                out.insert(i);
        return out;
    }
    // Collects the indices with a recorded behaviour, be it enable or warn. The loop starts at 1
    // because index 0 reads as enabled at all times and would otherwise have to be listed in each
    // expected set.
    std::set<uint32_t> set_behaviours()
    {
        std::set<uint32_t> out;
        for (uint32_t i = 1; i < ESSL_EXTENSION_COUNT; i++)
            if (essl_extension_get_behaviour(state, i) != 0)
                out.insert(i);
        return out;
    }
    // The token kind is itself the index into the table. The result refers to the live entry, so a
    // later directive can change what it shows.
    const essl_token_table_entry &entry(uint32_t kind) { return scanner.table[kind]; }
    bool macro(const char *name)
    {
        return cmpbep_dict_contains(&pp.macros, name, static_cast<int32_t>(strlen(name))) != 0;
    }
};

TEST_F(ExtensionTest, VersionsImplyTheirExtensionsWithoutDirectives)
{
    // Index 0 ("none") is always on.
    shader(kV310, LIR_SHADER_VERTEX);
    // Only index 0 is expected for 3.10 and 3.00: these versions imply no extension, in contrast
    // to the long list for 3.20 below.
    EXPECT_EQ(enabled_indices(), (std::set<uint32_t>{0}));
    shader(kV300, LIR_SHADER_VERTEX);
    EXPECT_EQ(enabled_indices(), (std::set<uint32_t>{0}));
    shader(kV320, LIR_SHADER_VERTEX);
    EXPECT_EQ(enabled_indices(),
              (std::set<uint32_t>{0, 2, 17, 18, 19, 20, 24, 25, 26, 28, 29, 30, 31, 32, 33, 34, 35, 37, 39, 40, 43}));
    // Implied is not a behaviour: nothing warns.
    EXPECT_EQ(essl_extension_get_behaviour(state, 29), 0u);
    // Index 46 lies above the highest index in the expected sets, 45. Asking about it must give a
    // plain "no" from both queries.
    EXPECT_EQ(essl_extension_get_behaviour(state, 46), 0u);
    EXPECT_FALSE(essl_extension_is_enabled(state, 46));
}

TEST_F(ExtensionTest, DirectiveAllSkipsTheVendorExtensions)
{
    shader(kV310, LIR_SHADER_FRAGMENT);
    EXPECT_TRUE(directive("all", kEnable));
    // The set depends on the version as well: 29 (GL_OES_geometry_shader) is here but not in the
    // 1.00 set below, while 38 (GL_OES_texture_3D) is only in that one. Index 7 is missing from
    // the 1.00 set although 1.00 accepts GL_QOR_framebuffer_write by name.
    EXPECT_EQ(set_behaviours(), (std::set<uint32_t>{2,  13, 14, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29,
                                                    30, 31, 32, 33, 34, 35, 37, 39, 40, 41, 42, 43, 44, 45}));
    shader(kV100, LIR_SHADER_FRAGMENT);
    EXPECT_TRUE(directive("all", kWarn));
    // 1 is named in bulk too; 0 never is.
    EXPECT_EQ(set_behaviours(), (std::set<uint32_t>{1, 13, 14, 21, 23, 36, 38, 41}));
    // The bulk directive asked for warn, yet index 0 still reads as enabled.
    EXPECT_EQ(essl_extension_get_behaviour(state, 0), kEnable);
}

TEST_F(ExtensionTest, DirectiveNamesOnlyWhatTheVersionAllows)
{
    // Here known is the result expected from directive(), and set is the complete set of
    // behaviours afterwards. A refused name must leave that set empty. GL_OVR_multiview sets just
    // 44 at this point, since index 45 comes into play only when the directives are finished.
    struct {
        uint32_t version;
        const char *name;
        bool known;
        std::set<uint32_t> set;
    } const cases[] = {
        {kV100, "GL_OES_texture_3D", true, {38}},
        {kV300, "GL_OES_texture_3D", false, {}},
        {kV310, "GL_OES_geometry_shader", true, {29}},
        {kV300, "GL_OES_geometry_shader", false, {}},
        // One name, one index per version group.
        {kV100, "GL_QOR_framebuffer_write", true, {7}},
        {kV320, "GL_QOR_framebuffer_write", true, {8}},
        // Only the driver may turn this one on.
        {kV100, "GL_EXT_shader_framebuffer_fetch", false, {}},
        {kV300, "GL_no_such_extension", false, {}},
        {kV300, "GL_OVR_multiview", true, {44}},
    };
    for (const auto &c : cases) {
        shader(c.version, LIR_SHADER_FRAGMENT);
        EXPECT_EQ(directive(c.name, kEnable), c.known) << c.name;
        EXPECT_EQ(set_behaviours(), c.set) << c.name << " in " << essl_version_name(c.version);
    }
    // A name is matched whole.
    shader(kV100, LIR_SHADER_FRAGMENT);
    // The first 17 characters spell an extension that 1.00 knows. The length of 18 takes in the
    // final x, so a lookup that compared only the prefix would accept it.
    EXPECT_FALSE(essl_extension_directive(&pp, "GL_OES_texture_3Dx", 18, kEnable));
}

TEST_F(ExtensionTest, KeywordsFollowTheirExtension)
{
    // Without the extension, 3.00 scans the word as an ordinary identifier that a shader may use
    // for its own names. Enabling extension 27 turns it into token 244, and disabling it must undo
    // all three traces: the kind, the entry's state and the link to the extension.
    shader(kV300, LIR_SHADER_FRAGMENT);
    EXPECT_EQ(kind_of("yuvCscStandardEXT"), ESSL_TOKEN_IDENTIFIER);
    ASSERT_TRUE(directive("GL_EXT_YUV_target", kEnable));
    EXPECT_EQ(kind_of("yuvCscStandardEXT"), 244u);
    EXPECT_EQ(kind_of("__samplerExternal2DY2YEXT"), 243u);
    EXPECT_EQ(entry(244).state, ESSL_KEYWORD_EXTENSION);
    EXPECT_EQ(essl_scanner_keyword_extension(&scanner, 244), 27u);
    ASSERT_TRUE(directive("GL_EXT_YUV_target", ESSL_BEHAVIOUR_DISABLED));
    EXPECT_EQ(kind_of("yuvCscStandardEXT"), ESSL_TOKEN_IDENTIFIER);
    EXPECT_EQ(entry(244).state, ESSL_KEYWORD_NONE);
    EXPECT_EQ(essl_scanner_keyword_extension(&scanner, 244), 0u);

    // A word the version reserves stays reserved when its extension goes.
    shader(kV100, LIR_SHADER_FRAGMENT);
    EXPECT_TRUE(essl_scanner_is_reserved(&scanner, ESSL_TOKEN_SAMPLER_3D));
    ASSERT_TRUE(directive("GL_OES_texture_3D", kEnable));
    // Enabling moves the entry from reserved to extension. Disabling must bring back reserved, not
    // none as for token 244 above, or 1.00 would start to accept sampler3D as a plain identifier.
    EXPECT_EQ(entry(ESSL_TOKEN_SAMPLER_3D).state, ESSL_KEYWORD_EXTENSION);
    EXPECT_FALSE(essl_scanner_is_reserved(&scanner, ESSL_TOKEN_SAMPLER_3D));
    ASSERT_TRUE(directive("GL_OES_texture_3D", ESSL_BEHAVIOUR_DISABLED));
    EXPECT_EQ(kind_of("sampler3D"), ESSL_TOKEN_SAMPLER_3D);
    EXPECT_TRUE(essl_scanner_is_reserved(&scanner, ESSL_TOKEN_SAMPLER_3D));
}

TEST_F(ExtensionTest, TwinsShareTheirKeywordsAndSettleToOneBehaviour)
{
    shader(kV310, LIR_SHADER_TESS_CONTROL);
    // The EXT spelling makes the OES keywords known.
    ASSERT_TRUE(directive("GL_EXT_tessellation_shader", kEnable));
    EXPECT_EQ(entry(ESSL_TOKEN_PATCH).state, ESSL_KEYWORD_EXTENSION);
    // Index 37 is the OES twin, although the directive named the EXT one. The shared keyword has a
    // single table entry and it is filed under the OES index.
    EXPECT_EQ(entry(ESSL_TOKEN_PATCH).extension, 37u);
    ASSERT_TRUE(directive("GL_OES_tessellation_shader", kEnable));
    // Withdrawn only once both twins agree.
    ASSERT_TRUE(directive("GL_EXT_tessellation_shader", ESSL_BEHAVIOUR_DISABLED));
    // The OES twin is still enabled here, so the keyword has to stay. Once that one is disabled
    // too, it falls back to reserved, its state in 3.10 without an extension.
    EXPECT_EQ(entry(ESSL_TOKEN_PATCH).state, ESSL_KEYWORD_EXTENSION);
    ASSERT_TRUE(directive("GL_OES_tessellation_shader", ESSL_BEHAVIOUR_DISABLED));
    EXPECT_EQ(entry(ESSL_TOKEN_PATCH).state, ESSL_KEYWORD_RESERVED);

    // Settling rule for a pair: if either twin is at warn, both become warn; otherwise one enabled
    // twin enables both. With EXT enabled and OES at warn, indices 17 and 29 both read warn, while
    // 34 reads enabled, because the extension brought along does not take over the warn.
    struct {
        uint32_t ext, oes, settled;
    } const cases[] = {
        {kEnable, 0, kEnable}, {0, kEnable, kEnable}, {kWarn, kEnable, kWarn}, {kEnable, kWarn, kWarn}, {0, 0, 0},
    };
    for (const auto &c : cases) {
        shader(kV310, LIR_SHADER_GEOMETRY);
        ASSERT_TRUE(directive("GL_EXT_geometry_shader", c.ext));
        ASSERT_TRUE(directive("GL_OES_geometry_shader", c.oes));
        ASSERT_TRUE(essl_extension_finish_directives(&pp));
        EXPECT_EQ(essl_extension_get_behaviour(state, 17), c.settled);
        EXPECT_EQ(essl_extension_get_behaviour(state, 29), c.settled);
        // Geometry brings its per-vertex blocks.
        EXPECT_EQ(essl_extension_get_behaviour(state, 34), c.settled != 0 ? kEnable : 0u);
    }
}

TEST_F(ExtensionTest, AndroidPackSetsItsExtensionsAndTheirKeywords)
{
    shader(kV310, LIR_SHADER_FRAGMENT);
    ASSERT_TRUE(directive("GL_ANDROID_extension_pack_es31a", kWarn));
    // The set is read before the directives are finished, so it holds neither the OES twins 29,
    // 30, 37, 39 and 40 nor the per-vertex blocks at 34. Those appear only after the finishing
    // call below.
    EXPECT_EQ(set_behaviours(), (std::set<uint32_t>{2, 17, 18, 19, 20, 24, 25, 26, 28, 32, 33, 35, 43}));
    // Checked before finishing as well: the pack's directive has to register the keywords itself,
    // because the source text that follows may use them.
    for (uint32_t kind : {ESSL_TOKEN_SAMPLE, 205u, ESSL_TOKEN_PATCH, 202u, 235u, ESSL_TOKEN_PRECISE})
        EXPECT_EQ(entry(kind).state, ESSL_KEYWORD_EXTENSION) << essl_token_kind_name(kind);
    ASSERT_TRUE(essl_extension_finish_directives(&pp));
    for (uint32_t oes : {29u, 30u, 37u, 39u, 40u})
        EXPECT_EQ(essl_extension_get_behaviour(state, oes), kWarn) << oes;
    // Geometry and tessellation bring their per-vertex blocks along.
    EXPECT_EQ(essl_extension_get_behaviour(state, 34), kEnable);
    EXPECT_EQ(essl_extension_get_behaviour(state, 31), 0u) << "bounding boxes are no twins";
}

TEST_F(ExtensionTest, FinishingTheDirectives)
{
    shader(kV300, LIR_SHADER_VERTEX);
    ASSERT_TRUE(directive("GL_OVR_multiview", kEnable));
    ASSERT_TRUE(essl_extension_finish_directives(&pp));
    // Enabling multiview hands over to index 45 and clears 44. Under warn, the second half of the
    // test, nothing moves: 44 keeps its behaviour and 45 stays off.
    EXPECT_EQ(essl_extension_get_behaviour(state, 44), 0u);
    EXPECT_EQ(essl_extension_get_behaviour(state, 45), kEnable);
    shader(kV300, LIR_SHADER_VERTEX);
    ASSERT_TRUE(directive("GL_OVR_multiview", kWarn));
    ASSERT_TRUE(essl_extension_finish_directives(&pp));
    EXPECT_EQ(essl_extension_get_behaviour(state, 44), kWarn);
    EXPECT_EQ(essl_extension_get_behaviour(state, 45), 0u);

    shader(kV310, LIR_SHADER_TESS_CONTROL);
    ASSERT_TRUE(directive("GL_EXT_primitive_bounding_box", kEnable));
    ASSERT_TRUE(directive("GL_OES_primitive_bounding_box", kWarn));
    ASSERT_TRUE(essl_extension_finish_directives(&pp));
    // The two bounding box extensions are not merged like twins. Having both on, even with one
    // only at warn, produces this warning. Comparing the whole log also shows that nothing else
    // was reported.
    EXPECT_EQ(text(), "0:1: Warning: Both GL_EXT_primitive_bounding_box and GL_OES_primitive_bounding_box are "
                      "enabled, writing to both gl_BoundingBoxEXT and gl_BoundingBoxOES is not supported\n");
}

TEST_F(ExtensionTest, BothImageExternalExtensionsKeepTheKeyword)
{
    shader(kV300, LIR_SHADER_FRAGMENT);
    ASSERT_TRUE(directive("GL_OES_EGL_image_external_essl3", kWarn));
    ASSERT_TRUE(directive("GL_OES_EGL_image_external", kEnable));
    ASSERT_TRUE(essl_extension_finish_directives(&pp));
    // One warning is for the deprecated name and one for ignoring its behaviour, since the essl3
    // extension is on as well.
    EXPECT_EQ(_essl_error_get_warning_count(&log), 2u);
    EXPECT_EQ(text(), "0:1: Warning: GL_OES_EGL_image_external is deprecated in ESSL 3 and later versions. Use "
                      "GL_OES_EGL_image_external_essl3 instead\n"
                      "0:1: Warning: Behavior of GL_OES_EGL_image_external ignored, GL_OES_EGL_image_external_essl3 "
                      "will be used with the specified behavior.\n");
    // The older extension, 41, is switched off, but that must not withdraw samplerExternalOES,
    // which 42 still needs. The keyword is linked to 42 instead, so its use is judged by the warn
    // given to that one.
    EXPECT_EQ(essl_extension_get_behaviour(state, 41), 0u);
    EXPECT_EQ(kind_of("samplerExternalOES"), ESSL_TOKEN_SAMPLER_EXTERNAL);
    // Uses of the keyword now answer to the extension still in force.
    EXPECT_EQ(essl_scanner_keyword_extension(&scanner, ESSL_TOKEN_SAMPLER_EXTERNAL), 42u);

    // In ESSL 1.00 the older extension is the current one.
    shader(kV100, LIR_SHADER_FRAGMENT);
    ASSERT_TRUE(directive("GL_OES_EGL_image_external", kEnable));
    ASSERT_TRUE(essl_extension_finish_directives(&pp));
    EXPECT_EQ(_essl_error_get_warning_count(&log), 0u);
    EXPECT_EQ(kind_of("samplerExternalOES"), ESSL_TOKEN_SAMPLER_EXTERNAL);
}

TEST_F(ExtensionTest, ReportUseWarnsOnlyUnderWarn)
{
    shader(kV310, LIR_SHADER_GEOMETRY);
    // The extension's name fills the first and the last %s, and the two strings from the caller go
    // in between. For twins the inserted name contains the inner quotes itself, as in GL_OES_x' or
    // 'GL_EXT_x, so the quotes in this format close around both names.
    const char *format = "'%s' needed for %s %s ('%s')\n";
    // The return value tells whether a warning was written. It is false when the extension is off
    // and also when it is enabled, so false does not mean that the use is allowed.
    EXPECT_FALSE(essl_extension_report_use(state, format, 29, "a", "b", 0));
    ASSERT_TRUE(directive("GL_OES_geometry_shader", kEnable));
    EXPECT_FALSE(essl_extension_report_use(state, format, 29, "a", "b", 0));
    ASSERT_TRUE(directive("GL_OES_geometry_shader", kWarn));
    ASSERT_TRUE(directive("GL_QOR_jump", kWarn));
    EXPECT_TRUE(essl_extension_report_use(state, format, 29, "a", "b", 0));
    EXPECT_TRUE(essl_extension_report_use(state, format, 4, "c", "d", 0));
    // Index 46 has no behaviour, so the call returns false and adds no line to the log.
    EXPECT_FALSE(essl_extension_report_use(state, format, 46, "e", "f", 0));
    EXPECT_EQ(text(), "0:1: Warning: 'GL_OES_geometry_shader' or 'GL_EXT_geometry_shader' needed for a b "
                      "('GL_OES_geometry_shader' or 'GL_EXT_geometry_shader')\n"
                      "0:1: Warning: 'GL_QOR_jump' needed for c d ('GL_QOR_jump')\n");
    EXPECT_EQ(_essl_error_get_error_count(&log), 0u);
}

TEST_F(ExtensionTest, MacrosAndImpliedKeywordsFollowTheVersion)
{
    shader(kV100, LIR_SHADER_VERTEX);
    ASSERT_TRUE(essl_extension_define_macros(&pp));
    // Ten beside the eight predefined macros.
    EXPECT_EQ(cmpbep_dict_count(&pp.macros), 10u + 8u);
    EXPECT_TRUE(macro("GL_OES_texture_3D"));
    EXPECT_TRUE(macro("GL_QOR_framebuffer_write"));
    EXPECT_FALSE(macro("debug_preprocessing_directives"));
    EXPECT_FALSE(macro("GL_EXT_shader_framebuffer_fetch"));
    EXPECT_FALSE(macro("GL_OES_texture_buffer"));

    shader(kV320, LIR_SHADER_VERTEX);
    ASSERT_TRUE(essl_extension_define_macros(&pp));
    EXPECT_TRUE(macro("GL_ANDROID_extension_pack_es31a"));
    EXPECT_TRUE(macro("GL_OVR_multiview2"));
    EXPECT_FALSE(macro("GL_OES_texture_3D"));
    // Defining the macros leaves the keywords alone. Only essl_extension_register_implied() lifts
    // patch from reserved to extension, so a 3.20 shader needs both calls.
    EXPECT_EQ(entry(ESSL_TOKEN_PATCH).state, ESSL_KEYWORD_RESERVED);
    ASSERT_TRUE(essl_extension_register_implied(&pp));
    for (uint32_t kind : {ESSL_TOKEN_PATCH, ESSL_TOKEN_SAMPLE, ESSL_TOKEN_PRECISE, 202u, 205u, 235u})
        EXPECT_EQ(entry(kind).state, ESSL_KEYWORD_EXTENSION) << essl_token_kind_name(kind);
    EXPECT_EQ(kind_of("yuvCscStandardEXT"), ESSL_TOKEN_IDENTIFIER);

    // 3.10 implies nothing.
    shader(kV310, LIR_SHADER_VERTEX);
    // The call still succeeds when the version has nothing to register.
    ASSERT_TRUE(essl_extension_register_implied(&pp));
    EXPECT_EQ(entry(ESSL_TOKEN_PATCH).state, ESSL_KEYWORD_RESERVED);
}

TEST_F(ExtensionTest, VersionNamesAndSuffixes)
{
    // A version is a single bit: 1, 2, 4 or 8. No bit (0), two bits (3 is 100 and 300 together)
    // and a bit beyond the last (16) all count as unknown and give an empty suffix.
    struct {
        uint32_t mask;
        const char *name, *suffix;
    } const cases[] = {
        {0, "unknown version", ""},
        {1, "100", ""},
        {2, "300", "es"},
        {4, "310", "es"},
        {8, "320", "es"},
        {3, "unknown version", ""},
        {16, "unknown version", ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(essl_version_name(c.mask), c.name);
        EXPECT_STREQ(essl_version_suffix(c.mask), c.suffix);
        // The counted strings are rebuilt from pointer and length, so a length that is off by one
        // fails here even if the text itself is right.
        const cmpbep_string name = essl_version_name_counted(c.mask);
        const cmpbep_string suffix = essl_version_suffix_counted(c.mask);
        EXPECT_EQ(std::string(name.ptr, name.len), c.name);
        EXPECT_EQ(std::string(suffix.ptr, suffix.len), c.suffix);
    }
    // The length decides how much is read. "310es" with length 3 parses as 310, while all four
    // characters of "3000" are taken and match no version.
    struct {
        const char *text;
        int32_t length;
        uint32_t mask;
        const char *suffix;
    } const parses[] = {
        {"100", 3, 1, ""},  {"300", 3, 2, "es"}, {"320", 3, 8, "es"},
        {"3000", 4, 0, ""}, {"30", 2, 0, ""},    {"310es", 3, 4, "es"},
    };
    for (const auto &p : parses) {
        // Filled with "x" beforehand so that a failed parse has to write an empty suffix; leaving
        // the argument untouched would fail the comparison.
        cmpbep_string suffix = {"x", 1};
        EXPECT_EQ(essl_version_parse(p.text, p.length, &suffix), p.mask) << p.text;
        EXPECT_EQ(std::string(suffix.ptr, suffix.len), p.suffix) << p.text;
    }
}

TEST_F(ExtensionTest, TokenNamesAndKeywordStatesOfTheVersions)
{
    EXPECT_STREQ(essl_token_kind_name(0), "end of file");
    EXPECT_STREQ(essl_token_kind_name(6), " ");
    EXPECT_STREQ(essl_token_kind_name(23), "\\");
    EXPECT_STREQ(essl_token_kind_name(53), "identifier");
    EXPECT_STREQ(essl_token_kind_name(ESSL_TOKEN_SAMPLER_EXTERNAL), "samplerOESExternal");
    EXPECT_STREQ(essl_token_kind_name(244), "yuvCscStandardEXT");
    // Kind 247 still has a name, while 248 gets the fallback text instead of a read beyond the
    // names.
    EXPECT_STREQ(essl_token_kind_name(247), "_UNKNOWN");
    EXPECT_STREQ(essl_token_kind_name(248), "<error>");

    // The same word can change its status between versions: switch is token 105 in both 1.00 and
    // 3.00, but only reserved in the first and available in the second. A word the version does
    // not know, such as uint in 1.00, comes back as an identifier.
    struct {
        uint32_t version;
        const char *word;
        uint32_t kind, state;
    } const cases[] = {
        {kV100, "uint", ESSL_TOKEN_IDENTIFIER, 0},
        {kV100, "switch", 105, ESSL_KEYWORD_RESERVED},
        {kV300, "uint", 157, ESSL_KEYWORD_AVAILABLE},
        {kV300, "switch", 105, ESSL_KEYWORD_AVAILABLE},
        {kV300, "packed", ESSL_TOKEN_IDENTIFIER, 0},
        {kV300, "varying", 90, ESSL_KEYWORD_RESERVED},
        {kV300, "buffer", ESSL_TOKEN_IDENTIFIER, 0},
        {kV310, "buffer", 233, ESSL_KEYWORD_AVAILABLE},
        {kV310, "volatile", 214, ESSL_KEYWORD_AVAILABLE},
        {kV310, "precise", ESSL_TOKEN_PRECISE, ESSL_KEYWORD_RESERVED},
        {kV320, "samplerExternalOES", ESSL_TOKEN_IDENTIFIER, 0},
    };
    for (const auto &c : cases) {
        shader(c.version, LIR_SHADER_VERTEX);
        EXPECT_EQ(kind_of(c.word), c.kind) << c.word << " in " << essl_version_name(c.version);
        // The state is compared for keywords only, so the 0 in the identifier rows is just a
        // filler.
        if (c.kind != ESSL_TOKEN_IDENTIFIER) {
            EXPECT_EQ(entry(c.kind).state, c.state) << c.word;
        }
    }
}

class PragmaTest : public ShaderTest {
  protected:
    int pragma(const char *text) { return essl_pragma(state, text, static_cast<int32_t>(strlen(text)), 0); }
};

TEST_F(PragmaTest, FlagsAndTheirExactSpelling)
{
    // The pointer to member lets one table cover different flags of the state. Blanks before a
    // name are accepted, and even STDGLinvariant(all) counts, but anything left over after the
    // expected text, such as the 2 or the x, keeps the flag at 0.
    struct {
        const char *text;
        uint8_t essl_extension_state::*flag;
        bool set;
    } const cases[] = {
        {"disable_alpha_to_coverage", &essl_extension_state::disable_alpha_to_coverage, true},
        {" atest_wait_on_6_7", &essl_extension_state::atest_wait_on_6_7, true},
        {"disable_vertex_shader_output_rewrites", &essl_extension_state::disable_vertex_shader_output_rewrites, true},
        {"disable_alpha_to_coverage2", &essl_extension_state::disable_alpha_to_coverage, false},
        {"STDGL invariant(all)", &essl_extension_state::invariant_all, true},
        {"STDGL\tinvariant ( all )\v\f ", &essl_extension_state::invariant_all, true},
        {"STDGLinvariant(all)", &essl_extension_state::invariant_all, true},
        {"STDGL invariant(all) x", &essl_extension_state::invariant_all, false},
        {"STDGL invariant(none)", &essl_extension_state::invariant_all, false},
        {"STDGL", &essl_extension_state::invariant_all, false},
        // Only SPIR-V compiles on a GPU with structured buffers take these.
        {"use_input_structured_buffer", &essl_extension_state::use_input_structured_buffer, false},
    };
    for (const auto &c : cases) {
        // A vertex shader is needed here: in a 3.00 fragment shader, invariant(all) logs an error
        // and the count below would not be 0.
        shader(kV300, LIR_SHADER_VERTEX);
        pragma(c.text);
        EXPECT_EQ(state->*c.flag, c.set ? 1 : 0) << c.text;
        EXPECT_EQ(_essl_error_get_warning_count(&log) + _essl_error_get_error_count(&log), 0u) << c.text;
    }
}

TEST_F(PragmaTest, StructuredBuffersNeedSpirvAndTheFeature)
{
    const uint32_t feature = hwfeat_feature_index("StructuredBuffers");
    for (int spirv = 0; spirv < 2; spirv++)
        for (int has = 0; has < 2; has++) {
            shader(kV310, LIR_SHADER_VERTEX);
            options.essl_on_spirv = static_cast<uint8_t>(spirv);
            hwfeat_set_feature(options.gpu.features, feature, has);
            pragma("use_output_structured_buffer");
            // The blank at the end makes this a different name, so the flag stays 0 even when both
            // conditions hold.
            pragma("use_input_structured_buffer ");
            EXPECT_EQ(state->use_output_structured_buffer, spirv && has ? 1 : 0);
            EXPECT_EQ(state->use_input_structured_buffer, 0) << "not exactly the name";
        }
}

TEST_F(PragmaTest, InvariantAllInFragmentShadersIsAnErrorAndStillSet)
{
    struct {
        uint32_t version, stage;
        bool error;
    } const cases[] = {
        {kV300, LIR_SHADER_FRAGMENT, true},
        {kV320, LIR_SHADER_FRAGMENT, true},
        {kV100, LIR_SHADER_FRAGMENT, false},
        {kV300, LIR_SHADER_VERTEX, false},
    };
    for (const auto &c : cases) {
        shader(c.version, c.stage);
        pragma("STDGL invariant(all)");
        EXPECT_EQ(state->invariant_all, 1);
        EXPECT_EQ(_essl_error_get_error_count(&log), c.error ? 1u : 0u);
        EXPECT_EQ(text(), c.error ? "0:1: P0001: '#pragma STDGL invariant (all)' declaration can't be used in "
                                    "fragment shaders\n"
                                  : "");
    }
}

TEST_F(PragmaTest, OptimizeAndDebugTakeOnOrOffInParentheses)
{
    struct {
        const char *text;
        uint32_t level;
        const char *warning;
    } const cases[] = {
        {"optimize(off)", 0, nullptr},
        {"optimize ( on ) ", 2, nullptr},
        {"optimize\t(\toff\t)", 0, nullptr},
        {"optimize off", 7, "optimize"},
        {"optimize(of)", 7, "optimize"},
        {"optimize(on", 7, "optimize"},
        {"optimize(on))", 7, "optimize"},
        {"optimize()", 7, "optimize"},
        {"debug(on)", 7, nullptr},
        {"debug(off) ;", 7, "debug"},
        {"debug", 7, "debug"},
        {"something_else(on)", 7, nullptr},
    };
    for (const auto &c : cases) {
        shader(kV300, LIR_SHADER_FRAGMENT);
        options.optimization_level = 7;
        pragma(c.text);
        EXPECT_EQ(options.optimization_level, c.level) << c.text;
        EXPECT_EQ(text(), c.warning ? "0:1: P0001: Warning: '#pragma " + std::string(c.warning) +
                                          " (on/off)' is specified incorrectly\n"
                                    : "")
            << c.text;
        EXPECT_EQ(_essl_error_get_error_count(&log), 0u);
    }
    // The parser alone, with and without a place for the value.
    shader(kV300, LIR_SHADER_FRAGMENT);
    // Starts as 9 so that the 1 found after the first call must have been written by the parser.
    uint8_t flag = 9;
    EXPECT_EQ(essl_pragma_on_off(&log, "x (on)", 6, "x", 1, 0, &flag), 1);
    EXPECT_EQ(flag, 1);
    // The place for the value may be null; the syntax is still checked and success is still
    // returned.
    EXPECT_EQ(essl_pragma_on_off(&log, "x(off)", 6, "x", 1, 0, nullptr), 1);
    EXPECT_EQ(essl_pragma_on_off(&log, "x(off)", 5, "x", 1, 0, &flag), 0) << "cut before ')'";
    // Still the 1 from the "(on)" call: a parse that fails leaves the caller's value as it was.
    EXPECT_EQ(flag, 1);
}

} // namespace
