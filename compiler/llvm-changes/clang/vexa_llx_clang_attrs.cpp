// The driver's three OpenCL function attributes, registered with Clang's
// attribute registry. Clang 14 stays unmodified, so each is kept on the
// declaration as an annotation carrying its value (an inheritable
// attribute, as the three are).

#include "compiler/llvm-changes/clang/vexa_llx_clang.h"
#include "compiler/llvm-changes/clang/vexa_llx_clangp.h"

#include <clang/AST/ASTContext.h>
#include <clang/AST/Expr.h>
#include <clang/Basic/DiagnosticSema.h>
#include <clang/Sema/ParsedAttr.h>
#include <clang/Sema/Sema.h>

#include <dlfcn.h>

namespace vexa {
namespace {

// Teaches Clang three function attributes and keeps each one on its declaration as an annotation
// whose text is the prefix, the attribute's name, an equals sign and the value. The handlers check
// the argument and encode it through clang_ocl_annotation; clang_ocl_annotation_value undoes that
// encoding, and the lookup and printing functions build on it. Both directions must agree on the
// text format, since nothing else links an annotation to its attribute. Registration has to happen
// before Clang parses source that uses the attributes.
constexpr llvm::StringLiteral annotation_prefix = "vexa.";

// The names go into the annotation text and are matched again when it is read, so both directions
// must take them from here.
llvm::StringRef attr_name(ClangOclAttr Kind)
{
    switch (Kind) {
    case ClangOclAttr::ThreadLimitHint:
        return "qor_thread_limit_hint";
    case ClangOclAttr::Extension:
        return "opencl_extension";
    case ClangOclAttr::Version:
        return "opencl_version";
    }
    return "";
}

// The value of a 32-bit integer constant argument, as Clang's own uint32
// argument check takes it: any value that fits 32 bits, signed or not.
llvm::Optional<uint32_t> uint32_argument(clang::Sema &S, const clang::ParsedAttr &A)
{
    // An attribute argument can also be a bare identifier, which is not an expression and is
    // rejected here.
    clang::Expr *E = A.isArgExpr(0) ? A.getArgAsExpr(0) : nullptr;
    if (!E) {
        S.Diag(A.getLoc(), clang::diag::err_attribute_argument_n_type) << A << 1 << clang::AANT_ArgumentIntegerConstant;
        return llvm::None;
    }
    llvm::Optional<llvm::APSInt> V = E->getIntegerConstantExpr(S.Context);
    if (!V) {
        S.Diag(E->getExprLoc(), clang::diag::err_attribute_argument_type)
            << A << clang::AANT_ArgumentIntegerConstant << E->getSourceRange();
        return llvm::None;
    }
    // isIntN counts the active bits of the pattern. An int -1 has 32 and passes, coming back as
    // 4294967295; a 64-bit -1 has 64 and is refused.
    if (!V->isIntN(32)) {
        S.Diag(E->getExprLoc(), clang::diag::err_ice_too_large)
            << llvm::toString(*V, 10, false) << 32 << /* unsigned */ 1;
        return llvm::None;
    }
    return static_cast<uint32_t>(V->getZExtValue());
}

void add_annotation(clang::Sema &S, clang::Decl *D, const clang::ParsedAttr &A, ClangOclAttr Kind,
                    llvm::StringRef Value)
{
    // The annotation gets no extra arguments, as the value is in its text. Passing A gives it the
    // source range and spelling of the parsed attribute.
    D->addAttr(clang::AnnotateAttr::Create(S.Context, clang_ocl_annotation(Kind, Value), nullptr, 0, A));
}

// DiagID sets the severity: the thread limit hint passes an error, the version a warning. In both
// cases the false result keeps Clang from calling the handler, so nothing is attached.
bool diag_functions_only(clang::Sema &S, const clang::ParsedAttr &A, const clang::Decl *D, unsigned DiagID)
{
    if (llvm::isa<clang::FunctionDecl>(D))
        return true;
    S.Diag(A.getLoc(), DiagID) << A << "functions";
    return false;
}

struct ThreadLimitHintInfo : clang::ParsedAttrInfo {
    ThreadLimitHintInfo()
    {
        // Spellings only refers to this array, so it must be static to outlive the constructor.
        static constexpr Spelling S[] = {{clang::ParsedAttr::AS_GNU, "qor_thread_limit_hint"}};
        // Clang checks the argument count against this before it calls the handler, which is why
        // the handler can read argument 0 directly.
        NumArgs = 1;
        IsSupportedByPragmaAttribute = 1;
        Spellings = S;
    }
    bool diagAppertainsToDecl(clang::Sema &S, const clang::ParsedAttr &A, const clang::Decl *D) const override
    {
        return diag_functions_only(S, A, D, clang::diag::err_attribute_wrong_decl_type_str);
    }
    void getPragmaAttributeMatchRules(llvm::SmallVectorImpl<std::pair<clang::attr::SubjectMatchRule, bool>> &Rules,
                                      const clang::LangOptions &) const override
    {
        Rules.push_back({clang::attr::SubjectMatchRule_function, true});
    }
    AttrHandling handleDeclAttribute(clang::Sema &S, clang::Decl *D, const clang::ParsedAttr &A) const override
    {
        // The extension is asked for only in OpenCL; in other languages the attribute is accepted
        // without it.
        if (S.getLangOpts().OpenCL && !clang_ocl_extension_enabled(S, "cl_qor_thread_limit_hint")) {
            unsigned ID = S.Diags.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                                  "%0 attribute is not supported for this target");
            S.Diag(A.getLoc(), ID) << A;
            return AttributeNotApplied;
        }
        llvm::Optional<uint32_t> V = uint32_argument(S, A);
        if (!V)
            return AttributeNotApplied;
        std::string Text = std::to_string(*V);
        // Both sides are decimal prints of a 32-bit value, so 16 and 0x10 count as equal. A
        // different value only warns and the new annotation is still added: after 4 and then 8 the
        // declaration carries both, and clang_ocl_first returns the 4. The value can be
        // dereferenced because clang_ocl_first returns only annotations that have one.
        if (const clang::AnnotateAttr *Old = clang_ocl_first(*D, ClangOclAttr::ThreadLimitHint)) {
            if (*clang_ocl_annotation_value(*Old, ClangOclAttr::ThreadLimitHint) != Text) {
                unsigned ID = S.Diags.getCustomDiagID(clang::DiagnosticsEngine::Warning,
                                                      "attribute %0 is already applied with different parameters");
                S.Diag(A.getLoc(), ID) << A;
            }
        }
        add_annotation(S, D, A, ClangOclAttr::ThreadLimitHint, Text);
        return AttributeApplied;
    }
};

// Placement is checked in the handler instead of in diagAppertainsToDecl, which makes a wrong
// place a warning at the declaration and admits function templates too. Earlier annotations are
// not compared, so one function can carry several extensions.
struct ExtensionInfo : clang::ParsedAttrInfo {
    ExtensionInfo()
    {
        static constexpr Spelling S[] = {{clang::ParsedAttr::AS_GNU, "opencl_extension"}};
        NumArgs = 1;
        Spellings = S;
    }
    AttrHandling handleDeclAttribute(clang::Sema &S, clang::Decl *D, const clang::ParsedAttr &A) const override
    {
        if (!D->isFunctionOrFunctionTemplate()) {
            unsigned ID = S.Diags.getCustomDiagID(clang::DiagnosticsEngine::Warning,
                                                  "OpenCL extension attribute can only be used with function");
            S.Diag(D->getLocation(), ID);
            return AttributeNotApplied;
        }
        // As written: a parenthesised literal is no literal here.
        const auto *Lit = A.isArgExpr(0) ? llvm::dyn_cast_or_null<clang::StringLiteral>(A.getArgAsExpr(0)) : nullptr;
        // Only plain literals pass; one with a prefix such as L or u8 is refused.
        if (!Lit || !Lit->isAscii()) {
            S.Diag(A.getLoc(), clang::diag::err_attribute_argument_n_type) << A << 1 << clang::AANT_ArgumentString;
            return AttributeNotApplied;
        }
        add_annotation(S, D, A, ClangOclAttr::Extension, Lit->getString());
        return AttributeApplied;
    }
};

// Takes the same argument range as the thread limit hint but stores it differently: 0xffffffff
// becomes the text -1 here and 4294967295 there. A repeated version is added without a warning.
struct VersionInfo : clang::ParsedAttrInfo {
    VersionInfo()
    {
        static constexpr Spelling S[] = {{clang::ParsedAttr::AS_GNU, "opencl_version"}};
        NumArgs = 1;
        IsSupportedByPragmaAttribute = 1;
        Spellings = S;
    }
    bool diagAppertainsToDecl(clang::Sema &S, const clang::ParsedAttr &A, const clang::Decl *D) const override
    {
        return diag_functions_only(S, A, D, clang::diag::warn_attribute_wrong_decl_type_str);
    }
    void getPragmaAttributeMatchRules(llvm::SmallVectorImpl<std::pair<clang::attr::SubjectMatchRule, bool>> &Rules,
                                      const clang::LangOptions &) const override
    {
        Rules.push_back({clang::attr::SubjectMatchRule_function, true});
    }
    AttrHandling handleDeclAttribute(clang::Sema &S, clang::Decl *D, const clang::ParsedAttr &A) const override
    {
        llvm::Optional<uint32_t> V = uint32_argument(S, A);
        if (!V)
            return AttributeNotApplied;
        // Printed as the signed 32-bit number it holds.
        add_annotation(S, D, A, ClangOclAttr::Version, std::to_string(static_cast<int32_t>(*V)));
        return AttributeApplied;
    }
};

// Only its address matters: it lies inside this library, so dladdr can find the library's file
// from it.
const char registry_anchor = 0;

} // namespace

void clang_ocl_register_attributes()
{
    // Not at load time: Clang's registry and the attribute objects it makes
    // from it outlive this library in libclang-cpp, which is never
    // unloaded. So the entries are added on the first compile, and from then
    // on this library stays loaded (closing it would leave Clang with
    // pointers into unmapped code).
    static const bool registered = [] {
        Dl_info Info;
        // RTLD_NOLOAD loads nothing new; together with RTLD_NODELETE it marks the copy already in
        // memory as never to be unloaded. This comes before the entries are added, so Clang does
        // not hold pointers into a library that could still go.
        if (dladdr(&registry_anchor, &Info) && Info.dli_fname)
            dlopen(Info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // The registry links these objects themselves into its list, so they need static storage.
        static clang::ParsedAttrInfoRegistry::Add<ThreadLimitHintInfo> thread_limit_hint("qor_thread_limit_hint", "");
        static clang::ParsedAttrInfoRegistry::Add<ExtensionInfo> extension("opencl_extension", "");
        static clang::ParsedAttrInfoRegistry::Add<VersionInfo> version("opencl_version", "");
        return true;
    }();
    (void)registered;
}

std::string clang_ocl_annotation(ClangOclAttr Kind, llvm::StringRef Value)
{
    // An Extension with the value cl_khr_fp64 gives vexa.opencl_extension=cl_khr_fp64. The
    // concatenation refers to temporaries, so str() must be called within the same expression.
    return (annotation_prefix + attr_name(Kind) + "=" + Value).str();
}

clang::Attr *vexa_clang_extension_attr(clang::ASTContext &Context, llvm::StringRef Extension)
{
    // The attribute's text is copied into the context's memory.
    return clang::AnnotateAttr::CreateImplicit(Context, clang_ocl_annotation(ClangOclAttr::Extension, Extension));
}

bool clang_ocl_is_annotation(llvm::StringRef Text)
{
    // Looks at the prefix alone, so it also accepts a text whose name is none of the three.
    return Text.startswith(annotation_prefix);
}

llvm::Optional<llvm::StringRef> clang_ocl_annotation_value(const clang::AnnotateAttr &A, ClangOclAttr Kind)
{
    llvm::StringRef Text = A.getAnnotation();
    // Works on a local reference, leaving the annotation unchanged. Requiring the equals sign
    // right after the name rules out longer names that merely begin with it. The result points
    // into the attribute's own text, and an empty value is still a value, distinct from None.
    if (!Text.consume_front(annotation_prefix) || !Text.consume_front(attr_name(Kind)) || !Text.consume_front("="))
        return llvm::None;
    return Text;
}

const clang::AnnotateAttr *clang_ocl_first(const clang::Decl &D, ClangOclAttr Kind)
{
    for (const clang::AnnotateAttr *A : D.specific_attrs<clang::AnnotateAttr>())
        if (clang_ocl_annotation_value(*A, Kind))
            return A;
    return nullptr;
}

std::string clang_ocl_print(const clang::AnnotateAttr &A)
{
    for (ClangOclAttr Kind : {ClangOclAttr::ThreadLimitHint, ClangOclAttr::Extension, ClangOclAttr::Version}) {
        llvm::Optional<llvm::StringRef> V = clang_ocl_annotation_value(A, Kind);
        if (!V)
            continue;
        // The extension was given as a string literal and gets its quotes back, as in
        // opencl_extension("cl_khr_fp64"); the other two print bare numbers, as in
        // opencl_version(200).
        if (Kind == ClangOclAttr::Extension)
            return (attr_name(Kind) + "(\"" + *V + "\")").str();
        return (attr_name(Kind) + "(" + *V + ")").str();
    }
    return "";
}

bool clang_ocl_extension_enabled(clang::Sema &S, llvm::StringRef Name)
{
    const clang::OpenCLOptions &Opts = S.getOpenCLOptions();
    // A name that Clang's option table does not know counts as not enabled.
    return Opts.isKnown(Name) && Opts.isAvailableOption(Name, S.getLangOpts());
}

} // namespace vexa
