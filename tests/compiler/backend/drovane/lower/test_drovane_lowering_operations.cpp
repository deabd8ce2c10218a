// The operation lowering's own routines (subtractions, negations, the
// vector builders over register pieces, the per-piece evaluation and the
// dynamic stack allocation) and the combines of the register-piece model,
// on nodes of a Drovane function's selection DAG.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_slices.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/backend/drovane/drovane_dag_values.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;
using namespace vexa;

namespace {

// Expected shapes spell a subregister index as its decimal value, so the strings are joined from
// the enumerators and stay right if the register description renumbers them.
std::string S(unsigned V)
{
    return std::to_string(V);
}

// Tests make their own instance, so nodes and opaque values are not shared between them. They
// check TM before anything else, because the helpers here go through it.
struct Lowered : DrovaneDagValues {
    // Dereferences TM without a check, which is why the tests assert it first.
    const DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }
    // Tells two outcomes apart: a null result gives the empty string, while a node handed back
    // unchanged prints its own shape, as "sub(5,x)" does. A table row with an empty shape
    // therefore demands a null result, not just an unchanged node.
    std::string lower(SDValue N)
    {
        SDValue R = TL().LowerOperation(N, *DAG);
        return R.getNode() ? shape(R) : "";
    }
    // Runs a single combine step, so the strings show one rewrite and not a fixed point. The
    // combiner pointer is null: a combine reached from here must return its replacement and cannot
    // use the worklist or CombineTo callbacks, which would go through that pointer.
    std::string combine(SDValue N, CombineLevel Level)
    {
        TargetLowering::DAGCombinerInfo DCI(*DAG, Level, false, nullptr);
        SDValue R = TL().PerformDAGCombine(N.getNode(), DCI);
        return R.getNode() ? shape(R) : "";
    }
};

// The nodes are built while the table is initialised, so all rows exist in one DAG before the
// first is lowered. What goes into the failure message, since the loops report the same source
// line for all rows.
struct Case {
    const char *What;
    SDValue N;
    std::string Shape; // empty: left to LLVM (or no change for a combine)
};

// S0 to S2 name single 32-bit words. P0 and P1 name word pairs, the pieces of vectors with 64-bit
// elements: element 1 of a v2i64 lies in words 2 and 3, hence P1.
const std::string S0 = S(Drovane::subreg_0), S1 = S(Drovane::subreg_1), S2 = S(Drovane::subreg_2),
                  P0 = S(Drovane::subreg_0_subreg_1), P1 = S(Drovane::subreg_2_subreg_3);

TEST(DrovaneOperationLowering, NegationsAndSubtractions)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue H = V.opaque(MVT::v4f16, "h"), F = V.opaque(MVT::f32, "f"), G = V.opaque(MVT::f32, "g");
    SDValue X = V.opaque(MVT::i32, "x"), W = V.opaque(MVT::v4i16, "w"), U = V.opaque(MVT::v4i16, "u");
    // Built ahead of the table because the last check compares the lowering's result with this
    // very node.
    SDValue Kept = V.node(ISD::SUB, MVT::i32, {V.k(5, MVT::i32), X});
    // A v4f16 or v4i16 takes two 32-bit pieces, so results are two inserts chained from undef.
    // Subvector indices count elements: piece 1 starts at element 2. Just the plain subtraction
    // from zero becomes a negation, since the saturating forms give other values: ssubsat(0,
    // INT_MIN) is INT_MAX where a negation wraps to INT_MIN, and usubsat(0, x) is 0 for any x.
    const Case Cases[] = {
        {"fneg v4f16", V.node(ISD::FNEG, MVT::v4f16, {H}),
         "t290(t290(undef(),t300(t289(h," + S0 + "))," + S0 + "),t300(t289(h," + S1 + "))," + S1 + ")"},
        {"fneg f32", V.node(ISD::FNEG, MVT::f32, {F}), "t300(f)"},
        {"sub 0, x", V.node(ISD::SUB, MVT::i32, {V.k(0, MVT::i32), X}), "t300(x)"},
        {"sub 5, x", Kept, "sub(5,x)"},
        {"saturating usubsat 0, x stays", V.node(ISD::USUBSAT, MVT::i32, {V.k(0, MVT::i32), X}), "usubsat(0,x)"},
        {"saturating ssubsat 0, x stays", V.node(ISD::SSUBSAT, MVT::i32, {V.k(0, MVT::i32), X}), "ssubsat(0,x)"},
        {"fsub", V.node(ISD::FSUB, MVT::f32, {F, G}), "fadd(f,t300(g))"},
        {"sub of a wide vector by pieces", V.node(ISD::SUB, MVT::v4i16, {W, U}),
         "t290(t290(undef(),sub(extract_subvector(w,0),extract_subvector(u,0))," + S0 +
             "),sub(extract_subvector(w,2),extract_subvector(u,2))," + S1 + ")"},
        {"vector_shuffle", DAG.getVectorShuffle(MVT::v4f16, V.DL, H, H, {1, 0, 3, 2}), ""},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(V.lower(C.N), C.Shape) << C.What;
    // The shape alone would also match a rebuilt copy. Here the lowering must return the same
    // value, which tells LLVM that the node is legal as it stands, where a null result would ask
    // for the default expansion.
    EXPECT_EQ(V.TL().LowerOperation(Kept, DAG), Kept);
}

TEST(DrovaneOperationLowering, VectorsBuiltAndTakenApartByPieces)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue H = V.opaque(MVT::v4f16, "h"), E = V.opaque(MVT::f16, "e"), Q = V.opaque(MVT::v8i16, "q");
    SDValue A = V.opaque(MVT::f16, "a"), B = V.opaque(MVT::f16, "b"), C = V.opaque(MVT::f16, "c");
    SDValue D = V.opaque(MVT::v4i32, "d"), I = V.opaque(MVT::i32, "i"), L = V.opaque(MVT::v2i16, "l");
    // Y and Z are 16 bits wide, half a piece. Their concatenation fits one word, so it is built as
    // a pair of halves and reinterpreted instead of inserted piece by piece.
    SDValue M = V.opaque(MVT::v2i16, "m"), Y = V.opaque(MVT::v2i8, "y"), Z = V.opaque(MVT::v2i8, "z");
    auto Idx = [&](unsigned N) { return DAG.getVectorIdxConstant(N, V.DL); };
    // With 16-bit elements, index i lies in piece i / 2, lane i % 2. Inserting at 3 hits piece 1,
    // lane 1, so lane 0 is read back and paired with the new element, and piece 0 is passed on. A
    // v2i16 taken at 1 straddles pieces 0 and 1 and must be gathered by elements; taken at 2 it is
    // exactly piece 1. Taking four elements at 4 reads pieces 2 and 3 and renumbers them to 0 and
    // 1.
    const Case Cases[] = {
        {"insert at 3 rebuilds piece 1 only", V.node(ISD::INSERT_VECTOR_ELT, MVT::v4f16, {H, E, Idx(3)}),
         "t290(t290(undef(),t289(h," + S0 + ")," + S0 + "),BUILD_VECTOR(extract_vector_elt(t289(h," + S1 + "),0),e)," +
             S1 + ")"},
        {"insert at a variable index", V.node(ISD::INSERT_VECTOR_ELT, MVT::v4f16, {H, E, I}), ""},
        {"insert into 32-bit elements", V.node(ISD::INSERT_VECTOR_ELT, MVT::v4i32, {D, I, Idx(2)}),
         "t290(d,i," + S2 + ")"},
        {"extract_subvector at 1 by elements", V.node(ISD::EXTRACT_SUBVECTOR, MVT::v2i16, {Q, Idx(1)}),
         "BUILD_VECTOR(extract_vector_elt(q,1),extract_vector_elt(q,2))"},
        {"extract_subvector at 2 takes piece 1", V.node(ISD::EXTRACT_SUBVECTOR, MVT::v2i16, {Q, Idx(2)}),
         "t289(q," + S1 + ")"},
        {"extract_subvector of two pieces", V.node(ISD::EXTRACT_SUBVECTOR, MVT::v4i16, {Q, Idx(4)}),
         "t290(t290(undef(),t289(q," + S2 + ")," + S0 + "),t289(q," + S(Drovane::subreg_3) + ")," + S1 + ")"},
        {"v3f16 build: element 2 low in piece 1", DAG.getBuildVector(MVT::v3f16, V.DL, {A, B, C}),
         "t290(t290(undef(),BUILD_VECTOR(a,b)," + S0 + "),BUILD_VECTOR(c,undef())," + S1 + ")"},
        {"one-piece build unchanged", DAG.getBuildVector(MVT::v2f16, V.DL, {A, B}), "BUILD_VECTOR(a,b)"},
        {"concat of halves", V.node(ISD::CONCAT_VECTORS, MVT::v4i16, {L, M}),
         "t290(t290(undef(),l," + S0 + "),m," + S1 + ")"},
        {"concat of byte pairs", V.node(ISD::CONCAT_VECTORS, MVT::v4i8, {Y, Z}), "t291(BUILD_VECTOR(t291(y),t291(z)))"},
    };
    for (const Case &K : Cases)
        EXPECT_EQ(V.lower(K.N), K.Shape) << K.What;
}

TEST(DrovaneOperationLowering, PerPieceOperations)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SDValue A = V.opaque(MVT::v4f16, "a"), B = V.opaque(MVT::v4f16, "b");
    SDValue P = V.opaque(MVT::v2i64, "p"), Q = V.opaque(MVT::v2i64, "q");
    // Three halves fill one and a half pieces. The last piece holds a lone element, so the
    // operation is done on the scalar and put in the low half, with the high half left undefined.
    SDValue X = V.opaque(MVT::v3f16, "x"), Y = V.opaque(MVT::v3f16, "y");
    SDValue W = V.opaque(MVT::v4i16, "w"), N = V.opaque(MVT::v4i16, "n");
    // Operands are cut alike, shift amounts included, so that lane i of one piece still meets lane
    // i of the other. A v2i64 has one element in a piece and is therefore taken apart into
    // scalars, not subvectors.
    const Case Cases[] = {
        {"fadd v4f16", V.node(ISD::FADD, MVT::v4f16, {A, B}),
         "t290(t290(undef(),fadd(extract_subvector(a,0),extract_subvector(b,0))," + S0 +
             "),fadd(extract_subvector(a,2),extract_subvector(b,2))," + S1 + ")"},
        {"add v2i64", V.node(ISD::ADD, MVT::v2i64, {P, Q}),
         "t290(t290(undef(),add(extract_vector_elt(p,0),extract_vector_elt(q,0))," + P0 +
             "),add(extract_vector_elt(p,1),extract_vector_elt(q,1))," + P1 + ")"},
        {"fadd v3f16 computes element 2", V.node(ISD::FADD, MVT::v3f16, {X, Y}),
         "t290(t290(undef(),fadd(extract_subvector(x,0),extract_subvector(y,0))," + S0 +
             "),BUILD_VECTOR(fadd(extract_vector_elt(x,2),extract_vector_elt(y,2)),undef())," + S1 + ")"},
        {"shl v4i16 by a vector", V.node(ISD::SHL, MVT::v4i16, {W, N}),
         "t290(t290(undef(),shl(extract_subvector(w,0),extract_subvector(n,0))," + S0 +
             "),shl(extract_subvector(w,2),extract_subvector(n,2))," + S1 + ")"},
        {"a scalar is not split", V.node(ISD::ADD, MVT::i32, {V.opaque(MVT::i32, "i"), V.opaque(MVT::i32, "j")}), ""},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(V.lower(C.N), C.Shape) << C.What;
    // The in-register extension's type follows the piece.
    SDValue Ext = V.node(ISD::SIGN_EXTEND_INREG, MVT::v4i16, {W, V.dag().getValueType(MVT::v4i8)});
    // Called directly because the shape string is not enough: the type operand has to be looked at
    // as a node.
    SDValue R = V.TL().lowerPerPiece(Ext, V.dag());
    ASSERT_NE(R.getNode(), nullptr);
    // Operand 1 of the outer insert is the extension of the last piece, and operand 1 of that is
    // its type. The v4i8 of the whole vector must become v2i8, because an in-register extension
    // needs as many elements in that type as in the v2i16 it works on.
    EXPECT_EQ(cast<VTSDNode>(R.getOperand(1).getOperand(1))->getVT(), EVT(MVT::v2i8));
}

// LLVM 14 writes some shuffles as in-register vector extensions; LLVM's
// expansion takes them back to shuffles, which it expands in turn.
TEST(DrovaneOperationLowering, VectorExtensionsInRegisterAreExpanded)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    for (MVT VT : {MVT::v2i32, MVT::v4i16, MVT::v2i64, MVT::v4i32})
        EXPECT_EQ(V.TL().getOperationAction(ISD::ANY_EXTEND_VECTOR_INREG, VT), TargetLowering::Expand)
            << EVT(VT).getEVTString();
}

TEST(DrovaneOperationLowering, PieceOperations)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    // Covers three layouts: four full pieces in q, a single piece in f, and 48 bits in t, which do
    // not fill their second piece.
    SDValue Q = V.opaque(MVT::v8i16, "q"), F = V.opaque(MVT::f32, "f"), T = V.opaque(MVT::v3i16, "t");
    EXPECT_EQ(V.shape(drovane_get_piece(DAG, V.DL, MVT::v2i16, Q, 3)), "t289(q," + S(Drovane::subreg_3) + ")");
    // A value that already is one piece of the wanted type comes back as itself, with no node
    // added. When the type differs, as in the next check, it is wrapped in a reinterpretation.
    EXPECT_EQ(drovane_get_piece(DAG, V.DL, MVT::f32, F, 0), F);
    EXPECT_EQ(V.shape(drovane_get_piece(DAG, V.DL, MVT::i32, F, 0)), "t291(f)");
    SmallVector<SDValue, 8> Pieces;
    drovane_split_pieces(DAG, V.DL, Pieces, T);
    // The 48 bits of v3i16 round up to two pieces, and the second is read as a full word although
    // just its low half holds an element.
    ASSERT_EQ(Pieces.size(), 2u);
    EXPECT_EQ(V.shape(Pieces[1]), "t289(t," + S1 + ")");
    // Splitting appends to the list without clearing it: two pieces from t plus one from f make
    // three. A caller that reuses a list must clear it or count from its old size.
    drovane_split_pieces(DAG, V.DL, Pieces, F, true);
    ASSERT_EQ(Pieces.size(), 3u);
    EXPECT_EQ(Pieces[2], F);
    // One piece needs no insert, so joining undoes the split above and yields the same value.
    EXPECT_EQ(drovane_join_pieces(DAG, V.DL, {F}, 1), F);
    // With the flag set, the index counts word pairs: pair 3 covers words 2 * 3 = 6 and 7. Without
    // it the index counts words.
    EXPECT_EQ(drovane_piece_subreg(true, 3), unsigned(Drovane::subreg_6_subreg_7));
    EXPECT_EQ(drovane_piece_subreg(false, 7), unsigned(Drovane::subreg_7));
    // An index past the last word gives 0, which LLVM uses for "no subregister", so callers can
    // test for it.
    EXPECT_EQ(drovane_piece_subreg(false, 8), 0u);
}

TEST(DrovaneOperationLowering, DynamicStackAllocationInsideACallSequence)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    // Allocation is accepted for kind 11, and the refusal test below makes sure that its function
    // is of neither kind 7 nor 11. With another kind the walk over the result would be
    // meaningless.
    ASSERT_EQ(drovane_function_info(*V.MF).getFunctionKind(), 11u);
    // Pointer width is a subtarget setting, so sizes, alignments and results are built in the
    // matching type and not in a fixed i64.
    const MVT PtrVT = V.TM->getSubtargetImpl()->Pointers32 ? MVT::i32 : MVT::i64;
    SDValue Size = V.k(64, PtrVT);
    // Operands are the chain, the size and the alignment; results are the pointer and the outgoing
    // chain. The lowering has to supply both results, hence the merge checked below.
    SDValue Alloc = DAG.getNode(ISD::DYNAMIC_STACKALLOC, V.DL, DAG.getVTList(PtrVT, MVT::Other),
                                {DAG.getEntryNode(), Size, DAG.getConstant(16, V.DL, PtrVT)});
    SDValue R = V.TL().LowerOperation(Alloc, DAG);
    ASSERT_EQ(R.getOpcode(), ISD::MERGE_VALUES) << R->getOperationName(&DAG);
    // The Drovane stack grows up and is aligned to 128: the allocation
    // starts at SP, and SP + 64 is the new stack pointer.
    ASSERT_EQ(V.TM->getSubtargetImpl()->getFrameLowering()->getStackGrowthDirection(),
              TargetFrameLowering::StackGrowsUp);
    SDValue SP = R.getOperand(0);
    // The register may be narrower than the pointer, in which case the read is sign extended; the
    // check looks through that to the copy itself.
    if (SP.getOpcode() == ISD::SIGN_EXTEND)
        SP = SP.getOperand(0);
    ASSERT_EQ(SP.getOpcode(), ISD::CopyFromReg) << V.shape(R);
    EXPECT_EQ(cast<RegisterSDNode>(SP.getOperand(1))->getReg(), Register(DrovaneRegisterInfo::getStackPointerReg()));
    // The read is chained after the start of the call sequence. Together with the checks below
    // this fixes the order: start, read of the stack pointer, write of the new one, end. Without
    // the chain the read could be scheduled across another change of the stack pointer.
    EXPECT_EQ(SP.getOperand(0).getOpcode(), ISD::CALLSEQ_START);
    SDValue Chain = R.getOperand(1);
    ASSERT_EQ(Chain.getOpcode(), ISD::CALLSEQ_END);
    // From here the chain is followed backwards, from the end of the sequence to the write of the
    // register.
    SDValue Copy = Chain.getOperand(0);
    ASSERT_EQ(Copy.getOpcode(), ISD::CopyToReg);
    EXPECT_EQ(cast<RegisterSDNode>(Copy.getOperand(1))->getReg(), Register(DrovaneRegisterInfo::getStackPointerReg()));
    SDValue New = Copy.getOperand(2);
    // The sum may be reinterpreted to suit the register's type, which does not change its bits.
    if (New.getOpcode() == DrovaneISD::REINTERPRET)
        New = New.getOperand(0);
    ASSERT_EQ(New.getOpcode(), ISD::ADD) << V.shape(R);
    // Compares with the returned pointer itself, extension included: the caller gets the old stack
    // pointer and the register gets that value plus the size.
    EXPECT_EQ(New.getOperand(0), R.getOperand(0));
    EXPECT_EQ(New.getOperand(1), Size);

    // An alignment above the stack's rounds the stack pointer up first.
    SDValue Aligned = DAG.getNode(ISD::DYNAMIC_STACKALLOC, V.DL, DAG.getVTList(PtrVT, MVT::Other),
                                  {DAG.getEntryNode(), Size, DAG.getConstant(256, V.DL, PtrVT)});
    SDValue Base = V.TL().LowerOperation(Aligned, DAG).getOperand(0);
    // Rounding up is (SP + 255) & -256. For SP = 0x1080 the sum is 0x117F and the mask gives
    // 0x1100; an SP that is already a multiple of 256 stays. Masking without the addition would
    // round down into memory already in use, since this stack grows up.
    ASSERT_EQ(Base.getOpcode(), ISD::AND) << V.shape(Base);
    // Read as signed, so that the mask compares equal to -256 for 32-bit and 64-bit pointers
    // alike.
    EXPECT_EQ(cast<ConstantSDNode>(Base.getOperand(1))->getSExtValue(), -256);
    ASSERT_EQ(Base.getOperand(0).getOpcode(), ISD::ADD);
    EXPECT_EQ(cast<ConstantSDNode>(Base.getOperand(0).getOperand(1))->getSExtValue(), 255);
}

// A fragment function may not allocate: the compile fails with the message
// through the context's diagnostics, and the process goes on.
TEST(DrovaneOperationLowering, DynamicStackAllocationRefusedOutsideSubroutinesAndEntries)
{
    // Keeps the text of errors and drops lesser diagnostics, so remarks or warnings cannot satisfy
    // the search at the end.
    struct Failures : DiagnosticHandler {
        std::string Log;
        bool handleDiagnostics(const DiagnosticInfo &DI) override
        {
            if (DI.getSeverity() == DS_Error) {
                raw_string_ostream OS(Log);
                DiagnosticPrinterRawOStream P(OS);
                DI.print(P);
                OS << "\n";
            }
            // True means handled. If the handler returned false, LLVM would print the error itself
            // and end the process, taking the whole test run with it.
            return true;
        }
    };
    VexaContext Ctx;
    // The context takes ownership in the next statement. The plain pointer is kept to read the log
    // and is valid as long as Ctx lives.
    auto *Failed = new Failures;
    Ctx.setDiagnosticHandler(std::unique_ptr<DiagnosticHandler>(Failed));
    Module M("fragment", Ctx);
    auto *R = llxMake<VexaModuleMetadata>(Ctx);
    R->cfra = llxMake<cmpbe_chunk_CFRA>(Ctx);
    setModuleMD(M, VexaModuleMD::create(Ctx, R));
    auto TM = drovane_test_machine("drovane---vbs2");
    ASSERT_NE(TM, nullptr);
    // Must come before the machine function is made, because its construction expects the module's
    // layout to agree with the target's.
    M.setDataLayout(TM->createDataLayout());
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, "f", &M);
    MachineModuleInfo MMI(TM.get());
    {
        // The inner scope ends the machine function and the DAG before the log is read, while MMI,
        // the target machine and the module, which they refer to, live on.
        MachineFunction MF(*F, *TM, *TM->getSubtargetImpl(*F), 0, MMI);
        OptimizationRemarkEmitter ORE(F);
        SelectionDAG DAG(*TM, CodeGenOpt::Default);
        // The null arguments are optional analyses, which building and lowering this single node
        // does without.
        DAG.init(MF, ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
        const uint32_t Kind = drovane_function_info(MF).getFunctionKind();
        // Guards the premise: if the default kind became one that may allocate, the test would
        // fail here and not with a puzzling missing message.
        EXPECT_TRUE(Kind != 7 && Kind != 11) << Kind;
        SDLoc DL;
        const MVT PtrVT = TM->getSubtargetImpl()->Pointers32 ? MVT::i32 : MVT::i64;
        SDValue Alloc =
            DAG.getNode(ISD::DYNAMIC_STACKALLOC, DL, DAG.getVTList(PtrVT, MVT::Other),
                        {DAG.getEntryNode(), DAG.getConstant(64, DL, PtrVT), DAG.getConstant(16, DL, PtrVT)});
        SDValue Result = TM->getSubtargetImpl()->getTargetLowering()->LowerOperation(Alloc, DAG);
        ASSERT_EQ(Result.getOpcode(), ISD::MERGE_VALUES);
        // After the refusal the lowering still yields both results, an undefined pointer and the
        // incoming chain. Users of the node stay well formed, and selection can run on to the
        // point where the error is reported.
        EXPECT_TRUE(Result.getOperand(0).isUndef());
        EXPECT_EQ(Result.getOperand(1), DAG.getEntryNode());
        // Takes the machine function, so it has to run before the scope destroys it.
        vexa_mi_state_release(MF);
    }
    // Searches for the message inside the log, since the printer may put the function's name or a
    // location around it.
    EXPECT_NE(Failed->Log.find("DYNAMIC_STACKALLOC not supported for this type of MachineFunction"), std::string::npos)
        << Failed->Log;
}

TEST(DrovaneOperationCombines, OnlyBeforeTypesAndAfterLegalisation)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SDValue X = V.opaque(MVT::i32, "x"), A = V.opaque(MVT::i64, "a"), B = V.opaque(MVT::i64, "b");
    // The first, second and fourth nodes have counterparts in the next test that are rewritten at
    // another level. An empty result here is therefore due to the level and not to a pattern that
    // does not match.
    const SDValue Nodes[] = {
        V.node(ISD::BITCAST, MVT::f32, {V.node(ISD::XOR, MVT::i32, {X, V.k(0x80000000u, MVT::i32)})}),
        V.node(ISD::SUB, MVT::i64, {A, B}),
        V.node(ISD::AND, MVT::i32, {V.node(ISD::SRL, MVT::i32, {X, V.k(24, MVT::i32)}), V.k(0xFF, MVT::i32)}),
        V.node(DrovaneISD::node(312), MVT::i32, {V.k(3, MVT::i32)}),
    };
    // These are the two middle stages of LLVM's order; the rewrites in the next test run at the
    // first stage, before types are legalised, or at the last.
    for (CombineLevel Level : {AfterLegalizeTypes, AfterLegalizeVectorOps})
        for (SDValue N : Nodes)
            EXPECT_EQ(V.combine(N, Level), "") << N->getOperationName(&V.dag()) << " at " << int(Level);
}

TEST(DrovaneOperationCombines, PieceModelCombines)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue X = V.opaque(MVT::i32, "x"), A = V.opaque(MVT::i64, "a"), B = V.opaque(MVT::i64, "b");
    SDValue P = V.opaque(MVT::i32, "p"), Q = V.opaque(MVT::i32, "q"), W = V.opaque(MVT::i64, "w");
    // Subregister indices are target constants, so instruction selection leaves them as immediates
    // and does not put them in registers.
    auto Sub = [&](unsigned I) { return DAG.getTargetConstant(I, V.DL, MVT::i32); };
    auto Insert = [&](SDValue Into, SDValue Piece, unsigned I) {
        return V.node(DrovaneISD::INSERT_SUBREG32, MVT::i64, {Into, Piece, Sub(I)});
    };
    // Both words are written over undef. Reading word 0 finds p behind the insert of word 1.
    // Reading word 2 matches neither insert, and the row expects the node to stay.
    SDValue Pair = Insert(Insert(DAG.getUNDEF(MVT::i64), P, Drovane::subreg_0), Q, Drovane::subreg_1);
    // Word 0 is not touched by this insert, so a read of it may skip to w. An insert of the pair
    // of words 0 and 1 does cover it, and skipping that would return the old contents of w.
    SDValue Over = Insert(W, Q, Drovane::subreg_1);
    // Byte 3 is undefined, so an xor mask of 0xFFFFFF flips all the bytes that matter and counts
    // as all ones.
    SDValue Bytes = DAG.getBuildVector(
        MVT::v4i8, V.DL,
        {V.opaque(MVT::i8, "b0"), V.opaque(MVT::i8, "b1"), V.opaque(MVT::i8, "b2"), DAG.getUNDEF(MVT::i8)});
    // Seven defined bytes and one undefined. The same mask 0xFFFFFF now reaches bytes 0 to 2 and
    // leaves bytes 3 to 6, which are defined, so it must not be read as a full complement.
    SmallVector<SDValue, 8> Octet;
    for (unsigned I = 0; I != 7; ++I)
        Octet.push_back(V.opaque(MVT::i8, "o" + std::to_string(I)));
    Octet.push_back(DAG.getUNDEF(MVT::i8));
    SDValue Bytes8 = DAG.getBuildVector(MVT::v8i8, V.DL, Octet);
    // The rows look through the source to the word asked for: the low word of a >> 32 is word 1 of
    // a, the low word of a zero-extended x is x, and the high word of 0x123456789 is 1.
    auto Extract = [&](SDValue From, unsigned I, EVT VT = MVT::i32) {
        return V.node(DrovaneISD::EXTRACT_SUBREG, VT, {From, Sub(I)});
    };
    // The shape prints a condition code as "cc" and its number, again taken from the enumerator.
    const std::string Ugt = "cc" + S(int(ISD::SETUGT));
    // The low difference appears twice in the expected result, as word 0 and in the borrow test:
    // it wrapped if it is above the low word of a, unsigned. For a = 0x100000000 and b = 1 the low
    // word is 0 - 1 = 0xFFFFFFFF, which is above 0, so the high word becomes 1 - 0 - 1 = 0.
    const std::string Lo = "sub(t289(a," + S0 + "),t289(b," + S0 + "))";
    // Adds a level to the plain case, because the rewrites run at different stages. Flipping bit
    // 31 negates an f32, but in a v2f16 view it flips element 1 alone, while a negation would flip
    // both signs. In the boolean splat rows, 3 has bit 0 set and gives -1, and 2 has it clear and
    // gives 0.
    struct Combined {
        const char *What;
        SDValue N;
        CombineLevel Level;
        std::string Shape;
    } Cases[] = {
        {"sign flip to negate",
         V.node(ISD::BITCAST, MVT::f32, {V.node(ISD::XOR, MVT::i32, {X, V.k(0x80000000u, MVT::i32)})}),
         BeforeLegalizeTypes, "t300(bitcast(x))"},
        {"not the sign bit",
         V.node(ISD::BITCAST, MVT::f32, {V.node(ISD::XOR, MVT::i32, {X, V.k(0x80000001u, MVT::i32)})}),
         BeforeLegalizeTypes, ""},
        {"the sign bit of a two-half view is element 1's alone",
         V.node(ISD::BITCAST, MVT::v2f16, {V.node(ISD::XOR, MVT::i32, {X, V.k(0x80000000u, MVT::i32)})}),
         BeforeLegalizeTypes, ""},
        {"sub i64 on halves", V.node(ISD::SUB, MVT::i64, {A, B}), AfterLegalizeDAG,
         "t290(t290(undef()," + Lo + "," + S0 + "),sub(sub(t289(a," + S1 + "),t289(b," + S1 + ")),setcc(" + Lo +
             ",t289(a," + S0 + ")," + Ugt + "))," + S1 + ")"},
        {"sub i32 stays", V.node(ISD::SUB, MVT::i32, {X, X}), AfterLegalizeDAG, ""},
        {"piece 0 of two inserts", Extract(Pair, Drovane::subreg_0), AfterLegalizeDAG, "p"},
        {"piece 2 of two inserts into undef", Extract(Pair, Drovane::subreg_2), AfterLegalizeDAG, ""},
        {"piece 0 past an insert of piece 1", Extract(Over, Drovane::subreg_0), AfterLegalizeDAG, "t289(w," + S0 + ")"},
        {"a pair insert covers its words", Extract(Insert(W, A, Drovane::subreg_0_subreg_1), Drovane::subreg_0),
         AfterLegalizeDAG, ""},
        {"rule 2 leaves the high pairs",
         Extract(Insert(V.opaque(MVT::v4i64, "t"), Q, Drovane::subreg_1), Drovane::subreg_4_subreg_5, MVT::i64),
         AfterLegalizeDAG, ""},
        {"low word of a shifted value", Extract(V.node(ISD::SRL, MVT::i64, {A, V.k(32, MVT::i64)}), Drovane::subreg_0),
         AfterLegalizeDAG, "t289(a," + S1 + ")"},
        {"low word of a zero extension", Extract(V.node(ISD::ZERO_EXTEND, MVT::i64, {X}), Drovane::subreg_0),
         AfterLegalizeDAG, "x"},
        {"low word of a whole uniform slot",
         Extract(V.node(DrovaneISD::UNIFORM_READ, MVT::i64,
                        {DAG.getTargetExternalSymbol("u4", MVT::i32), DAG.getTargetConstant(0, V.DL, MVT::i32)}),
                 Drovane::subreg_0),
         AfterLegalizeDAG, "t288(@u4,1)"},
        {"a word of an argument's uniform read",
         Extract(V.node(DrovaneISD::UNIFORM_READ, MVT::i64, {DAG.getTargetConstant(26, V.DL, MVT::i32)}),
                 Drovane::subreg_1),
         AfterLegalizeDAG, ""},
        {"high word of a constant", Extract(V.k(0x123456789ull, MVT::i64), Drovane::subreg_1), AfterLegalizeDAG, "1"},
        {"three bytes all ones is not",
         V.node(ISD::XOR, MVT::v4i8, {Bytes, V.node(DrovaneISD::REINTERPRET, MVT::v4i8, {V.k(0xFFFFFF, MVT::i32)})}),
         AfterLegalizeDAG, "t287(BUILD_VECTOR(b0,b1,b2,undef()))"},
        {"xor with all ones", V.node(ISD::XOR, MVT::i32, {X, V.k(0xFFFFFFFFu, MVT::i32)}), AfterLegalizeDAG, "t287(x)"},
        {"64-bit not on halves", V.node(DrovaneISD::NOT, MVT::i64, {A}), AfterLegalizeDAG,
         "t290(t290(undef(),t287(t289(a," + S0 + "))," + S0 + "),t287(t289(a," + S1 + "))," + S1 + ")"},
        {"boolean splat of 3", V.node(DrovaneISD::node(312), MVT::i32, {V.k(3, MVT::i32)}), AfterLegalizeDAG, "-1"},
        {"boolean splat of 2", V.node(DrovaneISD::node(312), MVT::i32, {V.k(2, MVT::i32)}), AfterLegalizeDAG, "0"},
        {"negate twice", V.node(DrovaneISD::NEG, MVT::i32, {V.node(DrovaneISD::NEG, MVT::i32, {X})}), AfterLegalizeDAG,
         "x"},
        {"reinterpret of a reinterpret",
         V.node(DrovaneISD::REINTERPRET, MVT::f32, {V.node(DrovaneISD::REINTERPRET, MVT::v2i16, {X})}),
         AfterLegalizeDAG, "t291(x)"},
        {"byte 2 of a build", V.node(DrovaneISD::node(302), MVT::i8, {Bytes}), AfterLegalizeDAG, "b2"},
        {"insert of a piece of undef",
         Insert(W, V.node(DrovaneISD::EXTRACT_SUBREG, MVT::i32, {DAG.getUNDEF(MVT::i64), Sub(Drovane::subreg_0)}),
                Drovane::subreg_0),
         AfterLegalizeDAG, "w"},
        {"sign extension of an equally wide value",
         V.node(ISD::SIGN_EXTEND, MVT::i32, {V.node(ISD::BITCAST, MVT::v2i16, {X})}), AfterLegalizeDAG,
         "t291(bitcast(x))"},
        {"truncation to a word", V.node(ISD::TRUNCATE, MVT::i32, {A}), AfterLegalizeDAG, "t291(a)"},
        {"insertion chain into undef",
         V.node(ISD::INSERT_VECTOR_ELT, MVT::v2i16,
                {V.node(ISD::INSERT_VECTOR_ELT, MVT::v2i16,
                        {DAG.getUNDEF(MVT::v2i16), V.opaque(MVT::i16, "e0"), DAG.getVectorIdxConstant(0, V.DL)}),
                 V.opaque(MVT::i16, "e1"), DAG.getVectorIdxConstant(1, V.DL)}),
         BeforeLegalizeTypes, "BUILD_VECTOR(e0,e1)"},
    };
    for (const Combined &C : Cases)
        EXPECT_EQ(V.combine(C.N, C.Level), C.Shape) << C.What;
    // Three of eight bytes set are not all ones: the value goes on to the
    // 64-bit logic's halves.
    SDValue Xor8 =
        V.node(ISD::XOR, MVT::v8i8, {Bytes8, V.node(DrovaneISD::REINTERPRET, MVT::v8i8, {V.k(0xFFFFFF, MVT::i64)})});
    // Checks just that no complement appears; the exact form of the halves is left open.
    EXPECT_EQ(V.combine(Xor8, AfterLegalizeDAG).find("t287"), std::string::npos);
}

TEST(DrovaneOperationCombines, GlobalOffsetsAndExtensions)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    // The constructor that takes a module also inserts the variable there, so the module owns it
    // and nothing here deletes it.
    auto Global = [&](const char *Name) {
        return new GlobalVariable(V.M, Type::getInt32Ty(V.Ctx), false, GlobalValue::ExternalLinkage, nullptr, Name);
    };
    // Starts at offset 8, so that the fold has to add to an offset and cannot simply set it.
    SDValue Table = DAG.getGlobalAddress(Global("table"), V.DL, MVT::i64, 8);
    SDValue Uniform = DAG.getGlobalAddress(Global("u12"), V.DL, MVT::i64);
    TargetLowering::DAGCombinerInfo Late(DAG, AfterLegalizeDAG, false, nullptr);
    // Bypasses the string helper because the offset and the global are read from the node itself:
    // 8 + 16 = 24 on the same variable.
    SDValue Folded = V.TL().PerformDAGCombine(V.node(ISD::ADD, MVT::i64, {Table, V.k(16, MVT::i64)}).getNode(), Late);
    ASSERT_NE(Folded.getNode(), nullptr);
    const auto *G = dyn_cast<GlobalAddressSDNode>(Folded);
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->getOffset(), 24);
    EXPECT_EQ(G->getGlobal()->getName(), "table");
    // The same addition on the global named u12 stays, so the fold must keep telling such globals
    // from ordinary ones like table. The next check shows that table too is left alone before
    // types are legalised.
    EXPECT_EQ(V.combine(V.node(ISD::ADD, MVT::i64, {Uniform, V.k(16, MVT::i64)}), AfterLegalizeDAG), "");
    EXPECT_EQ(V.combine(V.node(ISD::ADD, MVT::i64, {Table, V.k(16, MVT::i64)}), BeforeLegalizeTypes), "");

    SDValue X = V.opaque(MVT::i32, "x"), H = V.opaque(MVT::i16, "h");
    // The first three rows widen the value and so must stay as real extensions. The last one
    // collects bytes 0 to 3 of x in order, which is x itself seen as four bytes; another order or
    // a second source would not be the same word.
    const Case Cases[] = {
        {"zero extension widening a value", V.node(ISD::ZERO_EXTEND, MVT::i32, {H}), ""},
        {"zero extension of a vector as wide", V.node(ISD::ZERO_EXTEND, MVT::v2i16, {V.opaque(MVT::v2i8, "b")}), ""},
        {"sign extension widening a value", V.node(ISD::SIGN_EXTEND, MVT::i64, {X}), ""},
        {"bytes of one word rebuilt",
         DAG.getBuildVector(MVT::v4i8, V.DL,
                            {V.node(DrovaneISD::REINTERPRET, MVT::i8, {X}), V.node(DrovaneISD::LANE_1, MVT::i8, {X}),
                             V.node(DrovaneISD::LANE_2, MVT::i8, {X}), V.node(DrovaneISD::LANE_3, MVT::i8, {X})}),
         "t291(x)"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(V.combine(C.N, AfterLegalizeDAG), C.Shape) << C.What;
}

TEST(DrovaneOperationCombines, HalfPiecesRecombined)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    // This local hides the function S for the rest of the test, so an index cannot be turned into
    // text here; none of the shapes below needs one.
    SDValue S = V.opaque(MVT::v2i16, "s"), E = V.opaque(MVT::i16, "e");
    // The low half is a plain reinterpretation of the word, while the high half has a node of its
    // own. The combine has to recognise both forms as halves of one source.
    SDValue Low = V.node(DrovaneISD::REINTERPRET, MVT::i16, {S});
    SDValue High = V.node(DrovaneISD::HALF_1, MVT::i16, {S});
    // Order decides the result: low then high is s again with no node left, high then low needs a
    // swap, and a repeated element needs one node with a single operand.
    const Case Cases[] = {
        {"same twice", DAG.getBuildVector(MVT::v2i16, V.DL, {E, E}), "t304(e)"},
        {"low and high of s", DAG.getBuildVector(MVT::v2i16, V.DL, {Low, High}), "s"},
        {"high and low of s", DAG.getBuildVector(MVT::v2i16, V.DL, {High, Low}), "t305(s)"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(V.combine(C.N, AfterLegalizeDAG), C.Shape) << C.What;
}

} // namespace
