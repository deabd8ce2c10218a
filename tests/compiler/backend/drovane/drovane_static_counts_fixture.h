/*
 * Builds small machine functions by hand, runs the static counting over them and reads the result
 * back from the module's named metadata. A test calls function() to get a machine function with a
 * current block, appends bundles with clause(), then counts one block with counted() or the whole
 * function with run(). MF and MBB are the shared cursor: the builders append to MBB and look
 * opcodes up through MF, so function() has to come before them.
 */
#ifndef TESTS_DROVANE_STATIC_COUNTS_FIXTURE_H
#define TESTS_DROVANE_STATIC_COUNTS_FIXTURE_H

// Machine functions of clause bundles for the static counts, with
// "gather-static-data" set, and the module's counts entries read back as
// the statistics report reads them.

#include "compiler/backend/drovane/emit/vexa_drovane_emission.h"
#include "compiler/backend/drovane/emit/vexa_drovane_static_instr_count.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/sched/vexa_drovane_clause_view.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "drovane_machine.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"
#include "tests/support/vexa_mir_driver.h"
#include <cstring>
#include <gtest/gtest.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace drovane_static_counts_test {

using namespace llvm;
using namespace llvm::Drovane;

inline const char *const Name = "drovane.static.alt.cycle.count";

// The tuple operands the report reads.
enum : unsigned {
    AtArithmetic = 0,
    AtLoadStore = 1,
    AtTexture = 2,
    AtRegisters = 3,
    AtLimit = 4,
    AtUniforms = 5,
    AtSpilled = 6,
    AtSpillStores = 7,
    AtSpillLoads = 8,
    AtVarying = 9,
    AtFp16 = 10,
    AtFp32 = 11,
};

using Tuple = std::vector<int64_t>;

// One entry as the statistics report reads it: the function, then the
// whole, cheapest and most expensive tuples as far as present; an integer
// that is no i32 constant reads 0.
struct CountEntry {
    const Function *F = nullptr;
    // Tuples[K - 1] holds operand K of the entry, since operand 0 is the function; an entry of
    // four operands gives three tuples.
    std::vector<Tuple> Tuples;
};

inline std::vector<CountEntry> pEntries(const Module &M, const char *Of = Name)
{
    std::vector<CountEntry> Out;
    const NamedMDNode *Counts = M.getNamedMetadata(Of);
    if (Counts == nullptr)
        return Out;
    for (const MDNode *E : Counts->operands()) {
        CountEntry R;
        R.F = E->getNumOperands() ? mdconst::dyn_extract_or_null<Function>(E->getOperand(0)) : nullptr;
        for (unsigned K = 1; K < E->getNumOperands(); ++K) {
            // An operand that is null or no node leaves T null; the loop below then adds nothing
            // and an empty tuple is stored, so the later tuples keep their positions.
            const auto *T = dyn_cast_or_null<MDNode>(E->getOperand(K).get());
            Tuple V;
            for (unsigned I = 0; T && I < T->getNumOperands(); ++I) {
                const auto *C = mdconst::dyn_extract_or_null<ConstantInt>(T->getOperand(I));
                EXPECT_TRUE(C && C->getType()->isIntegerTy(32)) << "operand " << I;
                V.push_back(C ? C->getSExtValue() : 0);
            }
            R.Tuples.push_back(V);
        }
        Out.push_back(R);
    }
    return Out;
}

inline uint64_t pSet(uint64_t Header, uint32_t Id, uint64_t Encoding)
{
    return drovane_set_header_field_raw(0, Header, Id, Encoding);
}

// Eos and Doubled are computed from this word during initialisation, so it has to stay defined
// above them.
inline const uint64_t Plain = drovane_default_header_word();
// ShaderFlow code 0: eos with br_uncond.
inline const uint64_t Eos = pSet(Plain, HF_BRANCH, 0);
// Header value 2 of the clause-type field.
inline const uint64_t Doubled = pSet(Plain, HF_MESSAGE_TYPE, 15);

inline unsigned pModifier(const char *Text)
{
    return drovane_modifier_by_name(Text, strlen(Text));
}

struct DrovaneStaticCountTest : ::testing::Test {
    vexa::VexaContext Ctx;
    std::unique_ptr<Module> M = std::make_unique<Module>("counts", Ctx);
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<MachineModuleInfo> MMI;
    std::vector<std::unique_ptr<MachineFunction>> Functions;
    MachineFunction *MF = nullptr;
    MachineBasicBlock *MBB = nullptr;
    bool Gather = false;
    unsigned NextNumber = 0;

    void SetUp() override
    {
        // The option set is not owned by the fixture: the value is saved before it is overwritten,
        // or TearDown() could not undo the change for later tests.
        Gather = vexa::vexa_backend_options().GatherStaticData.get();
        vexa::vexa_backend_options().GatherStaticData.set(true);
        target("Gx02.r0p3");
    }
    void TearDown() override { vexa::vexa_backend_options().GatherStaticData.set(Gather); }
    ~DrovaneStaticCountTest() override { drop(); }

    void drop()
    {
        // The order matters: each function's state is released while the function still exists,
        // and the functions go before the MachineModuleInfo and the target machine they were built
        // on. A second call finds nothing left to do. MF and MBB are not reset, so they must not
        // be used until the next function().
        for (auto &F : Functions)
            vexa_mi_state_release(*F);
        Functions.clear();
        MMI.reset();
        TM.reset();
    }
    // A new module on a new machine.
    void freshModule(const char *Cpu = "Gx02.r0p3")
    {
        // Has to come before M is replaced: the machine functions refer to IR functions that the
        // old module owns.
        drop();
        M = std::make_unique<Module>("counts", Ctx);
        target(Cpu);
    }
    void target(const char *Cpu)
    {
        drop();
        TM = drovane_test_machine("drovane---vbs2", Cpu);
        ASSERT_NE(TM, nullptr);
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
    }

    Function &irFunction(const char *FName)
    {
        Function *F =
            Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, FName, M.get());
        IRBuilder<>(BasicBlock::Create(Ctx, "entry", F)).CreateRetVoid();
        return *F;
    }
    // The machine function of a new function, with its first block current.
    MachineFunction &function(const char *FName = "__entry_main")
    {
        Function &F = irFunction(FName);
        Functions.push_back(std::make_unique<MachineFunction>(F, *TM, *TM->getSubtargetImpl(F), NextNumber++, *MMI));
        MF = Functions.back().get();
        block();
        return *MF;
    }
    MachineBasicBlock *block()
    {
        MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        return MBB;
    }

    const MCInstrDesc &desc(unsigned N) const { return MF->getSubtarget().getInstrInfo()->get(drovane_opcode(N)); }
    // Instruction N in the standard layout: R0 for each definition, R1 for
    // each source with an empty modifier list, an empty trailing list.
    MachineInstr *inst(unsigned N)
    {
        const MCInstrDesc &D = desc(N);
        MachineInstrBuilder B = BuildMI(*MBB, MBB->end(), DebugLoc(), D);
        // This also guards the unsigned count below: with no operands, 0 - 0 - 1 would wrap and
        // the loop would run about two billion times.
        if (D.getNumOperands() == 0)
            return B;
        for (unsigned K = 0; K < D.getNumDefs(); ++K)
            B.addReg(R0, RegState::Define);
        // A source takes two operands, register and modifier list, and one more operand trails
        // them all. With six operands and one definition this gives (6 - 1 - 1) / 2 = 2 sources.
        for (unsigned K = 0; K < (D.getNumOperands() - D.getNumDefs() - 1) / 2; ++K)
            B.addReg(R1).addImm(0);
        B.addImm(0);
        return B;
    }
    // A clause bundle of the opcodes, two per tuple (FMA slot first).
    MachineInstr *clause(uint64_t Header, std::initializer_list<unsigned> Opcodes,
                         std::vector<MachineInstr *> *Members = nullptr)
    {
        MachineInstr *Start = BuildMI(*MBB, MBB->end(), DebugLoc(), desc(342)).addImm(int64_t(Header));
        for (unsigned N : Opcodes) {
            MachineInstr *MI = inst(N);
            if (Members)
                Members->push_back(MI);
        }
        // finalizeBundle() puts a BUNDLE instruction in front of Start, and that header is what
        // the caller gets. The range runs to the end of the block, so nothing unrelated may follow
        // Start here.
        finalizeBundle(*MBB, Start->getIterator(), MBB->instr_end());
        return &*std::prev(Start->getIterator());
    }

    // The first opcode whose clause {985, n} sends message type T from n.
    unsigned messageOpcode(unsigned T)
    {
        // Filled by the first call and kept for later tests in the process, so the answers come
        // from the subtarget that was current then.
        static std::map<unsigned, unsigned> Found;
        if (Found.empty()) {
            MachineFunction *Keep = MF;
            MachineBasicBlock *KeepBlock = MBB;
            // The trial clauses go into a block that is never pushed into the function's list, so
            // the function under test does not gain them.
            MBB = MF->CreateMachineBasicBlock();
            std::map<MachineInstr *, unsigned> Numbers;
            for (unsigned N = 354; N <= 1964; ++N) {
                std::vector<MachineInstr *> Members;
                clause(Plain, {985, N}, &Members);
                Numbers[Members[1]] = N;
            }
            DrovaneClauseRegistry R(MBB);
            R.buildFromBlock();
            for (DrovaneClauseView *V : R.views) {
                auto *B = static_cast<DrovaneClauseBundleView *>(V);
                auto It = Numbers.find(B->messageInstr);
                // The low five bits can hold 0 to 31, and only 0 to 15 are kept. emplace() does
                // not overwrite: if two opcodes both send type 3, the one whose view comes first
                // is returned.
                if (It != Numbers.end() && (B->messageType & 0x1Fu) < 16)
                    Found.emplace(B->messageType & 0x1Fu, It->second);
            }
            MF->deleteMachineBasicBlock(MBB);
            MF = Keep;
            MBB = KeepBlock;
        }
        auto It = Found.find(T);
        EXPECT_NE(It, Found.end()) << "no opcode sends message type " << T;
        return It == Found.end() ? 985 : It->second;
    }

    // An opcode of the list that is not a branch.
    unsigned plain(std::initializer_list<unsigned> Candidates)
    {
        for (unsigned N : Candidates)
            if (!desc(N).isBranch() && desc(N).getNumOperands() != 0)
                return N;
        ADD_FAILURE() << "no plain opcode";
        return 985;
    }
    unsigned fp16() { return plain({404, 406, 424, 427, 432}); }
    unsigned fp32() { return plain({403, 405, 422, 425, 428}); }

    DrovaneStaticCounts counted(const MachineBasicBlock &B)
    {
        // A new state for each call, so counts of blocks counted earlier do not add in. The result
        // is returned by value because the state goes at return.
        DrovaneStaticCountState State(*MF);
        drovane_count_block(State, B);
        return State.Blocks.find(&B)->second.Own;
    }
    std::vector<CountEntry> run()
    {
        // Only MF is counted here, but the list returned holds whatever entries the module's node
        // has, for other functions as well.
        drovane_static_instr_count(*MF);
        return pEntries(*M);
    }
};

} // namespace drovane_static_counts_test

#endif
