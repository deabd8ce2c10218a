#ifndef VEXA_LLX_CLANG_TARGET_H
#define VEXA_LLX_CLANG_TARGET_H

// The Clang target of the Drovane and Sylmark architectures. The two GPU
// generations share one description; the "32" forms differ only in pointer
// width and in the types that follow from it (size_t, ptrdiff_t, intptr_t),
// while long stays 64-bit.

#include <clang/Basic/TargetInfo.h>
#include <llvm/ADT/Triple.h>

#include <memory>

namespace vexa {

class DrovaneTargetInfo : public clang::TargetInfo {
  public:
    // Width, the pointer width, is 32 or 64.
    DrovaneTargetInfo(const llvm::Triple &Triple, unsigned Width);
    ~DrovaneTargetInfo() override;

    void getTargetDefines(const clang::LangOptions &Opts, clang::MacroBuilder &Builder) const override;
    llvm::ArrayRef<clang::Builtin::Info> getTargetBuiltins() const override;
    BuiltinVaListKind getBuiltinVaListKind() const override;
    bool validateAsmConstraint(const char *&Name, ConstraintInfo &Info) const override;
    const char *getClobbers() const override;
    bool hasFeature(llvm::StringRef Feature) const override;
    void setSupportedOpenCLOpts() override;
    clang::LangAS getOpenCLTypeAddrSpace(clang::OpenCLTypeKind TK) const override;
    llvm::ArrayRef<const char *> getGCCRegNames() const override;
    llvm::ArrayRef<clang::TargetInfo::GCCRegAlias> getGCCRegAliases() const override;
};

// The target of an own architecture (drovane, drovane32, sylmark,
// sylmark32), or null for any other triple, which stays Clang's.
std::unique_ptr<DrovaneTargetInfo> vexa_allocate_drovane_target(const llvm::Triple &Triple);

// Clang's target factory for these triples: the target of the options'
// triple with the options installed and the factory's steps run (features,
// supported and command-line OpenCL options, atomic widths, validation).
// Null when the triple is no own architecture or a step fails (reported
// through Diags).
clang::TargetInfo *vexa_create_drovane_target(clang::DiagnosticsEngine &Diags,
                                              const std::shared_ptr<clang::TargetOptions> &Opts);

} // namespace vexa

#endif
