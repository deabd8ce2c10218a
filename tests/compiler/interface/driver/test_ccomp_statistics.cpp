// Shader statistics: the pipe that bounds a shader on each kind of GPU, the
// cycle-count records built from the module's counts, and the report of
// each GPU family against its text.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include "compiler/interface/driver/vexa_ccomp_llvm.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

namespace {

// Checks how cycle counts become a bound, a record and a printed report. The first test feeds
// cycles straight to cmpbep_statistics_bound. The others build a module whose named metadata holds
// counts for each entry point, run the collection on a FakeContext and compare the records, the
// report text or both. Blocks go through a counting allocator, and the fixture expects none left
// at the end. The GPU id matters throughout, since it selects the family, the warp width and the
// product rules.
const uint32_t kDrovaneGpu = 0x120100;    // Gx06.r1p0: warp width 8
const uint32_t kSylmarkCvtGpu = 0x110000; // Gx07.r0p0: warp width 16, product 17
const uint32_t kSylmarkGpu = 0x1d0000;    // Gx15.r0p0: warp width 16, product 29

// Blocks handed out and not yet given back. It is shared by all tests of the program, so the
// fixture sets it to 0 before each one.
int live_blocks = 0;
// Counts down to one refusal: 1 refuses the next allocation, 2 the one after it. At 0 nothing is
// refused, so a refusal happens once and then switches itself off.
int refuse_next = 0;

void *CountingAlloc(uint32_t size)
{
    // The refusal returns before the block is counted, so a failed allocation leaves live_blocks
    // balanced.
    if (refuse_next > 0 && --refuse_next == 0)
        return nullptr;
    live_blocks++;
    // malloc(0) may return null, which the caller would take for a refusal; asking for one byte
    // rules that out.
    return malloc(size != 0 ? size : 1);
}

void CountingFree(void *block)
{
    // Freeing null is allowed and must not count, or the balance would fall below the number of
    // live blocks.
    if (block != nullptr)
        live_blocks--;
    free(block);
}

// A compile context with only what the statistics read.
struct FakeContext {
    // The three parts point at each other, context to target and target to options, all within
    // this object. A copy would still point into the first one, so the tests pass it by reference.
    essl_compiler_options options{};
    lir_target target{};
    lir_context context{};

    explicit FakeContext(uint32_t gpu_id)
    {
        options.gpu.gpu_id = gpu_id;
        // The default features follow from the GPU id; a test that wants others changes them
        // afterwards with feature().
        hwfeat_get_default_features(options.gpu.features, gpu_id);
        target.options = &options;
        context.target = &target;
        context.alloc = CountingAlloc;
        context.free = CountingFree;
    }
    ~FakeContext()
    {
        // The records outlive the collection and belong to the context, so they are released here,
        // through the free that matches context.alloc. Each context is a local of its test and is
        // gone before the fixture checks the balance.
        if (context.cycle_records != nullptr)
            CountingFree(context.cycle_records);
    }
    void feature(uint32_t index, int on) { hwfeat_set_feature(options.gpu.features, index, on); }
};

struct BoundCase {
    const char *what;
    uint32_t gpu_id;
    // Warp width 4 or 8 set by hand, 0 for neither (16); the family bits
    // are set or cleared as given.
    uint32_t warp;
    bool drovane;
    float a, l, t;
    const char *text;
    float value;
};

TEST(CcompStatisticsBound, ThePipeAtTheMaximumOfTheScaledCycles)
{
    // The product is the id shifted right by 16, so 0x110000 is product 17. The last row tells the
    // two rules apart: 66 / 3 is 22 and beats the load/store 21, while a further division by 1.2
    // would give about 18.3 and make L the bound. Scaling only picks the pipe; the value reported
    // is 66 as given.
    const BoundCase cases[] = {
        // Product 12: texture factor 1; warp width 4: scale 1.
        {"plain arithmetic", 0x0c0000, 4, false, 8, 2, 2, "A", 8},
        // Warp width 8 halves A: 4 becomes the load/store 2; the value is
        // the last pipe's, unscaled.
        {"A ties L", 0x0c0000, 8, false, 4, 2, 1, "A/L", 2},
        {"all three tie", 0x0c0000, 4, false, 3, 3, 3, "A/L/T", 3},
        // Warp width 16: a quarter.
        {"warp width 16", 0x0c0000, 0, false, 8, 1, 0, "A", 8},
        // Products 17, 22, 23 and 24 divide by 1.2: 24 arithmetic is 20,
        // under the load/store 21.
        {"product 17", 0x110000, 4, false, 24, 21, 0, "L", 21},
        {"product 24", 0x180000, 4, false, 24, 21, 0, "L", 21},
        {"product 18 does not divide", 0x120000, 4, false, 24, 21, 0, "A", 24},
        // Texture factor 0.5 for products 13 to 30 but 14, 16, 20, 21.
        {"product 18 halves T", 0x120000, 4, false, 2, 2, 6, "T", 6},
        {"product 14 keeps T", 0x0e0000, 4, false, 2, 2, 3, "T", 3},
        {"product 13 halves T", 0x0d0000, 4, false, 2, 2, 4, "A/L/T", 4},
        {"product 30 halves T", 0x1e0000, 4, false, 2, 2, 4, "A/L/T", 4},
        {"product 31 keeps T", 0x1f0000, 4, false, 2, 2, 4, "T", 4},
        {"product 31 keeps T, tied", 0x1f0000, 4, false, 4, 1, 4, "A/T", 4},
        // The Drovane family: GPU 0x130000 halves, any other divides by 3.
        {"Drovane 0x130000", 0x130000, 4, true, 8, 4, 1, "A/L", 4},
        {"Drovane other", 0x0e0000, 4, true, 3, 1, 2, "T", 2},
        {"Drovane other, A ties T", 0x0e0000, 4, true, 6, 1, 2, "A/T", 2},
        // The family rule replaces the product rule.
        {"Drovane on product 17", 0x110000, 4, true, 66, 21, 0, "A", 66},
    };
    for (const BoundCase &c : cases) {
        SCOPED_TRACE(c.what);
        FakeContext f(c.gpu_id);
        // Both width bits are written in every case, so the defaults of the GPU id cannot leak in;
        // with both cleared the width is 16.
        f.feature(HWFEAT_ARCH_WARP_WIDTH_4, c.warp == 4);
        f.feature(HWFEAT_ARCH_WARP_WIDTH_8, c.warp == 8);
        f.feature(HWFEAT_FAMILY_DROVANE, c.drovane);
        // The null and the -1 are values no case expects, so a result left unwritten shows.
        const char *text = nullptr;
        float value = -1;
        cmpbep_statistics_bound(&f.context, c.a, c.l, c.t, &text, &value);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        // Exact comparison works because the value is one of the inputs handed back unscaled, such
        // as the 6 of "product 18 halves T", which competed as 3.
        EXPECT_EQ(value, c.value);
    }
}

// ---- records and report ----

using Counts = std::vector<int64_t>;

// Counts by position: A1 (quarter cycles), LS, T, work registers used and
// available, uniform registers, bytes spilled, SS, SL, V, 16-bit and other
// float instructions, two unused, A2 (quarter cycles), A3.
Counts whole(int64_t a1, int64_t ls, int64_t t, int64_t regs, int64_t avail, int64_t uniforms, int64_t spilled,
             int64_t ss, int64_t sl, int64_t v, int64_t fp16, int64_t fp, int64_t a2 = 0, int64_t a3 = 0)
{
    // A2 and A3 sit at positions 14 and 15, behind the two unused ones, though they come last in
    // the parameters as well; the zeros at 12 and 13 keep them there.
    return {a1, ls, t, regs, avail, uniforms, spilled, ss, sl, v, fp16, fp, 0, 0, a2, a3};
}

Counts path(int64_t a1, int64_t ls, int64_t t, int64_t ss, int64_t sl, int64_t v, int64_t a2 = 0, int64_t a3 = 0)
{
    // A path uses the same 16 positions as the whole module, with zeros for registers, spilled
    // bytes and float instructions, so one reader can index both.
    return {a1, ls, t, 0, 0, 0, 0, ss, sl, v, 0, 0, 0, 0, a2, a3};
}

// What the metadata says about one function. Without has_record the function gets no record of its
// own, and flags and variant go unused.
struct EntryPoint {
    const char *name;
    Counts whole;
    std::vector<Counts> paths; // none, shortest, or shortest and longest
    bool has_record;
    uint32_t flags;
    uint32_t variant;
};

class CcompStatisticsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        live_blocks = 0;
        refuse_next = 0;
    }
    // Runs after the locals of the test are gone, so a block still counted here was released by
    // nobody.
    void TearDown() override { EXPECT_EQ(live_blocks, 0); }

    llvm::MDNode *Tuple(const Counts &counts)
    {
        // Each count becomes a 32-bit integer constant wrapped as metadata, in the order of the
        // positions.
        std::vector<llvm::Metadata *> items;
        for (int64_t n : counts)
            items.push_back(llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(llvm::Type::getInt32Ty(C), n)));
        return llvm::MDTuple::get(C, items);
    }
    // The counts of the entry points as the back-end pipeline leaves them.
    void AddCounts(const char *metadata, const std::vector<EntryPoint> &entries)
    {
        llvm::NamedMDNode *named = M.getOrInsertNamedMetadata(metadata);
        for (const EntryPoint &e : entries) {
            // A bare declaration without a body is enough: the collection takes its counts from
            // the metadata, and the function lends its name to the report.
            llvm::Function *f = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(C), false),
                                                       llvm::GlobalValue::ExternalLinkage, e.name, M);
            if (e.has_record) {
                auto *record = static_cast<vexa::VexaFunctionMetadata *>(
                    vexa::allocateRecord(C, sizeof(vexa::VexaFunctionMetadata)));
                ASSERT_NE(record, nullptr);
                record->fsha.flags = e.flags;
                record->fsha.variant = e.variant;
                vexa::setFunctionMD(*f, vexa::VexaFunctionMD::create(C, record));
            }
            // The operands are read by position: the function, the counts of the whole module,
            // then the shortest and the longest path. A missing path can therefore only be left
            // out from the end.
            std::vector<llvm::Metadata *> items = {llvm::ConstantAsMetadata::get(f), Tuple(e.whole)};
            for (const Counts &p : e.paths)
                items.push_back(Tuple(p));
            named->addOperand(llvm::MDTuple::get(C, items));
        }
    }
    // The report of a collection with print_statistics set.
    std::string Report(FakeContext &f)
    {
        f.context.print_statistics = 1;
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        EXPECT_NE(out, nullptr);
        if (out == nullptr)
            return "";
        cmpbep_collect_statistics_to(&f.context, &M, out);
        // The stream has to be closed before text and size are read, as open_memstream only brings
        // them up to date on a flush or close.
        fclose(out);
        std::string report(text, size);
        // The buffer comes from the C library and not from CountingAlloc, so plain free releases
        // it and live_blocks is left alone.
        free(text);
        return report;
    }
    const cmpbe_v2_static_cycle_count &Record(const FakeContext &f, uint32_t i)
    {
        // The index is not checked; it must be below cycle_record_count.
        return static_cast<const cmpbe_v2_static_cycle_count *>(f.context.cycle_records)[i];
    }

    // The module is built on this context and must be destroyed before it, which the order of
    // these two members ensures.
    vexa::VexaContext C;
    llvm::Module M{"statistics", C};
};

// On the shortest path T's 2 is halved to 1 for product 18 and ties with LS 1, and the printed 2
// is T's unscaled value. On the longest path the 12 of A is scaled down for family and warp width
// to below LS 3. V is 4 there and still does not bound, so it is shown without taking part. The
// 75.0% is 3 of 4 float instructions.
const char kDrovaneReport[] = "\nEntry point: main\n"
                              "12 (out of 64) work registers used, 8 bytes spilled, 5 uniform registers used\n"
                              "Tuples:                                   A / LS / T / V / Overall / SS / SL\n"
                              "Number of tuples emitted:                10 + 3 + 2 + 4 = 19 /  1 /  2\n"
                              "Number cycles for shortest code path:   2 / 1 / 2 / 1 =  2 (L/T bound) /  0 / 0\n"
                              "Number of cycles for longest code path:   12 / 3 / 2 / 4 =  3 (L bound) /  1 / 2\n"
                              "Part of float instructions in 16-bits:     75.0%\n"
                              "Note: The cycle counts do not include possible stalls due to cache misses.\n"
                              "\nEntry point: helper\n"
                              "4 (out of 64) work registers used, 0 uniform registers used\n"
                              "Tuples:                                   A / LS / T / V / Overall / SS / SL\n"
                              "Number of tuples emitted:                 1 + 0 + 0 + 0 =  1 /  0 /  0\n"
                              "Number cycles for shortest code path:  unknown minimum amount of cycles.\n"
                              "Number of cycles for longest code path:   unknown maximum amount of cycles.\n"
                              "Part of float instructions in 16-bits: N/A\n"
                              "Note: The cycle counts do not include possible stalls due to cache misses.\n";

TEST_F(CcompStatisticsTest, DrovaneRecordsAndReport)
{
    FakeContext f(kDrovaneGpu);
    // The expected text rests on the family and the warp width, so a change in the feature table
    // stops the test here and does not show up as a puzzling difference in the report.
    ASSERT_TRUE(hwfeat_has_feature(f.options.gpu.features, HWFEAT_FAMILY_DROVANE));
    ASSERT_FALSE(hwfeat_has_feature(f.options.gpu.features, HWFEAT_FAMILY_SYLMARK));
    ASSERT_EQ(hwfeat_get_warp_width(f.options.gpu.features), 8u);
    AddCounts("drovane.static.alt.cycle.count",
              {{"main",
                whole(40, 3, 2, 12, 64, 5, 8, 1, 2, 4, 3, 1),
                {path(8, 1, 2, 0, 0, 1), path(48, 3, 2, 1, 2, 4)},
                true,
                0x1234,
                1u << 29},
               {"helper", whole(4, 0, 0, 4, 64, 0, 0, 0, 0, 0, 0, 0), {}, false, 0, 0}});
    // The other family's counts are not read.
    AddCounts("sylmark.static.alt.cycle.count",
              {{"other", whole(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), {}, false, 0, 0}});
    EXPECT_EQ(Report(f), kDrovaneReport);

    // The records are indexed without a check below, so the count must be right first.
    ASSERT_EQ(f.context.cycle_record_count, 2u);
    const cmpbe_v2_static_cycle_count &r = Record(f, 0);
    EXPECT_EQ(r.work_registers_used, 12);
    EXPECT_EQ(r.work_registers_available, 64);
    EXPECT_EQ(r.uniform_registers_used, 5);
    EXPECT_EQ(r.bytes_spilled, 8);
    // Index 0 is the whole module, 1 the shortest path and 2 the longest. A1 is stored in quarter
    // cycles, so 40, 8 and 48 read back as 10, 2 and 12; the others are taken as they are.
    const float ss[3] = {1, 0, 1}, sl[3] = {2, 0, 2}, a1[3] = {10, 2, 12}, ls[3] = {3, 1, 3}, t[3] = {2, 2, 2},
                v[3] = {4, 1, 4};
    for (int p = 0; p < 3; p++) {
        SCOPED_TRACE(p);
        EXPECT_EQ(r.spill_stores[p], ss[p]);
        EXPECT_EQ(r.spill_loads[p], sl[p]);
        EXPECT_EQ(r.arithmetic1[p], a1[p]);
        EXPECT_EQ(r.load_store[p], ls[p]);
        EXPECT_EQ(r.texture[p], t[p]);
        EXPECT_EQ(r.varying[p], v[p]);
    }
    EXPECT_EQ(r.fp16_share, 0.75f);
    // The record keeps this bit as 0 or 1, not as the mask 1 << 29 that was set in the variant.
    EXPECT_EQ(r.variant_bit_29, 1);
    EXPECT_EQ(r.function_flags, 0x1234u);

    // No path tuples: -1 in every path field, the Drovane family's unused
    // pipes too; no float instructions: NaN; no function record: 0.
    const cmpbe_v2_static_cycle_count &h = Record(f, 1);
    for (int p = 1; p < 3; p++) {
        SCOPED_TRACE(p);
        for (const float *pipe : {h.spill_stores, h.spill_loads, h.arithmetic1, h.arithmetic2, h.arithmetic3,
                                  h.load_store, h.texture, h.varying})
            EXPECT_EQ(pipe[p], -1.0f);
    }
    // The whole-module fields are filled even without paths: 4 quarter cycles make 1.
    EXPECT_EQ(h.arithmetic1[0], 1.0f);
    // NaN compares unequal to itself, so EXPECT_EQ could not check it. The report prints N/A for
    // the same entry point.
    EXPECT_TRUE(isnan(h.fp16_share));
    EXPECT_EQ(h.variant_bit_29, 0);
    EXPECT_EQ(h.function_flags, 0u);
}

// The shortest path has A1 1, A2 3 and A3 2, and the largest stands for A: 3 / 4 for warp width 16
// and / 1.2 for product 17 is about 0.6. That is under LS 1 and the halved T of 1, hence L/T with
// T's own 2. On the longest path 100 scales to about 20.8 and still exceeds LS 5, so A bounds with
// 100.
const char kSylmarkCvtReport[] =
    "\nEntry point: main\n"
    "20 (out of 64) work registers used, 2 uniform registers used\n"
    "Instructions:                                   A1 / A2 / A3 / LS / T / V / Overall / SS / SL\n"
    "Number of instructions emitted:                  4 + 2 + 3 + 5 + 6 + 1 = 21 /  0 /  1\n"
    "Number cycles for shortest code path:   1 / 3 / 2 / 1 / 2 / 1 =  2 (L/T bound) /  0 / 0\n"
    "Number of cycles for longest code path:   100 / 0 / 0 / 5 / 6 / 1 = 100 (A bound) /  0 / 1\n"
    "Part of float instructions in 16-bits:      0.0%\n"
    "Note: The cycle counts do not include possible stalls due to cache misses.\n";

TEST_F(CcompStatisticsTest, SylmarkWithTheLargeConversionUnitReport)
{
    FakeContext f(kSylmarkCvtGpu);
    ASSERT_TRUE(hwfeat_has_feature(f.options.gpu.features, HWFEAT_FAMILY_SYLMARK));
    // The test names the feature by its constant, so the constant is first checked against the
    // index found by name.
    ASSERT_EQ(HWFEAT_ISA_LARGE_CVT_UNIT, hwfeat_feature_index("ISA_implements_large_cvt_unit"));
    ASSERT_TRUE(hwfeat_has_feature(f.options.gpu.features, HWFEAT_ISA_LARGE_CVT_UNIT));
    ASSERT_EQ(hwfeat_get_warp_width(f.options.gpu.features), 16u);
    AddCounts("sylmark.static.alt.cycle.count", {{"main",
                                                  whole(16, 5, 6, 20, 64, 2, 0, 0, 1, 1, 0, 4, 8, 3),
                                                  // The bound of the shortest path takes A2, the largest.
                                                  {path(4, 1, 2, 0, 0, 1, 12, 2), path(400, 5, 6, 0, 1, 1)},
                                                  false,
                                                  0,
                                                  0}});
    AddCounts("drovane.static.alt.cycle.count",
              {{"other", whole(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), {}, false, 0, 0}});
    EXPECT_EQ(Report(f), kSylmarkCvtReport);
    ASSERT_EQ(f.context.cycle_record_count, 1u);
    const cmpbe_v2_static_cycle_count &r = Record(f, 0);
    // A1 and A2 come in quarter cycles, A3 in cycles.
    const float a1[3] = {4, 1, 100}, a2[3] = {2, 3, 0}, a3[3] = {3, 2, 0};
    for (int p = 0; p < 3; p++) {
        SCOPED_TRACE(p);
        EXPECT_EQ(r.arithmetic1[p], a1[p]);
        EXPECT_EQ(r.arithmetic2[p], a2[p]);
        EXPECT_EQ(r.arithmetic3[p], a3[p]);
    }
    EXPECT_EQ(r.fp16_share, 0.0f);
}

// Without the large conversion unit the A2 column shows the third arithmetic count: 7 for the
// module and 1 for the shortest path. The sum leaves the real A2 out as well: 2.5 + 7 + 2 + 4 + 3
// is 18.5. The bound does use it: 10 / 4 is 2.5, above LS 2 and the halved T of 1, so A bounds
// with 10.
const char kSylmarkReport[] =
    "\nEntry point: main\n"
    "32 (out of 32) work registers used, 16 bytes spilled, 1 uniform registers used\n"
    "Instructions:                                   A1 / A2 / LS / T / V / Overall / SS / SL\n"
    "Number of instructions emitted:                 2.5 + 7 + 2 + 4 + 3 = 18.5 /  2 /  2\n"
    "Number cycles for shortest code path:   2 / 1 / 2 / 2 / 0 = 10 (A bound) /  0 / 0\n"
    "Number of cycles for longest code path:   unknown maximum amount of cycles.\n"
    "Part of float instructions in 16-bits:     33.3%\n"
    "Note: The cycle counts do not include possible stalls due to cache misses.\n";

TEST_F(CcompStatisticsTest, SylmarkWithoutTheLargeConversionUnitReport)
{
    FakeContext f(kSylmarkGpu);
    ASSERT_TRUE(hwfeat_has_feature(f.options.gpu.features, HWFEAT_FAMILY_SYLMARK));
    ASSERT_FALSE(hwfeat_has_feature(f.options.gpu.features, HWFEAT_ISA_LARGE_CVT_UNIT));
    ASSERT_EQ(hwfeat_get_warp_width(f.options.gpu.features), 16u);
    // A shortest path and no longest one; the A2 of the shortest path (10
    // cycles) is not printed but bounds it.
    AddCounts(
        "sylmark.static.alt.cycle.count",
        {{"main", whole(10, 2, 4, 32, 32, 1, 16, 2, 2, 3, 1, 2, 4, 7), {path(8, 2, 2, 0, 0, 0, 40, 1)}, false, 0, 0}});
    EXPECT_EQ(Report(f), kSylmarkReport);
    const cmpbe_v2_static_cycle_count &r = Record(f, 0);
    // The 40 quarter cycles are kept in the record as 10 although the report has no column for
    // them.
    EXPECT_EQ(r.arithmetic2[1], 10.0f);
    // Only the missing path is marked with -1; the shortest one keeps its numbers.
    EXPECT_EQ(r.arithmetic2[2], -1.0f);
    EXPECT_EQ(r.load_store[2], -1.0f);
}

TEST_F(CcompStatisticsTest, RecordsWithoutAReportAndWithoutMemory)
{
    // One module serves all the blocks below, each with a fresh context that releases its records
    // at the end of the block.
    AddCounts("drovane.static.alt.cycle.count",
              {{"main", whole(4, 1, 1, 2, 64, 0, 0, 0, 0, 0, 0, 0), {}, false, 0, 0},
               {"second", whole(8, 1, 1, 2, 64, 0, 0, 0, 0, 0, 0, 0), {}, false, 0, 0}});
    {
        // Without print_statistics nothing is printed.
        FakeContext f(kDrovaneGpu);
        // This entry point takes no stream, so what it might print has to be caught from standard
        // output.
        testing::internal::CaptureStdout();
        cmpbep_collect_statistics(&f.context, &M);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(f.context.cycle_record_count, 2u);
        // The records are built even when no report is asked for; 8 quarter cycles make 2.
        EXPECT_EQ(Record(f, 1).arithmetic1[0], 2.0f);
    }
    {
        // A block attached before with room for the records is used.
        FakeContext f(kDrovaneGpu);
        // The block comes from CountingAlloc because the context will release it with
        // CountingFree; any other source would upset the balance.
        void *block = CountingAlloc(3 * sizeof(cmpbe_v2_static_cycle_count));
        f.context.cycle_records = block;
        // The count is the room in the block on entry and the number of records on return, so 3
        // turns into 2.
        f.context.cycle_record_count = 3;
        cmpbep_collect_statistics(&f.context, &M);
        EXPECT_EQ(f.context.cycle_records, block);
        EXPECT_EQ(f.context.cycle_record_count, 2u);
    }
    {
        // No room for the records: no records, and the report has none.
        FakeContext f(kDrovaneGpu);
        // The very next allocation fails, and that is the one for the records, as the null pointer
        // below shows. The count must be 0 as well, or a reader would follow the null pointer.
        refuse_next = 1;
        EXPECT_EQ(Report(f), "");
        EXPECT_EQ(f.context.cycle_records, nullptr);
        EXPECT_EQ(f.context.cycle_record_count, 0u);
    }
    {
        // A module without the counts gives no records.
        FakeContext f(kSylmarkGpu);
        // The module holds counts under the Drovane name alone, and a Sylmark GPU does not fall
        // back to them.
        EXPECT_EQ(Report(f), "");
        EXPECT_EQ(f.context.cycle_record_count, 0u);
    }
}

} // namespace
