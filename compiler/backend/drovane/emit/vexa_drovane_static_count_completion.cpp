// The end-of-module completion of the static counts: the printer's
// per-function summaries grown over the call graph, each entry function's
// stack size and register count stored in its record, and the register
// figures of its counts entry filled in.

#include "compiler/backend/drovane/emit/vexa_drovane_static_instr_count.h"

#include "compiler/backend/drovane/emit/vexa_drovane_emission.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/Analysis/CallGraph.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MathExtras.h>
#include <llvm/Target/TargetMachine.h>

#include <algorithm>
#include <vector>

using namespace llvm;

namespace {

// The strongly connected components of the call graph, callees before
// callers, over every node: the walk starts at the external calling node
// and then at each function of the module, in module order, not reached
// yet, so that a function nobody outside calls is not left out. Within a
// component the nodes come in the order LLVM's own component walk gives.
class CallComponents {
  public:
    CallComponents(CallGraph &CG, Module &M) : CG(CG), M(M) {}

    template <typename Visit> void run(Visit &&Each)
    {
        walk(CG.getExternalCallingNode(), Each);
        for (Function &F : M)
            walk(CG[&F], Each);
    }

  private:
    struct Frame {
        CallGraphNode *Node;
        CallGraphNode::iterator Next;
    };
    struct Mark {
        unsigned Order;
        unsigned Low;
        bool OnStack;
    };

    template <typename Visit> void walk(CallGraphNode *Root, Visit &Each)
    {
        if (Root == nullptr || Marks.count(Root) != 0)
            return;
        std::vector<Frame> Frames;
        enter(Root, Frames);
        while (!Frames.empty()) {
            Frame &Top = Frames.back();
            if (Top.Next != Top.Node->end()) {
                CallGraphNode *Callee = (Top.Next++)->second;
                auto Seen = Marks.find(Callee);
                if (Seen == Marks.end()) {
                    enter(Callee, Frames);
                } else if (Seen->second.OnStack) {
                    Mark &Caller = Marks[Top.Node];
                    Caller.Low = std::min(Caller.Low, Marks[Callee].Order);
                }
                continue;
            }
            CallGraphNode *Done = Top.Node;
            Frames.pop_back();
            const Mark DoneMark = Marks[Done];
            if (!Frames.empty()) {
                Mark &Caller = Marks[Frames.back().Node];
                Caller.Low = std::min(Caller.Low, DoneMark.Low);
            }
            if (DoneMark.Low != DoneMark.Order)
                continue;
            std::vector<CallGraphNode *> Component;
            CallGraphNode *Member = nullptr;
            do {
                Member = Stack.back();
                Stack.pop_back();
                Marks[Member].OnStack = false;
                Component.push_back(Member);
            } while (Member != Done);
            Each(Component);
        }
    }

    void enter(CallGraphNode *Node, std::vector<Frame> &Frames)
    {
        const unsigned Order = Next++;
        Marks[Node] = {Order, Order, true};
        Stack.push_back(Node);
        Frames.push_back({Node, Node->begin()});
    }

    CallGraph &CG;
    Module &M;
    DenseMap<CallGraphNode *, Mark> Marks;
    std::vector<CallGraphNode *> Stack;
    unsigned Next = 0;
};

// The counts entry of F in Counts with its tuples' register figures filled
// in. The tuples are uniqued and may be shared with another function's
// entry, so each edited tuple is a new one and so is the entry.
void pFillRegisters(NamedMDNode &Counts, const Function &F, const DrovaneFunctionResourceInfo &Summary)
{
    const Metadata *Key = ValueAsMetadata::getIfExists(const_cast<Function *>(&F));
    if (Key == nullptr)
        return;
    LLVMContext &Ctx = F.getContext();
    for (unsigned I = 0, N = Counts.getNumOperands(); I < N; ++I) {
        MDNode *Entry = Counts.getOperand(I);
        if (Entry == nullptr || Entry->getNumOperands() == 0 || Entry->getOperand(0).get() != Key)
            continue;
        SmallVector<Metadata *, 4> Ops;
        for (const MDOperand &Op : Entry->operands())
            Ops.push_back(Op.get());
        for (unsigned K = 1; K < Ops.size(); ++K) {
            const auto *Tuple = dyn_cast_or_null<MDTuple>(Ops[K]);
            if (Tuple == nullptr || Tuple->getNumOperands() <= 4)
                continue;
            SmallVector<Metadata *, 12> Values;
            for (const MDOperand &Op : Tuple->operands())
                Values.push_back(Op.get());
            Values[3] = drovane_static_count_operand(Ctx, countPopulation(Summary.UsedRegisterMask));
            const auto *Limit = mdconst::dyn_extract_or_null<ConstantInt>(Values[4]);
            if (Limit != nullptr && Limit->isMinusOne())
                Values[4] = drovane_static_count_operand(Ctx, static_cast<uint32_t>(Summary.RegisterCount));
            Ops[K] = MDTuple::get(Ctx, Values);
        }
        Counts.setOperand(I, MDTuple::get(Ctx, Ops));
        return;
    }
}

} // namespace

void drovane_propagate_call_resources(DrovaneFunctionResourceMap &Map, Module &M)
{
    CallGraph CG(M);
    CallComponents(CG, M).run([&Map](const std::vector<CallGraphNode *> &Component) {
        for (CallGraphNode *Node : Component) {
            auto Caller = Map.find(Node->getFunction());
            if (Node->getFunction() == nullptr || Caller == Map.end())
                continue;
            uint64_t LargestStack = 0;
            for (const CallGraphNode::CallRecord &Call : *Node) {
                auto Callee = Map.find(Call.second->getFunction());
                if (Call.second->getFunction() == nullptr || Callee == Map.end())
                    continue;
                Caller->second.RegisterCount = std::max(Caller->second.RegisterCount, Callee->second.RegisterCount);
                Caller->second.UsedRegisterMask |= Callee->second.UsedRegisterMask;
                LargestStack = std::max(LargestStack, Callee->second.StackSize);
            }
            Caller->second.StackSize += LargestStack;
            // One function per component takes its callees' resources.
            return;
        }
    });
}

void llvm::drovane_complete_static_counts(DrovaneFunctionResourceMap &Map, Module &M, const TargetMachine &TM)
{
    drovane_propagate_call_resources(Map, M);
    for (Function &F : M) {
        if (F.isDeclaration())
            continue;
        auto It = Map.find(&F);
        if (It == Map.end() || !It->second.HasEntryKind)
            continue;
        const DrovaneFunctionResourceInfo &Summary = It->second;
        const auto *ST = static_cast<const DrovaneSubtarget *>(TM.getSubtargetImpl(F));
        vexa::DrovaneFunctionMetadataRef Ref(F);
        vexa::VexaFunctionMetadata *Record = Ref.getOrCreateRecord();
        if (Record != nullptr) {
            Record->fsha.tls_size = static_cast<uint32_t>(Summary.StackSize);
            Record->fsha.nof_reg = ST->numregsvsnumthreads ? static_cast<uint32_t>(Summary.RegisterCount) : 64u;
        } else {
            // No record could be made (out of memory, or an attachment that
            // holds none): the binary would hold no stack size.
            F.getContext().emitError("cannot record the stack size and registers of " + F.getName());
        }
        NamedMDNode *Counts = M.getNamedMetadata("sylmark.static.alt.cycle.count");
        if (Counts == nullptr)
            Counts = M.getNamedMetadata("drovane.static.alt.cycle.count");
        if (Counts != nullptr)
            pFillRegisters(*Counts, F, Summary);
    }
}
