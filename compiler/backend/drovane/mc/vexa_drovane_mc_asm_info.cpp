// The Drovane assembly information.

#include "compiler/backend/drovane/mc/vexa_drovane_mc_asm_info.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

using namespace llvm;

DrovaneMCAsmInfo::DrovaneMCAsmInfo(const Triple &TT)
{
    CommentString = ";";
    PrivateGlobalPrefix = ".L";
    PrivateLabelPrefix = ".L";
    HasDotTypeDotSizeDirective = !vexa::triple::isOSBinFormatVBS2(TT);
}

MCAsmInfo *createDrovaneMCAsmInfo(const MCRegisterInfo &, const Triple &TT, const MCTargetOptions &)
{
    return new DrovaneMCAsmInfo(TT);
}
