// Compiling shaders and linking programs end to end: the compile calls a
// link makes, the logs, the link options, retained binaries and the
// binding of linked resources to the compiled bindings.

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>

#include "tests/programs/cpom_compile_fixture.h"

namespace {

using namespace linktest;

class CpomCompileTest : public CompileTest {};

// Each compile makes one call and leaves intermediate code, and the link then makes a single third
// call that turns both stages into machine code. The three recorded calls are compared to show
// which work happens at which point.
TEST_F(CpomCompileTest, GraphicsShadersAreFinishedTogetherInOneCall)
{
    Answer(kVertex, Vertex());
    Answer(kFragment, Fragment());
    cpom_shader *vs = Shader(CPOM_SHADER_VERTEX, "vertex text");
    // The flag is set on the vertex shader alone and before its compile, so the two compile calls
    // must differ in it.
    cpom_shader_set_robust(vs, 1);
    ASSERT_EQ(cpom_shader_compile(ctx, vs, nullptr), 0u);
    cpom_shader *fs = Compiled(CPOM_SHADER_FRAGMENT, "fragment text");
    EXPECT_EQ(vs->compile->code.form, CPOM_FORM_INTERMEDIATE);
    ASSERT_EQ(compiler.calls.size(), 2u);
    // The phase mask has one bit per phase: 3 is the first two, 4 in the link call is the last,
    // and together they make the 7 that a compute shader asks for in one go.
    EXPECT_EQ(compiler.calls[0].phase_mask, 3u) << "front and middle end only";
    EXPECT_EQ(compiler.calls[0].robust, std::vector<uint8_t>{1});
    EXPECT_EQ(compiler.calls[1].robust, std::vector<uint8_t>{0});

    cpom_linked_program *out = nullptr;
    ASSERT_EQ(LinkProgram(Program({vs, fs}), &out), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(programs[0]->link_status, 1u);
    ASSERT_EQ(compiler.calls.size(), 3u) << "one call for both stages";
    const StageCompiler::Call &link = compiler.calls[2];
    EXPECT_EQ(link.phase_mask, 4u);
    EXPECT_EQ(link.stages, (std::vector<uint32_t>{1, 5}));
    // The finishing call is fed what the two compile calls returned, marked with "ir" and the
    // stage number, and not the shaders' own text.
    EXPECT_EQ(link.sources, (std::vector<std::string>{"ir 1: vertex text", "ir 5: fragment text"}));
    EXPECT_EQ(link.robust, (std::vector<uint8_t>{0, 0})) << "robustness is a compile-time choice";
    EXPECT_EQ(out->gpu_data->language, 2u);
    EXPECT_NE(out->gpu_data->output.state.variants, nullptr) << "a monolithic program gets its state";
    EXPECT_EQ(out->gpu_data->program, nullptr);
}

TEST_F(CpomCompileTest, AMixedProgramFinishesOnlyItsIntermediateStageAndRetainsBinaries)
{
    std::vector<uint8_t> vertex = Binary(kVertex, Vertex());
    Answer(kFragment, Fragment());
    cpom_shader *vs = Shader(CPOM_SHADER_VERTEX, "");
    cpom_shader_load_binary(vs, vertex.data(), vertex.size(), 0);
    cpom_shader *fs = Compiled(CPOM_SHADER_FRAGMENT, "fragment text");
    cpom_program *p = Program({vs, fs});
    // Retaining is decided when the link runs, so the flag has to be set before it.
    p->retain = 1;
    // Drops the call made by the fragment compile, so that the count below covers the link alone.
    compiler.calls.clear();

    cpom_linked_program *out = nullptr;
    ASSERT_EQ(LinkProgram(p, &out), 0u) << LinkLog(p);
    ASSERT_EQ(compiler.calls.size(), 1u);
    EXPECT_EQ(compiler.calls[0].stages, std::vector<uint32_t>{5});
    const void *data = nullptr;
    uint64_t length = 0;
    cpom_program_get_stage_binary(p, CPOM_SLOT_VERTEX, &data, &length);
    // This must stop the test on a mismatch, because the comparison after it reads `length` bytes
    // from both buffers.
    ASSERT_EQ(length, vertex.size()) << "the loaded binary is kept as it is";
    EXPECT_EQ(memcmp(data, vertex.data(), length), 0);
    cpom_program_get_stage_binary(p, CPOM_SLOT_FRAGMENT, &data, &length);
    EXPECT_EQ(length, compiler.binaries[5].size());

    // Without the retain flag a relink keeps nothing.
    p->retain = 0;
    cpom_linked_program *again = nullptr;
    ASSERT_EQ(LinkProgram(p, &again), 0u);
    // The flag goes back on before the query, so the zero length tells what the relink kept and
    // not how the query treats a program with the flag off.
    p->retain = 1;
    cpom_program_get_stage_binary(p, CPOM_SLOT_VERTEX, &data, &length);
    EXPECT_EQ(length, 0u);
}

// A compile error is reported through the shader's status and log, while the return value of
// cpom_shader_compile stays 0. Only the inner cpom_shader_compile_source returns the error code 3.
TEST_F(CpomCompileTest, AShaderWithoutSourceIsMissingItsMain)
{
    cpom_shader *s = Shader(CPOM_SHADER_FRAGMENT, "");
    EXPECT_EQ(cpom_shader_compile_source(s, nullptr), 3u);
    EXPECT_EQ(cpom_shader_compile(ctx, s, nullptr), 0u) << "the call itself succeeds";
    EXPECT_EQ(cpom_shader_get_compile_status(s), 0u);
    const char *text = nullptr;
    uint64_t length = 0;
    cpom_shader_get_info_log(s, &text, &length);
    EXPECT_STREQ(text, "0:1: L0009: Missing main() function for shader");
    // The message has 46 characters, so the reported length is 47.
    EXPECT_EQ(length, strlen(text) + 1) << "its terminator is counted";
    // The error is found before the compiler is reached, so no call is recorded.
    EXPECT_TRUE(compiler.calls.empty());

    // A program with a shader that did not compile links nothing and keeps
    // the log of the link before.
    cpom_shader *vs = Compiled(CPOM_SHADER_VERTEX, "vertex text");
    cpom_program *p = Program({vs, s});
    // The length 7 leaves out the terminator, and the log adds the line end itself, which gives
    // "earlier\n" below.
    cpom_log_append_line(&p->link_log, "earlier", 7);
    cpom_linked_program *out = nullptr;
    // The link returns 0 even though it made no program, so a caller has to look at link_status or
    // at the output pointer to learn the outcome.
    EXPECT_EQ(LinkProgram(p, &out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(p->link_status, 0u);
    EXPECT_EQ(LinkLog(p), "earlier\n");
}

// Unlike a shader that failed to compile, a loaded binary that cannot be read makes the link call
// itself return 3 and writes a line to the link log.
TEST_F(CpomCompileTest, AStageTheBuildCannotReadFailsTheLink)
{
    Answer(kFragment, Fragment());
    const char garbage[] = "not a binary";
    cpom_shader *vs = Shader(CPOM_SHADER_VERTEX, "");
    cpom_shader_load_binary(vs, garbage, sizeof garbage, 0);
    cpom_program *p = Program({vs, Compiled(CPOM_SHADER_FRAGMENT, "f")});
    cpom_linked_program *out = nullptr;
    EXPECT_EQ(LinkProgram(p, &out), 3u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(LinkLog(p), "L0001 Invalid shader type loaded\n");
    EXPECT_EQ(p->link_status, 0u);
}

TEST_F(CpomCompileTest, StageLogsBecomeLinesOfTheLinkLog)
{
    // The last character of a stage's log counts as its terminator and gives way to a line end:
    // "vertex note\n" comes out unchanged, while "frag" becomes "fra\n". An empty log adds no
    // line, and the vertex text comes before the fragment text.
    struct Case {
        std::string vertex, fragment;
        int status;
        std::string expected;
    } cases[] = {
        {"", "", 0, ""},
        {"vertex note\n", "frag", 0, "vertex note\nfra\n"},
        // A failed finish still shows the compiler's messages.
        {"0:2: L0002: bad\n", "", 3, "0:2: L0002: bad\n"},
    };
    Answer(kVertex, Vertex());
    Answer(kFragment, Fragment());
    for (const Case &c : cases) {
        compiler.logs.clear();
        compiler.status = 0;
        cpom_program *p = Program({Compiled(CPOM_SHADER_VERTEX, "v"), Compiled(CPOM_SHADER_FRAGMENT, "f")});
        compiler.logs[1] = c.vertex;
        compiler.logs[5] = c.fragment;
        compiler.status = c.status;
        cpom_linked_program *out = nullptr;
        EXPECT_EQ(LinkProgram(p, &out), uint32_t(c.status)) << c.vertex;
        EXPECT_EQ(LinkLog(p), c.expected);
        EXPECT_EQ(out != nullptr, c.status == 0);
        EXPECT_EQ(p->link_status, c.status == 0 ? 1u : 0u);
    }
}

// Feedback is captured from the last stage before the fragment stage: geometry if present, then
// tessellation evaluation, then vertex. The mask has one bit per slot, so 0x32 is bits 1, 4 and 5,
// and geometry wins over vertex.
TEST_F(CpomCompileTest, LinkOptionsCarryTheTransformFeedbackRequest)
{
    const char *names[] = {"v"};
    struct Case {
        uint8_t mask;
        // Modes 0 and 1 carry over as they are, and the unknown mode 7 ends up as buffer mode 2.
        uint32_t mode;
        uint8_t stage, buffer_mode;
    } cases[] = {
        {0x32, 0, CPOM_GPU_STAGE_GEOMETRY, 0},        // vertex, geometry, fragment
        {0x2E, 1, CPOM_GPU_STAGE_TESS_EVALUATION, 1}, // vertex, tessellation, fragment
        {0x22, 7, CPOM_GPU_STAGE_VERTEX, 2},          // vertex, fragment
        {0x18, 1, CPOM_GPU_STAGE_GEOMETRY, 1},        // tessellation evaluation, geometry
    };
    for (const Case &c : cases) {
        cpom_xfb_request xfb = {1, names, c.mode};
        cpom_link_options o;
        cpom_link_options_fill(&o, c.mask, nullptr, &xfb, 1);
        EXPECT_EQ(o.xfb_stage, c.stage) << int(c.mask);
        EXPECT_EQ(o.buffer_mode, c.buffer_mode);
        EXPECT_EQ(o.varying_count, 1u);
        // The options hold the caller's own array and not a copy, so the names must stay alive for
        // as long as the options are used.
        EXPECT_EQ(o.varying_names, names);
        EXPECT_EQ(o.separable, 1u);
    }
    // Declared without an initialiser, so the zeros checked below have to be written by the fill
    // itself.
    cpom_link_options o;
    cpom_link_options_fill(&o, 0x32, nullptr, nullptr, 0);
    EXPECT_EQ(o.xfb_stage, 0u);
    EXPECT_EQ(o.varying_count, 0u);
    EXPECT_EQ(o.varying_names, nullptr);
    for (uint8_t byte : o.build_digest)
        EXPECT_EQ(byte, 0u) << "the digest is only for cached compiles";
}

// The application's blob cache as EGL hands it over.
struct MapCache {
    // Keys and values are built from a pointer and a size, so zero bytes inside them are kept.
    std::map<std::string, std::string> values;
    static void Store(const void *key, int64_t key_size, const void *value, int64_t size, void *user)
    {
        static_cast<MapCache *>(user)->values[std::string(static_cast<const char *>(key), size_t(key_size))] =
            std::string(static_cast<const char *>(value), size_t(size));
    }
    // Returns the stored size on every hit but copies only if the buffer can hold the whole value.
    // A caller can thus ask for the size with a null buffer first: for a 100-byte value and a
    // 40-byte buffer nothing is copied and 100 is returned. A miss returns 0.
    static int64_t Load(const void *key, int64_t key_size, void *value, int64_t size, void *user)
    {
        auto &values = static_cast<MapCache *>(user)->values;
        auto it = values.find(std::string(static_cast<const char *>(key), size_t(key_size)));
        if (it == values.end())
            return 0;
        if (value != nullptr && size >= int64_t(it->second.size()))
            memcpy(value, it->second.data(), it->second.size());
        return int64_t(it->second.size());
    }
};

TEST_F(CpomCompileTest, ABlobCacheServesTheSecondCompileAndLink)
{
    Answer(kVertex, Vertex());
    Answer(kFragment, Fragment());
    MapCache map;
    cpom_blob_cache_callbacks callbacks = {MapCache::Store, MapCache::Load, &map};
    cpom_linked_program *out[2] = {};
    // The second round makes new shader and program objects from the same text, so its hits have
    // to come from the content and not from object identity. The call count stays at the 3 of the
    // first round.
    for (int round = 0; round < 2; round++) {
        cpom_shader *vs = Shader(CPOM_SHADER_VERTEX, "vertex text");
        cpom_shader *fs = Shader(CPOM_SHADER_FRAGMENT, "fragment text");
        ASSERT_EQ(cpom_shader_compile(ctx, vs, &callbacks), 0u);
        ASSERT_EQ(cpom_shader_compile(ctx, fs, &callbacks), 0u);
        EXPECT_EQ(cpom_shader_get_compile_status(fs), 1u);
        cpom_program *p = Program({vs, fs});
        ASSERT_EQ(cpom_program_link(ctx, p, &out[round], &callbacks), 0u) << LinkLog(p);
        ASSERT_NE(out[round], nullptr);
        // The link is called directly here because it needs the callbacks, so its result is added
        // to `linked` by hand.
        linked.push_back(out[round]);
        EXPECT_EQ(compiler.calls.size(), 3u) << "round " << round << ": two compiles and a link, once";
    }
    // One entry for each of the two compiles and one for the link; the second round adds no new
    // key.
    EXPECT_EQ(map.values.size(), 3u);
}

TEST_F(CpomCompileTest, ComputeProgramsUseTheirBinaryAndAreNeverSeparable)
{
    Answer(CPOM_SLOT_COMPUTE, Compute(), 4);
    cpom_shader *cs = Compiled(CPOM_SHADER_COMPUTE, "compute text");
    EXPECT_EQ(cs->compile->code.form, CPOM_FORM_BINARY);
    EXPECT_EQ(compiler.calls[0].phase_mask, 7u);
    // The second argument asks for a separable program, yet the result below is not separable and
    // gets its state as a monolithic one does.
    cpom_program *p = Program({cs}, 1);
    cpom_linked_program *out = nullptr;
    ASSERT_EQ(LinkProgram(p, &out), 0u) << LinkLog(p);
    EXPECT_EQ(compiler.calls.size(), 1u) << "nothing left to finish";
    EXPECT_EQ(out->gpu_data->separable, 0u);
    EXPECT_NE(out->gpu_data->output.state.variants, nullptr);
}

// The reverse of a monolithic graphics program: the GPU program is kept, and no state variants are
// built.
TEST_F(CpomCompileTest, SeparableProgramsKeepTheirGpuProgram)
{
    Answer(kVertex, Vertex());
    cpom_program *p = Program({Compiled(CPOM_SHADER_VERTEX, "v")}, 1);
    cpom_linked_program *out = nullptr;
    ASSERT_EQ(LinkProgram(p, &out), 0u) << LinkLog(p);
    EXPECT_EQ(out->gpu_data->separable, 1u);
    ASSERT_NE(out->gpu_data->program, nullptr);
    EXPECT_EQ(static_cast<gfx_program *>(out->gpu_data->program)->stage_mask, 1u << CPOM_GPU_STAGE_VERTEX);
    EXPECT_EQ(out->gpu_data->output.state.variants, nullptr);
}

TEST_F(CpomCompileTest, LinkedSamplersBindToTheirTextureAndSampler)
{
    Answer(kVertex, Vertex());
    Stage fs = Fragment();
    Symbol tex{"tex", r.sampler(1), kUsed, 0, 2};
    tex.binding = 2;
    fs.sets[kSamplers] = {tex};
    Answer(kFragment, fs);
    cpom_program *p = Program({Compiled(CPOM_SHADER_VERTEX, "v"), Compiled(CPOM_SHADER_FRAGMENT, "f")});
    cpom_linked_program *out = nullptr;
    ASSERT_EQ(LinkProgram(p, &out), 0u) << LinkLog(p);
    ASSERT_EQ(out->locations.entry_counts[CPOM_LOCATIONS_SAMPLERS], 1u);
    const cpom_location_entry &entry = out->locations.entries[CPOM_LOCATIONS_SAMPLERS][0];
    ASSERT_EQ(entry.binding_count, 1u);
    const auto *b = static_cast<const cpom_binding_entry *>(entry.bindings);
    const gfx_descriptor_set_layout *set = out->gpu_data->output.state.set_layouts[CPOM_GPU_STAGE_FRAGMENT];
    ASSERT_NE(set, nullptr);
    // The symbol is used as an index into the set's bindings from here on, so it is checked
    // against their count first.
    ASSERT_LT(b->symbol, set->binding_count);
    EXPECT_EQ(set->bindings[b->symbol].kind, GFX_DESC_TEXTURE);
    EXPECT_EQ(b->symbol, 2u) << "texture slot 2";
    EXPECT_EQ(b->stage, CPOM_GPU_STAGE_FRAGMENT);
    // A texture's partner sampler is named by its index in the same set, which the next check
    // follows to a binding of the sampler kind.
    EXPECT_EQ(b->linked, set->bindings[b->symbol].linked_binding);
    EXPECT_EQ(set->bindings[b->linked].kind, GFX_DESC_SAMPLER);
    EXPECT_EQ(b->linked_stage, CPOM_GPU_STAGE_FRAGMENT);
}

// The binding over hand-made location entries and bindings of one stage.
class CpomBindTest : public CpomTest {
  protected:
    void TearDown() override
    {
        cpom_linked_program_release(linked);
        cpom_log_clear(&log);
        CpomTest::TearDown();
    }

    // `values` resources of one kind, each used by `slot` with its value.
    void Resources(uint32_t kind, uint32_t slot, const std::vector<int32_t> &values)
    {
        linked = cpom_linked_program_create(ctx, uint8_t(1u << slot));
        ASSERT_NE(linked, nullptr);
        cpom_log_init(&log, ctx);
        uint32_t table = kind == CPOM_BIND_SAMPLERS         ? CPOM_LOCATIONS_SAMPLERS
                         : kind == CPOM_BIND_IMAGES         ? CPOM_LOCATIONS_IMAGES
                         : kind == CPOM_BIND_UNIFORM_BLOCKS ? CPOM_LOCATIONS_UNIFORM_BLOCKS
                                                            : CPOM_LOCATIONS_STORAGE_BLOCKS;
        cpom_location_tables &t = linked->locations;
        // Both arrays come from the host allocator of ctx because the program takes them over and
        // frees them on release.
        auto *entries =
            static_cast<cpom_location_entry *>(cpom_host_alloc(ctx, sizeof(cpom_location_entry) * values.size()));
        auto *records = static_cast<cpom_block_entry *>(cpom_host_alloc(ctx, sizeof(cpom_block_entry) * values.size()));
        for (size_t i = 0; i < values.size(); i++) {
            // Opaque entries are read by their first word, blocks by their second.
            records[i].first = values[i];
            records[i].second = values[i];
            entries[i].stages[slot] = &records[i];
            entries[i].stage_mask = uint8_t(1u << slot);
            entries[i].category = kind <= CPOM_BIND_IMAGES ? CPOM_LOCATION_OPAQUE : CPOM_LOCATION_BLOCK;
        }
        t.entries[table] = entries;
        t.entry_counts[table] = uint32_t(values.size());
        // The records are parked here whatever their kind, which gives the program a pointer to
        // free them by. The entries reach them through their own stage pointers.
        t.uniform_blocks[slot] = records; // freed with the tables
        this->table = table;
    }
    // Slots 0..n-1 of one kind, every one in use, after a kind before it.
    void Bindings(uint32_t gpu_stage, uint8_t kind, uint32_t n)
    {
        // Index 0 holds a binding of another kind, so the wanted kind starts at index 1 and a
        // value is never equal to its symbol by accident.
        bindings.assign(n + 1, gfx_descriptor_binding{});
        bindings[0].kind = kind == GFX_DESC_SAMPLER ? GFX_DESC_TEXTURE : GFX_DESC_SAMPLER;
        bindings[0].count = 1;
        for (uint32_t i = 1; i <= n; i++) {
            bindings[i].kind = kind;
            bindings[i].count = 1;
            bindings[i].stage_mask = 1u << gpu_stage;
            // Each binding gets its own partner number, so a wrong pick shows up: symbol 3 must
            // come with 43.
            bindings[i].linked_binding = 40 + i;
        }
        memset(&set, 0, sizeof set);
        set.bindings = bindings.data();
        set.binding_count = uint32_t(bindings.size());
        memset(&context, 0, sizeof context);
        // Compute has its set at index 0, while graphics stages use their stage number.
        context.sets[gpu_stage == CPOM_GPU_STAGE_COMPUTE ? 0 : gpu_stage] = &set;
        context.linked = linked;
        context.log = &log;
        entries.assign(8, cpom_binding_entry{});
        context.entries = entries.data();
        context.capacity = uint32_t(entries.size());
    }
    const cpom_location_entry &Entry(uint32_t i) const { return linked->locations.entries[table][i]; }

    cpom_linked_program *linked = nullptr;
    cpom_log log{};
    uint32_t table = 0;
    std::vector<gfx_descriptor_binding> bindings;
    gfx_descriptor_set_layout set;
    cpom_binding_context context;
    std::vector<cpom_binding_entry> entries;
};

TEST_F(CpomBindTest, EachKindFindsItsBindingByItsValue)
{
    // The symbol is the value plus 1, for the leading binding of another kind. Uniform blocks
    // first take off 14, so value 16 gives 16 - 14 + 1 = 3, while value 3 lies below the base and
    // fails.
    struct Case {
        uint32_t kind, slot;
        int32_t value;
        uint8_t binding_kind;
        uint32_t status, symbol;
    } cases[] = {
        {CPOM_BIND_SAMPLERS, CPOM_SLOT_FRAGMENT, 2, GFX_DESC_TEXTURE, 0, 3},
        {CPOM_BIND_IMAGES, CPOM_SLOT_COMPUTE, 0, GFX_DESC_STORAGE_IMAGE, 0, 1},
        {CPOM_BIND_STORAGE_BLOCKS, CPOM_SLOT_VERTEX, 1, GFX_DESC_STORAGE_BUFFER, 0, 2},
        // Uniform blocks count from the first descriptor-set buffer, 14.
        {CPOM_BIND_UNIFORM_BLOCKS, CPOM_SLOT_VERTEX, 16, GFX_DESC_UNIFORM_BUFFER, 0, 3},
        {CPOM_BIND_UNIFORM_BLOCKS, CPOM_SLOT_VERTEX, 3, GFX_DESC_UNIFORM_BUFFER, 3, 0},
        // A value from the binary beyond what a stage can have fails the link.
        {CPOM_BIND_SAMPLERS, CPOM_SLOT_FRAGMENT, 224, GFX_DESC_TEXTURE, 3, 0},
        {CPOM_BIND_STORAGE_BLOCKS, CPOM_SLOT_VERTEX, -5, GFX_DESC_STORAGE_BUFFER, 3, 0},
        // No value in the stage: nothing to bind, no failure.
        {CPOM_BIND_IMAGES, CPOM_SLOT_FRAGMENT, -1, GFX_DESC_STORAGE_IMAGE, 0, 0},
    };
    for (const Case &c : cases) {
        // Resources overwrites the program and sets up the log anew without freeing them, so those
        // of the previous case are released here.
        cpom_linked_program_release(linked);
        cpom_log_clear(&log);
        Resources(c.kind, c.slot, {c.value});
        uint32_t g = cpom_slot_to_gpu_stage(c.slot);
        Bindings(g, c.binding_kind, 4);
        EXPECT_EQ(cpom_link_bind_symbols(&context, c.kind), c.status) << c.kind << " " << c.value;
        // Only -1 means that the stage does not use the resource. Other negative values, such as
        // -5, are errors.
        bool bound = c.status == 0 && c.value != -1;
        EXPECT_EQ(Entry(0).binding_count, bound ? 1u : 0u);
        EXPECT_EQ(context.count, bound ? 1u : 0u);
        EXPECT_EQ(std::string(cpom_log_text(&log)).empty(), c.status == 0);
        if (!bound)
            continue;
        const auto *b = static_cast<const cpom_binding_entry *>(Entry(0).bindings);
        // The location entry points into the context's own array, so that array has to outlive the
        // use of the bindings.
        EXPECT_EQ(b, &entries[0]);
        EXPECT_EQ(b->symbol, c.symbol);
        EXPECT_EQ(b->stage, g == CPOM_GPU_STAGE_COMPUTE ? 0u : g);
        EXPECT_EQ(b->linked, c.kind == CPOM_BIND_SAMPLERS ? 40 + c.symbol : 0u);
    }
}

// The second resource repeats value 1 and gets no binding, without failing the call. The third has
// value 0 and symbol 1, and takes entries[1] directly after the first, so a skipped duplicate
// leaves no gap.
TEST_F(CpomBindTest, AValueTakenInAStageBindsOnce)
{
    Resources(CPOM_BIND_SAMPLERS, CPOM_SLOT_FRAGMENT, {1, 1, 0});
    Bindings(CPOM_GPU_STAGE_FRAGMENT, GFX_DESC_TEXTURE, 2);
    ASSERT_EQ(cpom_link_bind_symbols(&context, CPOM_BIND_SAMPLERS), 0u);
    EXPECT_EQ(Entry(0).binding_count, 1u);
    EXPECT_EQ(Entry(1).binding_count, 0u);
    EXPECT_EQ(Entry(1).bindings, nullptr);
    ASSERT_EQ(Entry(2).binding_count, 1u);
    EXPECT_EQ(static_cast<const cpom_binding_entry *>(Entry(2).bindings), &entries[1]);
    EXPECT_EQ(entries[1].symbol, 1u);
    EXPECT_EQ(context.count, 2u);
}

} // namespace
