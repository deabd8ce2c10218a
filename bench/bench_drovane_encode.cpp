// The Drovane clause encoder against LLVM 14's amdgcn MC code emitter:
// 10,000 eight-tuple clauses (16 slot instructions each) against as many
// amdgcn instructions (V_ADD_F32_e32 for gfx900). Prints the time ratio per
// instruction (target 2 or below).

#include "bench/vexa_bench_report.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_code_emitter.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/Triple.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCCodeEmitter.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/MCTargetOptions.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/raw_ostream.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Times two machine code emitters over instruction lists built beforehand, so that only encoding
// falls inside the measured loop. The Drovane side searches the instruction tables for one plain
// opcode per slot, fills clauses with them and wraps each clause in an MCInst; the amdgcn side
// looks up its opcode and registers by name and fills a flat list. Both lists go through
// pTimeEncoding, which gives them the same buffer handling. One iteration covers 160,000
// instructions on either side, so the ratio of iteration times that main prints is also the ratio
// per instruction.
extern "C" void LLVMInitializeAMDGPUTargetInfo();
extern "C" void LLVMInitializeAMDGPUTargetMC();

namespace {

constexpr unsigned Clauses = 10000;
// Has to stay at twice the tuples BM_drovane puts in a clause: 8 tuples with an FMA and an ADD
// slot make 16. It sizes the amdgcn list, and the printed ratio is per instruction only while the
// two totals agree.
constexpr unsigned InstructionsPerClause = 16;

// An opcode of the unit class with the plain two-source layout
// (destination, source 0, its list, source 1, its list, trailing) and no
// source entries.
unsigned pPlainOpcode(unsigned unit)
{
    // Returns the first opcode that passes every test, or 0 if none does. The tests on the last
    // and penultimate tuple matter because the opcode is placed in all eight tuples of a clause.
    for (unsigned N = 354; N <= 1964; ++N) {
        unsigned Opcode = drovane_opcode(N);
        // Set to null for each candidate, so a lookup that finds nothing can't leave the previous
        // description in place.
        const llvm::MCInstrDesc *D = nullptr;
        drovane_lookup_instr_desc(&D, Opcode);
        if (D == nullptr || drovane_unit_class(Opcode) != unit || D->getNumOperands() != 6 ||
            drovane_operand_role(D, 0) != DROVANE_ROLE_DEST0 || drovane_operand_role(D, 1) != DROVANE_ROLE_SRC0 ||
            drovane_operand_role(D, 3) != DROVANE_ROLE_SRC0 + 1 || drovane_needs_last_tuple(Opcode) ||
            drovane_needs_penultimate_tuple(Opcode) || drovane_find_source_info(D, DROVANE_ROLE_SRC0) != nullptr ||
            drovane_find_source_info(D, DROVANE_ROLE_SRC0 + 1) != nullptr)
            continue;
        // The last test needs a tuple: the candidate is put alone into its slot, the ADD slot for
        // unit 2 and the FMA slot otherwise, and is refused if the tuple's message type has bit
        // 0x80 set.
        DrovaneTuple T;
        (unit == 2 ? T.Add : T.Fma) = DrovaneSlot(Opcode);
        if ((drovane_tuple_message_type(T) & 0x80u) == 0)
            return Opcode;
    }
    return 0;
}

// Fills the six operands in the order pPlainOpcode checked for, with zero for both source lists
// and the trailing operand.
DrovaneSlot pSlot(unsigned opcode, unsigned dest, unsigned a, unsigned b)
{
    DrovaneSlot S(opcode);
    S.Operands = {llvm::MCOperand::createReg(dest), llvm::MCOperand::createReg(a), llvm::MCOperand::createImm(0),
                  llvm::MCOperand::createReg(b),    llvm::MCOperand::createImm(0), llvm::MCOperand::createImm(0)};
    return S;
}

using FixupList = llvm::SmallVector<llvm::MCFixup, 4>;

// Encodes every instruction once per iteration into a reused buffer.
template <typename Encode>
void pTimeEncoding(benchmark::State &State, const std::vector<llvm::MCInst> &Insts, Encode encode)
{
    // Clearing keeps the storage, so once the buffers have grown to fit, later instructions cause
    // no allocation here.
    llvm::SmallString<256> Bytes;
    FixupList Fixups;
    for (auto _ : State) {
        for (const llvm::MCInst &I : Insts) {
            Bytes.clear();
            Fixups.clear();
            llvm::raw_svector_ostream OS(Bytes);
            encode(I, OS, Fixups);
            benchmark::DoNotOptimize(Bytes.data());
        }
    }
}

void BM_drovane(benchmark::State &State)
{
    llvm::MCRegisterInfo MRI;
    drovane_init_mc_register_info(&MRI, false);
    llvm::MCAsmInfo MAI;
    // The context and the emitter hold on to the objects passed in, which are declared earlier and
    // so destroyed later.
    llvm::MCContext Ctx(llvm::Triple("drovane"), &MAI, &MRI, nullptr);
    llvm::MCInstrInfo MII;
    std::unique_ptr<llvm::MCCodeEmitter> Emitter(createDrovaneMCCodeEmitter(MII, MRI, Ctx));
    // The argument is the unit class: 1 for the FMA slot, 2 for the ADD slot.
    unsigned Fma = pPlainOpcode(1), Add = pPlainOpcode(2);
    if (Fma == 0 || Add == 0) {
        State.SkipWithError("no plain slot opcodes");
        return;
    }
    std::vector<DrovaneClause> Records(Clauses);
    for (unsigned C = 0; C < Clauses; ++C)
        for (unsigned T = 0; T < 8; ++T) {
            // Each tuple reads three registers and writes one: the four
            // register slots of a tuple.
            unsigned Base = llvm::Drovane::R0 + (C + 3 * T) % 40;
            Records[C].Tuples.emplace_back();
            // Both slots read Base, which keeps the tuple at three source registers, and the FMA
            // result goes to RN, so only the ADD writes a numbered register. For clause 5, tuple
            // 7, the offset from R0 is (5 + 21) % 40 = 26: the tuple reads 26, 27 and 28 and
            // writes 48. The highest offset reached is 39 + 22 = 61.
            Records[C].Tuples.back().Fma = pSlot(Fma, llvm::Drovane::RN, Base, Base + 1);
            Records[C].Tuples.back().Add = pSlot(Add, Base + 22, Base, Base + 2);
        }
    std::vector<llvm::MCInst> Insts;
    for (const DrovaneClause &C : Records)
        Insts.push_back(drovane_record_inst(C));
    // The cast is unchecked and relies on createDrovaneMCCodeEmitter returning this class. It
    // gives access to encode, which is called with a null last argument as no subtarget is created
    // on this side.
    const auto &E = static_cast<const DrovaneMCCodeEmitter &>(*Emitter);
    pTimeEncoding(State, Insts, [&](const llvm::MCInst &I, llvm::raw_ostream &OS, FixupList &Fixups) {
        E.encode(I, OS, Fixups, nullptr);
    });
    // An error reported to the context does not stop the loop, so it is looked for once, after the
    // timing.
    if (Ctx.hadError())
        State.SkipWithError("clauses failed to encode");
}

// Returns 0 when the name is unknown. In LLVM opcode 0 is PHI, which is never encoded, so it can't
// be confused with a match.
unsigned pByName(const llvm::MCInstrInfo &MII, llvm::StringRef Name)
{
    for (unsigned K = 0; K < MII.getNumOpcodes(); ++K)
        if (MII.getName(K) == Name)
            return K;
    return 0;
}

unsigned pRegByName(const llvm::MCRegisterInfo &MRI, llvm::StringRef Name)
{
    // Starts at 1 because register 0 is LLVM's "no register", which is also the result when
    // nothing matches.
    for (unsigned K = 1; K < MRI.getNumRegs(); ++K)
        if (Name == MRI.getName(K))
            return K;
    return 0;
}

void BM_amdgcn(benchmark::State &State)
{
    // lookupTarget only finds registered targets, so both calls have to come first. Google
    // Benchmark may call this function several times while it settles the iteration count;
    // registering again does no harm.
    LLVMInitializeAMDGPUTargetInfo();
    LLVMInitializeAMDGPUTargetMC();
    std::string Error;
    llvm::Triple TT("amdgcn-amd-amdhsa");
    const llvm::Target *T = llvm::TargetRegistry::lookupTarget(TT.str(), Error);
    if (T == nullptr) {
        State.SkipWithError(Error.c_str());
        return;
    }
    // Declaration order matters: the emitter is destroyed first, then the context, then the tables
    // they refer to.
    std::unique_ptr<llvm::MCRegisterInfo> MRI(T->createMCRegInfo(TT.str()));
    llvm::MCTargetOptions Options;
    std::unique_ptr<llvm::MCAsmInfo> MAI(T->createMCAsmInfo(*MRI, TT.str(), Options));
    std::unique_ptr<llvm::MCInstrInfo> MII(T->createMCInstrInfo());
    std::unique_ptr<llvm::MCSubtargetInfo> STI(T->createMCSubtargetInfo(TT.str(), "gfx900", ""));
    llvm::MCContext Ctx(TT, MAI.get(), MRI.get(), STI.get());
    std::unique_ptr<llvm::MCCodeEmitter> Emitter(T->createMCCodeEmitter(*MII, *MRI, Ctx));
    // The name carries the _vi suffix because V_ADD_F32_e32 alone is a pseudo instruction without
    // an encoding.
    unsigned Opcode = pByName(*MII, "V_ADD_F32_e32_vi");
    if (Opcode == 0 || !Emitter) {
        State.SkipWithError("no amdgcn V_ADD_F32_e32_vi");
        return;
    }
    unsigned Regs[40];
    for (unsigned K = 0; K < 40; ++K)
        Regs[K] = pRegByName(*MRI, "VGPR" + std::to_string(K));
    std::vector<llvm::MCInst> Insts(Clauses * InstructionsPerClause);
    // Destination and two sources are neighbouring registers that wrap at 40: instruction 39 uses
    // VGPR39, VGPR0 and VGPR1.
    for (unsigned K = 0; K < Insts.size(); ++K) {
        llvm::MCInst &I = Insts[K];
        I.setOpcode(Opcode);
        for (unsigned R = 0; R < 3; ++R)
            I.addOperand(llvm::MCOperand::createReg(Regs[(K + R) % 40]));
    }
    pTimeEncoding(State, Insts, [&](const llvm::MCInst &I, llvm::raw_ostream &OS, FixupList &Fixups) {
        Emitter->encodeInstruction(I, OS, Fixups, *STI);
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Registered under plain names, which the lookups below have to repeat exactly.
    benchmark::RegisterBenchmark("drovane", BM_drovane)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("amdgcn", BM_amdgcn)->Unit(benchmark::kMillisecond);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    // A benchmark filter on the command line can leave one side out, and then there is no ratio to
    // print. A ratio above the target still ends with exit status 0.
    if (reporter.has("drovane") && reporter.has("amdgcn"))
        printf("\ndrovane / amdgcn per instruction: %.3f (target 2 or below)\n",
               reporter.time_ratio("drovane", "amdgcn"));
    return 0;
}
