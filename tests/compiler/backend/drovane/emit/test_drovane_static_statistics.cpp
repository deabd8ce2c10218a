// The static counts as the compiler interface's statistics report takes
// them: a shader counted by "DrovaneStaticInstrCount" and completed at the
// module's end becomes one cycle-count record, and the report names it.

#include "compiler/interface/driver/vexa_ccomp_llvm.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "tests/compiler/backend/drovane/drovane_static_counts_fixture.h"

#include <llvm/CodeGen/MachineFrameInfo.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

using namespace drovane_static_counts_test;

namespace {

void *pAlloc(uint32_t Size)
{
    return malloc(Size != 0 ? Size : 1);
}

// A compile context of a Drovane GPU with only what the report reads.
struct ReportContext {
    essl_compiler_options Options{};
    lir_target Target{};
    lir_context Context{};

    ReportContext()
    {
        Options.gpu.gpu_id = 0x120100;
        hwfeat_get_default_features(Options.gpu.features, Options.gpu.gpu_id);
        Target.options = &Options;
        Context.target = &Target;
        Context.alloc = pAlloc;
        Context.free = free;
        Context.print_statistics = 1;
    }
    ~ReportContext() { free(Context.cycle_records); }
};

using DrovaneStaticStatistics = DrovaneStaticCountTest;

TEST_F(DrovaneStaticStatistics, TheReportReadsTheCompletedCounts)
{
    target("Gx03");
    function("__entry_main");
    MachineBasicBlock *Entry = MBB;
    // A load/store clause and a texture clause; one of ten floating-point
    // instructions is 16-bit.
    clause(Plain, {985, messageOpcode(1), fp32(), fp16(), fp32(), fp32()});
    MachineBasicBlock *Exit = block();
    clause(Eos, {985, messageOpcode(11), fp32(), fp32(), fp32(), fp32(), fp32(), fp32()});
    Entry->addSuccessor(Exit);
    MF->getFrameInfo().CreateSpillStackObject(12, Align(4));
    drovane_static_instr_count(*MF);

    DrovaneFunctionResourceMap Map;
    DrovaneFunctionResourceInfo &Info = Map[&MF->getFunction()];
    Info.StackSize = 16;
    Info.RegisterCount = 32;
    Info.UsedRegisterMask = 0x1F;
    Info.HasEntryKind = true;
    drovane_complete_static_counts(Map, *M, *TM);

    ReportContext R;
    FILE *Out = tmpfile();
    ASSERT_NE(Out, nullptr);
    cmpbep_collect_statistics_to(&R.Context, M.get(), Out);
    ASSERT_EQ(R.Context.cycle_record_count, 1u);
    const auto &C = *static_cast<const cmpbe_v2_static_cycle_count *>(R.Context.cycle_records);
    EXPECT_EQ(C.work_registers_used, 5);
    EXPECT_EQ(C.work_registers_available, 32);
    EXPECT_EQ(C.uniform_registers_used, 0);
    EXPECT_EQ(C.bytes_spilled, 12);
    for (unsigned Path = 0; Path < 3; ++Path) {
        // (3 - 1) + (4 - 1) arithmetic tuples, in quarter cycles.
        EXPECT_EQ(C.arithmetic1[Path], 5.0f / 4.0f) << Path;
        EXPECT_EQ(C.load_store[Path], 1.0f) << Path;
        EXPECT_EQ(C.texture[Path], 1.0f) << Path;
        EXPECT_EQ(C.varying[Path], 0.0f) << Path;
    }
    EXPECT_EQ(C.fp16_share, 1.0f / 10.0f);

    rewind(Out);
    std::string Text;
    char Buffer[256];
    while (fgets(Buffer, sizeof Buffer, Out) != nullptr)
        Text += Buffer;
    fclose(Out);
    EXPECT_NE(Text.find("Entry point: __entry_main"), std::string::npos) << Text;
    EXPECT_NE(Text.find("5 (out of 32) work registers used, 12 bytes spilled"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("unknown"), std::string::npos) << Text;
}

} // namespace
