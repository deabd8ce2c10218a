#ifndef VEXA_LLX_CLANGP_H
#define VEXA_LLX_CLANGP_H

// What the OpenCL attribute handlers and the entry share. The three
// attributes are kept on declarations as annotations whose text is a
// reserved prefix, the attribute's name, "=" and its value.

#include <clang/AST/Attr.h>
#include <clang/AST/Decl.h>
#include <clang/Sema/Sema.h>
#include <llvm/ADT/Optional.h>
#include <llvm/ADT/StringRef.h>

#include <string>

namespace vexa {

// Adds the three attributes to Clang's attribute registry, once. Clang
// reads the registry once, at its first attribute lookup in the process, so
// this runs before any compile.
void clang_ocl_register_attributes();

enum class ClangOclAttr { ThreadLimitHint, Extension, Version };

// The annotation text of an attribute with its value.
std::string clang_ocl_annotation(ClangOclAttr Kind, llvm::StringRef Value);
// Whether an annotation text is one of the three's.
bool clang_ocl_is_annotation(llvm::StringRef Text);
// The value of an annotation of that kind, or None for any other
// annotation.
llvm::Optional<llvm::StringRef> clang_ocl_annotation_value(const clang::AnnotateAttr &A, ClangOclAttr Kind);
// The first annotation of that kind on D, or null.
const clang::AnnotateAttr *clang_ocl_first(const clang::Decl &D, ClangOclAttr Kind);
// The source form of an annotation of the three ("qor_thread_limit_hint(64)",
// "opencl_extension(\"cl_khr_fp64\")", "opencl_version(120)"), or the empty
// text for any other annotation.
std::string clang_ocl_print(const clang::AnnotateAttr &A);

// Whether the extension is enabled in Sema's options: known, and enabled
// or (core in this version) supported.
bool clang_ocl_extension_enabled(clang::Sema &S, llvm::StringRef Name);

} // namespace vexa

#endif
