#ifndef VEXA_CLCC_BUILTINS_H
#define VEXA_CLCC_BUILTINS_H

// The OpenCL C built-in declaration table: each built-in name's overloads
// as constant records, one callback per name that hands them one by one to
// the registered declarer, and the generated lookups from a name to its
// callback. Nothing is declared up front: a program pays for the names it
// uses.

#include <stddef.h>
#include <stdint.h>

namespace clang {
class ASTContext;
class IdentifierResolver;
class Preprocessor;
class Scope;
} // namespace clang

namespace clcc {

struct extension_set;

// The flags word: the minimum OpenCL C version times 100 (a signed 16-bit
// number; 0 or less is no minimum), the attribute bits and the parameter
// count.
#define CLCC_BUILTIN_VERSION_MASK 0xffffull
#define CLCC_BUILTIN_CONST 0x10000ull
#define CLCC_BUILTIN_PURE 0x20000ull
#define CLCC_BUILTIN_CONVERGENT 0x40000ull
#define CLCC_BUILTIN_VARIADIC 0x80000ull
#define CLCC_BUILTIN_NPARAMS_SHIFT 20

// One overload of a built-in name. The record is variable in length: as
// many type strings as the flags count follow `flags` directly.
struct builtin_decl {
    const char *return_type;
    const char *extension; // NULL: no extension condition
    uint64_t flags;
};

// A record with its parameters, as the table lays them out.
template <unsigned N> struct builtin_record {
    builtin_decl head;
    const char *params[N];
};
template <> struct builtin_record<0> {
    builtin_decl head;
};

inline const char *const *builtin_params(const builtin_decl *decl)
{
    return reinterpret_cast<const char *const *>(decl + 1);
}
inline uint32_t builtin_param_count(uint64_t flags)
{
    return static_cast<uint32_t>(flags >> CLCC_BUILTIN_NPARAMS_SHIFT) & 0xfu;
}
// The minimum version, or 0 when there is none.
inline int32_t builtin_min_version(uint64_t flags)
{
    int32_t version = static_cast<int16_t>(flags & CLCC_BUILTIN_VERSION_MASK);
    return version > 0 ? version : 0;
}

// The function of one built-in name: the hook's extension set, the AST
// context, the preprocessor, the scope of the use and the identifier
// resolver.
typedef void (*builtin_callback)(const extension_set *extensions, clang::ASTContext *context,
                                 clang::Preprocessor *preprocessor, clang::Scope *scope,
                                 clang::IdentifierResolver *resolver);
// The declarer of one record: the callback's five arguments, the built-in
// name and the record.
typedef void (*builtin_declarer_fn)(const extension_set *extensions, clang::ASTContext *context,
                                    clang::Preprocessor *preprocessor, clang::Scope *scope,
                                    clang::IdentifierResolver *resolver, const char *name, const builtin_decl *decl);

// Stores the process-wide declarer the callbacks call.
void set_builtin_declarer(builtin_declarer_fn declarer);

// The name buffer of a lookup: the name's first 99 characters, zero-padded
// to 100 bytes.
#define CLCC_BUILTIN_NAME_BUFFER 100
// The callback of a name of the main table, or none.
builtin_callback lookup_builtin(const char *buffer);
// The callback of a name of the second table (64-bit addresses), or none.
builtin_callback lookup_builtin_64(const char *buffer);

// A mangled name "_Z<n><base><rest>" split into its base name and the
// parameter codes after it; another text is all base name. A length past
// the text takes the rest of it.
struct mangled_name_parts {
    const char *base;
    size_t base_length;
    const char *rest;
    size_t rest_length;
};
mangled_name_parts split_mangled_name(const char *text, size_t length);

} // namespace clcc

// Private: the declarer slot the generated callbacks read at every call.
extern clcc::builtin_declarer_fn clccp_builtin_declarer;

// Private, for tests: the names of each table in generation order.
extern const char *const clccp_builtin_names_main[];
extern const size_t clccp_builtin_names_main_count;
extern const char *const clccp_builtin_names_64[];
extern const size_t clccp_builtin_names_64_count;

#endif
