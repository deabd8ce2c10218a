#ifndef VEXA_CLCC_HELPERS_H
#define VEXA_CLCC_HELPERS_H

// Small services the whole OpenCL C compiler shares: built-in names read
// back into a base name and parameter codes and built from LLVM types, the
// queries on "opencl.kernels" and metadata operands, and text and path
// helpers.

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace clcc {

// Parameter codes: 0 anything else, 1 unsigned integer (or a vector of
// one), 2 to 9 the image kinds (1d, 1d array, 1d buffer, 2d, 2d array, 2d
// depth, 2d array depth, 3d).
struct bif_signature {
    // Inside the function's own name, not a copy.
    const char *base = nullptr;
    size_t base_length = 0;
    llvm::SmallVector<uint32_t, 8> codes;

    llvm::StringRef base_name() const { return llvm::StringRef(base, base_length); }
};

// Whether the function's name is a built-in-style name ("_Z..." or
// "__..."), filling the signature.
bool demangle_bif_name(const llvm::Function &function, bif_signature *signature);
// "_Z", the name's length and the name, then each parameter's encoding;
// a vector repeating an earlier parameter's type and signedness is written
// as a substitution of that parameter.
std::string mangle_bif_name(const char *name, size_t length, llvm::Type *const *types, uint32_t count,
                            const uint8_t *is_signed);
// Called by the lowering passes after they make or clone a function.
void noop_value_hook(const llvm::Value *value);

llvm::NamedMDNode *get_opencl_kernels(const llvm::Module &module);
bool is_kernel(const llvm::Function &function);
// The operand's integer zero-extended (all ones past 64 bits); 0 for an
// operand that is absent or not an integer constant.
uint64_t get_md_integer(const llvm::MDNode *node, unsigned index);
// The operand's text; "" for one that is absent or not a string.
llvm::StringRef get_md_string(const llvm::MDNode *node, unsigned index);
// The function the operand wraps, or none.
llvm::Function *get_md_function(const llvm::MDNode *node, unsigned index);
llvm::MDNode *get_function_metadata(const llvm::Function &function, const char *kind, size_t length);
void set_function_metadata(llvm::Function &function, const char *kind, size_t length, llvm::MDNode *node);
// Each kernel's tuples of "opencl.kernels" as attachments of its function,
// under the tuple's kind name.
void attach_kernel_metadata(llvm::Module &module);
// Lists `clone` in "opencl.kernels" with the other operands of the first
// entry of `original`.
void register_kernel_clone(llvm::Module &module, const llvm::Function *original, llvm::Function *clone);

// The text after the last ".", or "".
std::string file_extension(const std::string &path);
// The path with its file name's last extension replaced by `suffix`.
std::string replace_extension(const std::string &path, const char *suffix);
bool starts_with(const std::string &text, const std::string &prefix);
// The pieces between delimiters, in order; empty pieces are dropped.
std::vector<std::string> split(const std::string &text, char delimiter);
// The module as LLVM assembly on standard output.
void print_module(const llvm::Module &module);
// The same text on `out` (flushed).
void print_module(const llvm::Module &module, llvm::raw_ostream &out);

} // namespace clcc

#endif
