// The insertion-chain fold on selection DAGs of the Drovane target: chains
// of constant-index insertions into UNDEF become one BUILD_VECTOR at the
// innermost insertion; everything else is left to LLVM.

#include "compiler/llvm-changes/ir/vexa_llx_insert_chain.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/llvm-changes/llx_drovane_machine.h"

#include <llvm/Analysis/OptimizationRemarkEmitter.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/CodeGen/TargetLowering.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/DebugLoc.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace llvm;

namespace {

// An empty selection DAG of one Drovane function, the machine under
// Triple when one is given.
struct ChainDag {
    // Members are destroyed in reverse order of declaration: the DAG first, then the remark
    // emitter, the MachineModuleInfo that owns MF, the module, its context and last the target
    // machine. Each refers to something declared above it, so keep this order when adding members.
    std::unique_ptr<LLVMTargetMachine> TM;
    LLVMContext Ctx;
    std::unique_ptr<Module> M;
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<OptimizationRemarkEmitter> ORE;
    std::unique_ptr<SelectionDAG> DAG;
    // Owned by MMI, not by this struct; stays null, like DAG, when no target machine could be
    // made.
    MachineFunction *MF = nullptr;
    // The last IR order handed out. loc() increments before use, so the first location gets order
    // 1 and no two locations share one.
    unsigned Order = 0;

    // A constructor cannot end the test itself, so a missing target machine just leaves DAG null.
    // Each test therefore begins with ASSERT_NE(D.DAG, nullptr) before it touches any helper.
    explicit ChainDag(const char *Triple = nullptr)
    {
        if (Triple != nullptr)
            TM = llx_drovane_machine_for(Triple);
        else
            TM = drovane_test_machine();
        if (!TM)
            return;
        M = std::make_unique<Module>("m", Ctx);
        // The machine function is created from this module and expects a data layout compatible
        // with its target machine, so the layout is set before MMI creates it.
        M->setDataLayout(TM->createDataLayout());
        Function *F =
            Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, "f", *M);
        ReturnInst::Create(Ctx, BasicBlock::Create(Ctx, "", F));
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
        MF = &MMI->getOrCreateMachineFunction(*F);
        ORE = std::make_unique<OptimizationRemarkEmitter>(F);
        DAG = std::make_unique<SelectionDAG>(*TM, CodeGenOpt::Default);
        // The null arguments are the pass, library info, divergence, profile summary and block
        // frequencies; building single nodes by hand needs none of them.
        DAG->init(*MF, *ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // Node locations carry their IR order, so that the fold's location is
    // seen.
    SDLoc loc() { return SDLoc(static_cast<const Instruction *>(nullptr), int(++Order)); }

    // Each call copies from a new virtual register. The DAG shares identical nodes, so reusing one
    // register would make two values the same node, and the tests could not tell which insertion
    // an operand came from.
    SDValue value()
    {
        const TargetLowering &TLI = DAG->getTargetLoweringInfo();
        Register R = MF->getRegInfo().createVirtualRegister(TLI.getRegClassFor(MVT::i32));
        return DAG->getCopyFromReg(DAG->getEntryNode(), loc(), R, MVT::i32);
    }

    // Lane must be below the element count of a fixed vector: getNode folds a constant insertion
    // past the end to UNDEF, and no insertion node would be left to test.
    SDValue insert(SDValue Vec, SDValue Val, uint64_t Lane)
    {
        return DAG->getNode(ISD::INSERT_VECTOR_ELT, loc(), Vec.getValueType(), Vec, Val,
                            DAG->getVectorIdxConstant(Lane, loc()));
    }

    // Insertions of fresh values into UNDEF of VT at Lanes, in order; the
    // values are kept in Values.
    SDValue chain(EVT VT, std::initializer_list<uint64_t> Lanes, std::vector<SDValue> &Values)
    {
        SDValue V = DAG->getUNDEF(VT);
        // Lanes {0, 1} give insert(insert(UNDEF, Values[0], 0), Values[1], 1), and the outermost
        // node is returned. Values is indexed by position in Lanes, not by lane number.
        for (uint64_t L : Lanes) {
            Values.push_back(value());
            V = insert(V, Values.back(), L);
        }
        return V;
    }
};

TEST(LlxInsertChain, AWholeChainBecomesOneBuildAtTheFirstInsertion)
{
    ChainDag D;
    ASSERT_NE(D.DAG, nullptr);
    std::vector<SDValue> Values;
    SDValue Last = D.chain(MVT::v4i32, {0, 1, 2, 3}, Values);
    SDValue First = Last;
    // Operand 0 of an insertion is the vector it inserts into, so this walks inward from lane 3
    // and stops at the lane 0 insertion, whose vector is UNDEF.
    while (!First.getOperand(0).isUndef())
        First = First.getOperand(0);
    // The last argument says whether operations must already be legal. With false the target's
    // support for BUILD_VECTOR does not matter.
    SDValue B = vexa::vexa_fold_insert_chain(Last.getNode(), *D.DAG, false);
    ASSERT_NE(B.getNode(), nullptr);
    EXPECT_EQ(B.getOpcode(), ISD::BUILD_VECTOR);
    EXPECT_EQ(B.getValueType(), EVT(MVT::v4i32));
    ASSERT_EQ(B.getNumOperands(), 4u);
    for (unsigned I = 0; I < 4; ++I)
        EXPECT_EQ(B.getOperand(I), Values[I]) << I;
    // Compared with the nodes rather than with fixed numbers, because insert() calls loc() twice
    // within one argument list and C++ leaves the order of those calls open.
    EXPECT_EQ(B.getNode()->getIROrder(), First.getNode()->getIROrder());
    EXPECT_NE(B.getNode()->getIROrder(), Last.getNode()->getIROrder());
}

TEST(LlxInsertChain, TheOuterValueOfALaneWrittenTwiceWins)
{
    ChainDag D;
    ASSERT_NE(D.DAG, nullptr);
    std::vector<SDValue> Values;
    // Lanes 0, 1, 2, 1, 3: the second write of lane 1 is Values[3].
    SDValue Last = D.chain(MVT::v4i32, {0, 1, 2, 1, 3}, Values);
    // Five writes fill four lanes: Values[1] is overwritten and appears in no operand, and lane 3
    // holds Values[4] because Values counts writes.
    SDValue B = vexa::vexa_fold_insert_chain(Last.getNode(), *D.DAG, false);
    ASSERT_NE(B.getNode(), nullptr);
    ASSERT_EQ(B.getNumOperands(), 4u);
    EXPECT_EQ(B.getOperand(0), Values[0]);
    EXPECT_EQ(B.getOperand(1), Values[3]);
    EXPECT_EQ(B.getOperand(2), Values[2]);
    EXPECT_EQ(B.getOperand(3), Values[4]);
}

TEST(LlxInsertChain, OneLaneGivesAOneOperandBuild)
{
    ChainDag D;
    ASSERT_NE(D.DAG, nullptr);
    std::vector<SDValue> Values;
    // The smallest chain: the node given to the fold is both the outermost and the innermost
    // insertion.
    SDValue Last = D.chain(MVT::v1i32, {0}, Values);
    SDValue B = vexa::vexa_fold_insert_chain(Last.getNode(), *D.DAG, false);
    ASSERT_NE(B.getNode(), nullptr);
    EXPECT_EQ(B.getOpcode(), ISD::BUILD_VECTOR);
    ASSERT_EQ(B.getNumOperands(), 1u);
    EXPECT_EQ(B.getOperand(0), Values[0]);
}

TEST(LlxInsertChain, ChainsThatDoNotQualifyAreLeftAlone)
{
    const struct {
        const char *Name;
        // Selects the case of the switch below; it has no meaning beyond that.
        int Shape;
    } Cases[] = {{"lane 3 missing", 0},
                 {"an inner link with a second user", 1},
                 {"a non-constant index at N", 2},
                 {"a chain not ending in UNDEF", 3},
                 {"after legalisation, BUILD_VECTOR not legal for the type", 5}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new DAG for each case, so that users added to nodes in one case cannot change the use
        // counts in the next.
        ChainDag D;
        ASSERT_NE(D.DAG, nullptr);
        std::vector<SDValue> Values;
        SDValue N;
        bool LegalOps = false;
        switch (C.Shape) {
        case 0:
            N = D.chain(MVT::v4i32, {0, 1, 2}, Values);
            break;
        // Outer alone writes lanes 0 to 3 starting from UNDEF and would qualify; the only obstacle
        // is that Inner is also used by Other.
        case 1: {
            SDValue Inner = D.chain(MVT::v4i32, {0, 1}, Values);
            SDValue Outer = D.insert(D.insert(Inner, D.value(), 2), D.value(), 3);
            // A second user of the lane-1 link.
            SDValue Other = D.insert(Inner, D.value(), 3);
            // Makes sure the setup really has two users, the lane 2 insertion and Other; otherwise
            // a refusal would prove something else.
            ASSERT_FALSE(Inner.getNode()->hasOneUse());
            ASSERT_NE(Other.getNode(), nullptr);
            N = Outer;
            break;
        }
        // Inner is a complete chain of its own, but the insertion on top takes its index from a
        // register, so it may overwrite any of the four lanes.
        case 2: {
            SDValue Inner = D.chain(MVT::v4i32, {0, 1, 2, 3}, Values);
            N = D.DAG->getNode(ISD::INSERT_VECTOR_ELT, D.loc(), MVT::v4i32, Inner, D.value(),
                               D.DAG->getCopyFromReg(D.DAG->getEntryNode(), D.loc(),
                                                     D.MF->getRegInfo().createVirtualRegister(
                                                         D.DAG->getTargetLoweringInfo().getRegClassFor(MVT::i32)),
                                                     MVT::i32));
            break;
        }
        // The four insertions overwrite every lane, so nothing of Base would survive, yet the
        // chain is still refused because its start is a register copy and not UNDEF.
        case 3: {
            SDValue Base = D.DAG->getCopyFromReg(
                D.DAG->getEntryNode(), D.loc(),
                D.MF->getRegInfo().createVirtualRegister(D.DAG->getTargetLoweringInfo().getRegClassFor(MVT::v4i32)),
                MVT::v4i32);
            N = Base;
            for (uint64_t L : {0, 1, 2, 3})
                N = D.insert(N, D.value(), L);
            break;
        }
        case 5:
            N = D.chain(MVT::v8i32, {0, 1, 2, 3, 4, 5, 6, 7}, Values);
            LegalOps = true;
            // Before legalisation the same chain folds.
            EXPECT_NE(vexa::vexa_fold_insert_chain(N.getNode(), *D.DAG, false).getNode(), nullptr);
            break;
        }
        // getNode may simplify what it is asked to build. Were N no longer an insertion, the null
        // result below would say nothing about the fold.
        ASSERT_EQ(N.getOpcode(), ISD::INSERT_VECTOR_ELT);
        EXPECT_EQ(vexa::vexa_fold_insert_chain(N.getNode(), *D.DAG, LegalOps).getNode(), nullptr);
    }
}

TEST(LlxInsertChain, OnlyTheOwnArchitecturesFold)
{
    const struct {
        const char *Triple;
        bool Folds;
    } Cases[] = {{"drovane32---vbs2", true},
                 {"sylmark---vbs2", true},
                 {"sylmark32---vbs2", true},
                 {"x86_64-unknown-linux-gnu", false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Triple);
        // The chain is the same complete v4i32 chain in each row, so a different result can come
        // only from the triple.
        ChainDag D(C.Triple);
        ASSERT_NE(D.DAG, nullptr);
        std::vector<SDValue> Values;
        SDValue N = D.chain(MVT::v4i32, {0, 1, 2, 3}, Values);
        EXPECT_EQ(vexa::vexa_fold_insert_chain(N.getNode(), *D.DAG, false).getNode() != nullptr, C.Folds);
    }
}

} // namespace
