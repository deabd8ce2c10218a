#ifndef VEXA_CLCC_KERNEL_SYMBOL_LOAD_H
#define VEXA_CLCC_KERNEL_SYMBOL_LOAD_H

// Reads of values the runtime supplies through symbols: the storage of a
// "symbols" entry is addressed with a byte address to which offsets are
// added, and every scalar, vector or pointer is one typed target read;
// structures and arrays are split into their elements and put together
// again with insertvalue.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/IR/IRBuilder.h>

#include <stddef.h>
#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace llvm {
class ArrayType;
class Constant;
class DataLayout;
class Function;
class MDNode;
class Module;
class StructType;
class Type;
class Value;
} // namespace llvm

namespace clcc {

class symbol_load_builder {
  public:
    // The mode operand of every typed read is 0 on a GPU with shader
    // resource tables, all ones otherwise.
    symbol_load_builder(llvm::Module &module, const uint32_t features[HWFEAT_FEATURE_WORDS]);

    // Positioned by the caller before each read.
    llvm::IRBuilder<> builder;

    // A value of `type` read at the sum of the offsets (i32 values) from the
    // storage of `symbol`; `size` is the size of the whole symbol object, 0
    // for each element's own allocation size. The name is only handed down;
    // the created values have none.
    llvm::Value *load(const char *name, size_t length, llvm::Type *type, uint32_t size, llvm::MDNode *symbol,
                      const llvm::Value *const *offsets, size_t count);
    llvm::Value *load(llvm::StringRef name, llvm::Type *type, uint32_t size, llvm::MDNode *symbol,
                      llvm::ArrayRef<llvm::Value *> offsets = llvm::None);
    llvm::Value *load_struct(const char *name, size_t length, llvm::StructType *type, uint32_t size,
                             llvm::MDNode *symbol, llvm::Value *offset);
    llvm::Value *load_array(const char *name, size_t length, llvm::ArrayType *type, uint32_t size, llvm::MDNode *symbol,
                            llvm::Value *offset);
    // The typed read overloaded on `type`, declared once per builder.
    llvm::Function *read_declaration(llvm::Type *type);
    llvm::Constant *resource_mode() const { return resource_mode_; }
    llvm::Module &module() const { return module_; }
    const llvm::DataLayout &data_layout() const { return layout_; }

  private:
    // One scalar, vector or pointer read at the offsets.
    llvm::Value *load_element(llvm::Type *type, uint32_t size, llvm::MDNode *symbol,
                              llvm::ArrayRef<llvm::Value *> offsets);
    llvm::Value *load_member(const char *name, size_t length, llvm::Type *type, uint32_t size, llvm::MDNode *symbol,
                             llvm::Value *offset);
    llvm::Value *offset_by(llvm::Value *offset, uint64_t bytes);

    llvm::Module &module_;
    const llvm::DataLayout &layout_;
    llvm::Constant *resource_mode_;
    llvm::Function *address_ = nullptr;
    llvm::Function *buffer_ = nullptr;
    llvm::DenseMap<llvm::Type *, llvm::Function *> reads_;
};

} // namespace clcc

#endif
