// The target a configuration names, the processor names of GPU revisions,
// and run-time addresses written into Drovane code through the target's
// assembler back end; entries that do not fit the code are refused whole.

#include <gtest/gtest.h>

#include <llvm/MC/MCFixup.h>
#include <llvm/Support/Endian.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/backend/drovane/mc/vexa_drovane_fixups.h"
#include "compiler/clcc/kernel/vexa_clcc_code_relocation.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/clcc/vexa_clcc.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

namespace {

// Checks three steps that lead from a target configuration to patched code: the configuration
// picks a triple, the GPU id picks a processor name, and apply_code_relocations writes base plus
// addend, or one half of that sum, into a byte buffer. make_config supplies the configurations,
// and the fixture supplies a buffer of known bytes, so a test can see both what was written and
// what was left alone. The status is 0 when the entries were applied or there was nothing to do,
// and 2 when the list was refused. The last test takes the same path through the driver call
// clcc_patch_kernel_code.
constexpr uint64_t base = 0x100000000ull;
constexpr uint32_t data_8 = llvm::FK_Data_8;
constexpr uint32_t data_4 = llvm::FK_Data_4;
constexpr uint32_t data_1 = llvm::FK_Data_1;
constexpr uint32_t hh32 = fixup_R_DROVANE_HH32;

// A configuration of the default GPU with the family features given.
std::unique_ptr<clcc::target_config> make_config(uint32_t address_bits, bool drovane, bool sylmark,
                                                 uint32_t gpu_id = HWFEAT_DEFAULT_GPU_ID)
{
    // The feature table is filled from the default GPU even when another gpu_id is given, so a
    // test can vary the id alone. The two family bits are set after hwfeat_init_features, which
    // would otherwise decide them.
    clcc::target_creation creation;
    creation.address_bits = address_bits;
    creation.gpu_id = gpu_id;
    hwfeat_init_features(creation.features, HWFEAT_DEFAULT_GPU_ID, nullptr);
    hwfeat_set_feature(creation.features, HWFEAT_FAMILY_DROVANE, drovane ? 1 : 0);
    hwfeat_set_feature(creation.features, HWFEAT_FAMILY_SYLMARK, sylmark ? 1 : 0);
    return std::make_unique<clcc::target_config>(creation, false);
}

uint64_t word_at(const std::vector<uint8_t> &code, size_t offset)
{
    // Reads eight bytes in little-endian order on any host and at any alignment. There is no
    // bounds check, so the offset must be at most 40 for the fixture's 48 bytes.
    return llvm::support::endian::read64le(code.data() + offset);
}

TEST(ClccTargetNames, FamilyAndAddressWidthNameTheTriple)
{
    struct row {
        uint32_t bits;
        bool drovane;
        bool sylmark;
        const char *name;
        vexa::triple::ArchType arch;
    };
    // Drovane wins when both family bits are set, and neither bit gives an empty triple. Widths
    // other than 32 and 64 name no target even when a family is set, as the 16 and 48 rows show.
    const row rows[] = {
        {64, true, false, "drovane", vexa::triple::drovane},
        {64, false, true, "sylmark", vexa::triple::sylmark},
        {64, true, true, "drovane", vexa::triple::drovane},
        {64, false, false, "", vexa::triple::UnknownArch},
        {32, true, false, "drovane32", vexa::triple::drovane32},
        {32, false, true, "sylmark32", vexa::triple::sylmark32},
        {32, true, true, "drovane32", vexa::triple::drovane32},
        {32, false, false, "", vexa::triple::UnknownArch},
        {16, true, false, "", vexa::triple::UnknownArch},
        {48, false, true, "", vexa::triple::UnknownArch},
    };
    for (const row &r : rows) {
        const llvm::Triple triple = clcc::target_triple_for_config(*make_config(r.bits, r.drovane, r.sylmark));
        EXPECT_EQ(triple.str(), r.name) << r.bits << " " << r.drovane << r.sylmark;
        EXPECT_EQ(vexa::triple::getArch(triple), r.arch) << r.bits << " " << r.drovane << r.sylmark;
    }
}

TEST(ClccTargetNames, GpuRevisionsNameTheirProcessor)
{
    struct row {
        uint32_t gpu_id;
        const char *name;
    };
    // The low byte is the number after p, the next byte the number after r, and the bits above
    // choose the name: 0xe0003 gives Gx02 with r0 and p3. A known upper part is not enough, since
    // 0x120100 has a name and 0x120200 has none. An unknown id gives an empty string and not null,
    // which EXPECT_STREQ would tell apart.
    const row rows[] = {
        {0xc0000, "Gx01.r0p0"},
        {0xd0101, "Gx03.r1p1"},
        {0xe0003, "Gx02.r0p3"},
        {0xf0000, "Gx05.r0p0"},
        {0x120100, "Gx06.r1p0"},
        {0x130000, "Gx04.r0p0"},
        {0x170100, "Gx11.r1p0"},
        {0x180101, "Gx09.r1p1"},
        {0x1a0000, "Gx16.r0p0"},
        {0x1e0000, "Gx13.r0p0"},
        {0x0, ""},
        {0x120200, ""},
        {0x1f0000, ""},
        {0xffffffff, ""},
    };
    for (const row &r : rows)
        EXPECT_STREQ(clcc::gpu_revision_cpu_name(r.gpu_id), r.name) << std::hex << r.gpu_id;
}

TEST(ClccTargetNames, FeatureOverridesAreLowerCased)
{
    struct row {
        const char *text; // null: no overrides
        const char *features;
    };
    const row rows[] = {
        {nullptr, ""},
        {"", ""},
        {"+Arch_WarpWidth8,-Family_Sylmark", "+arch_warpwidth8,-family_sylmark"},
        {"+already,lower", "+already,lower"},
    };
    for (const row &r : rows) {
        std::unique_ptr<clcc::target_config> config = make_config(64, true, false);
        // The null row leaves the field as the constructor set it, so unset and explicitly empty
        // text are both covered.
        if (r.text != nullptr)
            config->hw_features_text = std::string(r.text);
        EXPECT_EQ(clcc::target_feature_string(*config), r.features) << (r.text != nullptr ? r.text : "none");
    }
}

class ClccCodeRelocationTest : public ::testing::Test {
  protected:
    // The fill byte 0xA5 makes untouched bytes recognisable in the expected words. original_
    // copies code_, so code_ has to stay declared first.
    ClccCodeRelocationTest() : code_(48, 0xA5), original_(code_) {}

    uint32_t apply(const clcc::target_config &config, const std::vector<clcc::code_relocation> &entries)
    {
        return clcc::apply_code_relocations(config, entries.data(), static_cast<uint32_t>(entries.size()), base,
                                            code_.data(), code_.size());
    }

    std::vector<uint8_t> code_;
    const std::vector<uint8_t> original_;
};

TEST_F(ClccCodeRelocationTest, DrovaneFieldsGetTheBasePlusAddendOrItsHighHalf)
{
    // Each entry is kind, offset, addend and a flag choosing the high half of the sum. With this
    // base the high half is 1 and the low half is the addend, so a mix-up of the two shows at
    // once.
    const std::vector<clcc::code_relocation> entries = {
        {data_8, 0, 0x10, 0},
        {data_4, 8, 0x10, 1},
        {hh32, 16, 0x10, 1},
        {hh32, 24, 0x24, 0},
    };
    // Both address widths must give the same bytes; the buffer is restored in between so the
    // second pass can't succeed on the first one's output.
    for (uint32_t bits : {64u, 32u}) {
        code_ = original_;
        ASSERT_EQ(apply(*make_config(bits, true, false), entries), 0u) << bits;
        EXPECT_EQ(word_at(code_, 0), 0x100000010ull) << bits;
        // A 32-bit data field takes four bytes; the next four stay.
        EXPECT_EQ(word_at(code_, 8), 0xA5A5A5A500000001ull) << bits;
        // The upper half of the clause word is the field; the lower stays.
        EXPECT_EQ(word_at(code_, 16), 0x00000001A5A5A5A5ull) << bits;
        // The flag chooses which half of the value is taken, not where it goes: the low half of
        // 0x100000024 is 0x24, and it still lands in the upper four bytes of the clause word.
        EXPECT_EQ(word_at(code_, 24), 0x00000024A5A5A5A5ull) << bits;
        EXPECT_EQ(std::vector<uint8_t>(code_.begin() + 32, code_.end()),
                  std::vector<uint8_t>(original_.begin() + 32, original_.end()))
            << bits;
    }
}

TEST_F(ClccCodeRelocationTest, NothingIsWrittenWithoutDrovaneCodeOrEntries)
{
    const std::vector<clcc::code_relocation> entries = {{data_8, 0, 0x10, 0}};
    // Sylmark code is not patched here, a configuration of neither family
    // names no target.
    EXPECT_EQ(apply(*make_config(64, false, true), entries), 0u);
    EXPECT_EQ(apply(*make_config(32, false, true), entries), 0u);
    EXPECT_EQ(apply(*make_config(64, false, false), entries), 0u);
    EXPECT_EQ(code_, original_);
    // No entries: the target objects are made and dropped.
    EXPECT_EQ(clcc::apply_code_relocations(*make_config(64, true, false), nullptr, 0, base, code_.data(), code_.size()),
              0u);
    EXPECT_EQ(code_, original_);
    // No code buffer.
    EXPECT_EQ(clcc::apply_code_relocations(*make_config(64, true, false), entries.data(), 1, base, nullptr, 0), 0u);
}

TEST_F(ClccCodeRelocationTest, ACountWithoutEntriesIsRefused)
{
    // A null list is accepted only with a count of 0; here the count promises an entry that can't
    // be read.
    EXPECT_EQ(clcc::apply_code_relocations(*make_config(64, true, false), nullptr, 1, base, code_.data(), code_.size()),
              2u);
    EXPECT_EQ(code_, original_);
}

TEST_F(ClccCodeRelocationTest, AGpuWithoutRevisionNameStillRelocates)
{
    // 0x1f0000 is one of the ids that gpu_revision_cpu_name answers with an empty string. The
    // family bit still selects Drovane, so the missing processor name must not stop the patching.
    ASSERT_EQ(apply(*make_config(64, true, false, 0x1f0000), {{data_8, 8, 0x10, 0}}), 0u);
    EXPECT_EQ(word_at(code_, 8), 0x100000010ull);
}

TEST_F(ClccCodeRelocationTest, FieldsAtTheCodeEndFit)
{
    // The first field ends exactly at the end, 40 + 8 = 48, and the second fills the byte just
    // before it. One byte keeps only the low eight bits of 0x100000007, which is 0x07.
    ASSERT_EQ(apply(*make_config(64, true, false), {{data_8, 40, 0, 0}, {data_1, 39, 0x7, 0}}), 0u);
    EXPECT_EQ(word_at(code_, 40), base);
    EXPECT_EQ(code_[39], 0x07u);
}

TEST_F(ClccCodeRelocationTest, AnEntryOfAnUnknownKindOrPastTheEndWritesNothing)
{
    struct row {
        uint32_t kind;
        uint32_t offset;
        const char *what;
    };
    // The first five rows fail on their kind at an offset that would fit, the others on their
    // range: 44 + 8 = 52, 48 + 1 = 49 and 41 + 8 = 49 all exceed 48. In the last row 0xFFFFFFFF +
    // 4 would wrap to 3 in 32 bits and look valid, so the range check must not wrap.
    const row rows[] = {
        {llvm::FK_NONE, 0, "no kind"},
        {llvm::FK_Data_6b, 0, "a generic kind the back end does not encode"},
        {llvm::FK_PCRel_4, 0, "a PC-relative generic kind"},
        {fixup_R_DROVANE_LAST, 0, "past the target kinds"},
        {0xFFFFFFFFu, 0, "a kind of no table"},
        {data_8, 44, "eight bytes from four before the end"},
        {data_1, 48, "one byte at the end"},
        {hh32, 41, "a clause word reaching past the end"},
        {data_4, 0xFFFFFFFFu, "the largest offset"},
    };
    for (const row &r : rows) {
        code_ = original_;
        // A good entry first: it must not be written either.
        EXPECT_EQ(apply(*make_config(64, true, false), {{data_8, 0, 0x10, 0}, {r.kind, r.offset, 0x10, 0}}), 2u)
            << r.what;
        EXPECT_EQ(code_, original_) << r.what;
    }
}

TEST_F(ClccCodeRelocationTest, TheDriverCallForwardsItsFixupRecords)
{
    clcc_target_desc target = {};
    target.kind = 2;
    target.pointer_bits = 64;
    target.gpu.gpu_id = HWFEAT_DEFAULT_GPU_ID;
    // No family bit is forced here, unlike in make_config: the default GPU's own features have to
    // select Drovane, or the call would return 0 and leave the buffer unpatched.
    hwfeat_init_features(target.gpu.features, HWFEAT_DEFAULT_GPU_ID, nullptr);
    // The descriptor points into code_ itself, so the call patches the fixture's buffer in place.
    clcc_code_desc desc = {nullptr, code_.data(), static_cast<uint32_t>(code_.size())};
    const cmpbe_chunk_FIXP fixups[] = {{data_8, 0, 0x10, 0}, {data_4, 8, 0x10, 1}};
    ASSERT_EQ(clcc_patch_kernel_code(&target, fixups, 2, base, &desc), 0u);
    EXPECT_EQ(word_at(code_, 0), 0x100000010ull);
    EXPECT_EQ(word_at(code_, 8), 0xA5A5A5A500000001ull);

    const std::vector<uint8_t> patched = code_;
    // The first entry fits, 16 + 8 = 24, and the second does not, 44 + 8 = 52. Comparing with the
    // snapshot shows that the refusal writes nothing and also keeps the earlier call's patches.
    const cmpbe_chunk_FIXP bad[] = {{data_8, 16, 0, 0}, {data_8, 44, 0, 0}};
    EXPECT_EQ(clcc_patch_kernel_code(&target, bad, 2, base, &desc), 2u);
    EXPECT_EQ(code_, patched);
    // No code bytes: nothing to do.
    const clcc_code_desc empty = {nullptr, nullptr, 0};
    // The same bad list now gives 0, because an empty code range is accepted before the entries
    // are judged.
    EXPECT_EQ(clcc_patch_kernel_code(&target, bad, 2, base, &empty), 0u);
}

} // namespace
