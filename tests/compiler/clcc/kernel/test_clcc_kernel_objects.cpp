// Kernel objects and their variants: restore from variant keys, the
// variant layout of a compiled function, and the variant a launch runs with
// the NDRange translated for it, through the runtime's entry points.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "tests/compiler/clcc/clcc_test_code.h"

namespace {

clcc::ndrange range_of(std::vector<uint64_t> global, std::vector<uint64_t> local, std::vector<uint64_t> offset)
{
    clcc::ndrange r = {};
    r.work_dim = static_cast<uint32_t>(global.size());
    for (int d = 0; d < 3; d++) {
        r.global_size[d] = d < static_cast<int>(global.size()) ? global[d] : 1;
        r.local_size[d] = d < static_cast<int>(local.size()) ? local[d] : 1;
        r.global_offset[d] = d < static_cast<int>(offset.size()) ? offset[d] : 0;
    }
    return r;
}

void expect_range(const clcc::ndrange &r, std::vector<uint64_t> global, std::vector<uint64_t> local,
                  std::vector<uint64_t> offset)
{
    for (int d = 0; d < 3; d++) {
        EXPECT_EQ(r.global_size[d], global[d]) << "global " << d;
        EXPECT_EQ(r.local_size[d], local[d]) << "local " << d;
        EXPECT_EQ(r.global_offset[d], offset[d]) << "offset " << d;
    }
}

class ClccKernelObjectTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u); }
    void TearDown() override
    {
        kernel_.reset();
        clcc::compiler::destroy(compiler_);
    }

    // A kernel "k" restored from codes {i} under the keys, in order, each
    // variant named "k" and its key.
    void restore(const std::vector<std::string> &keys)
    {
        kernel_ = compiler_->make_kernel("k", "attr");
        ASSERT_NE(kernel_, nullptr);
        codes_.assign(keys.size(), {});
        for (size_t i = 0; i < keys.size(); i++) {
            codes_[i] = {static_cast<uint8_t>(i + 1), 0xAB};
            clcc::binary_record record;
            record.size = 2;
            record.bytes = codes_[i].data();
            ASSERT_TRUE(kernel_->load_variant("k" + keys[i], record, keys[i])) << keys[i];
        }
    }
    uint8_t first_byte(const clcc::variant_code &code) { return code.size != 0 ? code.data[0] : 0; }

    clcc::compiler *compiler_ = nullptr;
    std::unique_ptr<clcc::kernel> kernel_;
    std::vector<std::vector<uint8_t>> codes_;
};

TEST_F(ClccKernelObjectTest, AMadeKernelIsEmptyAndBoundToItsCompiler)
{
    std::unique_ptr<clcc::kernel> k = compiler_->make_kernel("name", "attributes");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->tag, 'G');
    EXPECT_STREQ(clcc::kernel_get_name(k.get()), "name");
    EXPECT_EQ(k->attributes(), "attributes");
    EXPECT_EQ(clcc::kernel_get_compiler(k.get()), compiler_);
    EXPECT_TRUE(k->get_variants().empty());
    EXPECT_EQ(k->get_default_variant(), nullptr);
    EXPECT_FALSE(k->has_argument_info());
    // Nothing to launch yet.
    clcc::variant_code code = {7, nullptr, 7, 7};
    EXPECT_EQ(clcc::kernel_get_variant_code(k.get(), &code), 2u);
    EXPECT_EQ(code.size, 0u);
}

TEST_F(ClccKernelObjectTest, VariantKeysRestoreOrAreRefused)
{
    struct Case {
        const char *key;
        bool accepted;
        uint64_t x, y, z;
        bool interchange;
        uint32_t first, second;
    };
    const Case cases[] = {
        {"", true, 1, 1, 1, false, 0, 0},
        {"4_1_1", true, 4, 1, 1, false, 0, 0},
        {"i01", true, 1, 1, 1, true, 0, 1},
        {"2_1_1_i10", true, 2, 1, 1, true, 1, 0},
        {"i00", false, 0, 0, 0, false, 0, 0},
        {"i03", false, 0, 0, 0, false, 0, 0},
        {"4_1", false, 0, 0, 0, false, 0, 0},
        {"0_1_1", false, 0, 0, 0, false, 0, 0}, // would divide by 0 at dispatch
        {"1_0_1_i01", false, 0, 0, 0, false, 0, 0},
    };
    const uint8_t bytes[] = {9, 8, 7};
    clcc::binary_record record;
    record.size = sizeof bytes;
    record.bytes = bytes;
    for (const Case &c : cases) {
        std::unique_ptr<clcc::kernel> k = compiler_->make_kernel("k", "");
        EXPECT_EQ(k->load_variant(std::string("k") + c.key, record, c.key), c.accepted) << c.key;
        ASSERT_EQ(k->get_variants().size(), c.accepted ? 1u : 0u) << c.key;
        if (!c.accepted)
            continue;
        const clcc::variant_layout *layout = k->get_variants()[0]->get_layout();
        EXPECT_EQ(layout->x, c.x) << c.key;
        EXPECT_EQ(layout->y, c.y) << c.key;
        EXPECT_EQ(layout->z, c.z) << c.key;
        EXPECT_EQ(layout->interchange, c.interchange) << c.key;
        if (c.interchange) {
            EXPECT_EQ(layout->first, c.first) << c.key;
            EXPECT_EQ(layout->second, c.second) << c.key;
        }
        // Factors 1 make the default and current variant, whatever the
        // interchange.
        const clcc::kernel_variant *expected = layout->is_identity() ? k->get_variants()[0].get() : nullptr;
        EXPECT_EQ(k->get_default_variant(), expected) << c.key;
        EXPECT_EQ(k->get_current_variant(), expected) << c.key;
    }
}

TEST_F(ClccKernelObjectTest, RestoredVariantsKeepStoredOrderAndOwnCode)
{
    restore({"2_1_1", "", "4_1_1"});
    ASSERT_FALSE(HasFatalFailure());
    const auto &variants = kernel_->get_variants();
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants[0]->name(), "k2_1_1");
    EXPECT_EQ(variants[1]->name(), "k");
    EXPECT_EQ(variants[2]->name(), "k4_1_1");
    EXPECT_EQ(kernel_->get_current_variant(), variants[1].get()) << "2_1_1 is only appended";
    // The stored bytes may go right after the restore.
    codes_.clear();
    clcc::variant_code code = {};
    ASSERT_EQ(clcc::kernel_get_variant_code(kernel_.get(), &code), 0u);
    ASSERT_EQ(code.size, 2u);
    EXPECT_EQ(code.data[0], 2u);
    EXPECT_EQ(code.data[1], 0xABu);
    EXPECT_NE(variants[0]->get_code().data, variants[2]->get_code().data);
}

TEST_F(ClccKernelObjectTest, TheUnrolledVariantRunsWhereItsFactorsFit)
{
    restore({"", "4_1_1"});
    ASSERT_FALSE(HasFatalFailure());
    clcc::dispatch_info out = {};
    ASSERT_EQ(clcc::kernel_select_variant(kernel_.get(), range_of({64}, {16}, {}), nullptr, &out), 0u);
    EXPECT_EQ(first_byte(out.code), 2u);
    expect_range(out.range, {16, 1, 1}, {4, 1, 1}, {0, 0, 0});

    // A local size of 6 is no multiple of 4, and an offset rules every other
    // variant out: the default runs unchanged.
    ASSERT_EQ(clcc::kernel_select_variant(kernel_.get(), range_of({64}, {6}, {}), nullptr, &out), 0u);
    EXPECT_EQ(first_byte(out.code), 1u);
    expect_range(out.range, {64, 1, 1}, {6, 1, 1}, {0, 0, 0});
    ASSERT_EQ(clcc::kernel_select_variant(kernel_.get(), range_of({64}, {16}, {1}), nullptr, &out), 0u);
    EXPECT_EQ(first_byte(out.code), 1u);
    expect_range(out.range, {64, 1, 1}, {16, 1, 1}, {1, 0, 0});

    // Without selection the default runs, and the selection changed nothing.
    ASSERT_EQ(clcc::kernel_make_dispatch_info(kernel_.get(), range_of({64}, {16}, {}), nullptr, &out), 0u);
    EXPECT_EQ(first_byte(out.code), 1u);
    expect_range(out.range, {64, 1, 1}, {16, 1, 1}, {0, 0, 0});
    EXPECT_EQ(kernel_->get_current_variant(), kernel_->get_variants()[0].get());
}

TEST_F(ClccKernelObjectTest, TheListOrderDecidesBetweenFittingVariants)
{
    // Both unrolled variants fit 64 in groups of 16; the one stored first
    // runs, whichever factor is larger.
    for (const auto &order :
         {std::vector<std::string>{"", "2_1_1", "4_1_1"}, std::vector<std::string>{"", "4_1_1", "2_1_1"}}) {
        SCOPED_TRACE(order[1]);
        restore(order);
        ASSERT_FALSE(HasFatalFailure());
        clcc::dispatch_info out = {};
        ASSERT_EQ(clcc::kernel_select_variant(kernel_.get(), range_of({64}, {16}, {}), nullptr, &out), 0u);
        EXPECT_EQ(first_byte(out.code), 2u);
        const uint64_t factor = order[1] == "2_1_1" ? 2 : 4;
        expect_range(out.range, {64 / factor, 1, 1}, {16 / factor, 1, 1}, {0, 0, 0});
    }
}

TEST_F(ClccKernelObjectTest, AnInterchangedKernelSwapsItsDimensions)
{
    restore({"i01"});
    ASSERT_FALSE(HasFatalFailure());
    clcc::dispatch_info out = {};
    ASSERT_EQ(clcc::kernel_make_dispatch_info(kernel_.get(), range_of({8, 4, 1}, {4, 2, 1}, {3, 5, 0}), nullptr, &out),
              0u);
    EXPECT_EQ(first_byte(out.code), 1u);
    expect_range(out.range, {4, 8, 1}, {2, 4, 1}, {5, 3, 0});
    EXPECT_EQ(out.range.work_dim, 3u);

    // Factors apply after the interchange: (6, 8) and (2, 4) are not
    // multiples of 4 in dimension 0, (8, 4) and (4, 2) are.
    restore({"", "4_1_1_i01"});
    ASSERT_FALSE(HasFatalFailure());
    const clcc::kernel_variant &both = *kernel_->get_variants()[1];
    EXPECT_FALSE(both.fits_ndrange(nullptr, range_of({8, 6, 1}, {4, 2, 1}, {})));
    EXPECT_TRUE(both.fits_ndrange(nullptr, range_of({4, 8, 1}, {2, 4, 1}, {})));
    ASSERT_EQ(clcc::kernel_select_variant(kernel_.get(), range_of({8, 6, 1}, {4, 2, 1}, {}), nullptr, &out), 0u);
    EXPECT_EQ(first_byte(out.code), 1u);
    ASSERT_EQ(clcc::kernel_select_variant(kernel_.get(), range_of({4, 8, 1}, {2, 4, 1}, {}), nullptr, &out), 0u);
    EXPECT_EQ(first_byte(out.code), 2u);
    expect_range(out.range, {2, 4, 1}, {1, 2, 1}, {0, 0, 0});
}

TEST_F(ClccKernelObjectTest, ACompiledVariantReadsItsLayoutAndCopiesItsCode)
{
    llvm::LLVMContext context;
    llvm::SMDiagnostic error;
    std::unique_ptr<llvm::Module> pruned = llvm::parseAssemblyString(R"(
define void @k() { ret void }
define void @k.v() !interchanged !0 { ret void }
!0 = !{!"interchanged", i32 2, i32 0}
)",
                                                                     error, context);
    ASSERT_NE(pruned, nullptr) << error.getMessage().str();
    clcc::kernel_attributes multiple;
    multiple.has_reqd_work_group_size_multiple = true;
    multiple.reqd_work_group_size_multiple[0] = 4;
    multiple.reqd_work_group_size_multiple[1] = 2;
    multiple.reqd_work_group_size_multiple[2] = 1;
    compiler_->register_kernel("k.v", 3, multiple);

    kernel_ = compiler_->make_kernel("k", "");
    auto code = std::make_unique<uint8_t[]>(3);
    code[0] = 0x11;
    kernel_->add_variant(std::make_unique<clcc::kernel_variant>("k.v", "k", code.get(), 3, *pruned, *compiler_));
    kernel_->add_variant(std::make_unique<clcc::kernel_variant>("k", "k", code.get(), 3, *pruned, *compiler_));
    code.reset();

    const auto &variants = kernel_->get_variants();
    ASSERT_EQ(variants.size(), 2u);
    const clcc::variant_layout *transformed = variants[0]->get_layout();
    EXPECT_EQ(transformed->to_string(), "4_2_1_i20");
    EXPECT_EQ(variants[1]->get_layout()->to_string(), "") << "no record, no metadata: the identity";
    EXPECT_EQ(kernel_->get_current_variant(), variants[1].get()) << "the kernel's own name";
    EXPECT_EQ(kernel_->get_default_variant(), variants[1].get());
    clcc::variant_code own = variants[0]->get_code();
    ASSERT_EQ(own.size, 3u);
    EXPECT_EQ(own.data[0], 0x11u);
    EXPECT_EQ(own.flags, 0u);
    EXPECT_NE(own.data, variants[1]->get_code().data);
}

// Program binaries whose variants do not make a launchable kernel are
// refused as invalid binaries.
TEST_F(ClccKernelObjectTest, ARestoredProgramNeedsItsIdentityVariants)
{
    struct Case {
        std::vector<clcc::variant_layout> layouts;
        uint32_t status;
    };
    clcc::variant_layout identity, twice, zero;
    twice.x = 2;
    zero.y = 0;
    const Case cases[] = {
        {{identity, twice}, 0},
        {{twice, identity}, 0},
        {{twice}, 31},
        {{identity, zero}, 31},
    };
    // Code the VBS2 reader takes, as a loaded container's must.
    const std::vector<uint8_t> code = clcctest::readable_code();
    for (const Case &c : cases) {
        auto writer = clcc::program_binary::create_for_writing("", 0);
        clcc::binary_target_view *view = writer->get_target_view(clcc::BINARY_ARCH_DROVANE, 64, "");
        std::vector<clcc::binary_target_view::variant_binary> variants(c.layouts.size());
        for (size_t i = 0; i < c.layouts.size(); i++) {
            variants[i].layout = c.layouts[i];
            variants[i].binary.bytes = code.data();
            variants[i].binary.size = static_cast<uint32_t>(code.size());
        }
        ASSERT_EQ(view->add_kernel_variants("k", nullptr, nullptr, nullptr, variants, ""), 0u);
        std::vector<uint8_t> bytes;
        writer->finish(&bytes);
        uint32_t kind = 0;
        EXPECT_EQ(compiler_->load_binary(bytes.data(), bytes.size(), &kind), c.status) << c.layouts.size();
        if (c.status != 0)
            continue;
        clcc::kernel *k = nullptr;
        ASSERT_EQ(compiler_->get_kernel("k", &k), 0u);
        ASSERT_EQ(k->get_variants().size(), c.layouts.size());
        for (size_t i = 0; i < c.layouts.size(); i++)
            EXPECT_EQ(k->get_variants()[i]->get_layout()->x, c.layouts[i].x) << "stored order";
        ASSERT_NE(k->get_current_variant(), nullptr);
        EXPECT_TRUE(k->get_current_variant()->get_layout()->is_identity());
    }
}

} // namespace
