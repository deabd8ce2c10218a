#ifndef VEXA_CLCC_KERNEL_UNROLLER_H
#define VEXA_CLCC_KERNEL_UNROLLER_H

// The kernel unroller: for a kernel listed in "transform", a clone in
// which each work-item does the work of F work-items of the kernel along
// one dimension, the body repeated F times with each copy's work-item ids
// and sizes rewritten to those of the work-item it stands for. The runtime
// launches the clone with that dimension's global and local sizes divided
// by F; the kernel stays as the default variant.

#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <stdint.h>

#include <memory>
#include <set>
#include <string>

namespace clcc {

class KernelStats;
struct kernel_transformation_legality;
struct kernel_unroller_options;

using unroller_call_set = std::set<llvm::CallInst *>;
using unroller_access_set = std::set<llvm::Instruction *>;

// Every load and store of the function.
void collect_memory_accesses(llvm::Function &function, unroller_access_set &accesses);

class kernel_unroller_pass : public llvm::PassInfoMixin<kernel_unroller_pass> {
  public:
    // `options` points into the compiler's option state and outlives the
    // pass.
    explicit kernel_unroller_pass(const kernel_unroller_options *options);
    kernel_unroller_pass(kernel_unroller_pass &&) = default;
    virtual ~kernel_unroller_pass();

    llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &manager);
    virtual const KernelStats &get_kernel_stats(llvm::Function &function);

    // The listed kernels unrolled where they qualify; "transform" then
    // lists each unrolled kernel's clone in its place. Needs the legality
    // result and the function analyses set (run does that).
    bool unroll_module(llvm::Module &module);
    // The heuristic factor for the kernel whose statistics are current:
    // only loop-free kernels (loops one deep when an option asked for the
    // unroller), 4 below 20 instructions, 2 below 40, 2 below 100 when
    // asked for.
    bool choose_factor(llvm::Function &function, uint32_t dimension, uint32_t *factor);
    // The clone named after the kernel plus `suffix`, holding `factor`
    // copies of the kernel's body chained in order. The kernel has exactly
    // one return block.
    llvm::Function *unroll_kernel(llvm::Function &function, const std::string &suffix, uint32_t factor,
                                  uint32_t dimension, bool strided);
    // The queries of copy `copy` (the copy `map` maps the kernel to)
    // rewritten to the work-item that copy stands for: true when strided
    // numbering added calls of work-item queries.
    bool rewrite_copy(const unroller_call_set &ids, const unroller_call_set &local_ids, const unroller_call_set &sizes,
                      llvm::ValueToValueMapTy &map, uint32_t factor, uint32_t copy, uint32_t dimension, bool strided);
    // One type-based alias tag for all accesses of the copy, another for
    // every other copy.
    void tag_copy_accesses(const unroller_access_set &accesses, llvm::ValueToValueMapTy &map, uint32_t copy);
    // Direct calls of get_global_id, of get_local_id, and of
    // get_global_size or get_local_size.
    void collect_work_item_calls(llvm::Function &function, unroller_call_set &ids, unroller_call_set &local_ids,
                                 unroller_call_set &sizes);
    // get_local_size, get_group_id and get_local_id declared where the
    // module lacks them (word-sized results).
    void declare_work_item_queries(llvm::Module &module);

  private:
    // N for one query of the copy, built after it by the builder.
    llvm::Value *rewritten_query(llvm::CallInst *query, int kind, uint32_t factor, uint32_t copy, bool strided);
    llvm::Value *call_query(llvm::Function *query, llvm::Value *dimension, llvm::Type *type);
    void begin_run(llvm::Module &module);

    const kernel_transformation_legality *legality_ = nullptr;
    const kernel_unroller_options *options_;
    const KernelStats *current_stats_ = nullptr;
    llvm::Function *get_global_id_ = nullptr;
    llvm::Function *get_global_size_ = nullptr;
    llvm::Function *get_local_id_ = nullptr;
    llvm::Function *get_local_size_ = nullptr;
    llvm::Function *get_group_id_ = nullptr;
    std::unique_ptr<llvm::IRBuilder<>> builder_;
    std::unique_ptr<llvm::MDBuilder> metadata_builder_;
    llvm::MDNode *work_item_type_ = nullptr;
    llvm::FunctionAnalysisManager *function_analyses_ = nullptr;
    // False while a query of the module is not an integer function of one
    // integer: no kernel is unrolled then, since its copies could not be
    // told apart.
    bool queries_usable_ = true;
};

} // namespace clcc

#endif
