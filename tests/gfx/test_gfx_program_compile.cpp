#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_cutils_sha1.h"
#include "gfx/program/vexa_gfx_program.h"
#include "gfx/program/vexa_gfx_program_compile.h"
#include "tests/gfx/vexa_gfx_test_compiler.h"
#include "tests/gfx/vexa_gfx_test_program.h"

namespace {

using namespace gfx_test;

void *DictAlloc(void *, size_t size)
{
    return malloc(size);
}

void DictFree(void *p)
{
    free(p);
}

struct Dict {
    Dict() { cutils_strdict_init(&d, nullptr, DictAlloc, DictFree); }
    ~Dict() { cutils_strdict_term(&d); }
    cutils_strdict d;
};

class ProgramCompileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (auto &c : codes)
            cpom_stage_code_init_none(&c);
        memset(&request, 0, sizeof request);
        memset(&link, 0, sizeof link);
    }

    void Source(uint32_t stage, const char *text, uint32_t strings = 0, const uint32_t *lengths = nullptr)
    {
        cpom_stage_code_init_source(&codes[stage], uint8_t(stage), text, strlen(text), strings, lengths);
        stages[stage] = &codes[stage];
    }
    void Code(uint32_t stage, const char *text, uint8_t form)
    {
        cpom_stage_code_init(&codes[stage], uint8_t(stage), text, strlen(text), form);
        stages[stage] = &codes[stage];
    }
    uint32_t Compile(uint32_t options, MapBlobCache *cache = nullptr)
    {
        memset(&request, 0, sizeof request);
        request.options = options;
        for (auto &o : outputs)
            o = nullptr;
        return gfx_program_compile_cached(&request, stages, outputs, 1, &link, cache ? &cache->adapter.base : nullptr,
                                          &allocator);
    }
    std::string Output(uint32_t stage) const
    {
        const cpom_stage_code *o = outputs[stage];
        return o == nullptr ? "<none>" : std::string(static_cast<const char *>(o->data), o->length);
    }
    std::string Key(uint32_t options = 0x20)
    {
        char key[29];
        gfx_program_compile_key(stages, &link, options, key);
        return key;
    }

    TestCompiler compiler;
    HostGpuAllocator allocator;
    cpom_stage_code codes[CPOM_GPU_STAGE_COUNT];
    const cpom_stage_code *stages[CPOM_GPU_STAGE_COUNT] = {};
    cpom_stage_code *outputs[CPOM_GPU_STAGE_COUNT] = {};
    gfx_program_compile_request request;
    cpom_link_options link;
};

TEST_F(ProgramCompileTest, KeysChangeWithEveryInputThatDecidesTheResult)
{
    Dict bindings;
    static const char *const names[] = {"out_a", "out_b"};
    const uint32_t lengths[] = {3, 5};
    auto base = [&] {
        for (auto &s : stages)
            s = nullptr;
        Source(0, "vertexmain", 2, lengths);
        Source(4, "fragment");
        memset(&link, 0, sizeof link);
        cutils_strdict_clear(&bindings.d);
        ASSERT_EQ(cutils_strdict_insert(&bindings.d, "position", reinterpret_cast<void *>(uintptr_t(1)), true), 0u);
        link.attribute_bindings = &bindings.d;
        link.varying_count = 2;
        link.varying_names = names;
        link.buffer_mode = 1;
        link.build_digest[0] = 0x5a;
    };
    base();
    const std::string reference = Key();
    ASSERT_EQ(reference.size(), 28u);
    EXPECT_EQ(reference.back(), '=');
    base();
    EXPECT_EQ(Key(), reference) << "equal inputs give equal keys";

    static const char *const other_names[] = {"out_a", "out_c"};
    static const uint32_t other_lengths[] = {4, 4};
    struct Case {
        const char *what;
        std::function<void()> change;
        uint32_t options;
    } cases[] = {
        {"a binding's value",
         [&] { cutils_strdict_insert(&bindings.d, "position", reinterpret_cast<void *>(uintptr_t(2)), true); }, 0x20},
        {"another binding", [&] { cutils_strdict_insert(&bindings.d, "normal", nullptr, true); }, 0x20},
        {"no bindings", [&] { link.attribute_bindings = nullptr; }, 0x20},
        {"a varying name", [&] { link.varying_names = other_names; }, 0x20},
        {"no varyings", [&] { link.varying_count = 0; }, 0x20},
        {"the buffer mode", [&] { link.buffer_mode = 0; }, 0x20},
        {"the options word", [] {}, 0x22},
        {"the separable flag", [&] { link.separable = 1; }, 0x20},
        {"the build digest", [&] { link.build_digest[19] = 1; }, 0x20},
        {"the string lengths", [&] { codes[0].string_lengths = other_lengths; }, 0x20},
        {"a stage's text", [&] { Source(4, "fragmenu"); }, 0x20},
        {"a stage's form", [&] { codes[4].form = CPOM_FORM_INTERMEDIATE; }, 0x20},
        {"the stage it is at",
         [&] {
             stages[3] = stages[4];
             stages[4] = nullptr;
         },
         0x20},
    };
    for (const Case &c : cases) {
        base();
        c.change();
        EXPECT_NE(Key(c.options), reference) << c.what;
    }
}

// The key is the hash of the stages and then an 11-byte trailer: the options
// word, the pilot byte, a zero byte, the separable flag and four zero bytes,
// followed by the build digest.
TEST_F(ProgramCompileTest, KeysHashTheStagesThenTheOptionsTrailerAndTheDigest)
{
    Source(0, "vertexmain");
    link.build_digest[0] = 0x5a;
    link.build_digest[19] = 0xa5;
    struct Case {
        uint32_t options;
        uint8_t separable;
        uint8_t pilot;
    } cases[] = {{0x20, 0, 1}, {0x20, 1, 1}, {0x21, 1, 0}, {0x24, 0, 0}};
    for (const Case &c : cases) {
        link.separable = c.separable;
        std::vector<uint8_t> bytes = {'~', 's', 'e', 'p', '~', 0, 0, CPOM_FORM_SOURCE};
        bytes.insert(bytes.end(), "vertexmain", "vertexmain" + 10);
        uint8_t trailer[11] = {};
        memcpy(trailer, &c.options, 4);
        trailer[4] = c.pilot;
        trailer[6] = c.separable;
        bytes.insert(bytes.end(), trailer, trailer + sizeof trailer);
        bytes.insert(bytes.end(), link.build_digest, link.build_digest + CPOM_BUILD_DIGEST_SIZE);
        cutils_sha1 sha;
        cutils_sha1_init(&sha);
        cutils_sha1_update(&sha, bytes.data(), int32_t(bytes.size()));
        cutils_sha1_final(&sha);
        char expected[29];
        gfx_sha1_key_text(&sha, expected);
        EXPECT_EQ(Key(c.options), std::string(expected))
            << "options " << c.options << " separable " << int(c.separable);
    }
}

TEST_F(ProgramCompileTest, RequestsFollowTheStagesTheFormAndTheLinkOptions)
{
    struct Case {
        const char *what;
        uint32_t stage_mask; // bit s: GPU stage s
        uint8_t form;
        uint32_t options;
        uint8_t separable;
        uint32_t varyings;
        std::vector<uint32_t> variants;
        uint32_t phase_mask;
        uint8_t split_idvs, allow_pilot;
    } cases[] = {
        {"vertex and fragment", 1u << 0 | 1u << 4, CPOM_FORM_SOURCE, 0x20, 0, 0, {0, 0x820}, 7, 0, 1},
        {"with geometry", 1u << 0 | 1u << 3 | 1u << 4, CPOM_FORM_SOURCE, 0x20, 0, 0, {0, 0x820, 4}, 7, 0, 1},
        {"separable vertex", 1u << 0, CPOM_FORM_SOURCE, 0x20, 1, 0, {0x100, 1, 0}, 7, 0, 1},
        {"separable vertex capturing", 1u << 0, CPOM_FORM_SOURCE, 0x20, 1, 1, {0}, 7, 0, 1},
        {"separable tessellation evaluation", 1u << 2, CPOM_FORM_SOURCE, 0x20, 1, 0, {0x100, 1, 0}, 7, 0, 1},
        {"separable fragment", 1u << 4, CPOM_FORM_SOURCE, 0x20, 1, 0, {0, 0x820}, 7, 1, 1},
        {"separable tessellation control", 1u << 1, CPOM_FORM_SOURCE, 0x20, 1, 0, {0}, 7, 1, 1},
        {"separable geometry", 1u << 3, CPOM_FORM_SOURCE, 0x20, 1, 0, {0, 4}, 7, 0, 1},
        {"separable compute", 1u << 5, CPOM_FORM_SOURCE, 0x20, 1, 0, {0}, 7, 0, 1},
        {"source to the intermediate form", 1u << 0 | 1u << 4, CPOM_FORM_SOURCE, 0x30, 0, 0, {0, 0x820}, 3, 0, 1},
        {"intermediate to final", 1u << 0 | 1u << 4, CPOM_FORM_INTERMEDIATE, 0x20, 0, 0, {0, 0x820}, 4, 0, 1},
        {"final binaries", 1u << 4, CPOM_FORM_BINARY, 0x20, 0, 0, {0, 0x820}, 0, 0, 1},
        {"no register uniforms", 1u << 4, CPOM_FORM_SOURCE, 0x21, 0, 0, {0, 0x820}, 7, 0, 0},
        {"no pilot variants", 1u << 4, CPOM_FORM_SOURCE, 0x24, 0, 0, {0, 0x820}, 7, 0, 0},
    };
    Dict bindings;
    static const char *const names[] = {"v"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t s = 0; s < CPOM_GPU_STAGE_COUNT; s++) {
            stages[s] = nullptr;
            if ((c.stage_mask & 1u << s) != 0)
                Code(s, "text", c.form);
        }
        memset(&link, 0, sizeof link);
        link.separable = c.separable;
        link.varying_count = c.varyings;
        link.varying_names = names;
        link.attribute_bindings = &bindings.d;
        compiler.calls.clear();
        ASSERT_EQ(Compile(c.options), 0u);
        ASSERT_EQ(compiler.calls.size(), 1u);
        const CompileCall &call = compiler.calls[0];
        EXPECT_EQ(call.variants, c.variants);
        EXPECT_EQ(call.phase_mask, c.phase_mask);
        EXPECT_EQ(call.split_idvs, c.split_idvs);
        EXPECT_EQ(call.allow_pilot, c.allow_pilot);
        for (size_t i = 0; i < call.variants.size(); i++) {
            EXPECT_EQ(call.variant_dicts[i], &bindings.d);
            EXPECT_EQ(call.variant_xfb[i], c.varyings != 0 ? 1 : 0);
        }
    }
}

TEST_F(ProgramCompileTest, ShadersGoInStageOrderWithTheirStageIdentifiersAndOptions)
{
    const uint32_t lengths[] = {2, 3};
    Source(4, "fragment");
    Source(0, "vertex", 2, lengths);
    Source(1, "control");
    struct Case {
        uint32_t options;
        uint8_t register_uniform, robust, workgroup_offset;
    } cases[] = {{0x00, 1, 0, 0}, {0x01, 0, 0, 0}, {0x02, 1, 1, 0}, {0x08, 1, 0, 1}, {0x0B, 0, 1, 1}};
    for (const Case &c : cases) {
        compiler.calls.clear();
        ASSERT_EQ(Compile(c.options), 0u);
        const CompileCall &call = compiler.calls.at(0);
        EXPECT_EQ(call.sources, (std::vector<std::string>{"vertex", "control", "fragment"}));
        EXPECT_EQ(call.stages, (std::vector<uint32_t>{1, 2, 5}));
        EXPECT_EQ(call.string_counts, (std::vector<uint32_t>{2, 0, 0}));
        for (const essl_compiler_options &o : call.options) {
            EXPECT_EQ(o.gfx_hal, 1);
            EXPECT_EQ(o.force_one_view, 1);
            EXPECT_EQ(o.enable_register_uniform, c.register_uniform) << c.options;
            EXPECT_EQ(o.enable_robustness, c.robust) << c.options;
            EXPECT_EQ(o.workgroup_offset, c.workgroup_offset) << c.options;
        }
    }
    EXPECT_EQ(Output(0), "binary of vertex");
    EXPECT_EQ(Output(1), "binary of control");
    EXPECT_EQ(Output(4), "binary of fragment");
    EXPECT_EQ(Output(2), "<none>");
    // Without a cache the binaries lie back to back, each padded to 4.
    EXPECT_EQ(static_cast<const uint8_t *>(outputs[1]->data), static_cast<const uint8_t *>(outputs[0]->data) + 16);
    EXPECT_EQ(static_cast<const uint8_t *>(outputs[4]->data), static_cast<const uint8_t *>(outputs[1]->data) + 20);
}

TEST_F(ProgramCompileTest, AStoredResultIsServedFromTheCacheInPlace)
{
    MapBlobCache cache;
    Source(0, "vertex");
    Source(4, "fragment");
    compiler.log = "0:1: warning\n";
    ASSERT_EQ(Compile(0x20, &cache), 0u);
    ASSERT_EQ(cache.stores, 1u);
    ASSERT_EQ(compiler.calls.size(), 1u);
    EXPECT_EQ(cache.values.begin()->first, Key(0x20));
    EXPECT_EQ(std::string(request.logs[4].text, request.logs[4].length), compiler.log);

    compiler.log = "changed";
    ASSERT_EQ(Compile(0x20, &cache), 0u);
    EXPECT_EQ(compiler.calls.size(), 1u) << "a hit calls no compiler";
    EXPECT_EQ(cache.stores, 1u);
    EXPECT_EQ(Output(0), "binary of vertex");
    EXPECT_EQ(Output(4), "binary of fragment");
    EXPECT_EQ(outputs[0]->form, CPOM_FORM_BINARY);
    EXPECT_EQ(std::string(request.logs[0].text, request.logs[0].length), "0:1: warning\n");

    // Another options word is another key.
    ASSERT_EQ(Compile(0x30, &cache), 0u);
    EXPECT_EQ(compiler.calls.size(), 2u);
    EXPECT_EQ(outputs[4]->form, CPOM_FORM_INTERMEDIATE);
    ASSERT_EQ(Compile(0x30, &cache), 0u);
    EXPECT_EQ(compiler.calls.size(), 2u);
    EXPECT_EQ(outputs[4]->form, CPOM_FORM_INTERMEDIATE) << "cached results keep the intermediate form";
    EXPECT_EQ(Output(4), "binary of fragment");

    // A value with no entries: success, nothing out.
    cache.values[Key(0x20)] = {0, 0, 0, 0};
    ASSERT_EQ(Compile(0x20, &cache), 0u);
    EXPECT_EQ(compiler.calls.size(), 2u);
    for (auto *o : outputs)
        EXPECT_EQ(o, nullptr);

    // A value whose size changes between the loads is a miss.
    cache.second_size_delta = 4;
    ASSERT_EQ(Compile(0x20, &cache), 0u);
    EXPECT_EQ(compiler.calls.size(), 3u);
    EXPECT_EQ(Output(0), "binary of vertex");
}

TEST_F(ProgramCompileTest, LogsAndFailures)
{
    MapBlobCache cache;
    Source(4, "fragment");
    struct Case {
        std::string log;
        uint32_t options;
        int status;
        bool log_returned;
    } cases[] = {
        {"0:3: L0002: syntax error\n", 0x20, 3, true},
        {"0:3: L0002: syntax error\n", 0x00, 3, false},
        {"x", 0x20, 0, false},
        {"xy", 0x20, 0, true},
        {"", 0x20, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log + " " + std::to_string(c.options));
        cache.values.clear();
        cache.stores = 0;
        compiler.log = c.log;
        compiler.status = c.status;
        EXPECT_EQ(Compile(c.options, &cache), uint32_t(c.status));
        if (c.log_returned) {
            ASSERT_NE(request.logs[4].text, nullptr);
            EXPECT_EQ(std::string(request.logs[4].text, request.logs[4].length), c.log);
        } else {
            EXPECT_EQ(request.logs[4].text, nullptr);
        }
        EXPECT_EQ(cache.stores, c.status == 0 ? 1u : 0u) << "failed compiles store nothing";
        EXPECT_EQ(outputs[4] != nullptr, c.status == 0);
    }

    // Out of CPU memory in the allocator.
    compiler.status = 0;
    allocator.host.budget = 0;
    EXPECT_EQ(Compile(0x20, &cache), 2u);
}

// A value with entries {stage, binary, log}.
std::vector<uint8_t> Value(const std::vector<std::tuple<uint32_t, std::string, std::string>> &entries)
{
    std::vector<uint8_t> v;
    auto word = [&](uint32_t w) {
        for (uint32_t i = 0; i < 4; i++)
            v.push_back(uint8_t(w >> (8 * i)));
    };
    auto bytes = [&](const std::string &s) {
        v.insert(v.end(), s.begin(), s.end());
        while (v.size() % 4 != 0)
            v.push_back(0xEE);
    };
    word(uint32_t(entries.size()));
    for (const auto &[stage, binary, log] : entries) {
        word(stage);
        word(uint32_t(binary.size()));
        word(uint32_t(log.size()));
        bytes(binary);
        bytes(log);
    }
    return v;
}

TEST_F(ProgramCompileTest, MalformedStoredValuesAreMisses)
{
    MapBlobCache cache;
    Source(0, "vertex");
    const std::vector<uint8_t> good = Value({{0, "abcde", "log"}, {4, "fgh", ""}});
    ASSERT_TRUE(gfx_cached_value_walk(good.data(), good.size(), nullptr, nullptr));
    auto with = [&](size_t at, uint8_t byte) {
        std::vector<uint8_t> v = good;
        v.at(at) = byte;
        return v;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> value;
    } cases[] = {
        {"a stage above 5", with(4, 6)},
        {"a binary past the end", with(8, 0xF0)},
        {"a log past the end", with(12, 0x40)},
        {"more entries than bytes", with(0, 3)},
        {"cut in a header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"cut in a binary", std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"bytes after the last entry",
         [&] {
             auto v = good;
             v.insert(v.end(), 4, 0);
             return v;
         }()},
        {"shorter than the count", {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(gfx_cached_value_walk(c.value.data(), c.value.size(), nullptr, nullptr));
        cache.values.clear();
        cache.values[Key(0x20)] = c.value;
        compiler.calls.clear();
        ASSERT_EQ(Compile(0x20, &cache), 0u);
        EXPECT_EQ(compiler.calls.size(), 1u) << "compiled instead";
        EXPECT_EQ(Output(0), "binary of vertex");
    }

    // The good value decodes with its entries in place.
    cache.values[Key(0x20)] = good;
    ASSERT_EQ(Compile(0x20, &cache), 0u);
    EXPECT_EQ(Output(0), "abcde");
    EXPECT_EQ(Output(4), "fgh") << "entries are taken as stored";
    EXPECT_EQ(std::string(request.logs[0].text, request.logs[0].length), "log");
    EXPECT_EQ(request.logs[4].text, nullptr);
}

TEST(GfxCachedValue, FuzzedValuesNeverReadOutsideTheirBytes)
{
    std::mt19937 rng(58);
    const std::vector<uint8_t> seed = Value({{0, "abcdefg", "warn"}, {4, "xyz", ""}, {5, "", "l"}});
    struct Seen {
        const uint8_t *begin, *end;
        uint32_t entries;
    };
    uint32_t accepted = 0, rejected = 0;
    for (uint32_t round = 0; round < 20000; round++) {
        std::vector<uint8_t> v = seed;
        uint32_t edits = 1 + rng() % 4;
        for (uint32_t e = 0; e < edits; e++) {
            switch (rng() % 3) {
            case 0:
                v[rng() % v.size()] = uint8_t(rng());
                break;
            case 1:
                v.resize(rng() % (v.size() + 1));
                break;
            default:
                // Small sizes and counts, where the checks matter.
                if (v.size() >= 4)
                    v[(rng() % (v.size() / 4)) * 4] = uint8_t(rng() % 16);
                break;
            }
            if (v.empty())
                break;
        }
        // Copied to its own block so that a read past it is caught.
        std::unique_ptr<uint8_t[]> block(new uint8_t[v.size() + 1]);
        memcpy(block.get(), v.data(), v.size());
        Seen seen = {block.get(), block.get() + v.size(), 0};
        bool ok = gfx_cached_value_walk(
            block.get(), v.size(),
            [](void *user, const gfx_cached_entry *e) {
                auto *s = static_cast<Seen *>(user);
                s->entries++;
                ASSERT_LT(e->stage, 6u);
                ASSERT_GE(e->binary, s->begin);
                ASSERT_LE(e->binary + e->binary_size, s->end);
                ASSERT_GE(reinterpret_cast<const uint8_t *>(e->log), s->begin);
                ASSERT_LE(reinterpret_cast<const uint8_t *>(e->log) + e->log_size, s->end);
            },
            &seen);
        (ok ? accepted : rejected)++;
        if (!ok) {
            ASSERT_EQ(seen.entries, 0u) << "a rejected value yields nothing";
        } else {
            ASSERT_EQ(seen.entries, uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24);
        }
    }
    EXPECT_GT(accepted, 100u) << "the mutations keep some values well-formed";
    EXPECT_GT(rejected, 100u);
}

TEST_F(ProgramCompileTest, InternalShadersCompileWholeToAFinalBinary)
{
    cpom_stage_code out;
    cpom_stage_code_init_none(&out);
    compiler.binary = {1, 2, 3, 4, 5};
    const char text[] = "void main() {}";
    ASSERT_EQ(gfx_program_compile_internal_shader(text, strlen(text), CPOM_GPU_STAGE_COMPUTE, &allocator, &out), 0u);
    ASSERT_EQ(compiler.calls.size(), 1u);
    const CompileCall &call = compiler.calls[0];
    EXPECT_EQ(call.count, 1u);
    EXPECT_EQ(call.sources[0], text);
    EXPECT_EQ(call.stages[0], 6u);
    EXPECT_EQ(call.phase_mask, 7u);
    EXPECT_TRUE(call.variants.empty());
    EXPECT_EQ(call.options[0].essl_on_spirv, 1);
    EXPECT_EQ(call.options[0].gfx_hal, 1);
    EXPECT_EQ(out.gpu_stage, CPOM_GPU_STAGE_COMPUTE);
    EXPECT_EQ(out.form, CPOM_FORM_BINARY);
    ASSERT_EQ(out.length, 5u);
    EXPECT_EQ(memcmp(out.data, compiler.binary.data(), 5), 0);

    cpom_stage_code before = out;
    compiler.status = 3;
    EXPECT_EQ(gfx_program_compile_internal_shader(text, strlen(text), CPOM_GPU_STAGE_FRAGMENT, &allocator, &out), 3u);
    EXPECT_EQ(memcmp(&out, &before, sizeof out), 0) << "a failure leaves the output as it was";
}

TEST(GfxCompile, AShaderTheFrontEndRejectsFailsWithItsLog)
{
    cpom_stage_code code;
    // A 1.00 fragment shader has no default float precision for its own
    // variables (the built-ins it writes are mediump).
    const char text[] = "void main() { float x = 1.0; gl_FragColor = vec4(x); }";
    cpom_stage_code_init_source(&code, CPOM_GPU_STAGE_FRAGMENT, text, strlen(text), 0, nullptr);
    const cpom_stage_code *stages[CPOM_GPU_STAGE_COUNT] = {nullptr, nullptr, nullptr, nullptr, &code, nullptr};
    cpom_stage_code *outputs[CPOM_GPU_STAGE_COUNT] = {};
    gfx_program_compile_request request;
    memset(&request, 0, sizeof request);
    request.options = 0x20;
    cpom_link_options link;
    memset(&link, 0, sizeof link);
    HostGpuAllocator allocator;
    EXPECT_EQ(gfx_program_compile_cached(&request, stages, outputs, 1, &link, nullptr, &allocator), 3u);
    ASSERT_GT(request.logs[4].length, 1u);
    const std::string log(request.logs[4].text, request.logs[4].length);
    EXPECT_EQ(log.rfind("0:1: S0032: no default precision defined for variable 'x'\n", 0), 0u) << log;
    EXPECT_EQ(outputs[4], nullptr);
    cmpbe_v2_free_compilation_result(nullptr);
}

} // namespace
