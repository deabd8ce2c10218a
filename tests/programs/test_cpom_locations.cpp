// Uniform elements, location entries and location assignment, and the
// resource limits of linked programs.

#include <gtest/gtest.h>

#include "programs/link/vexa_cpom_limits.h"
#include "tests/programs/cpom_link_builder.h"

namespace {

using namespace linktest;

// The minimum maximums of OpenGL ES 3.2.
std::vector<uint32_t> Es32Limits()
{
    // The table starts at zero, so a limit that is not set below is 0 and not unlimited. A new
    // limit needs a value here, or programs that use the resource will fail.
    std::vector<uint32_t> l(CPOM_LIMIT_TABLE_SIZE, 0);
    for (uint32_t s = 0; s < CPOM_SLOT_COUNT; s++) {
        l[CPOM_LIMIT_UNIFORM_COMPONENTS + s] = 1024;
        l[CPOM_LIMIT_UNIFORM_VECTORS + s] = 256;
        l[CPOM_LIMIT_UNIFORM_BLOCKS + s] = 12;
        // This follows from other entries: 12 blocks of 16384 bytes are 12 * 4096 = 49152
        // components, plus the 1024 plain ones.
        l[CPOM_LIMIT_COMBINED_UNIFORM_COMPONENTS + s] = 50176;
        l[CPOM_LIMIT_SAMPLERS + s] = 16;
        l[CPOM_LIMIT_IMAGES + s] = 4;
        l[CPOM_LIMIT_STORAGE_BLOCKS + s] = 4;
        l[CPOM_LIMIT_COUNTER_BUFFERS + s] = 1;
        l[CPOM_LIMIT_COUNTERS + s] = 8;
        l[CPOM_LIMIT_OUTPUT_COMPONENTS + s] = 64;
        l[CPOM_LIMIT_INPUT_COMPONENTS + s] = 64;
    }
    // Overrides the 64 set for this slot in the loop, so it has to come after it.
    l[CPOM_LIMIT_INPUT_COMPONENTS + kFragment] = 60;
    l[CPOM_LIMIT_TOTAL_UNIFORM_BLOCKS] = 60;
    l[CPOM_LIMIT_TOTAL_SAMPLERS] = 96;
    l[CPOM_LIMIT_TOTAL_IMAGES] = 4;
    l[CPOM_LIMIT_TOTAL_STORAGE_BLOCKS] = 24;
    l[CPOM_LIMIT_TOTAL_COUNTER_BUFFERS] = 1;
    l[CPOM_LIMIT_TOTAL_COUNTERS] = 8;
    l[CPOM_LIMIT_OUTPUT_RESOURCES] = 4;
    l[CPOM_LIMIT_VARYING_COMPONENTS] = 64;
    l[CPOM_LIMIT_UNIFORM_LOCATIONS] = 1024;
    l[CPOM_LIMIT_UNIFORM_BLOCK_SIZE] = 16384;
    l[CPOM_LIMIT_STORAGE_BLOCK_SIZE] = 1u << 27;
    l[CPOM_LIMIT_WORK_GROUP_SIZE + 0] = 128;
    l[CPOM_LIMIT_WORK_GROUP_SIZE + 1] = 128;
    l[CPOM_LIMIT_WORK_GROUP_SIZE + 2] = 64;
    l[CPOM_LIMIT_WORK_GROUP_INVOCATIONS] = 128;
    l[CPOM_LIMIT_PATCH_COMPONENTS] = 120;
    l[CPOM_LIMIT_TESS_CONTROL_TOTAL_OUTPUTS] = 2048;
    l[CPOM_LIMIT_GEOMETRY_VERTICES] = 256;
    l[CPOM_LIMIT_GEOMETRY_TOTAL_OUTPUTS] = 1024;
    return l;
}

// Adds the check against resource limits to the linked-program fixture. Tests either call Limits,
// which links first, or call Locate, change values in linked by hand and then run the check
// themselves.
class LocationTest : public LinkedProgramTest {
  protected:
    // A failed link returns at once, as there is no complete program to measure. Link errors and
    // limit errors can both give status 3, so tests compare the log text as well. The language
    // goes into the check because message codes depend on it.
    uint32_t Limits(const Program &program, uint32_t language = 2)
    {
        uint32_t status = Locate(program);
        return status != 0 ? status : cpom_link_check_limits(linked, limits.data(), &log, 0, language);
    }

    // The test framework builds a new fixture object per test, so a test may lower or raise
    // entries without affecting others.
    std::vector<uint32_t> limits = Es32Limits();
};

TEST_F(LocationTest, UniformElements)
{
    Stage vs, fs;
    // The upper 16 bits of a uniform's address hold the buffer index and the lower 16 the byte
    // offset. kBuffer | 32 therefore means buffer 1, offset 32.
    constexpr uint32_t kBuffer = 1u << 16;
    vs.sets[linktest::kUniforms] = {
        Symbol{"arr", r.array(r.vec(3), 4), kUsed, 0, kBuffer | 32},
        Symbol{"half4", r.basic(1, 4, 1, 1), kUsed, 0, 96},
        Symbol{"iv2", r.basic(2, 2), kUsed, 0, 112},
        Symbol{"m3", r.mat(3, 3), kUsed, 0, 128},
        Symbol{"m23", r.mat(2, 3), kUsed, 0, 176},
        Symbol{"s", r.structure("S", {{"a", r.vec(1)}, {"b", r.array(r.structure("T", {{"c", r.vec(2)}}), 2)}}), kUsed,
               0, 256},
    };
    vs.preloads = {{1, 0, 4}};
    fs.sets[linktest::kUniforms] = {Symbol{"other", r.vec(4), kUsed, 0, 0}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    ASSERT_EQ(Locate(p), 0u);

    const cpom_location_tables &t = linked->locations;
    // Four elements for arr, one each for half4, iv2, m3 and m23, and three leaves for s make 11.
    ASSERT_EQ(t.element_counts[kVertex], 11u);
    const cpom_uniform_element *e = t.elements[kVertex];
    for (int i = 0; i < 4; i++) {
        // The count includes the element itself and runs 4, 3, 2, 1. A uniform that is not an
        // array has 0, which keeps it apart from the last element of an array.
        EXPECT_EQ(e[i].remaining, 4 - i);
        EXPECT_EQ(e[i].relative_offset, 12u * i);
        // The elements of the vec3 array are 12 bytes apart: the second one is at 32 + 12 = 44.
        EXPECT_EQ(e[i].byte_offset, 32u + 12 * i);
        EXPECT_EQ(e[i].buffer_index, 1);
        EXPECT_EQ(e[i].byte_size, 12u);
        EXPECT_EQ(e[i].format, 6u);
        EXPECT_EQ(e[i].first_stage, kVertex);
    }
    EXPECT_EQ(e[4].format, 3u) << "mediump vec4";
    EXPECT_EQ(e[4].byte_size, 8u);
    EXPECT_EQ(e[4].remaining, 0);
    EXPECT_EQ(e[4].preloaded, 1) << "covered by the register range of symbol 1";
    EXPECT_EQ(e[0].preloaded, 0);
    EXPECT_EQ(e[5].format, 13u) << "ivec2";
    EXPECT_EQ(e[6].format, 35u) << "mat3";
    // Columns start 16 bytes apart, but the last one has no padding after it: 16 + 16 + 12 = 44.
    EXPECT_EQ(e[6].byte_size, 44u);
    EXPECT_EQ(e[6].matrix_padding, 1);
    EXPECT_EQ(e[7].format, 40u) << "mat2x3";
    // s.a, s.b[0].c, s.b[1].c: depth first, each leaf once per element.
    EXPECT_EQ(e[8].byte_offset, 256u);
    EXPECT_EQ(e[9].byte_offset, 256u + 16);
    // b starts 16 bytes into s and one element of T takes another 16, so b[1].c lies 32 bytes from
    // the start of s.
    EXPECT_EQ(e[10].byte_offset, 256u + 16 + 16);
    EXPECT_EQ(e[10].relative_offset, 32u);
    EXPECT_EQ(e[10].remaining, 0) << "a structure member counts no remaining elements";
    EXPECT_EQ(t.element_counts[kFragment], 1u);
    // A stage that is not in the program has no element array, so its pointer has to be checked
    // before use.
    EXPECT_EQ(t.elements[CPOM_SLOT_GEOMETRY], nullptr);

    // Location entries point at each stage's element; the packed flag
    // follows matrix padding.
    const cpom_location_entry *entries = t.entries[CPOM_LOCATIONS_UNIFORMS];
    const cpom_symbol *m3 = linked->resources.lists[CPOM_RESOURCES_UNIFORMS].symbols[3];
    ASSERT_STREQ(m3->name, "m3");
    // table_index is the symbol's first entry in the location table. It differs from the symbol's
    // place in the list, because the array before it has four entries.
    const cpom_location_entry &m3_entry = entries[m3->table_index];
    EXPECT_EQ(m3_entry.stages[kVertex], &e[6]);
    EXPECT_EQ(m3_entry.packed, 0u);
    EXPECT_EQ(entries[0].packed, 1u);
    // Entry 1 is the second element of arr, hence 3 remaining here and byte offset 44 below.
    EXPECT_EQ(cpom_location_entry_get_remaining(&entries[1]), 3);
    EXPECT_EQ(cpom_location_entry_get_byte_size(&entries[0]), 12u);
    EXPECT_EQ(cpom_location_entry_get_byte_offset(&entries[1], kVertex), 44u);
    EXPECT_EQ(cpom_location_entry_get_buffer_index(&entries[0]), 1);
    EXPECT_EQ(cpom_location_entry_get_size_value(&entries[0]), 12u);
    EXPECT_EQ(cpom_location_entry_get_stage_value(&entries[0], kVertex), 6) << "the element's first word";
    // The fragment stage does not declare arr, and a missing stage gives -1.
    EXPECT_EQ(cpom_location_entry_get_stage_value(&entries[0], kFragment), -1);
    EXPECT_EQ(cpom_uniform_get_type(&entries[0])->kind, CPOM_KIND_FLOAT);
}

TEST_F(LocationTest, SamplersImagesAndUniformsShareLocations)
{
    auto program = [&](int float_location) {
        Stage fs;
        fs.sets[linktest::kSamplers] = {Symbol{"tex", r.sampler(1), kUsed, 0, 0}};
        fs.sets[linktest::kImages] = {Symbol{"img", r.sampler(49), kUsed, 0, 0}};
        Symbol f{"f", r.vec(1), kUsed, 0, 0};
        f.location = float_location;
        fs.sets[linktest::kUniforms] = {f, Symbol{"stored_only", r.vec(4), 0, 0, 16}};
        auto p = std::make_unique<Program>(r);
        p->Add(kFragment, fs);
        return p;
    };
    // With no explicit locations the kinds are served in a fixed order: samplers, images, then
    // uniforms. stored_only has no usage flag and gets -1, so it takes up no number.
    ASSERT_EQ(Locate(*program(-1)), 0u);
    EXPECT_EQ(Locations(CPOM_RESOURCES_SAMPLERS, CPOM_LOCATIONS_SAMPLERS, "tex"), std::vector<int32_t>{0});
    EXPECT_EQ(Locations(CPOM_RESOURCES_IMAGES, CPOM_LOCATIONS_IMAGES, "img"), std::vector<int32_t>{1});
    EXPECT_EQ(Locations(CPOM_RESOURCES_UNIFORMS, CPOM_LOCATIONS_UNIFORMS, "f"), std::vector<int32_t>{2});
    EXPECT_EQ(Locations(CPOM_RESOURCES_UNIFORMS, CPOM_LOCATIONS_UNIFORMS, "stored_only"), std::vector<int32_t>{-1});
    const cpom_location_entry &tex = linked->locations.entries[CPOM_LOCATIONS_SAMPLERS][0];
    EXPECT_EQ(cpom_location_entry_get_sampler_type(&tex), 1u);
    EXPECT_EQ(tex.category, CPOM_LOCATION_OPAQUE);

    Reset();
    // An explicit location is reserved before the implicit ones are given out. f keeps 0 and the
    // sampler and image move up by one.
    ASSERT_EQ(Locate(*program(0)), 0u);
    EXPECT_EQ(Locations(CPOM_RESOURCES_UNIFORMS, CPOM_LOCATIONS_UNIFORMS, "f"), std::vector<int32_t>{0});
    EXPECT_EQ(Locations(CPOM_RESOURCES_SAMPLERS, CPOM_LOCATIONS_SAMPLERS, "tex"), std::vector<int32_t>{1});
    EXPECT_EQ(Locations(CPOM_RESOURCES_IMAGES, CPOM_LOCATIONS_IMAGES, "img"), std::vector<int32_t>{2});
}

TEST_F(LocationTest, ExplicitArraysAndOverlaps)
{
    Stage vs;
    Symbol a{"a", r.array(r.vec(4), 3), kUsed, 0, 0}, b{"b", r.vec(1), kUsed, 0, 48};
    // The array fills 0 to 2 and b sits at 3, so the first free number for c is 4.
    a.location = 0;
    b.location = 3;
    vs.sets[linktest::kUniforms] = {a, b, Symbol{"c", r.vec(1), kUsed, 0, 64}};
    Program p(r);
    p.Add(kVertex, vs);
    ASSERT_EQ(Locate(p), 0u);
    EXPECT_EQ(Locations(CPOM_RESOURCES_UNIFORMS, CPOM_LOCATIONS_UNIFORMS, "a"), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Locations(CPOM_RESOURCES_UNIFORMS, CPOM_LOCATIONS_UNIFORMS, "c"), std::vector<int32_t>{4});

    Reset();
    // The array's last element already holds location 2. The first program is unaffected, since
    // its stage took copies of the symbols.
    b.location = 2;
    Stage overlapping;
    overlapping.sets[linktest::kUniforms] = {a, b};
    Program q(r);
    q.Add(kVertex, overlapping);
    EXPECT_EQ(Locate(q), 3u);
    EXPECT_EQ(LogText(), "L0001 Explicit location for variables 'b' and 'a' overlap.\n");
}

// In a program with a single stage, inputs and outputs face the outside, and an implicit location
// there could not be matched by the other side. They report -1, with fragment outputs as the
// exception: "second" gets 0, the lowest number left free by "color" at 1.
TEST_F(LocationTest, SeparableInputsKeepOnlyExplicitLocations)
{
    Stage fs;
    Symbol located{"located", r.vec(4), kUsed, 0, 3}, floating{"floating", r.vec(4), kUsed, 0, 4};
    located.location = 5;
    fs.sets[linktest::kInputs] = {located, floating};
    fs.fragment_outputs = {Symbol{"color", r.vec(4)}, Symbol{"second", r.vec(4)}};
    fs.fragment_outputs[0].location = 1;
    Program p(r);
    p.Add(kFragment, fs);
    ASSERT_EQ(Locate(p), 0u);
    EXPECT_EQ(Locations(CPOM_RESOURCES_INPUTS, CPOM_LOCATIONS_INPUTS, "located"), std::vector<int32_t>{5});
    EXPECT_EQ(Locations(CPOM_RESOURCES_INPUTS, CPOM_LOCATIONS_INPUTS, "floating"), std::vector<int32_t>{-1});
    EXPECT_EQ(Locations(CPOM_RESOURCES_OUTPUTS, CPOM_LOCATIONS_OUTPUTS, "color"), std::vector<int32_t>{1});
    EXPECT_EQ(Locations(CPOM_RESOURCES_OUTPUTS, CPOM_LOCATIONS_OUTPUTS, "second"), std::vector<int32_t>{0});

    // Without a fragment stage implicit outputs get none.
    Reset();
    Stage vs;
    // The last number is an address and does not turn into a location: out stays at -1 although
    // its address is 2.
    Symbol out{"out", r.vec(4), kUsed, 0, 2}, fixed{"fixed", r.vec(4), kUsed, 0, 3};
    fixed.location = 6;
    vs.sets[linktest::kOutputs] = {out, fixed};
    Program q(r);
    q.Add(kVertex, vs);
    ASSERT_EQ(Locate(q), 0u);
    EXPECT_EQ(Locations(CPOM_RESOURCES_OUTPUTS, CPOM_LOCATIONS_OUTPUTS, "out"), std::vector<int32_t>{-1});
    EXPECT_EQ(Locations(CPOM_RESOURCES_OUTPUTS, CPOM_LOCATIONS_OUTPUTS, "fixed"), std::vector<int32_t>{6});
}

TEST_F(LocationTest, InterfaceBlockMembersNeedLocations)
{
    Stage gs;
    linktest::Records::Member first{"first", r.vec(4), kUsed, 0, 2}, second{"second", r.vec(4), kUsed, 0, 0};
    // The flag is set on one of the two members. Such a mix is what fails, and the message names
    // the member without it.
    first.flags |= 1u << 1;
    Symbol block{"Blk", r.block({first, second}), kUsed, 0, 0};
    gs.sets[linktest::kOutputs] = {block};
    Program p(r);
    p.Add(CPOM_SLOT_GEOMETRY, gs);
    EXPECT_EQ(Locate(p), 3u);
    EXPECT_EQ(LogText(), "L0001 Interface block member second is missing explicit location qualifier.\nWhen some "
                         "members are declared with explicit location either the block must be declared with explicit "
                         "location, or all members must be correctly declared with explicit locations.\n");
}

TEST_F(LocationTest, BlocksAndInterfacesGetStageEntries)
{
    Stage vs, fs;
    // The address 3 << 16 places the block array at buffer 3, so its two elements use buffers 3
    // and 4.
    vs.sets[linktest::kUniforms] = {Symbol{"Blks", r.array(r.block({{"x", r.vec(4)}}, "b"), 2), kUsed, 0, 3u << 16}};
    vs.sets[linktest::kOutputs] = {Symbol{"v", r.mat(2, 2), kUsed, 0, 7}};
    fs.sets[linktest::kInputs] = {Symbol{"v", r.mat(2, 2), kUsed, 0, 9}};
    fs.sets[linktest::kStorage] = {Symbol{"Buf", r.block({{"y", r.vec(4)}}, "s"), kUsed, 0, 5}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    ASSERT_EQ(Locate(p), 0u);
    const cpom_location_tables &t = linked->locations;
    ASSERT_EQ(t.uniform_block_counts[kVertex], 2u);
    EXPECT_EQ(t.uniform_blocks[kVertex][1].first, 1);
    EXPECT_EQ(t.uniform_blocks[kVertex][1].second, 4) << "buffer 3, element 1";
    EXPECT_EQ(t.entry_counts[CPOM_LOCATIONS_UNIFORM_BLOCKS], 2u);
    EXPECT_EQ(cpom_location_entry_get_stage_second_value(&t.entries[CPOM_LOCATIONS_UNIFORM_BLOCKS][1], kVertex), 4);
    EXPECT_EQ(t.storage_blocks[kFragment][0].first, 5);
    EXPECT_EQ(t.storage_blocks[kFragment][0].second, 5);

    // A 2x2 matrix covers two locations. The vertex output at address 7 gives 7 and 8, the
    // fragment input at address 9 gives 9 and 10.
    ASSERT_EQ(t.producer_counts[0], 2u);
    EXPECT_EQ(t.producers[0][1], 8) << "a matrix gives one value per location";
    ASSERT_EQ(t.consumer_counts[0], 2u);
    // Both stages write to the same entry, the producer 8 and then the consumer 10. Changing the
    // order of these writes would change the result.
    EXPECT_EQ(t.entries[CPOM_LOCATIONS_PAIRS][1].location, 10) << "the consumer's value is written last";
    EXPECT_EQ(t.entries[CPOM_LOCATIONS_PAIRS][1].stage_mask, 0x22);
}

TEST_F(LocationTest, BlockSizesAndCounterBuffers)
{
    Stage fs;
    fs.sets[linktest::kUniforms] = {Symbol{"A", r.block({{"a", r.vec(4)}}, "a", 2, 40960)},
                                    Symbol{"B", r.block({{"b", r.vec(4)}}, "b", 2, 40960)}};
    Program p(r);
    p.Add(kFragment, fs);
    EXPECT_EQ(Limits(p), 3u);
    // Both blocks of 40960 bytes are over 16384. The line appears twice because the check goes on
    // after its first failure.
    EXPECT_EQ(LogText(), "L0005 Max uniform block size exceeded.\nL0005 Max uniform block size exceeded.\n");

    auto counters = [&](int second_binding) {
        Stage s;
        Symbol unbound{"c0", r.counter(0)}, bound{"c1", r.counter(4)};
        bound.binding = second_binding;
        s.sets[linktest::kUniforms] = {unbound, bound};
        auto q = std::make_unique<Program>(r);
        q->Add(kFragment, s);
        return q;
    };
    Reset();
    EXPECT_EQ(Limits(*counters(0)), 0u) << "no binding counts as binding 0: one buffer";
    Reset();
    // c0 counts as binding 0 and c1 uses binding 1, which makes two buffers. The limit per stage
    // and the combined limit are both 1, so both are reported.
    EXPECT_EQ(Limits(*counters(1)), 3u);
    EXPECT_EQ(LogText(), " The number of fragment atomic counter buffers (2) is greater than the maximum number "
                         "allowed (1).\n The number of combined atomic counter buffers (2) is greater than the maximum "
                         "number allowed (1).\n");
    Reset();
    limits[CPOM_LIMIT_COUNTER_BUFFERS + kFragment] = 8;
    limits[CPOM_LIMIT_TOTAL_COUNTER_BUFFERS] = 8;
    // Both limits were raised to 8 above. The buffers counted are binding 0 and the one past the
    // range, 2 in all.
    EXPECT_EQ(Limits(*counters(9)), 0u) << "a binding past the eight points is one more buffer";
}

TEST_F(LocationTest, VaryingComponents)
{
    for (uint32_t lang : {2u, 1u}) {
        Stage vs, fs;
        // 17 vec4 make 68 components and the vec2 below brings them to 70. gl_Position is left out
        // of the count; with it there would be 74.
        for (int i = 0; i < 17; i++) {
            std::string name = "v" + std::to_string(i);
            vs.sets[linktest::kOutputs].push_back(Symbol{name, r.vec(4)});
            fs.sets[linktest::kInputs].push_back(Symbol{name, r.vec(4)});
        }
        vs.sets[linktest::kOutputs].push_back(Symbol{"w", r.vec(2)});
        fs.sets[linktest::kInputs].push_back(Symbol{"w", r.vec(2)});
        vs.sets[linktest::kOutputs].push_back(Symbol{"gl_Position", r.vec(4), kUsed, CPOM_SEMANTICS_POSITION});
        Program p(r);
        p.Add(kVertex, vs, lang);
        p.Add(kFragment, fs, lang);
        Reset();
        // The limits per stage are raised above 70, so that the varying limit of 64 is the one
        // that fails and the log holds a single message.
        limits[CPOM_LIMIT_OUTPUT_COMPONENTS + kVertex] = 128;
        limits[CPOM_LIMIT_INPUT_COMPONENTS + kFragment] = 128;
        EXPECT_EQ(Limits(p, lang), 3u);
        // The same failure has a different code in language 1 and in language 2.
        std::string code = lang == 1 ? "L0006" : "L0004";
        EXPECT_EQ(LogText(), code + " The number of vertex and fragment shader varying components (70) is greater than "
                                    "the maximum number allowed (64).\n");
    }
}

TEST_F(LocationTest, OutputResourcesLeaveOutFragDepth)
{
    Stage fs;
    fs.fragment_outputs = {Symbol{"c0", r.vec(4)}, Symbol{"c1", r.vec(4)}};
    fs.fragment_outputs[1].location = 1;
    fs.writes_depth = true;
    Program p(r);
    p.Add(kFragment, fs);
    // There are two colour outputs and the added depth output. A limit of 2 passes, so depth is
    // not counted.
    limits[CPOM_LIMIT_OUTPUT_RESOURCES] = 2;
    EXPECT_EQ(Limits(p), 0u);
    Reset();
    limits[CPOM_LIMIT_OUTPUT_RESOURCES] = 1;
    EXPECT_EQ(Limits(p), 3u);
    EXPECT_EQ(LogText(), " Too many combined shader output resources.\n");
}

TEST_F(LocationTest, WorkGroupsAndGeometryVertices)
{
    Stage cs;
    Program p(r);
    p.Add(CPOM_SLOT_COMPUTE, cs);
    ASSERT_EQ(Locate(p), 0u);
    limits[CPOM_LIMIT_WORK_GROUP_SIZE] = 1024;
    limits[CPOM_LIMIT_WORK_GROUP_INVOCATIONS] = 1024;
    // 1024 * 2 * 1 = 2048 invocations exceed 1024, while 1024 in X is just within the raised size
    // limit. This separates the product check from the check per dimension.
    linked->values.local_size[0] = 1024;
    linked->values.local_size[1] = 2;
    linked->values.local_size[2] = 1;
    EXPECT_EQ(cpom_link_check_limits(linked, limits.data(), &log, 0, 4), 3u);
    EXPECT_EQ(LogText(), " Max number of total work group invocations exceeded.\n");
    // The log alone is cleared, because the linked program is used again for the next check.
    cpom_log_clear(&log);
    // Now X is one above its limit of 128, while 129 invocations are well within 1024.
    linked->values.local_size[0] = 129;
    linked->values.local_size[1] = 1;
    limits[CPOM_LIMIT_WORK_GROUP_SIZE] = 128;
    EXPECT_EQ(cpom_link_check_limits(linked, limits.data(), &log, 0, 4), 3u);
    EXPECT_EQ(LogText(), " Work group size for dimension X is too big.\n");

    Reset();
    Stage gs;
    Program g(r);
    g.Add(CPOM_SLOT_GEOMETRY, gs);
    ASSERT_EQ(Locate(g), 0u);
    linked->values.geometry_max_vertices = 257;
    EXPECT_EQ(cpom_link_check_limits(linked, limits.data(), &log, 0, 4), 3u);
    EXPECT_EQ(LogText(), " The number of geometry shader output vertices (257) is greater than the maximum number "
                         "allowed (256).\n");
}

TEST_F(LocationTest, UniformLocationLimits)
{
    Stage vs;
    Symbol arr{"arr", r.array(r.vec(4), 4), kUsed, 0, 0};
    // The four elements take 1022 to 1025 and the highest valid location is 1023. The message
    // gives the last location of the array, 1025, and not the first one out of range.
    arr.location = 1022;
    vs.sets[linktest::kUniforms] = {arr};
    Program p(r);
    p.Add(kVertex, vs);
    EXPECT_EQ(Limits(p), 3u);
    EXPECT_EQ(LogText(), "L0005 Explicit location 1025 for uniform 'arr' exceeds limit.\n");

    Reset();
    Stage many;
    // No location is explicit here, so the total decides: 8 array elements against a limit of 4.
    many.sets[linktest::kUniforms] = {Symbol{"big", r.array(r.vec(1), 8), kUsed, 0, 0}};
    Program q(r);
    q.Add(kVertex, many);
    limits[CPOM_LIMIT_UNIFORM_LOCATIONS] = 4;
    EXPECT_EQ(Limits(q), 3u);
    EXPECT_EQ(LogText(), "L0005 Too many uniform locations.\n");
}

TEST_F(LocationTest, UniformComponentsAndCombinedBlocks)
{
    Stage vs;
    // 300 vec4 are 1200 components and 300 vectors. These are two separate limits, and both are
    // reported.
    vs.sets[linktest::kUniforms] = {Symbol{"big", r.array(r.vec(4), 300), kUsed, 0, 0}};
    Program p(r);
    p.Add(kVertex, vs);
    EXPECT_EQ(Limits(p), 3u);
    EXPECT_EQ(LogText(),
              "L0005 The number of vertex uniform components (1200) is greater than the maximum number allowed "
              "(1024).\nL0005 The number of vertex uniform vectors (300) is greater than the maximum number "
              "allowed (256).\n");

    Reset();
    Stage blocks;
    // An array of blocks counts once per element, so this is 3 blocks. That is within the vertex
    // limit of 12 but over the combined limit of 2.
    blocks.sets[linktest::kUniforms] = {Symbol{"B", r.array(r.block({{"x", r.vec(4)}}, "b"), 3)}};
    Program q(r);
    q.Add(kVertex, blocks);
    limits[CPOM_LIMIT_UNIFORM_BLOCKS + kVertex] = 12;
    limits[CPOM_LIMIT_TOTAL_UNIFORM_BLOCKS] = 2;
    EXPECT_EQ(Limits(q), 3u);
    EXPECT_EQ(LogText(),
              " The number of combined uniform blocks (3) is greater than the maximum number allowed (2).\n");
}

} // namespace
