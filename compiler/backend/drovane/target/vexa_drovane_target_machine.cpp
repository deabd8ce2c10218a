/*
 * Creates Drovane target machines and connects them to LLVM and to the Vexa IR passes.
 * LLVMInitializeDrovaneTarget stores the factory in both Drovane records; the factory asks the
 * process-wide hook and then builds a machine, whose constructor derives its lowering objects and
 * feature view from the subtarget. addPassesToEmitFile later assembles the whole code generation
 * pipeline on that machine. The intrinsic functions translate between Vexa's intrinsic numbers and
 * the IDs used during instruction selection, with 0 meaning none in both directions.
 */
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/drovane/emit/vexa_llx_vbs2_section.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/target/vexa_drovane_pass_config.h"
#include "compiler/backend/drovane/target/vexa_drovane_passes.h"
#include "compiler/backend/drovane/target/vexa_drovane_target_hook.h"
#include "compiler/backend/drovane/target/vexa_drovane_targetp.h"
#include "compiler/backend/drovane/target/vexa_drovane_tti.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/backend/passes/support/vexa_passes_placeholders.h"
#include "compiler/backend/passes/support/vexa_passes_precision_queries.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/AsmPrinter.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/MC/TargetRegistry.h>

#include <atomic>

using namespace llvm;

namespace {

// One hook for the whole process, asked by the Drovane and the Sylmark factories alike. It is
// atomic because it may be replaced while another thread is making a machine.
std::atomic<drovane_target_machine_hook_fn> DrovaneTargetMachineHook{nullptr};

// OL and JIT are passed on, but the constructor leaves both unnamed and always gives its base
// CodeGenOpt::Default.
TargetMachine *createDrovaneTargetMachine(const Target &T, const Triple &TT, StringRef CPU, StringRef FS,
                                          const TargetOptions &Options, Optional<Reloc::Model> RM,
                                          Optional<CodeModel::Model> CM, CodeGenOpt::Level OL, bool JIT)
{
    if (!drovane_target_machine_allowed(TT, CPU, FS))
        return nullptr;
    return new DrovaneTargetMachine(T, TT, CPU, FS, Options, RM, CM, OL, JIT);
}

// The IDs from num_intrinsics upwards are free of LLVM's own intrinsics, so the Drovane ones are
// mapped there as one contiguous block.
constexpr unsigned FirstDagIntrinsic = Intrinsic::num_intrinsics;

// The Vexa IR passes' view of a Drovane machine; the unnamed bytes stay 0,
// as no Drovane feature sets them.
void fillFeatureView(vexa::VexaFeatureView &View, const DrovaneFeatureFlags &F)
{
    View.family_drovane = F.family_drovane;
    View.isa_implements_instruction_clper = F.isa_implements_instruction_clper;
    View.arch_warpwidth4 = F.arch_warpwidth4;
    View.arch_warpwidth8 = F.arch_warpwidth8;
    View.hw_issue_errk_2250 = F.hw_issue_errk_2250;
    View.hw_issue_gx01_8343 = F.hw_issue_gx01_8343;
    View.isa_implements_sample_location_message_preloads = F.isa_implements_sample_location_message_preloads;
    View.messagepreloaddescriptor = F.messagepreloaddescriptor;
    View.isa_implements_instructions_table2 = F.isa_implements_instructions_table2;
    View.hw_issue_gx01_8467 = F.hw_issue_gx01_8467;
}

// Compares target records before the downcast, because a provider can be handed a machine of
// another class, such as the Sylmark one, which has no feature view.
const vexa::VexaFeatureView *drovaneFeatureView(const TargetMachine &TM)
{
    const Target *T = &TM.getTarget();
    if (T != &getTheDrovaneTarget() && T != &getTheDrovane32Target())
        return nullptr;
    return static_cast<const DrovaneTargetMachine &>(TM).getFeatureView();
}

} // namespace

void drovane_set_target_machine_hook(drovane_target_machine_hook_fn hook)
{
    DrovaneTargetMachineHook.store(hook);
}

bool drovane_target_machine_allowed(const Triple &TT, StringRef CPU, StringRef FS)
{
    // Loaded once into a local, so that the null test and the call see the same pointer even if
    // the hook is removed in between.
    drovane_target_machine_hook_fn Hook = DrovaneTargetMachineHook.load();
    return Hook == nullptr || Hook(TT, CPU, FS);
}

// The constructor uses this for its base class and for DL, so the two agree. Any architecture
// other than drovane32 gets the layout with 64-bit pointers.
const char *llvm::drovane_data_layout(const Triple &TT)
{
    if (vexa::triple::getArch(TT) == vexa::triple::drovane32)
        return "e-m:e-p:32:32-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";
    return "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";
}

DrovaneTargetMachine::DrovaneTargetMachine(const Target &T, const Triple &TT, StringRef CPU, StringRef FS,
                                           const TargetOptions &Options, Optional<Reloc::Model> RM,
                                           Optional<CodeModel::Model> CM, CodeGenOpt::Level, bool)
    : LLVMTargetMachine(T, drovane_data_layout(TT), TT, CPU, FS, Options, RM.getValueOr(Reloc::Static),
                        CM.getValueOr(CodeModel::Small), CodeGenOpt::Default),
      Subtarget(TT, CPU, FS, *this), DL(drovane_data_layout(TT))
{
    InstrItins = Subtarget.getInstrItineraryData();
    TLOF = std::make_unique<TargetLoweringObjectFileVBS2>();
    RegInfo = std::make_unique<DrovaneRegisterInfo>(Subtarget);
    FrameLowering = std::make_unique<DrovaneFrameLowering>(Subtarget);
    TLInfo = std::make_unique<DrovaneTargetLowering>(*this, Subtarget);
    // InstrInfo receives a raw pointer to the register info, so RegInfo has to be built first; in
    // the reverse order it would receive null.
    InstrInfo = std::make_unique<DrovaneInstrInfo>(RegInfo.get(), &Subtarget);
    // The flags are copied once here, so the view does not follow a later change to the
    // subtarget's flags.
    fillFeatureView(FeatureView, Subtarget);
    FeatureView.TTIQueries = drovane_tti_queries();
    // Reads the MC constructors from the target record, so those must be registered before the
    // first machine is made.
    initAsmInfo();
}

DrovaneTargetMachine::~DrovaneTargetMachine() = default;

FunctionPass *DrovaneTargetMachine::createInstSelectorPass()
{
    return createDrovaneISelDag(*this);
}

void DrovaneTargetMachine::addPostEmissionPasses(PassManagerBase &PM)
{
    PM.add(createAsmPrinterPlaceholderPass());
}

TargetPassConfig *DrovaneTargetMachine::createPassConfig(PassManagerBase &PM)
{
    return drovane_create_pass_config(*this, PM);
}

TargetTransformInfo DrovaneTargetMachine::getTargetTransformInfo(const Function &F)
{
    return TargetTransformInfo(DrovaneTTIImpl(this, F));
}

// Follows LLVM's convention that true means failure. Passes added before a failing step stay in
// PM, which owns them, so a caller must not run PM after a true result.
bool DrovaneTargetMachine::addPassesToEmitFile(PassManagerBase &PM, raw_pwrite_stream &Out, raw_pwrite_stream *DwoOut,
                                               CodeGenFileType FileType, bool DisableVerify,
                                               MachineModuleInfoWrapperPass *MMIWP)
{
    // A wrapper made here is owned by PM from the add below. It has to exist before the streamer,
    // which uses its MCContext.
    if (MMIWP == nullptr)
        MMIWP = new MachineModuleInfoWrapperPass(this);
    TargetPassConfig *PassConfig = createPassConfig(PM);
    PassConfig->setDisableVerify(DisableVerify);
    PM.add(PassConfig);
    PM.add(MMIWP);
    if (PassConfig->addISelPasses())
        return true;
    PassConfig->addMachinePasses();
    PassConfig->setInitialized();
    // False when code generation was asked to stop at an earlier pass; the machine IR is then
    // printed instead, unless the file type is CGFT_Null.
    if (TargetPassConfig::willCompleteCodeGenPipeline()) {
        if (FileType == CGFT_ObjectFile) {
            // LLVM's object-streamer path builds a writer that knows no
            // VBS2; the printer writes through the target's own streamer.
            std::unique_ptr<MCStreamer> Streamer =
                drovane_create_vbs2_streamer(*this, MMIWP->getMMI().getContext(), Out);
            // A missing streamer and a missing printer both end as a null Printer, so one test
            // covers the two failures.
            AsmPrinter *Printer = Streamer ? getTarget().createAsmPrinter(*this, std::move(Streamer)) : nullptr;
            if (Printer == nullptr)
                return true;
            PM.add(Printer);
        } else if (addAsmPrinter(PM, Out, DwoOut, FileType, MMIWP->getMMI().getContext())) {
            return true;
        }
    } else if (FileType != CGFT_Null) {
        PM.add(createPrintMIRPass(Out));
    }
    // Anything that still needs the machine function must come before the pass that frees it.
    addPostEmissionPasses(PM);
    PM.add(createFreeMachineFunctionPass());
    return false;
}

std::string DrovaneIntrinsicInfo::getName(unsigned IID, Type **Tys, unsigned NumTys) const
{
    unsigned N = drovane_intrinsic_number(IID);
    if (N == 0)
        return std::string();
    // A null Tys gives an empty list whatever NumTys says, so the pointer is never read.
    return vexa::intrinsic::getName(N, makeArrayRef(Tys, Tys ? NumTys : 0));
}

unsigned DrovaneIntrinsicInfo::lookupName(const char *Name, unsigned Len) const
{
    if (Name == nullptr)
        return 0;
    return drovane_intrinsic_dag_id(vexa::intrinsic::lookupIntrinsicID(StringRef(Name, Len)));
}

unsigned DrovaneIntrinsicInfo::getIntrinsicID(const Function *F) const
{
    if (F == nullptr)
        return 0;
    StringRef Name = F->getName();
    return lookupName(Name.data(), static_cast<unsigned>(Name.size()));
}

bool DrovaneIntrinsicInfo::isOverloaded(unsigned IID) const
{
    unsigned N = drovane_intrinsic_number(IID);
    return N != 0 && vexa::intrinsic::isOverloaded(N);
}

Function *DrovaneIntrinsicInfo::getDeclaration(Module *M, unsigned ID, Type **Tys, unsigned NumTys) const
{
    unsigned N = drovane_intrinsic_number(ID);
    if (N == 0 || M == nullptr)
        return nullptr;
    return vexa::intrinsic::getDeclaration(M, N, makeArrayRef(Tys, Tys ? NumTys : 0));
}

// Accepts FirstDagIntrinsic up to, but not including, FirstDagIntrinsic + NumDrovaneIntrinsics.
// The lower bound is tested first because the unsigned subtraction would wrap below it. For
// example, FirstDagIntrinsic + 3 gives FirstDrovaneIntrinsic + 3.
unsigned drovane_intrinsic_number(unsigned IID)
{
    if (IID < FirstDagIntrinsic || IID - FirstDagIntrinsic >= vexa::intrinsic::NumDrovaneIntrinsics)
        return 0;
    return IID - FirstDagIntrinsic + vexa::intrinsic::FirstDrovaneIntrinsic;
}

// The inverse of drovane_intrinsic_number: FirstDrovaneIntrinsic + 3 gives FirstDagIntrinsic + 3,
// and a number outside the Drovane range gives 0.
unsigned drovane_intrinsic_dag_id(unsigned N)
{
    return vexa::intrinsic::isDrovaneIntrinsic(N) ? FirstDagIntrinsic + N - vexa::intrinsic::FirstDrovaneIntrinsic : 0;
}

// Does nothing for null or another architecture. Set the kind before asking for a
// TargetTransformInfo, since the cost model copies it when it is constructed.
void drovane_set_shader_kind(TargetMachine *machine, uint32_t kind)
{
    if (machine != nullptr && vexa::triple::isDrovaneArch(machine->getTargetTriple()))
        static_cast<DrovaneTargetMachine *>(machine)->setShaderKind(kind);
}

// A result of 0 can mean no Drovane machine or a kind that was set to 0; callers cannot tell the
// two apart.
uint32_t drovane_get_shader_kind(const TargetMachine *machine)
{
    if (machine == nullptr || !vexa::triple::isDrovaneArch(machine->getTargetTriple()))
        return 0;
    return static_cast<const DrovaneTargetMachine *>(machine)->getShaderKind();
}

// Fills in the records' machine constructors and installs the two hooks through which the Vexa IR
// passes query the target. Storing the same constructors again changes nothing.
extern "C" void LLVMInitializeDrovaneTarget(void)
{
    TargetRegistry::RegisterTargetMachine(getTheDrovaneTarget(), createDrovaneTargetMachine);
    TargetRegistry::RegisterTargetMachine(getTheDrovane32Target(), createDrovaneTargetMachine);
    vexa::vexa_register_feature_view_provider(drovaneFeatureView);
    vexa::vexa_set_precision_queries(drovane_precision_queries());
    drovane_register_sylmark_target_machines();
}
