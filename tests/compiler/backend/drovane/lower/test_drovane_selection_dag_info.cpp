// The target's selection-DAG information adds no code of its own: memory
// and string operations take the generic expansion.

#include "tests/compiler/backend/drovane/drovane_dag_fixture.h"

#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/SelectionDAGTargetInfo.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Calls the memory and string hooks on both selection-DAG information objects and expects a null
// node from each call. A null result is how a target declines, after which SelectionDAG goes on to
// its own expansion or a library call. The operands are plain constants, enough to call the hooks,
// since no node should come of them.
TEST(DrovaneSelectionDAGInfo, MemoryOperationsTakeTheGenericExpansion)
{
    DrovaneDagFunction Fx;
    ASSERT_NE(Fx.TM, nullptr);
    SelectionDAG &DAG = *Fx.DAG;
    SDValue Chain = DAG.getEntryNode();
    SDValue Dst = DAG.getConstant(0x100, Fx.DL, MVT::i64);
    SDValue Src = DAG.getConstant(0x200, Fx.DL, MVT::i64);
    SDValue Size = DAG.getConstant(16, Fx.DL, MVT::i64);
    SDValue Byte = DAG.getConstant(0, Fx.DL, MVT::i8);
    // The machine's and the subtarget's are the same defaults.
    const SelectionDAGTargetInfo *Infos[] = {Fx.TM->getSelectionDAGInfo(),
                                             Fx.TM->getSubtargetImpl()->getSelectionDAGInfo()};
    for (const SelectionDAGTargetInfo *Info : Infos) {
        ASSERT_NE(Info, nullptr);
        // A target might emit code only when inlining is forced, so both settings are tried.
        for (bool AlwaysInline : {false, true}) {
            EXPECT_EQ(Info->EmitTargetCodeForMemcpy(DAG, Fx.DL, Chain, Dst, Src, Size, Align(4), false, AlwaysInline,
                                                    MachinePointerInfo(), MachinePointerInfo())
                          .getNode(),
                      nullptr);
        }
        EXPECT_EQ(
            Info->EmitTargetCodeForMemset(DAG, Fx.DL, Chain, Dst, Byte, Size, Align(4), false, MachinePointerInfo())
                .getNode(),
            nullptr);
        EXPECT_EQ(Info->EmitTargetCodeForMemmove(DAG, Fx.DL, Chain, Dst, Src, Size, Align(4), false,
                                                 MachinePointerInfo(), MachinePointerInfo())
                      .getNode(),
                  nullptr);
        // memcmp and strlen return a pair of result and chain. The first member being null is what
        // signals that the target declined.
        EXPECT_EQ(
            Info->EmitTargetCodeForMemcmp(DAG, Fx.DL, Chain, Dst, Src, Size, MachinePointerInfo(), MachinePointerInfo())
                .first.getNode(),
            nullptr);
        EXPECT_EQ(Info->EmitTargetCodeForStrlen(DAG, Fx.DL, Chain, Src, MachinePointerInfo()).first.getNode(), nullptr);
    }
}

} // namespace
