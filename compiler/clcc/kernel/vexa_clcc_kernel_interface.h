#ifndef VEXA_CLCC_KERNEL_INTERFACE_H
#define VEXA_CLCC_KERNEL_INTERFACE_H

// The interface of a per-kernel module: the argument-less entry function
// "<kernel>.entry" that reads every argument from a parameter symbol
// "kernel_param_<i>", the symbols of the interface variables the runtime
// supplies, the module and kernel records, and the function records. The
// variant compile runs the steps in order: make_module_records, then
// build_kernel_entry, then finish_kernel_entry, and after its second
// pipeline finish_kernel_module. Every failure is status 2; nothing is
// filed in the build log.

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Support/Allocator.h>

#include <stddef.h>
#include <stdint.h>

#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

namespace llvm {
class Argument;
class Constant;
class ConstantExpr;
class DataLayout;
class GlobalVariable;
class Function;
class GetElementPtrInst;
class Instruction;
class MDNode;
class Module;
class StructType;
class Type;
class Value;
} // namespace llvm

namespace clcc {

class compiler;
class symbol_load_builder;
class target_config;

// The memory of one variant compile: symbol names, type descriptors and
// the copied kernel name live as long as it.
using interface_allocator = llvm::BumpPtrAllocator;

// The module record and the kernel record it points to.
struct interface_records {
    vexa::VexaModuleMetadata *module = nullptr;
    cmpbe_chunk_CCOM *kernel = nullptr;
};

// A by-value structure parameter that the kernel only reads, with its
// symbol: its reads become symbol reads once the entry exists.
struct byval_read {
    llvm::Argument *parameter;
    llvm::MDNode *symbol;
    llvm::StructType *structure;
};

// An initial value of a symbol.
struct symbol_initial_value {
    bool present;
    llvm::Constant *value;
};

bool is_read_only_image_type(const llvm::Type *type);
bool is_read_write_image_type(const llvm::Type *type);
bool is_sampler_type(const llvm::Type *type);

// Fills `out` (zero-filled by the caller) for `type`: 0, or 2 when the type
// cannot be described; what was filled up to then stays.
uint32_t describe_type(llvm::Type *type, const llvm::DataLayout &layout, vexa::VexaTypeDesc *out,
                       interface_allocator &allocator);

// A new "symbols" entry named by a copy of the name, of the size and type
// of `described`, with the initial value when one is given; null when the
// records cannot be allocated.
llvm::MDNode *make_parameter_symbol(const char *name, size_t length, llvm::Type *described,
                                    const llvm::DataLayout &layout, const symbol_initial_value *initial,
                                    interface_allocator &allocator, llvm::Module &module);

// The module record (hardware version of the GPU id) under
// "module_metadata", and its kernel record (stage kind 3, a copy of the
// kernel's name): 0, or 2 when a record cannot be allocated.
uint32_t make_module_records(llvm::Module &module, llvm::StringRef kernel_name, uint32_t gpu_id,
                             interface_allocator &allocator, interface_records *out);

// "<kernel>.entry" and one parameter symbol per parameter, walking the
// remapped kernel and the source kernel in parallel: 0, or 2 when a
// parameter cannot be passed (the parameters before it keep their symbols
// and values).
uint32_t build_kernel_entry(llvm::Function &kernel, llvm::Function &source_kernel, interface_allocator &allocator,
                            llvm::SmallVectorImpl<byval_read> &reads, symbol_load_builder &builder,
                            llvm::Function **entry);

// The steps after the entry exists: attachments copied to the entry, image
// conversion and image built-ins, the module stripped to the entry,
// function records, the program-scope and interface variable symbols,
// "opencl.kernels" naming the entry, the required work-group size, and the
// by-value reads: 0, or 2.
uint32_t finish_kernel_entry(llvm::Function &kernel, llvm::Function &entry, llvm::Function &source_kernel,
                             compiler &owner, const interface_records &records, llvm::ArrayRef<byval_read> reads,
                             symbol_load_builder &builder, interface_allocator &allocator);

// After the variant compile's second pipeline: the program-scope initial
// image erased (OpenCL C 2.0 and C++ for OpenCL), unused functions and
// globals removed again, and 2 when a declaration other than an intrinsic
// or "__clcc_dse_kernel_name" is left.
uint32_t finish_kernel_module(llvm::Module &module, llvm::Function &entry, const target_config &config);

// The first declaration that finish_kernel_module refuses, or none.
const llvm::Function *first_foreign_declaration(const llvm::Module &module);

// Every read through a by-value structure parameter (or another address of
// a symbol's object of type `structure`) becomes a read of its symbol; the
// replaced instructions go on `dead`.
void rewrite_byval_reads(llvm::Value &parameter, llvm::MDNode *symbol, llvm::SmallVectorImpl<llvm::Instruction *> &dead,
                         llvm::Type *structure, symbol_load_builder &builder);

// Whether every use of `address` only reads through it: loads of it, and
// address steps and single-use casts whose uses only read.
bool is_only_read(llvm::Value *address);

// Appends the i32 byte offsets the chain of address computations ending
// in `gep` adds; what does not fold is built before the computation.
void gep_byte_offsets(llvm::GetElementPtrInst *gep, llvm::SmallVectorImpl<llvm::Value *> &offsets);

// The rewriter of the uses of one symbol-backed global: each function reads
// the symbol once, at the start of its entry block.
class psv_access_rewriter {
  public:
    psv_access_rewriter(symbol_load_builder &builder, llvm::GlobalVariable &global, llvm::MDNode *symbol)
        : builder_(builder), global_(global), symbol_(symbol)
    {
    }

    // The symbol's value as `type` in `function`, read once per pair.
    llvm::Value *value_at_entry(llvm::Function *function, llvm::Type *type);
    // Every instruction user of the expression (through nested expressions
    // and aggregates; initialisers of globals are left) gets an instruction
    // copy of it; the expression is destroyed when nothing uses it.
    void rewrite_constant_users(llvm::ConstantExpr *expression);
    // `constant` as instructions before `before`.
    llvm::Value *materialize(llvm::Constant *constant, llvm::Instruction *before);
    // The reads through an address step over the global (an element of a
    // work-item value) become symbol reads at their byte offsets and the
    // step goes; false, with nothing changed, when it is used otherwise.
    bool rewrite_element_reads(llvm::GetElementPtrInst *step);

  private:
    void rewrite_users(llvm::Constant *constant);

    symbol_load_builder &builder_;
    llvm::GlobalVariable &global_;
    llvm::MDNode *symbol_;
    llvm::DenseMap<std::pair<llvm::Function *, llvm::Type *>, llvm::Value *> cache_;
};

// Whether the program is OpenCL C 2.0 or C++ for OpenCL, whose
// program-scope variables have an initial image.
bool has_program_scope_variables(const target_config &config);

} // namespace clcc

#endif
