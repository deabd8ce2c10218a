#include "compiler/llvm-changes/clang/vexa_llx_clang.h"

#include "compiler/llvm-changes/clang/vexa_llx_clang_target.h"
#include "compiler/llvm-changes/clang/vexa_llx_clangp.h"

#include <clang/AST/ASTContext.h>
#include <clang/AST/Mangle.h>
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/CodeGen/CodeGenAction.h>
#include <clang/Frontend/MultiplexConsumer.h>
#include <clang/Lex/PPCallbacks.h>
#include <clang/Lex/Preprocessor.h>
#include <clang/Sema/Sema.h>
#include <clang/Sema/SemaConsumer.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Metadata.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

// Clang 14 knows none of these; the target supports them, and Sema must
// know them for "#pragma OPENCL EXTENSION" to enable them.
const char *const qor_extensions[] = {"cl_qor_core_id", "cl_qor_printf", "cl_qor_thread_limit_hint"};

// The states a "#pragma OPENCL EXTENSION" directive reports.
enum : unsigned { ext_disable = 0, ext_enable = 1 };

struct ExtensionDirective {
    clang::SourceLocation Loc;
    std::string Name;
    unsigned State;
};

struct KernelInfo {
    std::string Name;
    bool HasHint;
    uint32_t Hint;
    std::string Attributes;
};

// What one compile collects: the extension directives in source order and
// the kernels in the order code generation emits them.
struct Session {
    std::vector<ExtensionDirective> Directives;
    std::vector<KernelInfo> Kernels;
};

class ExtensionHistory : public clang::PPCallbacks {
  public:
    explicit ExtensionHistory(Session &S) : S(S) {}
    void PragmaOpenCLExtension(clang::SourceLocation NameLoc, const clang::IdentifierInfo *Name, clang::SourceLocation,
                               unsigned State) override
    {
        if (Name)
            S.Directives.push_back({NameLoc, Name->getName().str(), State});
    }

  private:
    Session &S;
};

// Whether Name was enabled where Loc stands. A name Sema does not know is
// never enabled; a core feature of this version is when supported;
// otherwise the last directive before Loc that names it (or disables all)
// decides, provided Sema would have honoured it.
bool enabled_at(clang::Sema &S, const Session &Ses, llvm::StringRef Name, clang::SourceLocation Loc)
{
    const clang::OpenCLOptions &Opts = S.getOpenCLOptions();
    const clang::LangOptions &LO = S.getLangOpts();
    if (!Opts.isKnown(Name))
        return false;
    if (Opts.isSupportedCoreOrOptionalCore(Name, LO))
        return Opts.isSupported(Name, LO);
    if (!Opts.isWithPragma(Name) || !Opts.isSupportedExtension(Name, LO))
        return false;
    const clang::SourceManager &SM = S.getSourceManager();
    bool Enabled = false;
    for (const ExtensionDirective &D : Ses.Directives) {
        if (!SM.isBeforeInTranslationUnit(D.Loc, Loc))
            continue;
        if (D.Name == Name && (D.State == ext_enable || D.State == ext_disable))
            Enabled = D.State == ext_enable;
        else if (D.Name == "all" && D.State == ext_disable)
            Enabled = false;
    }
    return Enabled;
}

class CallCheck : public clang::RecursiveASTVisitor<CallCheck> {
  public:
    CallCheck(clang::Sema &S, const Session &Ses) : S(S), Ses(Ses) {}
    bool VisitCallExpr(clang::CallExpr *Call)
    {
        const clang::FunctionDecl *FD = Call->getDirectCallee();
        if (!FD)
            return true;
        // A declaration may need several extensions: the first one not
        // enabled at the call is the one reported.
        for (const clang::AnnotateAttr *A : FD->specific_attrs<clang::AnnotateAttr>()) {
            llvm::Optional<llvm::StringRef> Name = clang_ocl_annotation_value(*A, ClangOclAttr::Extension);
            if (Name && !enabled_at(S, Ses, *Name, Call->getBeginLoc())) {
                report(Call, FD, *Name);
                break;
            }
        }
        return true;
    }

  private:
    void report(clang::CallExpr *Call, const clang::FunctionDecl *FD, llvm::StringRef Name)
    {
        if (Name == "invalid") {
            unsigned ID = S.Diags.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                                  "Argument and result of function %0 must have the same bitwidth");
            S.Diag(Call->getBeginLoc(), ID) << FD;
        } else {
            unsigned ID =
                S.Diags.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                        "use of %select{type|declaration}0 %1 requires %2 extension to be enabled");
            S.Diag(Call->getBeginLoc(), ID) << 1 << FD << Name << FD->getSourceRange();
        }
    }

    clang::Sema &S;
    const Session &Ses;
};

// The kernel's attributes as source text: each explicit attribute but the
// kernel one, in the declaration's order, in its printed GNU form without
// " __attribute__((" and "))". One printed shorter than that adds nothing.
std::string kernel_attribute_text(clang::ASTContext &Ctx, const clang::FunctionDecl &FD)
{
    std::string Text;
    for (const clang::Attr *A : FD.attrs()) {
        if (A->isImplicit() || llvm::isa<clang::OpenCLKernelAttr>(A))
            continue;
        std::string Part;
        if (const auto *Ann = llvm::dyn_cast<clang::AnnotateAttr>(A))
            Part = clang_ocl_print(*Ann);
        if (Part.empty()) {
            std::string Printed;
            llvm::raw_string_ostream OS(Printed);
            A->printPretty(OS, Ctx.getPrintingPolicy());
            OS.flush();
            if (Printed.size() < 18)
                continue;
            Part = Printed.substr(16, Printed.size() - 18);
        }
        Text += Part;
        Text += ' ';
    }
    if (!Text.empty())
        Text.pop_back();
    return Text;
}

class OclConsumer : public clang::SemaConsumer {
  public:
    explicit OclConsumer(Session &Ses) : Ses(Ses) {}

    void InitializeSema(clang::Sema &S) override
    {
        Sema = &S;
        if (!S.getLangOpts().OpenCL)
            return;
        const llvm::StringMap<bool> &Supported = S.getASTContext().getTargetInfo().getSupportedOpenCLOpts();
        for (const char *Name : qor_extensions) {
            auto It = Supported.find(Name);
            if (It == Supported.end() || !It->getValue())
                continue;
            S.getOpenCLOptions().support(Name);
            S.getOpenCLOptions().acceptsPragma(Name);
        }
    }
    void ForgetSema() override { Sema = nullptr; }

    bool HandleTopLevelDecl(clang::DeclGroupRef DG) override
    {
        for (clang::Decl *D : DG) {
            auto *FD = llvm::dyn_cast<clang::FunctionDecl>(D);
            if (FD && FD->hasAttr<clang::OpenCLKernelAttr>() && FD->doesThisDeclarationHaveABody())
                KernelDecls.push_back(FD);
        }
        return true;
    }

    void HandleTranslationUnit(clang::ASTContext &Ctx) override
    {
        if (Sema && Ctx.getLangOpts().OpenCL)
            CallCheck(*Sema, Ses).TraverseDecl(Ctx.getTranslationUnitDecl());
        std::unique_ptr<clang::MangleContext> Mangle(Ctx.createMangleContext());
        for (const clang::FunctionDecl *FD : KernelDecls) {
            KernelInfo K{};
            if (Mangle->shouldMangleDeclName(FD)) {
                llvm::raw_string_ostream OS(K.Name);
                Mangle->mangleName(clang::GlobalDecl(FD), OS);
            } else {
                K.Name = FD->getName().str();
            }
            if (const clang::AnnotateAttr *A = clang_ocl_first(*FD, ClangOclAttr::ThreadLimitHint)) {
                K.HasHint = true;
                K.Hint = static_cast<uint32_t>(
                    std::stoul(clang_ocl_annotation_value(*A, ClangOclAttr::ThreadLimitHint)->str()));
            }
            K.Attributes = kernel_attribute_text(Ctx, *FD);
            Ses.Kernels.push_back(std::move(K));
        }
    }

  private:
    Session &Ses;
    clang::Sema *Sema = nullptr;
    std::vector<const clang::FunctionDecl *> KernelDecls;
};

// The action with the driver's consumer before its own, so that the use
// check reports before code generation runs.
class OclAction : public clang::WrapperFrontendAction {
  public:
    OclAction(std::unique_ptr<clang::FrontendAction> Act, Session &Ses)
        : WrapperFrontendAction(std::move(Act)), Ses(Ses)
    {
    }

  protected:
    std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance &CI, llvm::StringRef InFile) override
    {
        std::unique_ptr<clang::ASTConsumer> Inner = WrapperFrontendAction::CreateASTConsumer(CI, InFile);
        if (!Inner)
            return nullptr;
        CI.getPreprocessor().addPPCallbacks(std::make_unique<ExtensionHistory>(Ses));
        std::vector<std::unique_ptr<clang::ASTConsumer>> Consumers;
        Consumers.push_back(std::make_unique<OclConsumer>(Ses));
        Consumers.push_back(std::move(Inner));
        return std::make_unique<clang::MultiplexConsumer>(std::move(Consumers));
    }

  private:
    Session &Ses;
};

void add_kernel_metadata(llvm::Module &M, const Session &Ses)
{
    llvm::LLVMContext &Ctx = M.getContext();
    for (const KernelInfo &K : Ses.Kernels) {
        llvm::Function *F = M.getFunction(K.Name);
        if (!F)
            continue;
        if (K.HasHint)
            F->setMetadata("qor_thread_limit_hint",
                           llvm::MDNode::get(Ctx, llvm::ConstantAsMetadata::get(
                                                      llvm::ConstantInt::get(llvm::Type::getInt32Ty(Ctx), K.Hint))));
        F->setMetadata("kernel_attributes", llvm::MDNode::get(Ctx, llvm::MDString::get(Ctx, K.Attributes)));
        M.getOrInsertNamedMetadata("opencl.kernels")->addOperand(llvm::MDNode::get(Ctx, llvm::ValueAsMetadata::get(F)));
    }
}

// Code generation lists every annotated definition in
// "llvm.global.annotations"; the three attributes are annotations only to
// ride on the declarations, so their entries and texts leave the module.
void drop_attribute_annotations(llvm::Module &M)
{
    llvm::GlobalVariable *List = M.getNamedGlobal("llvm.global.annotations");
    auto *Entries =
        List && List->hasInitializer() ? llvm::dyn_cast<llvm::ConstantArray>(List->getInitializer()) : nullptr;
    if (!Entries)
        return;
    std::vector<llvm::Constant *> Keep;
    llvm::SmallPtrSet<llvm::GlobalVariable *, 4> Texts;
    for (const llvm::Use &U : Entries->operands()) {
        auto *Entry = llvm::cast<llvm::Constant>(U.get());
        auto *Text = Entry->getNumOperands() > 1
                         ? llvm::dyn_cast<llvm::GlobalVariable>(Entry->getOperand(1)->stripPointerCasts())
                         : nullptr;
        auto *Init = Text && Text->hasInitializer()
                         ? llvm::dyn_cast<llvm::ConstantDataSequential>(Text->getInitializer())
                         : nullptr;
        if (Init && Init->isCString() && clang_ocl_is_annotation(Init->getAsCString())) {
            Texts.insert(Text);
            continue;
        }
        Keep.push_back(Entry);
    }
    if (Keep.size() == Entries->getNumOperands())
        return;
    if (!Keep.empty()) {
        auto *Type = llvm::ArrayType::get(Entries->getType()->getElementType(), Keep.size());
        auto *NewList = new llvm::GlobalVariable(M, Type, List->isConstant(), List->getLinkage(),
                                                 llvm::ConstantArray::get(Type, Keep), "");
        NewList->setSection(List->getSection());
        NewList->takeName(List);
    }
    List->eraseFromParent();
    for (llvm::GlobalVariable *Text : Texts) {
        Text->removeDeadConstantUsers();
        if (Text->use_empty())
            Text->eraseFromParent();
    }
}

} // namespace

bool vexa_clang_execute(clang::CompilerInstance &CI, std::unique_ptr<clang::FrontendAction> Act,
                        std::unique_ptr<llvm::Module> *Module)
{
    clang_ocl_register_attributes();
    clang::DiagnosticsEngine &Diags = CI.getDiagnostics();
    if (!Act->PrepareToExecute(CI))
        return false;
    CI.setTarget(vexa_create_drovane_target(Diags, CI.getInvocation().TargetOpts));
    if (!CI.hasTarget())
        return false;
    CI.getTarget().adjust(Diags, CI.getLangOpts());
    CI.getTarget().adjustTargetOptions(CI.getCodeGenOpts(), CI.getTargetOpts());

    Session Ses;
    auto *CodeGenAct = dynamic_cast<clang::CodeGenAction *>(Act.get());
    OclAction Ocl(std::move(Act), Ses);
    // The wrapper hides the action's public steps; they are the action's.
    clang::FrontendAction &Wrapped = Ocl;
    for (const clang::FrontendInputFile &Input : CI.getFrontendOpts().Inputs) {
        if (CI.hasSourceManager())
            CI.getSourceManager().clearIDTables();
        if (Wrapped.BeginSourceFile(CI, Input)) {
            if (llvm::Error Err = Wrapped.Execute())
                llvm::consumeError(std::move(Err));
            Wrapped.EndSourceFile();
        }
    }
    CI.getDiagnosticClient().finish();
    bool Ok = CI.getDiagnosticClient().getNumErrors() == 0;
    if (CodeGenAct && Module) {
        *Module = CodeGenAct->takeModule();
        if (*Module && Ok) {
            add_kernel_metadata(**Module, Ses);
            drop_attribute_annotations(**Module);
        } else
            Module->reset();
    }
    return Ok;
}

} // namespace vexa
