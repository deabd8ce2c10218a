/*
 * Turns a processor name and a feature string into the target's flags, itineraries and description
 * objects, and answers which opcodes and modifiers may go with an FMA-to-ADD temporary. The
 * constructor works in a fixed order: pointer width, processor check, feature parsing, then the
 * objects that receive the subtarget itself. Both temporary queries depend on one parsed flag,
 * limitedmodifierswithfmatoaddtemporaries, and allow everything while it is clear.
 */
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/lower/vexa_drovane_const_cse.h"
#include "compiler/backend/drovane/lower/vexa_drovane_frame_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/Twine.h>
#include <llvm/Support/ErrorHandling.h>

#include <algorithm>
#include <initializer_list>

using namespace llvm;

// The generated feature parser logs under this type in builds with
// assertions.
#define DEBUG_TYPE "drovane-subtarget"

#define GET_SUBTARGETINFO_TARGET_DESC
#define GET_SUBTARGETINFO_CTOR
#include "compiler/backend/drovane/isa/DrovaneGenSubtargetInfo.inc"

namespace {

StringRef pDefaultGPU(StringRef GPU)
{
    return GPU.empty() ? StringRef("Gx01") : GPU;
}

// The rows of the modifier limits with temporaries, in Drovane opcode
// numbers; Position4 rows limit only the second source pair.
struct TemporaryLimit {
    std::initializer_list<unsigned> Opcodes;
    bool Position4;
    std::initializer_list<unsigned> Modifiers;
};

const unsigned FmaToAddOpcodes[] = {673, 674, 676, 677, 1058, 1059, 1062, 1063};

// No opcode stands in two rows, so the order of the rows does not matter.
const TemporaryLimit TemporaryLimits[] = {
    {{430, 437, 469, 472, 475, 532, 580, 762, 765, 809, 812, 815, 872, 941}, false, {86, 89}},
    {{414, 415, 416, 600, 633, 634, 661, 662, 749, 750, 751, 977, 1030, 1031, 1045, 1046}, false, {89}},
    {{503, 505, 507, 536, 538, 540, 832, 834, 836, 925, 927, 929}, true, {22, 31, 38, 46, 86, 89}},
    {{504, 506, 508, 833, 835, 837}, true, {86, 89, 180}},
    {{509, 510, 511, 542, 543, 544, 838, 839, 840, 931, 932, 933}, true, {26, 44}},
    {{512, 513, 514, 545, 546, 547, 841, 842, 843, 934, 935, 936}, true, {24, 27, 35, 42, 45, 52}},
    {{638, 639, 666, 667, 1036, 1037, 1051, 1052}, false, {31, 38, 46}},
    {{673, 674, 676, 677, 1058, 1059, 1062, 1063},
     false,
     {0, 23, 26, 30, 32, 34, 36, 37, 39, 40, 41, 44, 47, 48, 49, 51}},
};

bool pContains(std::initializer_list<unsigned> List, unsigned Value)
{
    return std::find(List.begin(), List.end(), Value) != List.end();
}

} // namespace

// The default name is worked out again for the base class because the base is built before GPUName
// exists. An empty GPU thus reaches the base, the itinerary lookup and the feature parser alike as
// "Gx01".
DrovaneSubtarget::DrovaneSubtarget(const Triple &TT, StringRef GPU, StringRef FS, const DrovaneTargetMachine &TM)
    : DrovaneGenSubtargetInfo(TT, pDefaultGPU(GPU), pDefaultGPU(GPU), FS), GPUName(pDefaultGPU(GPU)), TargetTriple(TT)
{
    Pointers32 = vexa::triple::getArch(TT) == vexa::triple::drovane32;
    // LLVM has already warned that it does not know the processor; without
    // its itineraries nothing can be scheduled.
    if (getSchedModelForCPU(GPUName).InstrItineraries == nullptr)
        report_fatal_error(Twine(GPUName) + ": invalid GPU", true);
    ParseSubtargetFeatures(GPUName, GPUName, FS);
    // RegInfo comes before InstrInfo, which is handed its raw pointer, and the objects get this
    // subtarget after its flags are parsed.
    RegInfo = std::make_unique<DrovaneRegisterInfo>(*this);
    InstrInfo = std::make_unique<DrovaneInstrInfo>(RegInfo.get(), this);
    FrameLowering = std::make_unique<DrovaneFrameLowering>(*this);
    TLInfo = std::make_unique<DrovaneTargetLowering>(TM, *this);
    InstrItins = getInstrItineraryForCPU(GPUName);
}

DrovaneSubtarget::~DrovaneSubtarget() = default;

bool DrovaneSubtarget::enableSubRegLiveness() const
{
    return vexa_drovane_option_sub_reg_liveness();
}

RegisterScheduler::FunctionPassCtor DrovaneSubtarget::getDAGScheduler(CodeGenOpt::Level Level) const
{
    if (Level == CodeGenOpt::None || Level == CodeGenOpt::Less)
        return createDAGLinearizer;
    return createDrovaneDAGScheduler;
}

bool DrovaneSubtarget::opcodeTakesFMAToADDTemporary(unsigned Opcode) const
{
    if (!limitedmodifierswithfmatoaddtemporaries)
        return true;
    for (unsigned N : FmaToAddOpcodes)
        if (Opcode == drovane_opcode(N))
            return false;
    return true;
}

// The row that lists the opcode settles the answer; an opcode in no row takes any modifier. With
// the flag set, opcode 503 with modifier 86 gives true at position 3 but false at position 4,
// while opcode 430 refuses 86 at every position.
bool DrovaneSubtarget::modifierAllowedWithTemporary(unsigned Opcode, unsigned Position, unsigned ModifierCode) const
{
    if (!limitedmodifierswithfmatoaddtemporaries)
        return true;
    // Opcode 391 is tested apart because it is limited at positions 3 and 4, while a table row
    // covers either position 4 alone or every position.
    if (Opcode == drovane_opcode(391))
        return !((Position == 3 || Position == 4) && (ModifierCode == 86 || ModifierCode == 89));
    for (const TemporaryLimit &L : TemporaryLimits) {
        bool Listed = false;
        for (unsigned N : L.Opcodes)
            Listed = Listed || Opcode == drovane_opcode(N);
        if (!Listed)
            continue;
        if (L.Position4 && Position != 4)
            return true;
        return !pContains(L.Modifiers, ModifierCode);
    }
    return true;
}
