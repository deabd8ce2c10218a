// The built-in program table: its identifier space, the shape every tree
// shares, the words of each family that reach the tree, the code objects
// and the trip through the binary writer and reader.

#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/vbs2/vexa_vbs2_catalogue.h"
#include "gfx/blit/precompiled/tool/vexa_blit_precompiled_compile.h"
#include "gfx/blit/vexa_blit_builtin.h"
#include "tests/compiler/interface/ccomp_corpus_shaders.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"
#include "tests/support/vexa_drovane_clause_decoder.h"

namespace {

// Marks an absent index or offset, as in aux_idx, return_addr and data_section_offset. Zero cannot
// serve for this because it is a valid offset.
constexpr uint32_t kNone = 0xffffffffu;

// Searches by identifier because the table has gaps: 118 entries spread over identifiers 0 to 132,
// so an identifier is not an index. An empty identifier gives null, which callers have to check
// before using the entry.
const gfx_builtin_program_entry *Find(uint32_t id)
{
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++)
        if (gfx_builtin_program_table[i].id == id)
            return &gfx_builtin_program_table[i];
    return nullptr;
}

// Needs a root with a fragment or a compute stage, since the compute pointer is followed without a
// check when there is no fragment one. The shape test asserts exactly one stage before it calls
// this.
const cmpbe_chunk_CMMN &Common(const cmpbe_chunk_VBS2 *root)
{
    return root->cfra != nullptr ? root->cfra->cmmn : root->ccom->cmmn;
}

// Reads the first binary without looking at the count. The shape test asserts that each tree has
// exactly one.
const cmpbe_chunk_EBIN &Binary(const gfx_builtin_program_entry &e)
{
    return Common(e.binary).ebin[0];
}

// The length comes from the chunk and not from a terminator. A chunk without data gives an empty
// string, so an absent name and an empty one compare equal.
std::string Text(const cmpbe_chunk_STRI &s)
{
    return s.data == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(s.data), s.size);
}

// Both ends belong to the range, so {0, 0} is one identifier and {33, 46} is fourteen.
struct Range {
    uint32_t first, last;
};

// Which identifiers have a shader of which stage; the rest have none.
uint8_t ExpectedStage(uint32_t id)
{
    // These ranges cover 57 identifiers and the fragment ranges 61. That makes the 118 programs of
    // the table, so a new program needs its identifier added here and the counts in the next test
    // raised.
    static const Range compute[] = {{0, 0},   {33, 46}, {50, 53},   {57, 58},   {76, 78},  {81, 82},
                                    {86, 86}, {88, 89}, {102, 110}, {113, 128}, {130, 132}};
    static const Range fragment[] = {{1, 32}, {47, 48}, {56, 56}, {59, 75}, {87, 87}, {94, 101}};
    for (const Range &r : compute)
        if (id >= r.first && id <= r.last)
            return GFX_BUILTIN_STAGE_COMPUTE;
    for (const Range &r : fragment)
        if (id >= r.first && id <= r.last)
            return GFX_BUILTIN_STAGE_FRAGMENT;
    // Zero stands for no shader. The next test expects it for each identifier that the table
    // lacks.
    return 0;
}

TEST(BlitPrecompiledTest, IdentifiersFollowTheNamesAndLeaveFifteenEmpty)
{
    ASSERT_EQ(gfx_builtin_program_count, 118u);
    std::map<uint32_t, const gfx_builtin_program_entry *> by_id;
    uint32_t stages[6] = {};
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++) {
        const gfx_builtin_program_entry &e = gfx_builtin_program_table[i];
        ASSERT_LT(e.id, GFX_INTERNAL_PROGRAM_COUNT);
        // The insertion reports false when the identifier is already in the map, in which case the
        // first entry stays.
        EXPECT_TRUE(by_id.emplace(e.id, &e).second) << "identifier " << e.id << " twice";
        ASSERT_NE(e.binary, nullptr) << e.id;
        ASSERT_NE(e.name, nullptr) << e.id;
        // Has to come before the count below, which uses the stage as an index into an array of
        // six.
        ASSERT_LT(e.stage, 6u);
        stages[e.stage]++;
    }
    EXPECT_EQ(stages[GFX_BUILTIN_STAGE_FRAGMENT], 61u);
    EXPECT_EQ(stages[GFX_BUILTIN_STAGE_COMPUTE], 57u);

    std::vector<uint32_t> empty;
    // Walks the whole identifier space and not the table, so both mistakes are seen: a program
    // missing where a stage is expected, and a program present at an identifier outside the
    // ranges.
    for (uint32_t id = 0; id < GFX_INTERNAL_PROGRAM_COUNT; id++) {
        auto it = by_id.find(id);
        const uint8_t want = ExpectedStage(id);
        if (it == by_id.end()) {
            empty.push_back(id);
            EXPECT_EQ(want, 0u) << "no shader for " << id;
            continue;
        }
        EXPECT_EQ(it->second->stage, want) << it->second->name;
        // The stage byte and the root agree.
        EXPECT_EQ(it->second->binary->cfra != nullptr, want == GFX_BUILTIN_STAGE_FRAGMENT) << it->second->name;
        EXPECT_EQ(it->second->binary->ccom != nullptr, want == GFX_BUILTIN_STAGE_COMPUTE) << it->second->name;
    }
    // The 133 identifiers less 118 programs leave these fifteen. Giving one of them a shader means
    // removing it here.
    EXPECT_EQ(empty, (std::vector<uint32_t>{49, 54, 55, 79, 80, 83, 84, 85, 90, 91, 92, 93, 111, 112, 129}));

    // Identifiers run in the alphabetical order of the names, the colour
    // standards ordered BT601, BT709, BT2020.
    auto sort_key = [](std::string name) {
        // In plain text order BT2020 comes before BT601. Replacing it by BT8020 moves it behind
        // BT709, and as the length stays the same the rest of the name still sorts as before.
        size_t at = name.find("BT2020");
        if (at != std::string::npos)
            name.replace(at, 6, "BT8020");
        return name;
    };
    std::string previous;
    // The map yields identifiers in ascending order, so each name only has to be greater than the
    // one before it. The strict comparison also rejects two programs with the same name.
    for (const auto &[id, e] : by_id) {
        const std::string name = sort_key(e->name);
        EXPECT_LT(previous, name) << "identifier " << id << " " << e->name;
        previous = name;
    }

    // Identifiers the selections of the families name.
    const std::map<uint32_t, std::string> named = {
        {0, "BEGIN_SUBPASS_DEFAULT"},
        {8, "BLIT_IMAGE_COLOR_T2D_IUINT_OSINT"},
        {10, "BLIT_IMAGE_COLOR_T3D_INONE_ONONE"},
        {22, "BLIT_IMAGE_COLOR_YUV_BT709NARROW"},
        {23, "BLIT_IMAGE_COLOR_YUV_BT2020FULL"},
        {25, "BLIT_IMAGE_D24S8_T2D"},
        {28, "BLIT_IMAGE_DEPTH_STENCIL_T3D"},
        {37, "COPY_IMAGE_DSTBLOCKSIZE4X4"},
        {44, "COPY_IMAGE_UNCOMPRESSED_DEFAULT"},
        {59, "FRAGMENT_PILOTS_DEFAULT"},
        {65, "GENERATE_MIPMAP_T3D_F32"},
        {74, "GENERATE_MIPMAP_WODD"},
        {95, "READBACK_1X_UNRESOLVED_COLOR_MRT1_OSINT"},
        {100, "READBACK_1X_UNRESOLVED_DEPTH_STENCIL_D24"},
        {110, "TESS_PASS2_ALLOCATOR_JOB_IDVS"},
        {113, "TESS_PASS2_BLOCK_DEFAULT"},
        {128, "TESS_PASS4_POINT_DEFAULT"},
        {132, "XFB_PREPARE_DEFAULT"},
    };
    // Pins single identifiers to names, as the order check alone would still pass if a whole run
    // of programs moved by one.
    for (const auto &[id, name] : named) {
        ASSERT_NE(Find(id), nullptr) << id;
        EXPECT_EQ(Find(id)->name, name) << id;
    }
    // Ties the constants used by other code to the same numbers as the table.
    EXPECT_EQ(GFX_SHADER_BLIT_IMAGE_COLOR_T2D_IUINT_OSINT, 8u);
    EXPECT_EQ(GFX_SHADER_GENERATE_MIPMAP_WODD, 74u);
    EXPECT_EQ(GFX_SHADER_XFB_PREPARE_DEFAULT, 132u);
}

TEST(BlitPrecompiledTest, EveryTreeHasTheSharedShape)
{
    uint32_t with_pdsc = 0, with_alpha = 0;
    // Collects the compute programs that forbid merging workgroups; the expected set is at the end
    // of the test.
    std::set<uint32_t> unmerged;
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++) {
        const gfx_builtin_program_entry &e = gfx_builtin_program_table[i];
        SCOPED_TRACE(e.name);
        const cmpbe_chunk_VBS2 *root = e.binary;
        EXPECT_EQ(root->version, 35u);
        EXPECT_EQ(root->vehw.core, 17u);
        EXPECT_EQ(root->vehw.major, 1);
        EXPECT_EQ(root->vehw.minor, 0);
        EXPECT_EQ(root->cble, nullptr);
        EXPECT_EQ(root->cver, nullptr);
        EXPECT_EQ(root->ctsc, nullptr);
        EXPECT_EQ(root->ctse, nullptr);
        EXPECT_EQ(root->cgeo, nullptr);
        EXPECT_EQ(root->ssrc, nullptr);
        EXPECT_EQ(root->variants, nullptr);
        EXPECT_EQ(root->momd, nullptr);
        // Comparing two booleans for inequality makes an exclusive or: both stages or neither
        // gives equal values and fails. It has to be an ASSERT because the common part is fetched
        // through one of these pointers next.
        ASSERT_NE(root->cfra != nullptr, root->ccom != nullptr) << "exactly one stage";

        const cmpbe_chunk_CMMN &c = Common(root);
        EXPECT_EQ(c.vela.lang, 7u);
        EXPECT_EQ(c.epilogue_jump_index, 0u);
        EXPECT_EQ(c.cxfb, nullptr);
        // Count and pointer are asserted before the first binary is touched below.
        ASSERT_EQ(c.nof_ebin, 1u);
        ASSERT_NE(c.ebin, nullptr);

        const cmpbe_chunk_EBIN &b = c.ebin[0];
        EXPECT_EQ(b.aux_idx, kNone);
        EXPECT_EQ(b.nof_epta, 0u);
        EXPECT_EQ(b.fsha.offset, 0u);
        EXPECT_EQ(b.fsha.variant, 0u);
        EXPECT_TRUE(b.fsha.nof_reg == 32 || b.fsha.nof_reg == 64) << b.fsha.nof_reg;
        EXPECT_EQ(b.entrypoint_name, nullptr);
        EXPECT_EQ(b.dbug, nullptr);
        EXPECT_EQ(b.grel, nullptr);
        EXPECT_EQ(b.fnmd, nullptr);
        ASSERT_NE(b.vlkn, nullptr);
        // A mask of at most 1 means that descriptor set 0 is the only one a built-in program may
        // use.
        EXPECT_LE(b.vlkn->used_set_bitmask, 1u);
        ASSERT_NE(b.bfre, nullptr);
        const cmpbe_chunk_BFRE &f = *b.bfre;
        EXPECT_EQ(f.spdb, nullptr);
        EXPECT_EQ(f.spdv, nullptr);

        if (root->ccom != nullptr) {
            const cmpbe_chunk_KERN &k = root->ccom->kern;
            EXPECT_EQ(Text(k.name), "main");
            EXPECT_EQ(k.nof_kpar, 0u);
            EXPECT_EQ(k.thread_limit_hint, 0u);
            ASSERT_NE(k.workgroup_size, nullptr);
            // The product is zero as soon as one dimension is, so this one check covers all three.
            EXPECT_GE(k.workgroup_size->x * k.workgroup_size->y * k.workgroup_size->z, 1u);
            EXPECT_EQ(b.rt_num, 0u);
            // Merging is allowed exactly when the shader has no workgroup memory. Program 114 has
            // 512 bytes of it and so must have the flag clear.
            EXPECT_EQ(f.allow_merging_workgroups, k.workgroup_local_size == 0 ? 1u : 0u);
            EXPECT_EQ(f.allow_forward_pixel_kill, 0u);
            EXPECT_NE(f.spdc, nullptr);
            EXPECT_EQ(f.spdf, nullptr);
            EXPECT_EQ(f.pdsc, nullptr);
            if (f.allow_merging_workgroups == 0)
                unmerged.insert(e.id);
        } else {
            const cmpbe_chunk_CFRA &fr = *root->cfra;
            EXPECT_EQ(fr.output_vars, nullptr);
            EXPECT_EQ(fr.lcal, nullptr);
            EXPECT_EQ(fr.bldm, nullptr);
            EXPECT_EQ(fr.spas, nullptr);
            // Stricter than the check for both stages above: fragment programs stay at 32
            // registers and use no thread storage, so 64 registers occur only in compute programs.
            EXPECT_EQ(b.fsha.nof_reg, 32u);
            EXPECT_EQ(b.fsha.tls_size, 0u);
            EXPECT_EQ(f.allow_forward_pixel_kill, 1u);
            EXPECT_EQ(f.spdc, nullptr);
            ASSERT_NE(f.spdf, nullptr);
            // Asserted before element 0 of the render target arrays is read.
            ASSERT_LE(f.spdf->rt_count, 1u);
            // The binary and its fragment record each hold the number of colour outputs, and the
            // two must agree: 0 for programs without a colour output, otherwise 1.
            EXPECT_EQ(b.rt_num, f.spdf->rt_count) << "a colour output is render target 0";
            if (f.spdf->rt_count == 1) {
                EXPECT_EQ(f.spdf->rt_index[0], 0u);
                EXPECT_EQ(f.spdf->return_addr[0], kNone);
                EXPECT_TRUE(f.spdf->type[0] >= 1 && f.spdf->type[0] <= 3);
                EXPECT_TRUE(f.spdf->size[0] == 1 || f.spdf->size[0] == 2);
            }
            // Adds 1 when the record exists. The totals below notice a record gained or lost by
            // any program, including those the family tables leave out.
            with_pdsc += f.pdsc != nullptr;
            if (fr.alpha_info != nullptr) {
                with_alpha++;
                ASSERT_EQ(fr.alpha_info->count, 1u);
                const cmpbe_chunk_ACHN &a = fr.alpha_info->achn[0];
                EXPECT_FALSE(Text(a.sampler_name).empty());
                EXPECT_EQ(Text(a.uniform_name), "");
                EXPECT_EQ(a.kind, 3u);
                EXPECT_EQ(a.rt, 0u);
                EXPECT_EQ(a.sampler_component, 3u);
                EXPECT_EQ(a.uniform_component, 0u);
                // The alpha record refers to render target 0, so a program carrying it must write
                // a colour target.
                EXPECT_EQ(b.rt_num, 1u) << "alpha of a written target";
            }
        }
    }
    EXPECT_EQ(with_pdsc, 24u);
    EXPECT_EQ(with_alpha, 11u);
    // Compared by identifier and not by count, so one program gaining workgroup memory while
    // another loses it still fails.
    EXPECT_EQ(unmerged, (std::set<uint32_t>{77, 78, 113, 114})) << "the shaders with workgroup memory";
}

// The words a family gives each shader, as they reach its tree.
struct ComputeWords {
    uint32_t id;
    // In order: the workgroup's three dimensions, its local memory, the thread storage size, the
    // register count, nof_rmu, the compute preload mask, the flag word and the mask of used
    // descriptor sets. The values in the rows below are positional, so a new column must be added
    // to each row.
    uint32_t x, y, z, local, tls, registers, rmu, preload, flags, sets;
};

TEST(BlitPrecompiledTest, ComputeShadersCarryTheirFamilyWords)
{
    // The row of 114 reads: a 32 x 1 x 1 workgroup with 512 bytes of local memory, no thread
    // storage, 32 registers, and zero for the remaining words. The row of 106 has 96 bytes of
    // thread storage and 64 registers instead. This is a sample of the compute programs, not the
    // full list.
    const ComputeWords cases[] = {
        {0, 1, 1, 1, 0, 0, 32, 3, 0, 0x40000, 1},     {33, 1, 1, 1, 0, 0, 32, 3, 0x40, 0, 0},
        {50, 1, 1, 1, 0, 0, 64, 7, 0x40, 0x40000, 1}, {57, 1, 1, 1, 0, 0, 64, 8, 0, 0x40000, 1},
        {34, 32, 1, 1, 0, 0, 32, 2, 0x1000, 0, 0},    {58, 1, 1, 1, 0, 0, 32, 1, 0x1000, 0, 0},
        {37, 8, 8, 1, 0, 0, 32, 9, 0x3000, 0, 0},     {44, 8, 8, 1, 0, 0, 32, 5, 0x3000, 0x240000, 1},
        {106, 1, 1, 1, 0, 96, 64, 0, 0, 0, 0},        {114, 32, 1, 1, 512, 0, 32, 0, 0, 0, 0},
        {109, 1, 1, 1, 0, 8, 64, 0, 0, 0, 0},         {78, 32, 1, 1, 128, 0, 32, 0, 0, 0, 0},
        {81, 1, 1, 1, 0, 32, 64, 0, 0, 0, 0},         {131, 1, 1, 1, 0, 64, 32, 0, 0, 0, 0},
        {53, 1, 1, 1, 0, 176, 64, 0, 0, 0, 0},        {86, 128, 1, 1, 0, 0, 32, 0, 0, 0, 0},
        {102, 1, 1, 1, 0, 32, 32, 0, 0, 0, 0},        {45, 1, 1, 1, 0, 0, 32, 0, 0, 0, 0},
    };
    for (const ComputeWords &c : cases) {
        const gfx_builtin_program_entry *e = Find(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        SCOPED_TRACE(e->name);
        // A row that names a fragment program stops here, before the kernel record is read.
        ASSERT_NE(e->binary->ccom, nullptr);
        const cmpbe_chunk_KERN &k = e->binary->ccom->kern;
        const cmpbe_chunk_EBIN &b = Binary(*e);
        EXPECT_EQ(k.workgroup_size->x, c.x);
        EXPECT_EQ(k.workgroup_size->y, c.y);
        EXPECT_EQ(k.workgroup_size->z, c.z);
        EXPECT_EQ(k.workgroup_local_size, c.local);
        EXPECT_EQ(b.fsha.tls_size, c.tls);
        EXPECT_EQ(b.fsha.nof_reg, c.registers);
        EXPECT_EQ(b.fsha.nof_rmu, c.rmu);
        EXPECT_EQ(b.bfre->spdc->preload_compute, c.preload);
        EXPECT_EQ(b.fsha.flags, c.flags);
        EXPECT_EQ(b.vlkn->used_set_bitmask, c.sets);
    }
}

struct FragmentWords {
    uint32_t id;
    // A type of 0 means that the program has no colour output, in which case the size in the row
    // is not looked at.
    uint32_t rt_type, rt_size, preload, flags, rmu;
    // Signed so that -1 lies outside the real values. Zero cannot mean absent, because programs 56
    // and 87 have the record with a varying0 of 0.
    int pdsc_v0; // -1: no PDSC
    uint32_t pdsc_wait;
    // Name of the sampler in the alpha record, or null when the program must not have such a
    // record.
    const char *alpha;
};

TEST(BlitPrecompiledTest, FragmentShadersCarryTheirFamilyWords)
{
    // The row of 60 reads: one colour output of type 1 and size 1, a PDSC record with varying0
    // 0x4202 and a wait of 192, and an alpha record naming the sampler "tex". The row of 26 has no
    // colour output, no PDSC and no alpha record.
    const FragmentWords cases[] = {
        {1, 1, 2, 0x2880, 0xb10000, 5, -1, 0, "sampler0"},
        {8, 2, 2, 0x2880, 0xb10000, 5, -1, 0, nullptr},
        {18, 3, 2, 0x2880, 0xb10000, 6, -1, 0, nullptr},
        {22, 1, 2, 0x2880, 0xb10000, 5, -1, 0, "yuv_sampler0"},
        {26, 0, 0, 0x880, 0xb10028, 6, -1, 0, nullptr},
        {28, 0, 0, 0x880, 0xb10028, 7, -1, 0, nullptr},
        {29, 0, 0, 0x880, 0xb10008, 5, -1, 0, nullptr},
        {32, 0, 0, 0x880, 0xb10020, 6, -1, 0, nullptr},
        {94, 1, 2, 0x2080, 0xb10400, 0, 0x4002, 192, "sampler0"},
        {96, 3, 2, 0x2080, 0xb10400, 0, 0x801, 0, nullptr},
        {97, 0, 0, 0x880, 0xb00008, 0, -1, 0, nullptr},
        {100, 0, 0, 0x80, 0xb10028, 0, 0x4002, 64, nullptr},
        {60, 1, 1, 0x2080, 0xb10000, 0, 0x4202, 192, "tex"},
        {61, 1, 2, 0x2080, 0xb10000, 0, 0x4002, 192, "tex"},
        {68, 1, 1, 0x2080, 0xb10000, 1, 0x1801, 0, nullptr},
        {75, 1, 2, 0x2080, 0xb10000, 1, 0x801, 0, nullptr},
        {47, 0, 0, 0x80, 0x940000, 0, -1, 0, nullptr},
        {56, 0, 0, 0x80, 0x800000, 0, 0, 192, nullptr},
        {59, 0, 0, 0x8c0, 0x900000, 1, -1, 0, nullptr},
        {87, 0, 0, 0x80, 0x900008, 0, 0, 64, nullptr},
    };
    for (const FragmentWords &c : cases) {
        const gfx_builtin_program_entry *e = Find(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        SCOPED_TRACE(e->name);
        ASSERT_NE(e->binary->cfra, nullptr);
        const cmpbe_chunk_EBIN &b = Binary(*e);
        const cmpbe_chunk_SPDf &s = *b.bfre->spdf;
        // The row's type decides the expected count: 0 gives no target, and any other value gives
        // one. This is asserted before the arrays are indexed.
        ASSERT_EQ(s.rt_count, c.rt_type != 0 ? 1u : 0u);
        if (s.rt_count == 1) {
            EXPECT_EQ(s.type[0], c.rt_type);
            EXPECT_EQ(s.size[0], c.rt_size);
        }
        EXPECT_EQ(s.preload_fragment, c.preload);
        EXPECT_EQ(b.fsha.flags, c.flags);
        EXPECT_EQ(b.fsha.nof_rmu, c.rmu);
        if (c.pdsc_v0 < 0) {
            EXPECT_EQ(b.bfre->pdsc, nullptr);
        } else {
            ASSERT_NE(b.bfre->pdsc, nullptr);
            // The cast is sound here because negative values took the other branch.
            EXPECT_EQ(b.bfre->pdsc->varying0, uint32_t(c.pdsc_v0));
            EXPECT_EQ(b.bfre->pdsc->varying1, 0u);
            EXPECT_EQ(b.bfre->pdsc->primary_shader_wait, c.pdsc_wait);
        }
        const cmpbe_chunk_AINF *alpha = e->binary->cfra->alpha_info;
        EXPECT_EQ(alpha != nullptr, c.alpha != nullptr);
        // Both sides are tested again because the check above does not end the test. On a mismatch
        // one of the two pointers is null and must not be used.
        if (alpha != nullptr && c.alpha != nullptr) {
            EXPECT_EQ(Text(alpha->achn[0].sampler_name), c.alpha);
        }
    }
}

// The programs whose code is still a placeholder, by identifier.
std::set<uint32_t> ListedPlaceholders()
{
    // Blank lines and lines starting with # are skipped. Of the others only the leading number
    // counts, so text may follow it, but a line that does not begin with a number makes stoul
    // throw. A file that cannot be opened gives an empty set, just like an empty list.
    std::set<uint32_t> ids;
    std::ifstream in(BLIT_PRECOMPILED_PLACEHOLDERS);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            ids.insert(uint32_t(std::stoul(line)));
    return ids;
}

// The "<id>=<path>" shader files of the programs gfx_builtin_source has no
// text for.
std::vector<std::string> ShaderFiles()
{
    // The list arrives as one string from the build and is split at commas, so a path containing a
    // comma would be torn in two.
    std::vector<std::string> files;
    std::stringstream list(BLIT_PRECOMPILED_SHADER_FILES);
    for (std::string file; std::getline(list, file, ',');)
        files.push_back(file);
    return files;
}

// Every program carries either the machine code the build compiled from its
// GLSL ES source, which the clause decoder reads as instructions and which
// is what the compiler makes of that source now, or, when it is listed, a
// placeholder of its family's size: zeros but for the identifier, with the
// constant data at the end.
TEST(BlitPrecompiledTest, CodeIsCompiledFromTheSourceOrAListedPlaceholder)
{
    const std::set<uint32_t> placeholders = ListedPlaceholders();
    // Without this a list that cannot be opened would look empty, and the listed programs would be
    // reported as wrong code instead of naming the real cause.
    ASSERT_TRUE(std::ifstream(BLIT_PRECOMPILED_PLACEHOLDERS).good()) << BLIT_PRECOMPILED_PLACEHOLDERS;
    // Holds addresses, not contents: two entries that point at the same code object are caught,
    // whatever the bytes are.
    std::set<const u8 *> code;
    uint32_t compiled = 0;
    const std::vector<std::string> files = ShaderFiles();
    ASSERT_FALSE(files.empty());
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++) {
        const gfx_builtin_program_entry &e = gfx_builtin_program_table[i];
        SCOPED_TRACE(e.name);
        const cmpbe_chunk_EBIN &b = Binary(e);
        // At least 16 bytes and a multiple of 16. The minimum also makes the four-byte read of the
        // identifier below stay inside the object.
        ASSERT_GE(b.objc.size, 16u);
        EXPECT_EQ(b.objc.size % 16, 0u);
        ASSERT_NE(b.objc.data, nullptr);
        EXPECT_TRUE(code.insert(b.objc.data).second) << "code of its own";
        if (placeholders.count(e.id) != 0) {
            uint32_t word;
            // Copied out because the code is a byte array, which need not be aligned for a direct
            // 32-bit read.
            memcpy(&word, b.objc.data, sizeof word);
            EXPECT_EQ(word, e.id);
            uint32_t nonzero = 0;
            // Starts after the identifier and runs to the end, so the constant data has to be zero
            // as well.
            for (uint32_t at = 4; at < b.objc.size; at++)
                nonzero += b.objc.data[at] != 0;
            EXPECT_EQ(nonzero, 0u);
            if (b.data_section_offset != kNone) {
                EXPECT_EQ(b.data_section_offset + 64, b.objc.size) << "64 bytes of constant data end the code";
            }
            // A listed program skips the comparison with its source, even when it has one. After
            // its code is compiled into the table it has to leave the list.
            continue;
        }
        compiled++;
        const std::string source = gfxp_builtin_source_text(e.id, files);
        ASSERT_FALSE(source.empty()) << "a compiled program has its source";
        gfxp_built_code made;
        std::string reason;
        ASSERT_TRUE(gfxp_compile_builtin(GFXP_CODE_GPU_ID, source, &made, &reason)) << reason;
        // Compares all bytes, so a change to a shader or to the compiler fails here until the
        // table is built again.
        EXPECT_EQ(std::vector<uint8_t>(b.objc.data, b.objc.data + b.objc.size), made.bytes);
        EXPECT_EQ(b.data_section_offset, made.data_offset);
        // Constant data follows the instructions and is not made of clauses, so the decoder must
        // stop where it begins. Without constant data the whole object is code.
        const uint32_t code_size = b.data_section_offset != kNone ? b.data_section_offset : b.objc.size;
        std::vector<vexa_test::DecodedClause> clauses;
        std::string error;
        ASSERT_TRUE(vexa_test::decode_code(b.objc.data, code_size, &clauses, &error)) << error;
        uint32_t tuples = 0;
        for (const vexa_test::DecodedClause &c : clauses)
            tuples += c.tuples;
        // Decoding alone could succeed with nothing decoded, so at least one tuple is required.
        EXPECT_GT(tuples, 0u);
    }
    // Each table entry is either compiled or listed. A listed identifier that no entry has raises
    // the sum above the table's count, which is how a stale line in the list is found.
    EXPECT_EQ(compiled + placeholders.size(), gfx_builtin_program_count) << "a listed program not in the table";
    // Sizes of the placeholders as the families give them, constant data
    // included.
    const struct {
        // The third column is the offset of the constant data, not its size. For 37 it is 704, and
        // 704 + 64 gives the full size of 768. Rows with kNone have no constant data.
        uint32_t id, size, data;
    } sizes[] = {
        {37, 768, 704},     {41, 768, 704},      {40, 480, 416},     {42, 480, 416},
        {43, 592, 528},     {35, 880, kNone},    {59, 192, kNone},   {50, 5680, kNone},
        {81, 68400, kNone}, {109, 52064, kNone}, {53, 58592, kNone},
    };
    for (const auto &s : sizes) {
        SCOPED_TRACE(s.id);
        if (placeholders.count(s.id) == 0)
            continue; // compiled: its size is the compiler's
        // Asserted first because the next line follows the pointer.
        ASSERT_NE(Find(s.id), nullptr);
        const cmpbe_chunk_EBIN &b = Binary(*Find(s.id));
        EXPECT_EQ(b.objc.size, s.size);
        EXPECT_EQ(b.data_section_offset, s.data);
    }
}

// The sources compile for every GPU model the compilers serve, not only
// the default one whose code the table carries, each to code the clause
// decoder reads as instructions.
TEST(BlitPrecompiledTest, TheSourcesCompileForEveryGpuModel)
{
    const std::set<uint32_t> placeholders = ListedPlaceholders();
    const std::vector<std::string> files = ShaderFiles();
    uint32_t sources = 0;
    // Six models; the factor 6 in the final count must change along with this list.
    for (uint32_t gpu : {0x0c0001u, 0x0e0003u, 0x0d0000u, 0x130000u, 0x0f0000u, 0x120100u}) {
        SCOPED_TRACE(gpu);
        for (uint32_t i = 0; i < gfx_builtin_program_count; i++) {
            const gfx_builtin_program_entry &e = gfx_builtin_program_table[i];
            // Listed programs are left out because their table code is not built from a source.
            if (placeholders.count(e.id) != 0)
                continue;
            SCOPED_TRACE(e.name);
            gfxp_built_code made;
            std::string reason;
            ASSERT_TRUE(gfxp_compile_builtin(gpu, gfxp_builtin_source_text(e.id, files), &made, &reason)) << reason;
            // As for the table's code, only the part before the constant data goes to the decoder.
            const uint32_t size = made.data_offset != kNone ? made.data_offset : uint32_t(made.bytes.size());
            std::vector<vexa_test::DecodedClause> clauses;
            std::string error;
            // Does not stop the test, so one run reports each program that fails to decode. A
            // failed compilation above does end it.
            EXPECT_TRUE(vexa_test::decode_code(made.bytes.data(), size, &clauses, &error)) << error;
            sources++;
        }
    }
    // Shows that no model and no program was passed over: the expected number is 6 times the
    // programs that are not listed.
    EXPECT_EQ(sources, 6 * (gfx_builtin_program_count - uint32_t(placeholders.size())));
}

// Every GPU model the driver serves has a table of its own: the default
// table's entries in the same order, sharing every record but those that
// carry the code, whose code objects are what the compiler makes of each
// source for that model and decode as instructions (placeholders where the
// list says so); the two pilots' jump is the one stand-in code blob, the
// model's own. A GPU id the build did not compile for gets the table of
// another revision of its product, else the default one.
TEST(BlitPrecompiledTest, EveryGpuModelCarriesCodeCompiledForIt)
{
    const std::set<uint32_t> placeholders = ListedPlaceholders();
    const std::vector<std::string> files = ShaderFiles();
    std::set<const gfx_builtin_program_entry *> tables;
    // The first set gathers blobs over all models. The second is for one model at a time and is
    // emptied at the end of each round.
    std::set<int> blob_gpus, model_blob_gpus;
    for (const ccomp_corpus::ListedGpu &gpu : ccomp_corpus::kListedGpus) {
        SCOPED_TRACE(gpu.name);
        const gfx_builtin_program_entry *table = gfx_builtin_program_table_for_gpu(gpu.id);
        ASSERT_NE(table, nullptr);
        // A model that fell back to another model's table would return an address already in the
        // set.
        EXPECT_TRUE(tables.insert(table).second) << "a table of its own";
        EXPECT_EQ(table == gfx_builtin_program_table, gpu.id == GFXP_CODE_GPU_ID);
        uint32_t compiled = 0;
        for (uint32_t i = 0; i < gfx_builtin_program_count; i++) {
            // Both tables are read at the same index, which is valid because their order must be
            // the same. The identifier check below would expose a difference.
            const gfx_builtin_program_entry &e = table[i];
            const gfx_builtin_program_entry &d = gfx_builtin_program_table[i];
            SCOPED_TRACE(d.name);
            EXPECT_EQ(e.id, d.id);
            EXPECT_EQ(e.stage, d.stage);
            // Compares addresses and not text, so the tables have to share the very same name
            // strings.
            EXPECT_EQ(e.name, d.name);
            ASSERT_NE(e.binary, nullptr);
            EXPECT_EQ(e.binary->version, d.binary->version);
            EXPECT_EQ(e.binary->vehw.core, 17u);
            EXPECT_EQ(e.binary->ccom != nullptr, d.binary->ccom != nullptr);
            EXPECT_EQ(e.binary->cfra != nullptr, d.binary->cfra != nullptr);
            const cmpbe_chunk_CMMN &c = Common(e.binary), &dc = Common(d.binary);
            // These too are pointer comparisons: the symbol arrays, and below them the bfre and
            // rloc records, must be the default table's own. A copy with equal contents would
            // fail.
            EXPECT_EQ(c.s3bo.symb, dc.s3bo.symb);
            EXPECT_EQ(c.suni.symb, dc.suni.symb);
            EXPECT_EQ(c.ssmp.symb, dc.ssmp.symb);
            ASSERT_EQ(c.nof_ebin, 1u);
            const cmpbe_chunk_EBIN &b = c.ebin[0], &db = dc.ebin[0];
            EXPECT_EQ(b.bfre, db.bfre);
            EXPECT_EQ(b.rloc, db.rloc);
            EXPECT_EQ(b.fsha.nof_reg, db.fsha.nof_reg);
            ASSERT_NE(b.objc.data, nullptr);
            if (placeholders.count(e.id) != 0) {
                uint32_t word;
                memcpy(&word, b.objc.data, sizeof word);
                EXPECT_EQ(word, e.id);
                // Listed programs are not compiled for the model, so they keep the identifier word
                // and the size they have in the default table.
                EXPECT_EQ(b.objc.size, db.objc.size);
                continue;
            }
            compiled++;
            gfxp_built_code made;
            std::string reason;
            ASSERT_TRUE(gfxp_compile_builtin(gpu.id, gfxp_builtin_source_text(e.id, files), &made, &reason)) << reason;
            EXPECT_EQ(std::vector<uint8_t>(b.objc.data, b.objc.data + b.objc.size), made.bytes);
            if (e.binary->ccom != nullptr) {
                EXPECT_EQ(b.data_section_offset, made.data_offset);
            }
            // The decoder gets the instructions only, up to the constant data if there is any.
            const uint32_t size = b.data_section_offset != kNone ? b.data_section_offset : b.objc.size;
            std::vector<vexa_test::DecodedClause> clauses;
            std::string error;
            ASSERT_TRUE(vexa_test::decode_code(b.objc.data, size, &clauses, &error)) << error;
            uint32_t tuples = 0, blobs = 0;
            for (const vexa_test::DecodedClause &k : clauses) {
                tuples += k.tuples;
                // A negative row means that the clause did not come from a blob; such clauses
                // count only toward the tuples.
                if (k.blob_row < 0)
                    continue;
                // The pilots' jump: the D0 transfer's blob of this GPU.
                blobs++;
                EXPECT_EQ(k.blob_row, 5);
                blob_gpus.insert(k.blob_gpu);
                model_blob_gpus.insert(k.blob_gpu);
            }
            EXPECT_GT(tuples, 0u);
            // Programs 33 and 59 are the two pilots. Each must contain exactly one blob clause and
            // any other program none.
            EXPECT_EQ(blobs, e.id == 33 || e.id == 59 ? 1u : 0u);
        }
        EXPECT_EQ(compiled + placeholders.size(), gfx_builtin_program_count);
        // Both pilots add to this set, so a size of 1 means that they agree on one model's blob.
        EXPECT_EQ(model_blob_gpus.size(), 1u) << "both pilots jump on the model's own blob";
        model_blob_gpus.clear();
    }
    // As many different blobs as models means that no two models share one, which the check for a
    // single model cannot tell.
    EXPECT_EQ(blob_gpus.size(), std::size(ccomp_corpus::kListedGpus)) << "each model its own blob";
    // Asking for 0x0d0000 must give the table of 0x0d0101, and 0x0e0001 that of 0x0e0003, another
    // revision of the same product. The last three, including 0, fall back to the default. The
    // loop below compares table addresses, so a copy would not do.
    const struct {
        uint32_t asked, served;
    } lookups[] = {{0x0d0000u, 0x0d0101u},
                   {0x0e0001u, 0x0e0003u},
                   {0x120000u, GFXP_CODE_GPU_ID},
                   {0x1e0000u, GFXP_CODE_GPU_ID},
                   {0u, GFXP_CODE_GPU_ID}};
    for (const auto &l : lookups)
        EXPECT_EQ(gfx_builtin_program_table_for_gpu(l.asked), gfx_builtin_program_table_for_gpu(l.served)) << l.asked;
}

// The symbols of the image blits and tile readbacks: samplers in symbol
// order with kind and unit, the readbacks' input, the blits' "constants"
// block in uniform buffer 10 and the registers it is preloaded into.
struct Sampler {
    const char *name;
    // The unit is checked against both the address and the binding of the symbol.
    uint32_t kind, unit;
};
struct Preload {
    // Copies size bytes from offset uni of the uniform block to offset reg of the registers.
    uint16_t reg, uni, size;
};
// The block holds two elements of 16 bytes. The entry {12, 16, 12} takes the first 12 bytes of the
// second element to register offset 12. Source bytes may repeat: the first entry loads offsets 0
// to 11, and the third and fourth load 0 and 8 again. The six entries fill the registers from 0 to
// 39 without a gap.
const std::vector<Preload> kCoef2D = {{0, 0, 12}, {12, 16, 12}, {24, 0, 4}, {28, 8, 4}, {32, 16, 4}, {36, 24, 4}};
// Loads the whole second element first, then 12 bytes of the first one. These end at register
// offset 28 while the next entry starts at 32, so four bytes remain unused.
const std::vector<Preload> kCoef3D = {{0, 16, 16}, {16, 0, 12}, {32, 0, 4}, {36, 8, 4}, {40, 16, 4}, {44, 24, 4}};
// Like the list for 3D, but with two more words, from offsets 28 and 4, placed ahead of the last
// four. This makes eight entries that end at register offset 56.
const std::vector<Preload> kCoefDS3D = {{0, 16, 16}, {16, 0, 12}, {32, 28, 4}, {36, 4, 4},
                                        {40, 0, 4},  {44, 8, 4},  {48, 16, 4}, {52, 24, 4}};

// A null input means that the program must have no input symbol. A null coef means no uniform
// block, no uniform buffer sizes and no register preload.
void ExpectSymbols(uint32_t id, const std::vector<Sampler> &samplers, const char *input,
                   const std::vector<Preload> *coef)
{
    SCOPED_TRACE(id);
    const gfx_builtin_program_entry *e = Find(id);
    ASSERT_NE(e, nullptr);
    const cmpbe_chunk_CMMN &c = Common(e->binary);
    const cmpbe_chunk_EBIN &b = Binary(*e);
    // The count is asserted so that the loop cannot index past the symbols. Order matters as well:
    // the expected samplers are compared position by position.
    ASSERT_EQ(c.ssmp.count, samplers.size());
    for (size_t i = 0; i < samplers.size(); i++) {
        const cmpbe_chunk_SYMB &s = c.ssmp.symb[i];
        EXPECT_EQ(Text(s.name), samplers[i].name);
        EXPECT_EQ(s.flags, 0xa4u);
        EXPECT_EQ(s.address, samplers[i].unit);
        EXPECT_EQ(s.binding, samplers[i].unit);
        ASSERT_NE(s.type.tpsa, nullptr);
        EXPECT_EQ(s.type.tpsa->kind, samplers[i].kind);
    }
    if (input == nullptr) {
        EXPECT_EQ(c.sinp.count, 0u);
    } else {
        ASSERT_EQ(c.sinp.count, 1u);
        EXPECT_EQ(Text(c.sinp.symb[0].name), input);
        EXPECT_EQ(c.sinp.symb[0].flags, 0x24u);
        ASSERT_NE(c.sinp.symb[0].type.tpge, nullptr);
        // A vector of two components with a stride of 8 bytes, thus 4 bytes for each component.
        EXPECT_EQ(c.sinp.symb[0].type.tpge->vector_size, 2u);
        EXPECT_EQ(c.sinp.symb[0].type.tpge->stride, 8u);
    }
    if (coef == nullptr) {
        EXPECT_EQ(c.suni.count, 0u);
        EXPECT_EQ(c.ubuf.count, 0u);
        EXPECT_EQ(b.nof_rloc, 0u);
        // Everything below describes the uniform block and reads coef, which is null here.
        return;
    }
    ASSERT_EQ(c.suni.count, 1u);
    const cmpbe_chunk_SYMB &u = c.suni.symb[0];
    EXPECT_EQ(Text(u.name), "constants");
    EXPECT_EQ(u.flags, 0x24u);
    // 0xa0000 is 10 shifted left by 16 bits, the same buffer number that has a size in the check
    // of ubuf below.
    EXPECT_EQ(u.address, 0xa0000u);
    ASSERT_NE(u.type.tpib, nullptr);
    EXPECT_EQ(u.type.tpib->layout, 6u);
    // The block's 32 bytes are the two array elements of 16 bytes checked below.
    EXPECT_EQ(u.type.tpib->stride, 32u);
    ASSERT_EQ(u.type.tpib->nof_members, 1u);
    const cmpbe_chunk_TPSE &m = u.type.tpib->tpse[0];
    EXPECT_EQ(Text(m.name), "coef");
    EXPECT_EQ(m.flags, 4u);
    ASSERT_NE(m.type.tpar, nullptr);
    EXPECT_EQ(m.type.tpar->array_size, 2u);
    ASSERT_NE(m.type.tpar->element_type.tpge, nullptr);
    EXPECT_EQ(m.type.tpar->element_type.tpge->vector_size, 4u);
    EXPECT_EQ(m.type.tpar->element_type.tpge->stride, 16u);
    EXPECT_EQ(m.type.tpar->element_type.tpge->aux_qualifier, 8u);
    // The sizes are indexed by buffer number, so using buffer 10 takes eleven entries, of which
    // the first ten are 0.
    ASSERT_EQ(c.ubuf.count, 11u);
    for (uint32_t i = 0; i < 11; i++)
        EXPECT_EQ(c.ubuf.sizes[i], i == 10 ? 32u : 0u) << i;
    // The preload entries are compared in order, so the same copies listed in another order would
    // fail.
    ASSERT_EQ(b.nof_rloc, coef->size());
    for (size_t i = 0; i < coef->size(); i++) {
        EXPECT_EQ(b.rloc[i].sym_idx, 0u);
        EXPECT_EQ(b.rloc[i].reg_offset, (*coef)[i].reg) << i;
        EXPECT_EQ(b.rloc[i].uni_offset, (*coef)[i].uni) << i;
        EXPECT_EQ(b.rloc[i].size, (*coef)[i].size) << i;
    }
}

TEST(BlitPrecompiledTest, BlitsAndReadbacksCarryTheirSymbols)
{
    // Indexed by the input type of the blit. The output type does not change the sampler, so three
    // consecutive identifiers share one kind.
    const uint32_t kinds2d[] = {5, 35, 36}, kinds3d[] = {6, 39, 42};
    for (uint32_t in = 0; in < 3; in++)
        for (uint32_t out = 0; out < 3; out++) {
            // The 2D colour blits take 1 to 9 and the 3D ones 10 to 18, with the output type
            // varying fastest. Input 2 and output 1 give 1 + 3 * 2 + 1 = 8 in 2D.
            ExpectSymbols(1 + 3 * in + out, {{"sampler0", kinds2d[in], 0}}, nullptr, &kCoef2D);
            ExpectSymbols(10 + 3 * in + out, {{"sampler0", kinds3d[in], 0}}, nullptr, &kCoef3D);
        }
    for (uint32_t id = 19; id <= 24; id++)
        ExpectSymbols(id, {{"yuv_sampler0", 89, 0}}, nullptr, &kCoef2D);
    ExpectSymbols(25, {{"uniform_sampler", 5, 0}}, nullptr, &kCoef2D);
    ExpectSymbols(26, {{"uniform_sampler", 6, 0}}, nullptr, &kCoef3D);
    // The stencil sampler comes first in symbol order although it sits on unit 1 and depth on unit
    // 0.
    ExpectSymbols(27, {{"stencil_sampler", 35, 1}, {"depth_sampler", 5, 0}}, nullptr, &kCoef2D);
    // The one program here that uses the longer preload list. The depth-only and stencil-only 3D
    // blits below use the ordinary one.
    ExpectSymbols(28, {{"stencil_sampler", 39, 1}, {"depth_sampler", 6, 0}}, nullptr, &kCoefDS3D);
    ExpectSymbols(29, {{"depth_sampler", 5, 0}}, nullptr, &kCoef2D);
    ExpectSymbols(30, {{"depth_sampler", 6, 0}}, nullptr, &kCoef3D);
    ExpectSymbols(31, {{"stencil_sampler", 35, 0}}, nullptr, &kCoef2D);
    ExpectSymbols(32, {{"stencil_sampler", 39, 0}}, nullptr, &kCoef3D);

    // Readbacks take no coefficients. The input's name differs between the colour programs,
    // "tex_coord", and 99 to 101, "texcoord", while 97 and 98 have no input at all.
    ExpectSymbols(94, {{"sampler0", 5, 0}}, "tex_coord", nullptr);
    ExpectSymbols(95, {{"sampler0", 35, 0}}, "tex_coord", nullptr);
    ExpectSymbols(96, {{"sampler0", 36, 0}}, "tex_coord", nullptr);
    ExpectSymbols(97, {{"uniform_sampler", 5, 0}}, nullptr, nullptr);
    ExpectSymbols(98, {{"uniform_sampler", 5, 0}}, nullptr, nullptr);
    ExpectSymbols(99, {{"stencil_sampler", 35, 1}, {"depth_sampler", 5, 0}}, "texcoord", nullptr);
    ExpectSymbols(100, {{"uniform_sampler", 5, 0}}, "texcoord", nullptr);
    ExpectSymbols(101, {{"uniform_sampler", 35, 0}}, "texcoord", nullptr);
}

TEST(BlitPrecompiledTest, EveryTreeRoundTripsThroughTheWriterAndReader)
{
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++) {
        const gfx_builtin_program_entry &e = gfx_builtin_program_table[i];
        SCOPED_TRACE(e.name);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(vbs2test::write_tree(e.binary, &bytes), 0u);
        vbs2test::TestStream ts;
        cmpbe_chunk_VBS2 *back = nullptr;
        ASSERT_EQ(vbs2test::read_binary(ts, bytes, &back), 0u);
        std::string why;
        // The trees are compared by content, since the one read back lives at other addresses than
        // the one in the table.
        EXPECT_TRUE(vbs2test::trees_equal(VBS2P_ID_VBS2, e.binary, back, &why)) << why;
        std::vector<uint8_t> again;
        ASSERT_EQ(vbs2test::write_tree(back, &again), 0u);
        // Writing the tree that was read must reproduce the bytes, so a detail that the tree
        // comparison does not look at still has to survive the trip.
        EXPECT_EQ(again, bytes);
    }
}

// One shader file serves the nine block copies: each is built with the
// tile sizes its name fixes defined right after the #version line (a
// 1X1 side 0, a 4X4 side 2, a side without suffix none), and so compiles
// to code of its own.
TEST(BlitPrecompiledTest, BlockCopiesAreBuiltWithTheirTileSizes)
{
    const std::vector<std::string> files = ShaderFiles();
    // Indexed by the tile choice of a side: 0 defines nothing, 1 gives log2 of 1, which is 0, and
    // 2 gives log2 of 4, which is 2.
    const char *const fixed[3] = {nullptr, "0u", "2u"};
    std::set<std::vector<uint8_t>> codes;
    // Relies on the nine identifiers being consecutive, with the destination choice varying
    // fastest.
    for (uint32_t id = GFX_SHADER_COPY_IMAGE_DEFAULT; id <= GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4;
         id++) {
        SCOPED_TRACE(Find(id)->name);
        const std::string source = gfxp_builtin_source_text(id, files);
        // The version line is 16 characters long with its line break, which is why the searches
        // below start at 16.
        ASSERT_EQ(source.compare(0, 16, "#version 310 es\n"), 0);
        // Splits the distance from the first copy into two base-3 digits.
        // COPY_IMAGE_DSTBLOCKSIZE4X4 lies 2 after the first one, so its source digit is 0 and its
        // destination digit 2, and the only macro is DST_TILE_LOG2 with 2u.
        const uint32_t side[2] = {(id - GFX_SHADER_COPY_IMAGE_DEFAULT) / 3, (id - GFX_SHADER_COPY_IMAGE_DEFAULT) % 3};
        std::string defines;
        for (uint32_t k = 0; k < 2; k++)
            if (fixed[side[k]] != nullptr)
                defines += std::string("#define ") + (k == 0 ? "SRC" : "DST") + "_TILE_LOG2 " + fixed[side[k]] + "\n";
        // With no macros expected this compares an empty stretch and always holds. The next check
        // is then the one that catches an unwanted macro.
        EXPECT_EQ(source.compare(16, defines.size(), defines), 0) << source.substr(0, 120);
        EXPECT_EQ(source.find("#define", 16 + defines.size()), std::string::npos) << "no other macro";
        gfxp_built_code made;
        std::string reason;
        ASSERT_TRUE(gfxp_compile_builtin(GFXP_CODE_GPU_ID, source, &made, &reason)) << reason;
        // Two variants with equal code would mean that a macro has no effect on the shader.
        EXPECT_TRUE(codes.insert(made.bytes).second) << "the same code as another block copy";
    }
}

// One shader file serves the three draw-call jobs: INDIRECT or TESSGEOM
// defined after the #version line makes the variant, each compiles to
// code of its own, and the variant that also feeds the emulation chains
// does more than the one for plain draws. The two checksum pilots share
// one source, with nothing defined.
TEST(BlitPrecompiledTest, DrawCallJobsAreBuiltWithTheirVariant)
{
    const std::vector<std::string> files = ShaderFiles();
    const struct {
        uint32_t id;
        const char *defines;
    } jobs[] = {{GFX_SHADER_DRAWCALLS_JOB_DEFAULT, ""},
                {GFX_SHADER_DRAWCALLS_JOB_INDIRECT, "#define INDIRECT 1\n"},
                {GFX_SHADER_DRAWCALLS_JOB_TESSGEOM, "#define TESSGEOM 1\n"}};
    // Kept by identifier so that the sizes of two particular variants can be compared after the
    // loop.
    std::map<uint32_t, std::vector<uint8_t>> codes;
    for (const auto &job : jobs) {
        SCOPED_TRACE(job.id);
        const std::string source = gfxp_builtin_source_text(job.id, files);
        ASSERT_EQ(source.compare(0, 16, "#version 310 es\n"), 0);
        // For the default job the expected text is empty, so the search for another macro below
        // does the checking.
        EXPECT_EQ(source.compare(16, strlen(job.defines), job.defines), 0) << source.substr(0, 80);
        EXPECT_EQ(source.find("#define", 16 + strlen(job.defines)), std::string::npos) << "no other macro";
        gfxp_built_code made;
        std::string reason;
        ASSERT_TRUE(gfxp_compile_builtin(GFXP_CODE_GPU_ID, source, &made, &reason)) << reason;
        codes[job.id] = made.bytes;
    }
    std::set<std::vector<uint8_t>> distinct;
    for (const auto &c : codes)
        distinct.insert(c.second);
    // Three different byte sequences, so neither macro may leave the code unchanged and the two
    // may not lead to the same code.
    EXPECT_EQ(distinct.size(), 3u);
    // Size serves as the measure of extra work, and the comparison is strict.
    EXPECT_GT(codes[GFX_SHADER_DRAWCALLS_JOB_TESSGEOM].size(), codes[GFX_SHADER_DRAWCALLS_JOB_DEFAULT].size());
    const std::string crc = gfxp_builtin_source_text(GFX_SHADER_CRC_FLAGS_PILOT_DEFAULT, files);
    // Checked before the comparison, because two missing sources would also be equal.
    EXPECT_FALSE(crc.empty());
    EXPECT_EQ(crc, gfxp_builtin_source_text(GFX_SHADER_CRC_FLAGS_PILOT_DISABLECRCREAD, files));
    EXPECT_EQ(crc.find("#define"), std::string::npos);
}

// The source a program is compiled from declares what its tree's symbols
// say: every storage buffer block at its binding, read-only exactly when
// the symbol is only read, with the symbol's member; every uniform block
// by name; and, for a compute program, every memory-view input and output
// at its location. The shared texts a shader includes are in its source.
TEST(BlitPrecompiledTest, SourcesDeclareTheirTreesSymbols)
{
    const std::set<uint32_t> placeholders = ListedPlaceholders();
    const std::vector<std::string> files = ShaderFiles();
    // Count the storage blocks and the views that were compared; see the checks after the loop.
    uint32_t storage = 0, inputs = 0;
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++) {
        const gfx_builtin_program_entry &e = gfx_builtin_program_table[i];
        const std::string source = gfxp_builtin_source_text(e.id, files);
        // A program without a source must be on the list. One that is listed but has a source is
        // still checked, so its declarations have to be right before its code is built.
        if (source.empty()) {
            EXPECT_NE(placeholders.count(e.id), 0u) << e.name << " has neither source nor listing";
            continue;
        }
        SCOPED_TRACE(e.name);
        EXPECT_EQ(source.find("#include"), std::string::npos);
        const cmpbe_chunk_CMMN &c = Common(e.binary);
        for (uint32_t k = 0; k < c.s3bo.count; k++) {
            const cmpbe_chunk_SYMB &s = c.s3bo.symb[k];
            const std::string block = Text(s.name);
            // With bit 0x800 clear the source must say readonly. With the bit set the block may be
            // writeonly or unqualified, but readonly would break the match, since the word buffer
            // has to follow directly.
            const std::string access = (s.flags & 0x800) == 0 ? "readonly " : "(writeonly )?";
            const std::string body =
                "buffer " + block + "\\s*\\{\\s*\\w+ " + Text(s.type.tpib->tpse[0].name) + "(\\[\\d*\\])?;";
            // A block at its own binding, or an element of an array of
            // blocks whose bindings start at the first element's.
            bool found = std::regex_search(
                source, std::regex("binding = " + std::to_string(s.binding) + "\\) " + access + body));
            std::smatch array;
            // Tried only when no block has the exact binding. For an array of blocks the source
            // names just the first binding, while each element has a symbol with its own.
            if (!found && std::regex_search(
                              source, array,
                              std::regex("binding = (\\d+)\\) " + access + body + "\\s*\\}\\s*\\w+\\[(\\d+)\\];"))) {
                const uint32_t first = uint32_t(std::stoul(array[1].str()));
                // Taken from the last group, because the number of groups varies: the optional
                // writeonly adds one before it. The binding is always group 1.
                const uint32_t count = uint32_t(std::stoul(array[array.size() - 1].str()));
                // An array of 3 blocks at binding 2 covers bindings 2, 3 and 4, so the upper end
                // is exclusive.
                found = s.binding >= first && s.binding < first + count;
            }
            EXPECT_TRUE(found) << block << " at " << s.binding;
            storage++;
        }
        for (uint32_t k = 0; k < c.suni.count; k++) {
            const cmpbe_chunk_SYMB &s = c.suni.symb[k];
            const std::string name = Text(s.name);
            // Symbols that are not blocks and names starting with gl_ are passed over.
            if (s.type.tpib == nullptr || name.compare(0, 3, "gl_") == 0)
                continue;
            EXPECT_TRUE(std::regex_search(source, std::regex("uniform " + name + "\\s*\\{"))) << name;
        }
        // Inputs and outputs of fragment programs are not compared with the source; the loop below
        // is for compute programs.
        if (e.stage != GFX_BUILTIN_STAGE_COMPUTE)
            continue;
        const std::pair<const cmpbe_chunk_SSYM *, const char *> views[] = {{&c.sinp, "in"}, {&c.sout, "out"}};
        for (const auto &view : views)
            for (uint32_t k = 0; k < view.first->count; k++) {
                const cmpbe_chunk_SYMB &s = view.first->symb[k];
                const std::string name = Text(s.name);
                // The spacing is matched literally, and exactly one word may stand between in or
                // out and the name. A declaration with a precision qualifier would therefore not
                // be found.
                const std::regex declared("layout\\(location = " + std::to_string(s.location) + "\\) " + view.second +
                                          " \\w+ " + name + "(\\[\\d+\\])?;");
                EXPECT_TRUE(std::regex_search(source, declared)) << view.second << " " << name;
                inputs++;
            }
    }
    // If the symbol tables were empty the loops would check nothing and pass, so at least one
    // storage block and one view must have been seen.
    EXPECT_GT(storage, 0u);
    EXPECT_GT(inputs, 0u);
}

// A shader file's text as the build compiles it: the files it includes in
// place of their lines, its macros right after the #version line; a file
// that does not read, or an include that does not, gives no source.
TEST(BlitPrecompiledTest, ShaderFilesExpandTheirIncludesAndMacros)
{
    const std::string dir = testing::TempDir();
    // The stream is a temporary that is closed at the end of its statement, so the file is
    // complete when the path is returned. Binary mode keeps each line break as one character,
    // which the exact comparisons below depend on.
    const auto write = [&](const char *name, const char *text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return dir + "/" + name;
    };
    // The last line has no line break, and the expected text ends without one too: expansion must
    // not add anything.
    const std::string shader = write("blit_macro_shader.comp", "#version 310 es\n#include \"blit_macro_part.glsl\"\n"
                                                               "void main() {}");
    // Written next to the shader, since the include line gives only the bare file name.
    write("blit_macro_part.glsl", "const uint first = FIRST;\n");
    const std::string broken = write("blit_macro_broken.comp", "#version 310 es\n#include \"blit_macro_none.glsl\"\n");
    const uint32_t id = GFX_SHADER_CRC_FLAGS_PILOT_DEFAULT; // no text of its own
    // Macros follow the path, each introduced by @ and split into name and value at the equals
    // sign. They appear in the order given, ahead of the included text, so FIRST is already
    // defined where the include uses it.
    EXPECT_EQ(gfxp_builtin_source_text(id, {std::to_string(id) + "=" + shader + "@FIRST=2u@SECOND=3"}),
              "#version 310 es\n#define FIRST 2u\n#define SECOND 3\nconst uint first = FIRST;\nvoid main() {}");
    // Without macros nothing is inserted after the version line. FIRST stays undefined in the
    // text, as expanding the file does not compile it.
    EXPECT_EQ(gfxp_builtin_source_text(id, {std::to_string(id) + "=" + shader}),
              "#version 310 es\nconst uint first = FIRST;\nvoid main() {}");
    // The extra digit makes another number that ends in the same digits, so a lookup that matched
    // only the tail of the entry would wrongly return the text.
    EXPECT_EQ(gfxp_builtin_source_text(id, {"4" + std::to_string(id) + "=" + shader}), "") << "another identifier";
    EXPECT_EQ(gfxp_builtin_source_text(id, {std::to_string(id) + "=" + broken}), "") << "a missing include";
    // A file that does not exist gives an empty source, the same result as the missing include
    // above, so a caller cannot tell the two apart.
    EXPECT_EQ(gfxp_builtin_source_text(id, {std::to_string(id) + "=" + dir + "/blit_macro_absent.comp"}), "");
}

} // namespace
