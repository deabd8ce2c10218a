// Graphics pipelines: the fields copied from the create information, the
// per-draw memory, the internal programs of the draw-time passes, the
// fragment state with its early-depth and pixel-kill decisions, and phase
// two's arrays.

#include <ctype.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gfx/draw/vexa_gfx_pipeline.h"
#include "gfx/program/vexa_gfx_program.h"
#include "tests/gfx/gfx_record_fixture.h"
#include "tests/gfx/gfx_test_allocator.h"

namespace {

// The size tests add this to the job memory and the uniform-buffer table. Any change to the fixed
// per-draw records moves every expected total by the same amount.
constexpr uint32_t kFieldsSize = 152;
// An empty uniform-buffer table.
constexpr uint32_t kEmptyUboTable = 8;

// The slot must stay below 32, because shifting a 32-bit one further is undefined.
uint32_t Bit(uint32_t slot)
{
    return 1u << slot;
}

// Copies the bytes instead of casting the pointer, so the offset needs no float alignment and no
// aliasing rule is broken.
float FloatAt(const uint8_t *p, uint32_t offset)
{
    float f;
    memcpy(&f, p + offset, 4);
    return f;
}

// Holds one program description, one create information and one pipeline. The create information
// points at the program member, so a test can change or reset the program between two Prepare
// calls and the next call sees it. GoogleTest builds a new fixture for each test, so nothing
// carries over between tests.
class GfxPipelineTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxTest>::SetUp();
        // Vertex and fragment are the smallest stage set used here. Tests that reset the program
        // have to put these two bits back themselves.
        program.slot_mask = Bit(GFX_PIPELINE_SLOT_VERTEX) | Bit(GFX_PIPELINE_SLOT_FRAGMENT);
        program.ubo = {1, 0, false};
        info.device = device;
        info.program = &program;
        info.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
        info.multisample.samples = 1;
    }

    // May run many times on the same pipeline, and the tables below rely on that: each call has to
    // overwrite what the previous row left behind.
    void Prepare() { gfx_pipeline_prepare(&pipeline, &info); }

    void Tessellation(uint8_t domain, bool geometry, bool point_mode)
    {
        // The set flags are assigned while the slot mask is only added to. Flags a test needs
        // besides these must therefore be set after this call, and stage bits from an earlier call
        // stay until the program is reset.
        program.set_flags = GFX_PROGRAM_SET_TESSELLATION | (geometry ? GFX_PROGRAM_SET_GEOMETRY : 0);
        program.slot_mask |= Bit(GFX_PIPELINE_SLOT_TESS_CONTROL) | Bit(GFX_PIPELINE_SLOT_TESS_EVAL);
        if (geometry)
            program.slot_mask |= Bit(GFX_PIPELINE_SLOT_GEOMETRY);
        program.tess_domain = domain;
        program.tess_point_mode = point_mode;
    }

    gfx_pipeline_program program = {};
    gfx_pipeline_create_info info = {};
    // Has no initializer here, so a test may read it only after a prepare call has filled it.
    gfx_pipeline pipeline;
};

// The expected sizes follow the number of set view bits, with an empty mask counting as one view.
// With the vertex job they are 64 + 576 per view: mask 0x3 gives 1216 and mask 0 gives 640.
// Index-driven they are 32 + 448 per view: 0x3 gives 928, and 0x0D, with three bits set, gives
// 1376.
TEST_F(GfxPipelineTest, JobMemoryPerDrawGrowsWithTheViews)
{
    struct Case {
        uint8_t view_mask;
        bool index_driven;
        uint32_t job_memory;
    } cases[] = {{0x3, false, 1216}, {0x3, true, 928}, {0, false, 640}, {0x0D, true, 1376}};
    for (const Case &c : cases) {
        // Folds the row's inputs into one number so that a failure names its row: mask 0x0D with
        // the index-driven job prints 27.
        SCOPED_TRACE(int(c.view_mask) * 2 + c.index_driven);
        info.view_mask = c.view_mask;
        program.properties[GFX_PIPELINE_SLOT_VERTEX] = c.index_driven ? GFX_STAGE_PROP_INDEX_DRIVEN : 0;
        Prepare();
        EXPECT_EQ(pipeline.requirements.gpu_size, kFieldsSize + kEmptyUboTable + c.job_memory);
        EXPECT_EQ(pipeline.requirements.gpu_alignment, 64u);
        // Preparation leaves a second copy of the requirements in the pipeline. Phase two has to
        // keep both in step when it adds memory, which a later test checks.
        EXPECT_EQ(memcmp(&pipeline.saved, &pipeline.requirements, sizeof pipeline.saved), 0);
        // Without tessellation the index-driven job replaces the vertex job, so exactly one of the
        // two is set in each row.
        EXPECT_EQ(pipeline.needs_vertex_job, c.index_driven ? 0 : 1);
        EXPECT_EQ(pipeline.uses_index_driven_job, c.index_driven ? 1 : 0);
        EXPECT_EQ(pipeline.flags & GFX_PIPELINE_INDEX_DRIVEN, c.index_driven ? GFX_PIPELINE_INDEX_DRIVEN : 0);
    }
}

// Some slots keep one program in every row (T1 to T3 and T8). T6 follows the domain alone: 123,
// 124 and 125 for domains 0, 2 and 1. T0 also depends on geometry, so domain 1 takes 104 with it
// and 107 without. T4 ignores the domain: 109 with geometry, otherwise 110 when index-driven and
// 108 when not.
TEST_F(GfxPipelineTest, TessellationTakesItsInternalProgramsByDomain)
{
    struct Case {
        uint8_t domain;
        bool geometry, point_mode, index_driven;
        uint32_t ids[GFX_PIPELINE_TESS_SLOTS];
    } cases[] = {
        {1, true, true, false, {104, 114, 113, 115, 109, 121, 125, 126, 128}},
        {0, false, false, false, {105, 114, 113, 115, 108, 118, 123, 126, 128}},
        {0, false, false, true, {105, 114, 113, 115, 110, 118, 123, 126, 128}},
        {2, true, false, false, {103, 114, 113, 115, 109, 116, 124, 127, 128}},
        {2, false, true, true, {106, 114, 113, 115, 110, 119, 124, 126, 128}},
        {1, false, false, false, {107, 114, 113, 115, 108, 122, 125, 126, 128}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.domain) * 8 + c.geometry * 4 + c.point_mode * 2 + c.index_driven);
        // The reset is needed because the helper only adds slot bits. Without it the geometry bit
        // of the first row would still be set in the second, which has no geometry stage.
        program = {};
        program.slot_mask = Bit(GFX_PIPELINE_SLOT_VERTEX) | Bit(GFX_PIPELINE_SLOT_FRAGMENT);
        Tessellation(c.domain, c.geometry, c.point_mode);
        // With tessellation the index-driven property is read from the evaluation stage; the
        // vertex stage's properties stay zero in every row here.
        program.properties[GFX_PIPELINE_SLOT_TESS_EVAL] = c.index_driven ? GFX_STAGE_PROP_INDEX_DRIVEN : 0;
        Prepare();
        EXPECT_EQ(pipeline.flags & (GFX_PIPELINE_TESSELLATION | GFX_PIPELINE_GEOMETRY),
                  GFX_PIPELINE_TESSELLATION | (c.geometry ? GFX_PIPELINE_GEOMETRY : 0));
        for (uint32_t t = 0; t < GFX_PIPELINE_TESS_SLOTS; t++) {
            EXPECT_EQ(pipeline.tess[t].builtin_id, c.ids[t]) << "T" << t;
            EXPECT_EQ(pipeline.tess[t].missing, 0) << "T" << t;
            // Each job points at the program stored beside it in the same pipeline object. A
            // bytewise copy of a prepared pipeline would leave its jobs pointing into the old one.
            EXPECT_EQ(pipeline.tess[t].job.program, &pipeline.tess[t].program);
            EXPECT_EQ(pipeline.tess[t].push_size, t == 4 ? 0u : 56u);
        }
        EXPECT_EQ(pipeline.uses_index_driven_job, c.index_driven ? 1 : 0);
        EXPECT_EQ(pipeline.needs_vertex_job, 1) << "the vertex job stays with tessellation";
    }
}

// Plain lists and points need no index program when restart is off. Restart, strips, fans and
// strips with adjacency do, and so does tessellation, even with the point topology that needs none
// by itself.
TEST_F(GfxPipelineTest, GeometryPreparesIndexProgramsOnlyForRestartsStripsAndFans)
{
    struct Case {
        uint8_t topology;
        uint8_t restart;
        bool tessellation;
        bool index_program;
    } cases[] = {
        {GFX_TOPOLOGY_TRIANGLES, 0, false, false}, {GFX_TOPOLOGY_TRIANGLE_FAN, 0, false, true},
        {GFX_TOPOLOGY_TRIANGLES, 1, false, true},  {GFX_TOPOLOGY_LINE_STRIP, 0, false, true},
        {GFX_TOPOLOGY_LINES, 0, false, false},     {GFX_TOPOLOGY_POINTS, 0, false, false},
        {GFX_TOPOLOGY_POINTS, 0, true, true},      {GFX_TOPOLOGY_TRIANGLE_STRIP_ADJACENCY, 0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.topology) * 4 + c.restart * 2 + c.tessellation);
        program = {};
        program.slot_mask = Bit(GFX_PIPELINE_SLOT_VERTEX) | Bit(GFX_PIPELINE_SLOT_FRAGMENT);
        // Has to come before the geometry flag is added below, since the helper overwrites the set
        // flags.
        if (c.tessellation)
            Tessellation(1, true, false);
        program.set_flags |= GFX_PROGRAM_SET_GEOMETRY;
        program.slot_mask |= Bit(GFX_PIPELINE_SLOT_GEOMETRY);
        info.input_assembly.topology = c.topology;
        info.input_assembly.restart = c.restart;
        Prepare();
        EXPECT_EQ(pipeline.index_prep.builtin_id, c.index_program ? 81u : 0u);
        EXPECT_EQ(pipeline.adjacency.builtin_id, 0u) << "geometry reads adjacency itself";
        // Geometry alone does not bring in these programs. The slot mask must also carry the
        // counting bit, as the next test shows.
        EXPECT_EQ(pipeline.geometry[0].builtin_id, 0u) << "no counting stage";
    }
}

TEST_F(GfxPipelineTest, CountingGeometryCaptureAndAdjacencyAddTheirPassesMemory)
{
    // The baseline is a plain triangle pipeline with vertex and fragment stages. It must be taken
    // before the program is changed, because the later sizes are compared with it.
    Prepare();
    const uint32_t plain = pipeline.requirements.gpu_size;

    // Counting geometry: the records of both stages and G0 to G3.
    program.set_flags = GFX_PROGRAM_SET_GEOMETRY;
    // The counting bit is what turns on the four geometry passes.
    program.slot_mask |= Bit(GFX_PIPELINE_SLOT_GEOMETRY) | Bit(GFX_PIPELINE_SLOT_COUNTING);
    program.geometry_table_entries = 3;
    Prepare();
    const uint32_t ids[GFX_PIPELINE_GEOMETRY_SLOTS] = {78, 77, 82, 76};
    uint32_t aux = 0;
    for (uint32_t g = 0; g < GFX_PIPELINE_GEOMETRY_SLOTS; g++) {
        EXPECT_EQ(pipeline.geometry[g].builtin_id, ids[g]);
        gfx_dispatch_requirements r = {};
        // Asks each prepared job for its own size instead of fixing a number, so a change to the
        // internal programs does not break the test. The four sizes are summed into the lower
        // bound below.
        gfx_aux_job_size(&pipeline.geometry[g].job, &r, device);
        aux += r.memory.gpu_size;
    }
    // The fixed parts add up to 920 bytes. The check is a strict lower bound, because the records
    // named in the message come on top and are not counted here.
    EXPECT_GT(pipeline.requirements.gpu_size, plain + 240 + 32 + 104 + 544 + aux) << "resource records beside";

    // Capture: C0 to C2 with their push-constant sizes.
    program = {};
    program.slot_mask = Bit(GFX_PIPELINE_SLOT_VERTEX) | Bit(GFX_PIPELINE_SLOT_FRAGMENT);
    // The reset also cleared the uniform-buffer table. It is put back because the baseline size
    // was measured with it.
    program.ubo = {1, 0, false};
    program.capture = 1;
    Prepare();
    const uint32_t capture_ids[] = {132, 130, 131}, push[] = {24, 4, 12};
    for (uint32_t c = 0; c < GFX_PIPELINE_CAPTURE_SLOTS; c++) {
        EXPECT_EQ(pipeline.capture[c].builtin_id, capture_ids[c]);
        EXPECT_EQ(pipeline.capture[c].push_size, push[c]);
    }
    EXPECT_GT(pipeline.requirements.gpu_size, plain + 160);

    // Adjacency without geometry: program 102.
    program.capture = 0;
    info.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES_ADJACENCY;
    Prepare();
    // The same kind of topology left this slot at 0 in the previous test, where a geometry stage
    // was present. Here nothing else consumes the adjacency vertices, so the pass is needed.
    EXPECT_EQ(pipeline.adjacency.builtin_id, 102u);
    EXPECT_EQ(pipeline.adjacency.push_size, 12u);
}

// Bit 0 of the polygon mode asks for lines and bit 1 for points, so 3 asks for both. What counts
// is the primitive that reaches the rasterizer: a point topology still gets the fill flags when
// geometry output is 2 or tessellation makes triangles, and a triangle topology loses them when
// geometry output is 1.
TEST_F(GfxPipelineTest, FillFlagsApplyOnlyToTriangles)
{
    struct Case {
        uint8_t topology;
        uint32_t set_flags;
        uint8_t geometry_output, tess_triangles, tess_points;
        uint8_t polygon_mode;
        bool line, point;
    } cases[] = {
        {GFX_TOPOLOGY_TRIANGLES, 0, 0, 0, 0, 3, true, true},
        {GFX_TOPOLOGY_TRIANGLE_FAN, 0, 0, 0, 0, 1, true, false},
        {GFX_TOPOLOGY_TRIANGLES_ADJACENCY, 0, 0, 0, 0, 2, false, true},
        {GFX_TOPOLOGY_LINES, 0, 0, 0, 0, 3, false, false},
        {GFX_TOPOLOGY_POINTS, GFX_PROGRAM_SET_GEOMETRY, 2, 0, 0, 3, true, true},
        {GFX_TOPOLOGY_TRIANGLES, GFX_PROGRAM_SET_GEOMETRY, 1, 0, 0, 3, false, false},
        {GFX_TOPOLOGY_POINTS, GFX_PROGRAM_SET_TESSELLATION, 0, 1, 0, 1, true, false},
        {GFX_TOPOLOGY_POINTS, GFX_PROGRAM_SET_TESSELLATION, 0, 1, 1, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.topology) * 16 + c.set_flags);
        program.set_flags = c.set_flags;
        program.geometry_output = c.geometry_output;
        program.tess_triangles = c.tess_triangles;
        program.tess_points = c.tess_points;
        info.input_assembly.topology = c.topology;
        info.raster.polygon_mode = c.polygon_mode;
        Prepare();
        EXPECT_EQ(pipeline.line_fill, c.line);
        EXPECT_EQ(pipeline.point_fill, c.point);
        EXPECT_EQ(pipeline.fragment.fill, c.line || c.point);
        if (c.set_flags & GFX_PROGRAM_SET_TESSELLATION) {
            // With tessellation the output class comes from what the evaluation stage emits, 4 for
            // triangles and 0 for points, while the topology field keeps the application's value.
            // In the other rows, geometry included, the class is simply the topology.
            EXPECT_EQ(pipeline.output_class, c.tess_points ? 0 : 4);
            EXPECT_EQ(pipeline.topology, c.topology);
        } else {
            EXPECT_EQ(pipeline.output_class, c.topology);
        }
    }
}

TEST_F(GfxPipelineTest, CopiedFieldsAndJobChoice)
{
    info.options[1] = 5;
    info.options[2] = 9;
    // All bits are set to show which ones survive: the pipeline keeps 0x43, that is bits 0, 1 and
    // 6.
    info.option_bits = 0xFF;
    info.raster.flags = GFX_RASTER_FLAG;
    info.raster.discard = 1;
    info.raster.line_width = 2.5f;
    info.own_stage_kind = 1;
    program.properties[GFX_PIPELINE_SLOT_VERTEX] = GFX_STAGE_PROP_INDEX_DRIVEN | GFX_STAGE_PROP_SECONDARY;
    program.tls_bytes = 64;
    // Adds two slots with storage far apart in the mask. Their entries end up next to each other,
    // slot 0 in word 0 and slot 9 in word 1.
    program.slot_mask |= Bit(0) | Bit(9);
    program.storage_address[0] = 0x1000;
    program.storage_byte[0] = 0x20; // 32 registers
    program.storage_address[9] = 0x2000;
    program.storage_byte[9] = 0x10;
    gfx_draw_blend_state blend = {};
    // Added to the 64 bytes of the program, which gives the 80 bytes expected below.
    blend.extra_storage = 16;
    blend.fragment_flags = 0xABC;
    // Only the address is stored, so the blend state has to outlive the Prepare calls that read
    // it, including those in the loop at the end.
    info.blend = &blend;
    Prepare();
    EXPECT_EQ(pipeline.option, 5);
    EXPECT_EQ(pipeline.option_bits, 0x43);
    EXPECT_EQ(pipeline.raster_flag, 1);
    EXPECT_EQ(pipeline.discard, 1u);
    EXPECT_EQ(pipeline.line_width, 2.5f);
    EXPECT_EQ(pipeline.stage_kind, 2u);
    EXPECT_EQ(pipeline.extra_storage, 80u);
    EXPECT_EQ(pipeline.blend_fragment_flags, 0xABCu);
    EXPECT_NE(pipeline.view_record, nullptr) << "the default view record";
    EXPECT_EQ(pipeline.storage_words[0].address, 0x1000u);
    EXPECT_EQ(pipeline.storage_words[0].size_class, 32u);
    EXPECT_EQ(pipeline.storage_words[1].address, 0x2000u);
    // Slot 9 has storage byte 0x10, which gives size class 0, while 0x20 in slot 0 gives 32. The
    // address is stored in both cases.
    EXPECT_EQ(pipeline.storage_words[1].size_class, 0u);

    // The secondary variant only when the fragment order is the
    // application's.
    for (uint8_t order : {0, 1}) {
        // The two results are opposites: order 0 gives fragment order 1 and no secondary variant,
        // order 1 gives fragment order 0 and the variant. This needs the secondary property set on
        // the vertex stage above.
        info.order = order;
        Prepare();
        EXPECT_EQ(pipeline.fragment_order, order == 0 ? 1 : 0);
        EXPECT_EQ(pipeline.secondary_variant, order);
    }
}

// The rows for formats 151 and 155 store the constant plus one: 2.0 becomes 3.0 and 0.5 becomes
// 1.5. Format 1 keeps 2.0, and the negative constant on format 150 is stored unchanged. The bias
// is enabled only for triangles with a nonzero constant; the clamp is set in every row and does
// not enable it alone.
TEST_F(GfxPipelineTest, DepthBiasOnTheDepthFormats)
{
    struct Case {
        uint16_t format;
        float constant;
        float stored;
        uint8_t topology;
        uint64_t enables;
    } cases[] = {
        {151, 2.0f, 3.0f, GFX_TOPOLOGY_TRIANGLES, 3}, {150, -1.5f, -1.5f, GFX_TOPOLOGY_TRIANGLES, 3},
        {223, 0.0f, 0.0f, GFX_TOPOLOGY_TRIANGLES, 0}, {1, 2.0f, 2.0f, GFX_TOPOLOGY_TRIANGLES, 3},
        {155, 0.5f, 1.5f, GFX_TOPOLOGY_LINES, 0},
    };
    info.has_depth = 1;
    info.raster.flags = GFX_RASTER_DEPTH_BIAS;
    info.raster.bias_clamp = 0.25f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        info.depth_format = c.format;
        info.raster.bias_constant = c.constant;
        info.input_assembly.topology = c.topology;
        Prepare();
        const uint8_t *t = pipeline.fragment.variants[0].render_state;
        // Exact comparison is fine here, because all the values in the table have an exact binary
        // form.
        EXPECT_EQ(FloatAt(t, 20), c.stored);
        EXPECT_EQ(FloatAt(t, 28), 0.25f);
        EXPECT_EQ(gfx_desc_get(t, GFX_RS_DEPTH_BIAS_ENABLES), c.enables);
        EXPECT_EQ(gfx_desc_get(t, GFX_RS_BYTE39_SET), 1u);
    }
    // Dynamic depth bias enables it without constants.
    info.depth_format = 1;
    // A zero constant left the enables at 0 in the third row above, so the 3 expected below can
    // come only from the dynamic flag.
    info.raster.bias_constant = 0;
    info.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
    info.dynamic = GFX_DYNAMIC_DEPTH_BIAS;
    Prepare();
    EXPECT_EQ(gfx_desc_get(pipeline.fragment.variants[0].render_state, GFX_RS_DEPTH_BIAS_ENABLES), 3u);
    EXPECT_EQ(pipeline.fragment.dynamic_mask, GFX_DYNAMIC_DEPTH_BIAS);
}

TEST_F(GfxPipelineTest, DepthStencilAndMultisampleFieldsOfTheTemplate)
{
    uint8_t prepared[GFX_RENDER_STATE_SIZE];
    // Filling the prepared state with ones makes each bit the pipeline clears visible, and a byte
    // it leaves alone still reads 0xFF.
    memset(prepared, 0xFF, sizeof prepared);
    program.fragment_render_state = prepared;
    info.has_depth = 1;
    info.has_stencil = 1;
    info.depth_stencil.depth_test = 1;
    info.depth_stencil.depth_write = 1;
    info.depth_stencil.depth_compare = 9; // not a compare function
    info.depth_stencil.stencil_test = 1;
    // Front and back differ in every field, so swapping the two faces or their write masks would
    // show.
    info.depth_stencil.front = {0x12, 0x34, 3, 1, 2, 3};
    info.depth_stencil.back = {0x56, 0x78, 4, 4, 5, 6};
    info.depth_stencil.write_mask[0] = 0xF0;
    info.depth_stencil.write_mask[1] = 0x0F;
    info.multisample = {1, 4, 0x5, GFX_MULTISAMPLE_COVERAGE | GFX_MULTISAMPLE_ALPHA_FLAG};
    Prepare();
    const uint8_t *t = pipeline.fragment.variants[0].render_state;
    // 0x38 is a compare field of 0 in the low three bits, 0x08 for the depth write and 0x30 for
    // the raster bits. The compare value 9 does not fit the field and is stored as 0, not cut down
    // to 1.
    EXPECT_EQ(t[35], 0x38) << "compare 0, depth write, raster bits";
    // Compares with the encoder's own result, so this checks that the words land in the right
    // fields, not how they are encoded.
    EXPECT_EQ(gfx_desc_get(t, GFX_RS_STENCIL_FRONT), gfx_stencil_word(&info.depth_stencil.front));
    EXPECT_EQ(gfx_desc_get(t, GFX_RS_STENCIL_BACK), gfx_stencil_word(&info.depth_stencil.back));
    EXPECT_EQ(t[36], 0xF0);
    EXPECT_EQ(t[37], 0x0F);
    EXPECT_EQ(t[38] & 3, 3);
    EXPECT_EQ(gfx_desc_get(t, GFX_RS_SAMPLE_MASK), 0x5u);
    // The mask 0x1D leaves out bit 1, so the test says nothing about that bit.
    EXPECT_EQ(t[34] & 0x1D, 0x11) << "coverage, bit 4, no sample shading";
    EXPECT_EQ(t[0], 0xFF) << "the rest of the prepared bytes stay";

    // One sample: the mask only with the coverage flag, else all samples.
    info.multisample = {1, 1, 0x5, 0};
    info.has_stencil = 0;
    info.depth_stencil.depth_test = 0;
    info.raster.flags = GFX_RASTER_NO_DEPTH_CLIP;
    Prepare();
    // The pointer still refers to the first variant inside the same pipeline, so after the second
    // Prepare it reads the new bytes. The requested mask 0x5 is ignored here because the coverage
    // flag is gone.
    EXPECT_EQ(gfx_desc_get(t, GFX_RS_SAMPLE_MASK), 0xFFFFu);
    EXPECT_EQ(t[34] & 0x1D, 0x10);
    EXPECT_EQ(t[35] & 0xFF, 0x07) << "always, no write, no raster bits";
    EXPECT_EQ(t[38] & 3, 0);
}

// The inputs that decide pixel kill, the early-depth fields and whether a
// second variant is needed.
struct PropertiesCase {
    const char *name;
    // The property word of the fragment stage.
    uint32_t P;
    // Starting values of render state bytes 35 and 38. In byte 35 the low three bits are the depth
    // compare and 0x08 is the depth write, so 0x09 is compare 1 with writes and 0x07 is always
    // without writes.
    uint8_t byte35, byte38;
    // The front and back stencil write masks, stored in bytes 36 and 37.
    uint8_t wf, wb;
    uint32_t front, back;
    uint8_t cull, late;
    uint32_t full;
    // Index of the variant being decided, 0 or 1. The same inputs can give different results for
    // the two.
    uint32_t d;
    bool kill;
    uint32_t gh; // bits 5-8 of the word at 18, shifted down
    // The expected return value: whether a second variant is needed.
    bool second;
};

// Stencil words: always passes, the pass operation writes.
constexpr uint32_t kWritingStencil = 7u << 16 | 1u << 25;

// Most rows change a few inputs of the first one. Clearing only the full write mask, for example,
// turns its kill, 0 and second variant into no kill, 10 and none. In the two culled rows, variant
// 0 leaves the culled front face's stencil writes out and gets 0, while variant 1 counts them and
// gets 14, the same as the row without culling.
const PropertiesCase kPropertiesCases[] = {
    {"opaque early depth", 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 1, 0, true, 0, true},
    {"opaque early depth, second variant", 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 1, 1, false, 0, true},
    {"not every target written", 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 10, false},
    {"no depth write, always", 0, 0x07, 0, 0, 0, 0, 0, 0, 0, 1, 0, false, 10, false},
    {"shader bit 0", 1, 0x09, 0, 0, 0, 0, 0, 0, 0, 1, 0, false, 11, false},
    {"late fragment with bit 4", 0x10, 0x01, 0, 0, 0, 0, 0, 0, 1, 1, 0, false, 3, false},
    {"bit 4", 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 1, 0, false, 15, false},
    {"bit 6 clears both fields", 0x40, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0, false},
    {"stencil writes front", 0, 0x01, 0x03, 0xFF, 0, kWritingStencil, 0, 0, 0, 1, 0, false, 14, false},
    {"front culled, d 0", 0, 0x01, 0x03, 0xFF, 0, kWritingStencil, 0, 1, 0, 1, 0, false, 0, true},
    {"front culled, d 1", 0, 0x01, 0x03, 0xFF, 0, kWritingStencil, 0, 1, 0, 1, 1, false, 14, true},
    {"sample flag without stencil", 0, 0x09, 0x02, 0, 0, 0, 0, 0, 0, 1, 0, false, 14, false},
};

class PipelinePropertiesTest : public ::testing::TestWithParam<PropertiesCase> {};

// Calls the decision directly on a hand-made state, without a device or a prepared pipeline, so
// each row controls exactly the bytes that are read.
TEST_P(PipelinePropertiesTest, DecidesPixelKillEarlyDepthAndSecondVariant)
{
    const PropertiesCase &c = GetParam();
    gfx_pipeline_program program = {};
    program.properties[GFX_PIPELINE_SLOT_FRAGMENT] = c.P;
    gfx_pipeline_create_info info = {};
    info.program = &program;
    info.raster.cull = c.cull;
    info.late_fragment = c.late;
    info.full_write_mask = c.full;
    gfx_pipeline_fragment_state state = {};
    uint8_t *t = state.variants[c.d].render_state;
    t[35] = c.byte35;
    t[38] = c.byte38;
    t[36] = c.wf;
    t[37] = c.wb;
    gfx_desc_set(t, GFX_RS_STENCIL_FRONT, c.front);
    gfx_desc_set(t, GFX_RS_STENCIL_BACK, c.back);
    // This field and the four bits below start as ones, so a row that expects zero proves that the
    // call clears them.
    gfx_desc_set(t, GFX_RS_PIXEL_KILL, 1);
    gfx_desc_set(t, {18, 5, 4}, 0xF);
    // Changes the variant's render state in place as well as returning the answer, so the two
    // reads below must follow it.
    EXPECT_EQ(gfx_pipeline_fragment_properties(&state, &info, c.d), c.second);
    EXPECT_EQ(gfx_desc_get(t, GFX_RS_PIXEL_KILL) != 0, c.kill);
    EXPECT_EQ(gfx_desc_get(t, {18, 5, 4}), c.gh);
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelinePropertiesTest, ::testing::ValuesIn(kPropertiesCases),
                         [](const ::testing::TestParamInfo<PropertiesCase> &i) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so spaces and commas are dropped: "bit 4" becomes "bit4".
                             // The shortened names must still differ from each other. The cast
                             // matters because isalnum is undefined for negative values.
                             for (const char *p = i.param.name; *p != '\0'; p++)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST_F(GfxPipelineTest, ASecondVariantStartsFromTheFirst)
{
    info.has_depth = 1;
    info.depth_stencil = {1, 1, 1, 0, {}, {}, {0, 0}};
    info.full_write_mask = 1;
    Prepare();
    const gfx_pipeline_fragment_state &f = pipeline.fragment;
    ASSERT_EQ(f.has_second, 1);
    EXPECT_EQ(gfx_desc_get(f.variants[0].render_state, GFX_RS_PIXEL_KILL), 1u);
    EXPECT_EQ(gfx_desc_get(f.variants[1].render_state, GFX_RS_PIXEL_KILL), 0u);
    // Compares bytes 20 to 38, and the next line bytes 40 to 63. Byte 39 and the first 20 bytes
    // are left out; the pixel-kill field checked above is one place where the variants differ.
    EXPECT_EQ(memcmp(f.variants[0].render_state + 20, f.variants[1].render_state + 20, 19), 0);
    EXPECT_EQ(memcmp(f.variants[0].render_state + 40, f.variants[1].render_state + 40, 24), 0);

    // A fragment stage that discards needs no second variant.
    program.properties[GFX_PIPELINE_SLOT_FRAGMENT] = 1;
    Prepare();
    EXPECT_EQ(pipeline.fragment.has_second, 0);
}

// Runs phase two twice on one pipeline, first with a static fragment state and then with a dynamic
// one, to show where the blend descriptors go and which path adds per-draw memory.
TEST_F(GfxPipelineTest, PhaseTwoFillsViewListStreamTableAndBlendBlocks)
{
    const uint32_t counts[3] = {4, 5, 6};
    program.set_flags = GFX_PROGRAM_SET_GEOMETRY;
    program.slot_mask |= Bit(GFX_PIPELINE_SLOT_GEOMETRY);
    program.stream_words[0] = 0x11;
    program.stream_words[1] = 0x22;
    program.stream_count = 3;
    program.stream_counts = counts;
    gfx_draw_blend_state blend = {};
    blend.target_count = 2;
    memset(blend.descriptors, 0x5A, sizeof blend.descriptors);
    info.blend = &blend;
    // Bits 1 and 3 are set, so the list holds views 1 and 3. Entries are four elements apart,
    // which is why the second one is read at index 4.
    info.view_mask = 0x0A;
    Prepare();
    TestAllocator allocator;
    ASSERT_EQ(gfx_pipeline_finish(&pipeline, &allocator, &info), 0u);
    ASSERT_NE(pipeline.view_list, nullptr);
    EXPECT_EQ(pipeline.view_list[0], 1u);
    EXPECT_EQ(pipeline.view_list[4], 3u);
    ASSERT_NE(pipeline.geometry_table, nullptr);
    // The layout is the first stream word, the number of counts, their sum (4 + 5 + 6 = 15), the
    // second stream word and then the counts themselves.
    const uint32_t table[] = {0x11, 3, 15, 0x22, 4, 5, 6};
    EXPECT_EQ(memcmp(pipeline.geometry_table, table, sizeof table), 0);
    const gfx_pipeline_fragment_state &f = pipeline.fragment;
    ASSERT_NE(f.static_block[0], nullptr);
    EXPECT_EQ(memcmp(f.static_block[0], f.variants[0].render_state, GFX_RENDER_STATE_SIZE), 0);
    // The descriptors follow the render state directly in the same block, 16 bytes for each of the
    // two targets.
    EXPECT_EQ(memcmp(f.static_block[0] + GFX_RENDER_STATE_SIZE, blend.descriptors, 32), 0);
    EXPECT_EQ(f.descriptor_count[0], 2u);

    // With dynamic fragment state the descriptors wait in a host array and
    // every draw writes a render state of its own.
    const uint32_t before = pipeline.requirements.gpu_size;
    info.dynamic = GFX_DYNAMIC_STENCIL_REFERENCE;
    Prepare();
    const uint32_t prepared = pipeline.requirements.gpu_size;
    EXPECT_EQ(prepared, before);
    ASSERT_EQ(gfx_pipeline_finish(&pipeline, &allocator, &info), 0u);
    EXPECT_EQ(pipeline.fragment.static_block[0], nullptr);
    ASSERT_NE(pipeline.fragment.blend_array[0], nullptr);
    EXPECT_EQ(memcmp(pipeline.fragment.blend_array[0], blend.descriptors, 32), 0);
    // The dynamic path adds 64 + 128 = 192 bytes to every draw. The size must be read again after
    // phase two, since the prepared value is too small by then.
    EXPECT_EQ(pipeline.requirements.gpu_size, prepared + 16 * (2 + 2) + 128);
    EXPECT_EQ(pipeline.saved.gpu_size, pipeline.requirements.gpu_size);
}

// The failure numbers count reservations of one kind from zero, and -1 means none fails. GPU
// failures give status 1 and host failures status 2. The rows also fix the order: the view list
// comes before the static block, and the geometry table before the blend array.
TEST_F(GfxPipelineTest, PhaseTwoReportsTheReservationThatFails)
{
    program.set_flags = GFX_PROGRAM_SET_GEOMETRY;
    program.slot_mask |= Bit(GFX_PIPELINE_SLOT_GEOMETRY);
    struct Case {
        int fail_gpu, fail_host;
        uint8_t dynamic;
        uint32_t status;
    } cases[] = {
        {0, -1, 0, 1},                           // the view list
        {-1, 0, 0, 2},                           // the geometry stream table
        {1, -1, 0, 1},                           // the static blend block
        {-1, 1, GFX_DYNAMIC_STENCIL_COMPARE, 2}, // the dynamic blend array
    };
    gfx_draw_blend_state blend = {};
    blend.target_count = 1;
    info.blend = &blend;
    // At least one view bit is needed, or the first row would have no view list to fail on.
    info.view_mask = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status * 10 + c.dynamic);
        info.dynamic = c.dynamic;
        Prepare();
        // A new allocator for each row starts the reservation counts at zero again.
        TestAllocator allocator;
        allocator.fail_gpu = c.fail_gpu;
        allocator.fail_host = c.fail_host;
        EXPECT_EQ(gfx_pipeline_finish(&pipeline, &allocator, &info), c.status);
        // Release has to cope with a pipeline that phase two left half built, and must clear the
        // pointers whichever step failed.
        gfx_pipeline_release(&pipeline);
        EXPECT_EQ(pipeline.view_list, nullptr);
        EXPECT_EQ(pipeline.fragment.static_block[0], nullptr);
        EXPECT_EQ(pipeline.fragment.blend_array[0], nullptr);
    }
}

TEST_F(GfxPipelineTest, AMissingInternalProgramFailsPhaseTwo)
{
    program.capture = 1;
    gfx_program_variant *kept = device->builtin_programs[130];
    device->builtin_programs[130] = nullptr;
    Prepare();
    // Put back before any check, so a failing expectation cannot leave the device without the
    // program. It also shows that phase two goes by the missing mark made during preparation and
    // does not look the program up again.
    device->builtin_programs[130] = kept;
    EXPECT_EQ(pipeline.capture[1].missing, 1);
    TestAllocator allocator;
    EXPECT_EQ(gfx_pipeline_finish(&pipeline, &allocator, &info), 3u);
}

TEST_F(GfxPipelineTest, ForwardingStepsKeepTheBuildRecordAndSizeTheVertexInput)
{
    gfx_vertex_input_template tmpl = {};
    tmpl.attribute_count = 2;
    tmpl.binding_count = 1;
    tmpl.slot_count = 2;
    gfx_mem_requirements vertex = {};
    gfx_vertex_input_template_size(&tmpl, &vertex);
    info.vertex_word = 0x77;
    // Only its address matters: the build has to hand the pointer on unchanged.
    int record = 0;
    gfx_pipeline_build build = {};
    gfx_pipeline_prepare_with_create_info(&build, &info, &record, &tmpl, &pipeline);
    EXPECT_EQ(build.pipeline_record, &record);
    EXPECT_EQ(build.vertex_input, &tmpl);
    EXPECT_EQ(build.vertex_word, 0x77u);
    EXPECT_EQ(build.pipeline, &pipeline);
    const uint32_t prepared = pipeline.requirements.gpu_size;
    TestAllocator allocator;
    ASSERT_EQ(gfx_pipeline_finish_with_create_info(&build, &allocator, &info, &pipeline), 0u);
    EXPECT_EQ(pipeline.vertex_word, 0x77u);
    // The vertex input is sized only in phase two, so the prepared size does not include it yet.
    EXPECT_EQ(pipeline.requirements.gpu_size, prepared + vertex.gpu_size);
}

} // namespace

namespace {

// Unlike the tests above, this one starts from a linked variant and checks the program description
// derived from it.
TEST(GfxPipelineProgram, AVariantGivesItsSlotsStagesAndFragmentStage)
{
    gfx_program_variant variant = {};
    gfx_shader_program vertex = {}, tess_control = {}, tess_eval = {}, fragment = {};
    uint8_t vertex_desc[64] = {}, fragment_desc[64] = {};
    vertex_desc[18] = 0x20;
    vertex.descriptor = vertex_desc;
    vertex.flags = GFX_STAGE_PROP_INDEX_DRIVEN;
    vertex.tls_size = 32;
    fragment.descriptor = fragment_desc;
    fragment.registers = 48;
    fragment.tls_size = 128;
    gfx_shader_program *slots[] = {&vertex, &tess_control, &tess_eval, &fragment};
    const uint32_t numbers[] = {1, 3, 5, 10};
    for (uint32_t i = 0; i < 4; i++) {
        variant.programs[numbers[i]] = slots[i];
        variant.slot_flags |= 1ull << numbers[i];
    }
    // The slot flags decide which stages exist. A program pointer alone must not add slot 9 to the
    // mask.
    variant.programs[9] = &vertex; // present, but its slot bit is not
    variant.desc.tess_modes[0] = 2;
    variant.desc.tess_modes[3] = 1;
    // This is the index of the last buffer used, so 2 means three buffers, on top of the reserved
    // ones.
    variant.desc.stages[4].last_uniform_buffer = 2;
    variant.view_mask = 1;

    gfx_pipeline_program p;
    gfx_pipeline_program_from_variant(&p, &variant);
    EXPECT_EQ(p.slot_mask, Bit(1) | Bit(3) | Bit(5) | Bit(10));
    EXPECT_EQ(p.properties[1], GFX_STAGE_PROP_INDEX_DRIVEN);
    EXPECT_EQ(p.storage_byte[1], 0x20);
    // The largest stage size wins: 128 from the fragment stage, not the sum with the vertex
    // stage's 32.
    EXPECT_EQ(p.tls_bytes, 128u);
    EXPECT_EQ(p.set_flags, GFX_PROGRAM_SET_TESSELLATION);
    EXPECT_EQ(p.tess_domain, 2);
    EXPECT_EQ(p.tess_point_mode, 1);
    EXPECT_EQ(p.tess_points, 1);
    EXPECT_EQ(p.ubo.uniform_buffer_count, GFX_RESERVED_UNIFORM_BUFFERS + 3);
    // The pointer is taken over, not the bytes, so the fragment descriptor must outlive the
    // description.
    EXPECT_EQ(p.fragment_render_state, fragment_desc);
    EXPECT_EQ(p.fragment_registers, 48u);
    EXPECT_EQ(p.table_requirements.gpu_size, 0u) << "no stage tables";
}

// What the draw-time passes read of the stages: each stage's outputs are
// the buffers and varying descriptors of the table of the link it
// produces; the tessellation and geometry bytes come from the modes.
TEST(GfxPipelineProgram, AVariantGivesTheStageFactsOfTheDrawTimePasses)
{
    gfx_program_variant variant = {};
    gfx_shader_program stage = {};
    for (uint32_t k : {1u, 3u, 5u, 8u, 10u}) {
        variant.programs[k] = &stage;
        variant.slot_flags |= 1ull << k;
    }
    variant.desc.tess_modes[1] = 2; // fractional odd
    variant.desc.tess_modes[2] = 1;
    variant.desc.tess_output_size = 4;
    variant.desc.geometry_invocations = 3;
    variant.desc.geometry_modes[2] = 1;
    // Links vertex -> control -> evaluation -> geometry -> fragment.
    uint64_t descriptors[4][8] = {};
    uint8_t buffers[4][64] = {};
    uint32_t kinds[4][4] = {};
    const uint8_t producers[4] = {CPOM_GPU_STAGE_VERTEX, CPOM_GPU_STAGE_TESS_CONTROL, CPOM_GPU_STAGE_TESS_EVALUATION,
                                  CPOM_GPU_STAGE_GEOMETRY};
    variant.table_count = 4;
    variant.desc.link_count = 4;
    for (uint32_t t = 0; t < 4; t++) {
        variant.desc.links[t].producer = producers[t];
        variant.desc.links[t].consumer = uint8_t(producers[t] + 1);
        variant.tables[t].descriptors = descriptors[t];
        // Table t has t attributes before its varyings, so the varying pointer must be moved on by
        // t: for table 2 it is the address of element 2. Together with t + 1 buffers this makes
        // every table different, and a mixed-up link would show.
        variant.tables[t].attribute_count = t; // the varyings follow
        variant.tables[t].buffers = buffers[t];
        variant.tables[t].buffer_count = t + 1;
        variant.tables[t].buffer_kinds = kinds[t];
    }
    gfx_pipeline_program p;
    gfx_pipeline_program_from_variant(&p, &variant);
    const gfx_program_pass_facts &f = p.passes;
    EXPECT_EQ(f.spacing, 2u);
    EXPECT_EQ(f.clockwise, 1u);
    EXPECT_EQ(f.control_output_vertices, 4u);
    EXPECT_EQ(f.geometry_invocations, 3u);
    EXPECT_EQ(f.layered, 1u);
    const gfx_stage_outputs *outputs[4] = {&f.vertex, &f.control, &f.eval, &f.geometry};
    for (uint32_t t = 0; t < 4; t++) {
        SCOPED_TRACE(t);
        EXPECT_EQ(outputs[t]->abd, reinterpret_cast<uintptr_t>(buffers[t]));
        EXPECT_EQ(outputs[t]->abd_count, t + 1);
        EXPECT_EQ(outputs[t]->ad, reinterpret_cast<uintptr_t>(&descriptors[t][t]));
        EXPECT_EQ(outputs[t]->semantics, reinterpret_cast<uintptr_t>(kinds[t])) << "a kind word per descriptor";
    }
    EXPECT_EQ(f.last.abd, f.geometry.abd) << "the geometry stage is the last vertex stage";

    // Without geometry the evaluation stage is; without either, the vertex stage.
    variant.slot_flags &= ~(1ull << 8);
    gfx_pipeline_program_from_variant(&p, &variant);
    EXPECT_EQ(p.passes.last.abd, reinterpret_cast<uintptr_t>(buffers[2]));
    variant.slot_flags &= ~(1ull << 3 | 1ull << 5);
    gfx_pipeline_program_from_variant(&p, &variant);
    EXPECT_EQ(p.passes.last.abd, reinterpret_cast<uintptr_t>(buffers[0]));
    // The invocation count comes from the variant's description, so it stays 3 although the
    // geometry slot is now off.
    EXPECT_EQ(p.passes.geometry_invocations, 3u);
    variant.desc.geometry_invocations = 0;
    gfx_pipeline_program_from_variant(&p, &variant);
    EXPECT_EQ(p.passes.geometry_invocations, 1u) << "one invocation when none is given";
}

} // namespace
