#include "compiler/llvm-changes/clang/vexa_llx_clang_target.h"

#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/MacroBuilder.h>
#include <clang/Basic/TargetOptions.h>
#include <llvm/ADT/StringMap.h>

#include <algorithm>

namespace vexa {
namespace {

// Clang's language address spaces to the GPU's. Clang 14 has more
// language spaces than the OpenCL and CUDA ones: the OpenCL global
// device/host, SYCL and pointer-size spaces take the numbers Clang's SPIR
// target gives them.
const clang::LangASMap drovane_addrspace_map = {
    0, // Default
    1, // opencl_global
    3, // opencl_local
    2, // opencl_constant
    0, // opencl_private
    4, // opencl_generic
    5, // opencl_global_device
    6, // opencl_global_host
    0, // cuda_device
    0, // cuda_constant
    0, // cuda_shared
    1, // sycl_global
    5, // sycl_global_device
    6, // sycl_global_host
    3, // sycl_local
    0, // sycl_private
    0, // ptr32_sptr
    0, // ptr32_uptr
    0, // ptr64
};

const char *const drovane_opencl_extensions[] = {
    "cl_khr_3d_image_writes",
    "cl_khr_byte_addressable_store",
    "cl_khr_fp16",
    "cl_khr_fp64",
    "cl_khr_global_int32_base_atomics",
    "cl_khr_global_int32_extended_atomics",
    "cl_khr_int64_base_atomics",
    "cl_khr_int64_extended_atomics",
    "cl_khr_local_int32_base_atomics",
    "cl_khr_local_int32_extended_atomics",
    "cl_qor_core_id",
    "cl_qor_printf",
    "cl_qor_thread_limit_hint",
};

// Clang keeps a target's options in a private member that only its own
// factory sets, and every later user of the target reads them. Naming a
// private member in an explicit instantiation is allowed, which gives this
// factory the same one store without changing Clang.
using TargetOptsMember = std::shared_ptr<clang::TargetOptions> clang::TargetInfo::*;
struct TargetOptsTag {
    friend TargetOptsMember target_opts_member(TargetOptsTag);
};
template <TargetOptsMember M> struct TargetOptsAccess {
    friend TargetOptsMember target_opts_member(TargetOptsTag) { return M; }
};
template struct TargetOptsAccess<&clang::TargetInfo::TargetOpts>;
TargetOptsMember target_opts_member(TargetOptsTag);

} // namespace

DrovaneTargetInfo::DrovaneTargetInfo(const llvm::Triple &Triple, unsigned Width) : TargetInfo(Triple)
{
    TLSSupported = false;
    BigEndian = false;
    PointerWidth = PointerAlign = Width == 32 ? 32 : 64;
    LongWidth = LongAlign = 64;
    LongLongWidth = LongLongAlign = 64;
    SuitableAlign = 128;
    MaxAtomicPromoteWidth = MaxAtomicInlineWidth = 64;
    IntMaxType = SignedLongLong;
    Int64Type = SignedLongLong;
    AddrSpaceMap = &drovane_addrspace_map;
    if (Width == 32) {
        SizeType = UnsignedInt;
        PtrDiffType = IntPtrType = SignedInt;
        resetDataLayout("e-m:e-p:32:32-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32");
    } else {
        SizeType = UnsignedLong;
        PtrDiffType = IntPtrType = SignedLong;
        resetDataLayout("e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32");
    }
}

DrovaneTargetInfo::~DrovaneTargetInfo() = default;

void DrovaneTargetInfo::getTargetDefines(const clang::LangOptions &Opts, clang::MacroBuilder &Builder) const
{
    // Clang's standard set of a name: the bare name in GNU modes only.
    if (Opts.GNUMode)
        Builder.defineMacro("drovane");
    Builder.defineMacro("__drovane");
    Builder.defineMacro("__drovane__");
    Builder.defineMacro("drovane_", "1");
    Builder.defineMacro("__DROVANE__", "1");
}

llvm::ArrayRef<clang::Builtin::Info> DrovaneTargetInfo::getTargetBuiltins() const
{
    return {};
}

// OpenCL C has no variable arguments, and Clang 14 takes no new va_list
// kind from a target: the plain pointer list stands in.
clang::TargetInfo::BuiltinVaListKind DrovaneTargetInfo::getBuiltinVaListKind() const
{
    return VoidPtrBuiltinVaList;
}

// The assembler of the back end checks the constraints.
bool DrovaneTargetInfo::validateAsmConstraint(const char *&, ConstraintInfo &) const
{
    return true;
}

const char *DrovaneTargetInfo::getClobbers() const
{
    return "";
}

bool DrovaneTargetInfo::hasFeature(llvm::StringRef Feature) const
{
    return Feature == "drovane";
}

void DrovaneTargetInfo::setSupportedOpenCLOpts()
{
    llvm::StringMap<bool> &Opts = getSupportedOpenCLOpts();
    for (const char *Name : drovane_opencl_extensions)
        Opts[Name] = true;
}

clang::LangAS DrovaneTargetInfo::getOpenCLTypeAddrSpace(clang::OpenCLTypeKind TK) const
{
    switch (TK) {
    case clang::OCLTK_ClkEvent:
    case clang::OCLTK_Queue:
    case clang::OCLTK_ReserveID:
        return clang::LangAS::opencl_global;
    case clang::OCLTK_Sampler:
        return clang::LangAS::opencl_constant;
    default:
        return TargetInfo::getOpenCLTypeAddrSpace(TK);
    }
}

llvm::ArrayRef<const char *> DrovaneTargetInfo::getGCCRegNames() const
{
    return {};
}

llvm::ArrayRef<clang::TargetInfo::GCCRegAlias> DrovaneTargetInfo::getGCCRegAliases() const
{
    return {};
}

std::unique_ptr<DrovaneTargetInfo> vexa_allocate_drovane_target(const llvm::Triple &Triple)
{
    switch (triple::getArch(Triple)) {
    case triple::drovane:
    case triple::sylmark:
        return std::make_unique<DrovaneTargetInfo>(Triple, 64);
    case triple::drovane32:
    case triple::sylmark32:
        return std::make_unique<DrovaneTargetInfo>(Triple, 32);
    default:
        return nullptr;
    }
}

clang::TargetInfo *vexa_create_drovane_target(clang::DiagnosticsEngine &Diags,
                                              const std::shared_ptr<clang::TargetOptions> &Opts)
{
    std::unique_ptr<DrovaneTargetInfo> Target = vexa_allocate_drovane_target(llvm::Triple(Opts->Triple));
    if (!Target) {
        Diags.Report(clang::diag::err_target_unknown_triple) << Opts->Triple;
        return nullptr;
    }
    (*Target).*target_opts_member(TargetOptsTag{}) = Opts;

    // The remaining steps of Clang's own factory, in its order.
    if (!Opts->CPU.empty() && !Target->setCPU(Opts->CPU)) {
        Diags.Report(clang::diag::err_target_unknown_cpu) << Opts->CPU;
        return nullptr;
    }
    if (!Opts->ABI.empty() && !Target->setABI(Opts->ABI)) {
        Diags.Report(clang::diag::err_target_unknown_abi) << Opts->ABI;
        return nullptr;
    }
    if (!Opts->FPMath.empty() && !Target->setFPMath(Opts->FPMath)) {
        Diags.Report(clang::diag::err_target_unknown_fpmath) << Opts->FPMath;
        return nullptr;
    }
    llvm::StringMap<bool> Features;
    if (!Target->initFeatureMap(Features, Diags, Opts->CPU, Opts->FeaturesAsWritten))
        return nullptr;
    Opts->Features.clear();
    for (const auto &F : Features)
        Opts->Features.push_back((F.getValue() ? "+" : "-") + F.getKey().str());
    std::sort(Opts->Features.begin(), Opts->Features.end());
    if (!Target->handleTargetFeatures(Opts->Features, Diags))
        return nullptr;
    Target->setSupportedOpenCLOpts();
    Target->setCommandLineOpenCLOpts();
    Target->setMaxAtomicWidth();
    if (!Target->validateTarget(Diags))
        return nullptr;
    return Target.release();
}

} // namespace vexa
