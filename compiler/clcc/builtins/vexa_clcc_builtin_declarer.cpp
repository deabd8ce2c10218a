// Built-in functions declared on demand: the table's records of a name
// turned into implicit overloadable declarations of the translation unit,
// reached from the semantic analyser's failed unqualified lookups.

#include "compiler/clcc/builtins/vexa_clcc_builtin_declarer.h"

#include <clang/AST/ASTContext.h>
#include <clang/AST/Attr.h>
#include <clang/AST/Decl.h>
#include <clang/Lex/Preprocessor.h>
#include <clang/Sema/ExternalSemaSource.h>
#include <clang/Sema/IdentifierResolver.h>
#include <clang/Sema/Lookup.h>
#include <clang/Sema/Scope.h>
#include <clang/Sema/Sema.h>
#include <llvm/ADT/SmallVector.h>

#include <algorithm>

#include <stdio.h>
#include <string.h>

#include "compiler/llvm-changes/clang/vexa_llx_clang.h"

namespace clcc {

namespace {

bool clccp_in_macro_list(llvm::StringRef extension)
{
    for (const char *name : extension_macro_names)
        if (extension == name)
            return true;
    return false;
}

uint32_t clccp_language_version(const clang::LangOptions &lang)
{
    return lang.OpenCLCPlusPlus ? 200 : lang.OpenCLVersion;
}

class clccp_builtin_source : public clang::ExternalSemaSource {
  public:
    clccp_builtin_source(clang::Sema &sema, builtin_declarer &declarer) : sema_(sema), declarer_(declarer) {}

    bool LookupUnqualified(clang::LookupResult &result, clang::Scope *scope) override
    {
        if (result.isForRedeclaration() || result.getLookupKind() != clang::Sema::LookupOrdinaryName)
            return false;
        clang::IdentifierInfo *identifier = result.getLookupName().getAsIdentifierInfo();
        if (identifier == nullptr)
            return false;
        builtin_declarer::result found =
            declarer_.declare(sema_.getASTContext(), sema_.getPreprocessor(), scope != nullptr ? scope : sema_.TUScope,
                              &sema_.IdResolver, identifier->getName());
        if (!found.found_any)
            return false;
        for (auto it = sema_.IdResolver.begin(identifier), end = sema_.IdResolver.end(); it != end; ++it)
            if (llvm::isa<clang::FunctionDecl>(*it))
                result.addDecl(*it);
        result.resolveKind();
        return !result.empty();
    }

  private:
    clang::Sema &sema_;
    builtin_declarer &declarer_;
};

void clccp_forward_overload(const extension_set *extensions, clang::ASTContext *context,
                            clang::Preprocessor *preprocessor, clang::Scope *scope, clang::IdentifierResolver *resolver,
                            const char *name, const builtin_decl *decl)
{
    declare_builtin_overload(extensions, context, preprocessor, scope, resolver, name, decl);
}

} // namespace

std::unique_ptr<builtin_declarer> builtin_declarer::create(uint32_t arch, uint32_t address_bits,
                                                           const extension_table &extensions)
{
    std::unique_ptr<builtin_declarer> made(new builtin_declarer());
    for (const auto &entry : extensions)
        made->extensions_.table.insert({entry.getKey(), entry.getValue()});
    if (arch == 2 && address_bits == 64)
        made->lookup_64_ = lookup_builtin_64;
    set_builtin_declarer(clccp_forward_overload);
    return made;
}

builtin_declarer::result builtin_declarer::declare(clang::ASTContext &context, clang::Preprocessor &preprocessor,
                                                   clang::Scope *scope, clang::IdentifierResolver *resolver,
                                                   llvm::StringRef name)
{
    char buffer[CLCC_BUILTIN_NAME_BUFFER] = {};
    memcpy(buffer, name.data(), std::min<size_t>(name.size(), CLCC_BUILTIN_NAME_BUFFER - 1));
    builtin_callback main = lookup_builtin(buffer);
    if (main != nullptr)
        main(&extensions_, &context, &preprocessor, scope, resolver);
    builtin_callback second = lookup_64_ != nullptr ? lookup_64_(buffer) : nullptr;
    if (second != nullptr) {
        second(&extensions_, &context, &preprocessor, scope, resolver);
        return {true, main != nullptr};
    }
    return {main != nullptr, main != nullptr};
}

clang::QualType parse_builtin_type(clang::ASTContext &context, clang::Preprocessor &preprocessor, llvm::StringRef text)
{
    (void)preprocessor;
    unsigned pointers = 0;
    llvm::SmallVector<unsigned, 4> spaces;
    bool is_const = false, is_volatile = false;
    size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c == '*') {
            pointers++;
            at++;
        } else if (c == '%') {
            unsigned number = 0;
            at++;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                number = number * 10 + static_cast<unsigned>(text[at++] - '0');
            spaces.push_back(number);
        } else if (c == '!') {
            at++;
            if (at < text.size() &&
                (text[at] == 'C' || text[at] == 'V' || text[at] == 'B' || text[at] == 'R' || text[at] == 'W')) {
                is_const |= text[at] == 'C';
                is_volatile |= text[at] == 'V';
                at++;
            }
        } else {
            break;
        }
    }
    llvm::StringRef base = text.substr(at);
    if (base.empty())
        return clang::QualType();
    clang::TranslationUnitDecl *unit = context.getTranslationUnitDecl();
    clang::DeclContext::lookup_result found = unit->lookup(clang::DeclarationName(&context.Idents.get(base)));
    // A type name is the typedef where a struct tag has the same name
    // ("typedef struct ndrange_t {...} ndrange_t;"): Clang's checks of the
    // device-side enqueue compare the spelling "ndrange_t", not "struct
    // ndrange_t".
    const clang::TypeDecl *declared = nullptr;
    for (clang::NamedDecl *decl : found) {
        const auto *type_decl = llvm::dyn_cast<clang::TypeDecl>(decl);
        if (type_decl == nullptr || (declared != nullptr && llvm::isa<clang::TagDecl>(type_decl)))
            continue;
        declared = type_decl;
        if (!llvm::isa<clang::TagDecl>(declared))
            break;
    }
    if (declared == nullptr)
        return clang::QualType();
    clang::QualType type = context.getTypeDeclType(declared);
    // The most recent address space qualifies the base type, the others
    // the pointer levels from the innermost out.
    if (!spaces.empty() && spaces.back() != 0)
        type = context.getAddrSpaceQualType(type, static_cast<clang::LangAS>(spaces.back()));
    if (is_const)
        type.addConst();
    if (is_volatile)
        type.addVolatile();
    for (unsigned level = 0; level < pointers; level++) {
        type = context.getPointerType(type);
        if (level < spaces.size() && spaces[level] != 0)
            type = context.getAddrSpaceQualType(type, static_cast<clang::LangAS>(spaces[level]));
    }
    return type;
}

void declare_builtin_overload(const extension_set *extensions, clang::ASTContext *context,
                              clang::Preprocessor *preprocessor, clang::Scope *scope,
                              clang::IdentifierResolver *resolver, const char *name, const builtin_decl *decl)
{
    const clang::LangOptions &lang = context->getLangOpts();
    const int32_t minimum = builtin_min_version(decl->flags);
    if (minimum > 0 && !lang.OpenCLCPlusPlus && static_cast<int32_t>(lang.OpenCLVersion) < minimum)
        return;
    llvm::SmallVector<llvm::StringRef, 2> needed;
    if (decl->extension != nullptr)
        llvm::StringRef(decl->extension).split(needed, '+');
    for (llvm::StringRef extension : needed)
        if (clccp_in_macro_list(extension) &&
            !extension_supported_for(extensions->table, extension, clccp_language_version(lang)))
            return;
    clang::QualType result = parse_builtin_type(*context, *preprocessor, decl->return_type);
    if (result.isNull())
        return;
    const uint32_t count = builtin_param_count(decl->flags);
    const char *const *texts = builtin_params(decl);
    llvm::SmallVector<clang::QualType, 8> params;
    for (uint32_t i = 0; i < count; i++) {
        clang::QualType param = parse_builtin_type(*context, *preprocessor, texts[i]);
        if (param.isNull())
            return;
        params.push_back(param);
    }
    clang::FunctionProtoType::ExtProtoInfo info;
    info.Variadic = (decl->flags & CLCC_BUILTIN_VARIADIC) != 0;
    clang::QualType type = context->getFunctionType(result, params, info);
    clang::IdentifierInfo &identifier = context->Idents.get(name);
    clang::TranslationUnitDecl *unit = context->getTranslationUnitDecl();
    clang::FunctionDecl *function = clang::FunctionDecl::Create(
        *context, unit, clang::SourceLocation(), clang::SourceLocation(), clang::DeclarationName(&identifier), type,
        nullptr, clang::SC_None, false, false, true, clang::ConstexprSpecKind::Unspecified);
    function->addAttr(clang::OverloadableAttr::CreateImplicit(*context));
    for (llvm::StringRef extension : needed)
        function->addAttr(vexa::vexa_clang_extension_attr(*context, extension));
    if ((decl->flags & CLCC_BUILTIN_CONST) != 0)
        function->addAttr(clang::ConstAttr::CreateImplicit(*context));
    if ((decl->flags & CLCC_BUILTIN_PURE) != 0)
        function->addAttr(clang::PureAttr::CreateImplicit(*context));
    if ((decl->flags & CLCC_BUILTIN_CONVERGENT) != 0)
        function->addAttr(clang::ConvergentAttr::CreateImplicit(*context));
    llvm::SmallVector<clang::ParmVarDecl *, 8> parameters;
    for (uint32_t i = 0; i < count; i++) {
        char parameter_name[16];
        snprintf(parameter_name, sizeof parameter_name, "a%d", static_cast<int>(i));
        clang::ParmVarDecl *parameter = clang::ParmVarDecl::Create(
            *context, function, clang::SourceLocation(), clang::SourceLocation(), &context->Idents.get(parameter_name),
            params[i], nullptr, clang::SC_None, nullptr);
        parameter->setScopeInfo(0, i);
        parameters.push_back(parameter);
    }
    function->setParams(parameters);
    unit->addDecl(function);
    // The declaration belongs to the translation unit's scope, not to the
    // function whose body asked for it.
    if (scope != nullptr) {
        clang::Scope *outer = scope;
        while (outer->getParent() != nullptr)
            outer = outer->getParent();
        outer->AddDecl(function);
    }
    if (resolver != nullptr)
        resolver->AddDecl(function);
    function->setImplicit();
}

std::unique_ptr<clang::ExternalSemaSource> make_builtin_lookup_source(clang::Sema &sema, builtin_declarer &declarer)
{
    return std::make_unique<clccp_builtin_source>(sema, declarer);
}

} // namespace clcc
