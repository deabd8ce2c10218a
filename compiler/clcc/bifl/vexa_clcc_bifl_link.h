#ifndef VEXA_CLCC_BIFL_LINK_H
#define VEXA_CLCC_BIFL_LINK_H

// The built-in library link: the library module read lazily into the
// shared context, and the call-driven link that clones into a program
// exactly the library functions and globals it reaches. Width-generic
// library functions (written for 5 lanes) are specialised inside the
// library for the width a program calls, and kept there for later links.

#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <stdint.h>

#include <string>

#include "compiler/clcc/support/vexa_clcc_remappers.h"

namespace clcc {

struct shared_context;
struct compiler_create_record;

// 1 for OpenCL (API kind 2) with 64-bit addresses, 2 for every other
// configuration.
int32_t bifl_library_key(const compiler_create_record &record);

// The library module of a key, read on first request into the slot the
// image table gives it and kept there; none for a key without a library or
// an image that does not read. The caller holds the clcc mutex.
llvm::Module *bifl_load_library(shared_context &cache, int32_t key);

// Every library function the program calls, directly or through library
// code, and every library global they use, cloned into the program; the
// library's named metadata (but its module flags) appended to the
// program's. 0.
uint32_t bifl_link(llvm::Module &program, llvm::Module &library);

class target_config;
// The link with what every link of the library into a program takes: the
// trivial built-ins rewritten before and after it, the built-ins marked
// fast under fast relaxed math and the job-offset constant fixed for the
// GPU -> bifl_link's status. The program's own link and the relink of a
// transformed kernel's module both go through it.
uint32_t bifl_link_expanded(llvm::Module &program, llvm::Module &library, target_config *config);

// The calls of `function` to declarations or to library functions pointed
// at their program copies, which are made (and, for external library
// functions or with `recursed`, given the library's body) on the way.
void bifl_resolve_calls(llvm::Function &function, llvm::Module &program, llvm::Module &library,
                        llvm::ValueToValueMapTy &map, bifl_struct_remapper &mapper, bool recursed);

// The program's copy of a library global, with the globals its initial
// value reaches. A program global of the same name, value type and address
// space is the copy (a second link into a module finds the first one's).
llvm::GlobalVariable *bifl_link_global(llvm::Module &program, llvm::ValueToValueMapTy &map,
                                       bifl_struct_remapper &mapper, llvm::GlobalVariable &global);

// The global variables a metadata node or a constant reaches that `map`
// does not hold yet, in the order they are met.
void bifl_collect_metadata_globals(const llvm::MDNode *node, const llvm::ValueToValueMapTy &map,
                                   llvm::SetVector<llvm::GlobalVariable *> &out);
void bifl_collect_constant_globals(const llvm::Constant *constant, const llvm::ValueToValueMapTy &map,
                                   llvm::SetVector<llvm::GlobalVariable *> &out);

// The one vector width (1 to 16, as "Dv<n>_") a mangled name names, with
// the name for width 5 in `generic`; 0 when it names none or several.
uint32_t bifl_width_generic_name(llvm::StringRef name, std::string &generic);

// The library function `name` (a width the library lacks) given the body
// of its width-5 form, specialised to the width; the function unchanged
// when it has a body already, none when there is nothing to specialise.
llvm::Function *bifl_specialise_width(llvm::StringRef name, llvm::Module &library);

// `from`'s body cloned into `into` (same argument list, argument names
// copied) through `map` and `mapper`, the typed parameter attributes
// mapped too.
void bifl_clone_body(llvm::Function &into, const llvm::Function &from, llvm::ValueToValueMapTy &map,
                     llvm::CloneFunctionChangeType changes, llvm::ValueMapTypeRemapper &mapper);

// The typed parameter attributes (byval, sret and the like) of a clone
// given the mapped types, which the cloning itself leaves as they were.
void bifl_remap_typed_attributes(llvm::Function &function, llvm::ValueMapTypeRemapper &mapper);

// "struct.foo.12" and "struct.foo.1.2" give "struct.foo"; a name ending in
// a dot or whose last part is not a number stays as it is.
llvm::StringRef bifl_struct_base_name(llvm::StringRef name);

} // namespace clcc

#endif
