#ifndef VEXA_CLCC_BUILTIN_DECLARER_H
#define VEXA_CLCC_BUILTIN_DECLARER_H

// The declarer of OpenCL C built-in functions: when the front end's lookup
// of an identifier finds nothing, the built-in table's records of that name
// become function declarations of the translation unit, each subject to the
// language version and the supported extensions.

#include <clang/AST/Type.h>
#include <clang/Sema/ExternalSemaSource.h>
#include <llvm/ADT/StringRef.h>

#include <memory>

#include "compiler/clcc/builtins/vexa_clcc_builtins.h"
#include "compiler/clcc/frontend/vexa_clcc_extensions.h"

namespace clang {
class Sema;
} // namespace clang

namespace clcc {

// The extension table the built-in callbacks hand back to the declarer.
struct extension_set {
    extension_table table;
};

class builtin_declarer {
  public:
    struct result {
        bool found_any;  // in either table
        bool found_main; // in the main table
    };

    // A declarer with a copy of the instance's extension table; the 64-bit
    // table is looked up for architecture 2 with 64-bit addresses only.
    // Also stores `declare_builtin_overload` as the table's declarer.
    static std::unique_ptr<builtin_declarer> create(uint32_t arch, uint32_t address_bits,
                                                    const extension_table &extensions);
    // Declares every overload of the name (its first 99 characters) that
    // passes the gates. `scope` may be null.
    virtual result declare(clang::ASTContext &context, clang::Preprocessor &preprocessor, clang::Scope *scope,
                           clang::IdentifierResolver *resolver, llvm::StringRef name);
    virtual ~builtin_declarer() = default;

  private:
    builtin_declarer() = default;
    extension_set extensions_;
    builtin_callback (*lookup_64_)(const char *buffer) = nullptr;
};

// One overload of a record, or nothing when a gate or a type stops it.
void declare_builtin_overload(const extension_set *extensions, clang::ASTContext *context,
                              clang::Preprocessor *preprocessor, clang::Scope *scope,
                              clang::IdentifierResolver *resolver, const char *name, const builtin_decl *decl);
// The type of a type text ("*" levels, "%N" address spaces, "!C"/"!V"
// qualifiers, then a name the translation unit declares), or a null type.
clang::QualType parse_builtin_type(clang::ASTContext &context, clang::Preprocessor &preprocessor, llvm::StringRef text);

// The semantic analyser's source of built-in declarations: asked at every
// failed unqualified lookup, it declares the name's built-ins and fills the
// result with them.
std::unique_ptr<clang::ExternalSemaSource> make_builtin_lookup_source(clang::Sema &sema, builtin_declarer &declarer);

} // namespace clcc

#endif
