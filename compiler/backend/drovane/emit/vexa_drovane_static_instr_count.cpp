// "DrovaneStaticInstrCount": counts over the clauses of an entry function,
// per block, along the cheapest and the most expensive path to the end of
// the shader, and over the whole function, written as one entry of the
// module's "drovane.static.alt.cycle.count".

#include "compiler/backend/drovane/emit/vexa_drovane_static_instr_count.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/sched/vexa_drovane_clause_view.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/PseudoSourceValue.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <iterator>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// drovane_complete_static_counts looks the entries up under this name through a literal of its
// own, so a rename has to be made in both places.
const char *const CountsName = "drovane.static.alt.cycle.count";

// The tuple holding this opcode is where the early-exit path of drovane_count_block stops.
constexpr unsigned Opcode407 = 407;

// The instructions counted as 16-bit and as 32-bit floating point, by
// Drovane number.
constexpr unsigned Float16Opcodes[] = {
    378, 390, 404, 406, 424, 427, 432, 433, 435, 439, 447, 450, 453,  454,  458,  464,  468,  471,  474,  476, 478,
    534, 552, 582, 615, 684, 685, 686, 735, 741, 743, 760, 764, 767,  771,  774,  777,  780,  783,  784,  787, 790,
    793, 797, 800, 805, 808, 811, 814, 817, 874, 940, 943, 996, 1066, 1123, 1125, 1127, 1129, 1523, 1525, 1527};
// Both lists must stay in ascending order, because pIn bisects them. An entry out of order would
// not fail to build; some lookups would just miss.
constexpr unsigned Float32Opcodes[] = {379, 387, 391, 403, 405, 407,  422,  425,  428,  430,  434,  436,  437, 442, 443,
                                       444, 445, 448, 451, 455, 459,  460,  461,  462,  463,  465,  466,  469, 472, 475,
                                       477, 479, 532, 550, 580, 613,  681,  682,  727,  740,  742,  758,  761, 762, 765,
                                       769, 772, 775, 778, 781, 785,  788,  791,  795,  798,  801,  803,  806, 809, 812,
                                       815, 872, 938, 941, 994, 1067, 1122, 1124, 1126, 1128, 1522, 1524, 1526};
// The assertion pins the lengths only, so adding an opcode means changing the number here, and
// neither order nor duplicates are checked.
static_assert(std::size(Float16Opcodes) == 62 && std::size(Float32Opcodes) == 73, "the two opcode lists");

// The texture lookups that may carry one more texture operation in their
// operand 5.
constexpr unsigned ExtraTextureOpcodes[] = {1497, 1499, 1500, 1503, 1505, 1506};

// The modifier families of a varying message's width and precision.
constexpr unsigned VaryingWidthFamily = 124;
constexpr unsigned VaryingPrecisionFamily = 65;

bool pIn(const unsigned *Begin, const unsigned *End, unsigned Opcode)
{
    // Opcodes below the first Drovane number would wrap around in the unsigned subtraction, so
    // they are turned away first. With a base of 1000, opcode 1407 is searched as 407 and opcode
    // 12 is in no list.
    if (Opcode < drovane_opcode(0))
        return false;
    return std::binary_search(Begin, End, Opcode - drovane_opcode(0));
}

template <size_t N> bool pIn(const unsigned (&List)[N], unsigned Opcode)
{
    return pIn(List, List + N, Opcode);
}

// Callers test the modifier they read against 0 before comparing it with this result, so an absent
// modifier cannot match a name whose lookup gives 0.
unsigned pModifier(const char *Name)
{
    return drovane_modifier_by_name(Name, std::char_traits<char>::length(Name));
}

// The cost of a varying message: its vector width (1 without one), halved
// for 16-bit data.
uint32_t pVaryingCost(const MachineInstr &MI)
{
    // The modifier list is taken from the last operand the descriptor declares, not the last one
    // present, since an instruction may carry further operands behind it. A missing or
    // non-immediate operand leaves List at 0.
    const unsigned Last = MI.getDesc().getNumOperands();
    uint64_t List = 0;
    if (Last != 0 && Last <= MI.getNumOperands() && MI.getOperand(Last - 1).isImm())
        List = static_cast<uint64_t>(MI.getOperand(Last - 1).getImm());
    const unsigned Width = drovane_modlist_get(List, VaryingWidthFamily);
    uint32_t N = 1;
    if (Width != 0 && Width == pModifier("v2"))
        N = 2;
    else if (Width != 0 && Width == pModifier("v3"))
        N = 3;
    else if (Width != 0 && Width == pModifier("v4"))
        N = 4;
    const unsigned Precision = drovane_modlist_get(List, VaryingPrecisionFamily);
    // Halving rounds up, so a 16-bit v3 costs (3 + 1) / 2 = 2, a v4 also 2, and a single component
    // still 1.
    if (Precision != 0 && Precision == pModifier("f16"))
        N = (N + 1) / 2;
    return N;
}

// A texture lookup whose operand 5 asks for a second texture operation.
bool pAddsTextureOperation(const MachineInstr &MI)
{
    if (!pIn(ExtraTextureOpcodes, MI.getOpcode()) || MI.getNumOperands() <= 5 || !MI.getOperand(5).isImm())
        return false;
    // Bit 11 must be clear and the two-bit field at bit 2 must be 1: 0x4 passes, while 0x804 fails
    // on bit 11 and 0x8 fails because the field is 2.
    const uint64_t Word = static_cast<uint64_t>(MI.getOperand(5).getImm());
    return (Word & (uint64_t(1) << 11)) == 0 && ((Word >> 2) & 3) == 1;
}

// Counts memory operands, not instructions: one that touches two spill slots adds two. An operand
// that both loads and stores is counted as a store.
void pCountSpills(const MachineInstr &MI, const MachineFrameInfo &MFI, DrovaneStaticCounts &S)
{
    for (const MachineMemOperand *MMO : MI.memoperands()) {
        const auto *Slot = dyn_cast_or_null<FixedStackPseudoSourceValue>(MMO->getPseudoValue());
        if (Slot == nullptr)
            continue;
        const int FI = Slot->getFrameIndex();
        // The index range is tested before the spill-slot query, which may only be asked about an
        // object the frame has.
        if (FI < MFI.getObjectIndexBegin() || FI >= MFI.getObjectIndexEnd() || !MFI.isSpillSlotObjectIndex(FI))
            continue;
        ++S[MMO->isStore() ? DROVANE_COUNT_SPILL_STORES : DROVANE_COUNT_SPILL_LOADS];
    }
}

// The running counts of a block, and the copy taken after its first tuple
// holding opcode 407.
struct BlockRun {
    DrovaneStaticCounts S;
    DrovaneStaticCounts S407;
    bool Holds407 = false;
    bool EndsShader = false;
};

// Adds one clause to Run. The clause-wide figures go in first and the per-tuple ones after, and
// that order decides what the copy in S407 contains.
void pCountClause(const DrovaneClauseBundleView &V, const MachineFrameInfo &MFI, BlockRun &Run)
{
    DrovaneStaticCounts &S = Run.S;
    // Five bits give 0 to 31, but only types 0 to 15 have a counter; a higher type still counts as
    // a clause and through its tuples.
    const unsigned T = V.messageType & 0x1Fu;
    const bool Typed = T <= 15;
    ++S[DROVANE_COUNT_CLAUSES];
    if (Typed)
        ++S[DROVANE_COUNT_MESSAGE_TYPE + T];
    // Stays true for the types whose clause gives up one tuple's worth of arithmetic weight to its
    // message.
    bool Message = true;
    switch (T) {
    case 1:
    case 8:
    case 9:
    case 10:
        ++S[DROVANE_COUNT_LOAD_STORE];
        break;
    // Type 11 has no cost counter of its own here; pTuple reports its clauses together with those
    // of type 13.
    case 11:
        break;
    // The same fixed cost of 2 that pAddPreload charges for a preloaded texture read, so both
    // forms of the message weigh alike.
    case 13:
        S[DROVANE_COUNT_VARYING] += 2;
        break;
    case 14:
        S[DROVANE_COUNT_VARYING] += V.messageInstr != nullptr ? pVaryingCost(*V.messageInstr) : 1;
        break;
    default:
        Message = false;
        break;
    }

    const uint64_t Header = V.getHeaderWord();
    // A clause of five tuples with a load or store message weighs 4, or 8 when its header doubles
    // the cost.
    uint32_t Weight = V.numTuples() - (Message ? 1u : 0u);
    // Header value 2 of the clause-type field: every tuple costs twice.
    if (drovane_decode_modifier(0, Header, HF_MESSAGE_15) != 0)
        Weight *= 2;
    S[DROVANE_COUNT_ARITHMETIC] += Weight;
    if (drovane_decode_modifier(0, Header, HF_EOS) != 0)
        Run.EndsShader = true;

    for (unsigned Tuple = 0, N = V.numTuples(); Tuple < N; ++Tuple) {
        SmallVector<MachineInstr *, 2> Slots;
        V.getTupleInstrs(Tuple, Slots);
        bool Has407 = false;
        unsigned Nops = 0;
        // Slot indexes the counters directly, which relies on DROVANE_COUNT_ADD following
        // DROVANE_COUNT_FMA and on a tuple having at most two slots: index 2 would land in the
        // message-type counters.
        for (unsigned Slot = 0; Slot < Slots.size(); ++Slot) {
            const MachineInstr &I = *Slots[Slot];
            const unsigned Opcode = I.getOpcode();
            if (drovane_is_nop_opcode(Opcode))
                ++Nops;
            else
                ++S[DROVANE_COUNT_FMA + Slot];
            if (I.isBranch(MachineInstr::AnyInBundle))
                ++S[DROVANE_COUNT_BRANCHES];
            pCountSpills(I, MFI, S);
            // Only a clause of a message type has a counter to take the
            // extra operation; 11 + t past type 15 would be the unused
            // counter or none at all.
            if (Typed && pAddsTextureOperation(I))
                ++S[DROVANE_COUNT_MESSAGE_TYPE + T];
            if (pIn(Float16Opcodes, Opcode))
                ++S[DROVANE_COUNT_FP16];
            else if (pIn(Float32Opcodes, Opcode))
                ++S[DROVANE_COUNT_FP32];
            if (Opcode == drovane_opcode(Opcode407))
                Has407 = true;
        }
        ++S[DROVANE_COUNT_TUPLES];
        if (Slots.size() == 2 && Nops == 2)
            ++S[DROVANE_COUNT_NOP_TUPLES];
        // Taken after the tuple is counted, so the copy includes it. The clause-wide figures are
        // already in whole: with opcode 407 in the second of four tuples, the copy has that
        // clause's full arithmetic weight but only two of its tuples. Later 407 tuples leave the
        // copy alone.
        if (Has407 && !Run.Holds407) {
            Run.S407 = S;
            Run.Holds407 = true;
        }
    }
}

// The function-wide operands of every tuple of one function.
struct FunctionWide {
    uint32_t Limit;
    uint32_t Uniforms;
    uint32_t SpilledBytes;
};

// Operand positions are a contract with pFillRegisters, which overwrites operand 3 with the number
// of used registers and operand 4 when it is all ones. New operands belong at the end.
MDTuple *pTuple(LLVMContext &Ctx, const DrovaneStaticCounts &C, const FunctionWide &W)
{
    Metadata *Ops[] = {
        drovane_static_count_operand(Ctx, C[DROVANE_COUNT_ARITHMETIC]),
        drovane_static_count_operand(Ctx, C[DROVANE_COUNT_LOAD_STORE]),
        drovane_static_count_operand(Ctx, C[DROVANE_COUNT_MESSAGE_TYPE + 11] + C[DROVANE_COUNT_MESSAGE_TYPE + 13]),
        // Filled in once emission knows the registers.
        drovane_static_count_operand(Ctx, ~uint32_t(0)),
        drovane_static_count_operand(Ctx, W.Limit),
        drovane_static_count_operand(Ctx, W.Uniforms),
        drovane_static_count_operand(Ctx, W.SpilledBytes),
        drovane_static_count_operand(Ctx, C[DROVANE_COUNT_SPILL_STORES]),
        drovane_static_count_operand(Ctx, C[DROVANE_COUNT_SPILL_LOADS]),
        drovane_static_count_operand(Ctx, C[DROVANE_COUNT_VARYING]),
        drovane_static_count_operand(Ctx, C[DROVANE_COUNT_FP16]),
        drovane_static_count_operand(Ctx, C[DROVANE_COUNT_FP32]),
    };
    return MDTuple::get(Ctx, Ops);
}

// A message the hardware sends before the shader starts: a texture read
// fed by a varying (low bits 2) or a varying of its width and precision.
void pAddPreload(DrovaneStaticCounts &C, uint16_t D)
{
    // For any other non-zero descriptor, bits 11-12 hold the width less one and a value of 1 in
    // bits 9-10 halves the cost. 0x1200 gives width 3, halved and rounded up to 2.
    if ((D & 7u) == 2) {
        ++C[DROVANE_COUNT_MESSAGE_TYPE + 13];
        C[DROVANE_COUNT_VARYING] += 2;
        return;
    }
    ++C[DROVANE_COUNT_MESSAGE_TYPE + 14];
    uint32_t N = ((D >> 11) & 3u) + 1;
    if (((D >> 9) & 3u) == 1)
        N = (N + 1) / 2;
    C[DROVANE_COUNT_VARYING] += N;
}

uint32_t pSpilledBytes(const MachineFrameInfo &MFI)
{
    uint32_t Bytes = 0;
    // Starting at 0 leaves out the fixed objects, which have negative indexes. A size of -1 is how
    // LLVM marks an object that was removed, and adding it would corrupt the sum.
    for (int FI = 0, E = MFI.getObjectIndexEnd(); FI < E; ++FI)
        if (MFI.isSpillSlotObjectIndex(FI) && MFI.getObjectSize(FI) != -1)
            Bytes += static_cast<uint32_t>(MFI.getObjectSize(FI));
    return Bytes;
}

// Works on copies of the counts, because the preloaded messages are added to the reported figures
// and not to State.
void pWriteResult(const DrovaneStaticCountState &State)
{
    const MachineFunction &MF = State.MF;
    const Function &F = MF.getFunction();
    Module &M = *const_cast<Module *>(F.getParent());
    LLVMContext &Ctx = M.getContext();

    DrovaneStaticCounts Totals = State.Totals;
    DrovaneStaticCounts Cheapest, MostExpensive;
    bool LoopMark = false;
    const bool HasEnd = !State.EndBlocks.empty();
    if (HasEnd) {
        // The lookup needs no check: drovane_count_block records a block in Blocks before it
        // appends it to EndBlocks.
        const DrovaneBlockCounts &First = State.Blocks.find(State.EndBlocks.front())->second;
        Cheapest = First.EarlyExit;
        MostExpensive = First.MostExpensive;
        LoopMark = First.Loop;
        for (const MachineBasicBlock *B : makeArrayRef(State.EndBlocks).drop_front()) {
            const DrovaneBlockCounts &E = State.Blocks.find(B)->second;
            // Paths are ranked by tuple count alone, and the whole set of counters moves with the
            // winner. On a tie the later end block wins, here and for the most expensive path.
            if (!(Cheapest[DROVANE_COUNT_TUPLES] < E.EarlyExit[DROVANE_COUNT_TUPLES]))
                Cheapest = E.EarlyExit;
            if (!(E.MostExpensive[DROVANE_COUNT_TUPLES] < MostExpensive[DROVANE_COUNT_TUPLES]))
                MostExpensive = E.MostExpensive;
            // A single end block behind a loop is enough to drop the most expensive path for the
            // whole function, since a loop body is counted once however often it runs.
            LoopMark = LoopMark || E.Loop;
        }
    }

    const vexa::VexaFunctionMetadata *Record = vexa::getFunctionMD(F).getRecord();
    if (Record != nullptr && Record->bfre != nullptr && Record->bfre->pdsc != nullptr)
        for (uint16_t D : {Record->bfre->pdsc->varying0, Record->bfre->pdsc->varying1})
            if (D != 0)
                for (DrovaneStaticCounts *C : {&Totals, &Cheapest, &MostExpensive})
                    pAddPreload(*C, D);

    // All ones marks a limit that emission has yet to supply, and pFillRegisters replaces just
    // that value; a limit of 64 is final and stays as written.
    const FunctionWide Wide = {MF.getSubtarget<DrovaneSubtarget>().numregsvsnumthreads ? ~uint32_t(0) : 64u,
                               2 * vexa::vexa_symbols_register_extent(M), pSpilledBytes(MF.getFrameInfo())};
    // The function comes first because pFillRegisters finds the entry by it and treats the
    // operands from 1 on as tuples. The length tells the cases apart: two operands without an end
    // block, three with a loop before an end, four otherwise.
    SmallVector<Metadata *, 4> Entry = {ValueAsMetadata::get(const_cast<Function *>(&F)), pTuple(Ctx, Totals, Wide)};
    if (HasEnd) {
        Entry.push_back(pTuple(Ctx, Cheapest, Wide));
        if (!LoopMark)
            Entry.push_back(pTuple(Ctx, MostExpensive, Wide));
    }
    // Each run appends, while pFillRegisters stops at the first entry of a function, so a second
    // run over the same function would leave an entry with its register figures unfilled.
    M.getOrInsertNamedMetadata(CountsName)->addOperand(MDTuple::get(Ctx, Entry));
}

class DrovaneStaticInstrCount : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneStaticInstrCount() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "StaticInstrCount"; }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        // The pass only reads the code, so no analysis has to be computed again after it.
        AU.setPreservesAll();
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &MF) override { return drovane_static_instr_count(MF); }
};

char DrovaneStaticInstrCount::ID = 0;

} // namespace

// An all-ones Value becomes the i32 constant -1, which is what the isMinusOne test in
// pFillRegisters recognises.
Metadata *drovane_static_count_operand(LLVMContext &Ctx, uint32_t Value)
{
    return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), Value));
}

DrovaneStaticCounts &DrovaneStaticCounts::operator+=(const DrovaneStaticCounts &Other)
{
    for (unsigned I = 0; I < DROVANE_STATIC_COUNTERS; ++I)
        Counters[I] += Other.Counters[I];
    return *this;
}

// Predecessors must be counted first, except over back edges. Without a counted predecessor, as
// for the entry block, the paths start from zero.
void drovane_count_block(DrovaneStaticCountState &State, const MachineBasicBlock &B)
{
    DrovaneBlockCounts R;
    bool Merged = false;
    // A back edge in the counting order, or a block the walk does not reach.
    bool BackEdge = false;
    for (const MachineBasicBlock *P : B.predecessors()) {
        // A block that is its own predecessor is treated as not yet counted, even when it is
        // counted again and already has a record.
        auto It = P == &B ? State.Blocks.end() : State.Blocks.find(P);
        if (It == State.Blocks.end()) {
            BackEdge = true;
            continue;
        }
        const DrovaneBlockCounts &From = It->second;
        if (!Merged) {
            // The first counted predecessor is copied whole, flags included; its Own counts come
            // along too and are replaced further down.
            R = From;
            Merged = true;
            continue;
        }
        // A path that has stopped at opcode 407 beats one that has not, whatever their lengths: 20
        // tuples stopped is kept over 5 still running. Only paths in the same state are compared
        // by tuples.
        if (R.Stopped != From.Stopped) {
            if (From.Stopped)
                R.EarlyExit = From.EarlyExit;
        } else if (From.EarlyExit[DROVANE_COUNT_TUPLES] < R.EarlyExit[DROVANE_COUNT_TUPLES]) {
            R.EarlyExit = From.EarlyExit;
        }
        if (!(R.Cheapest[DROVANE_COUNT_TUPLES] < From.Cheapest[DROVANE_COUNT_TUPLES]))
            R.Cheapest = From.Cheapest;
        if (From.MostExpensive[DROVANE_COUNT_TUPLES] >= R.MostExpensive[DROVANE_COUNT_TUPLES])
            R.MostExpensive = From.MostExpensive;
        R.Loop = R.Loop || From.Loop;
        R.Stopped = R.Stopped || From.Stopped;
    }
    // Successors inherit the flag through the merge, so every block counted after a loop on some
    // path carries it.
    if (BackEdge)
        R.Loop = true;

    BlockRun Run;
    // The registry only reads the block.
    DrovaneClauseRegistry Clauses(const_cast<MachineBasicBlock *>(&B));
    Clauses.buildFromBlock();
    const MachineFrameInfo &MFI = State.MF.getFrameInfo();
    for (const DrovaneClauseView *V : Clauses.views)
        pCountClause(*static_cast<const DrovaneClauseBundleView *>(V), MFI, Run);

    // Saved before this block's counts are added, because the candidate below has to end at this
    // block's 407 tuple and not at the end of the block.
    const DrovaneStaticCounts CheapestBefore = R.Cheapest;
    R.MostExpensive += Run.S;
    if (!R.Stopped) {
        R.EarlyExit += Run.Holds407 ? Run.S407 : Run.S;
    } else if (Run.Holds407) {
        // The merged early exit stopped further up, but a cheaper running path may stop here
        // instead: 5 tuples before the block plus 3 up to its 407 tuple make 8, which replaces an
        // early exit of 20. A stopped path in a block without opcode 407 stays as it is.
        DrovaneStaticCounts Candidate = CheapestBefore;
        Candidate += Run.S407;
        if (Candidate[DROVANE_COUNT_TUPLES] < R.EarlyExit[DROVANE_COUNT_TUPLES])
            R.EarlyExit = Candidate;
    }
    R.Stopped = R.Stopped || Run.Holds407;
    R.Cheapest += Run.S;
    R.Own = Run.S;

    // Asked before the record is stored, so that counting a block again replaces its record
    // without listing it twice among the end blocks.
    const bool Counted = State.Blocks.count(&B) != 0;
    State.Blocks[&B] = R;
    if (Run.EndsShader && !Counted)
        State.EndBlocks.push_back(&B);
}

bool drovane_static_instr_count(MachineFunction &MF)
{
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    if (!vexa::vexa_backend_options().GatherStaticData.get() || !drovane_is_entry_kind(Info.getFunctionKind()))
        return false;
    // "drovane-instr-count", "drovane-instr-count-cfg", "drovane-msg-passing"
    // and "drovane-msg-passing-cfg" ask for views of these figures that the
    // back end does not draw; the counts are the same with or without them.
    DrovaneStaticCountState State(MF);
    // An empty function has no entry block for the traversal to start from; it still gets an
    // entry, with the totals alone.
    if (!MF.empty()) {
        // Reverse post-order visits a block after its predecessors except along back edges, which
        // is what drovane_count_block relies on. Unreachable blocks are not visited and add
        // nothing to the totals.
        ReversePostOrderTraversal<const MachineFunction *> Order(&MF);
        for (const MachineBasicBlock *B : Order) {
            drovane_count_block(State, *B);
            State.Totals += State.Blocks.find(B)->second.Own;
        }
    }
    pWriteResult(State);
    return false;
}

MachineFunctionPass *createDrovaneStaticInstrCountPass()
{
    return new DrovaneStaticInstrCount();
}

const void *drovane_static_instr_count_id()
{
    return &DrovaneStaticInstrCount::ID;
}
