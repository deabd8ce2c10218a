#ifndef VEXA_CLCC_KERNEL_VECTORIZER_H
#define VEXA_CLCC_KERNEL_VECTORIZER_H

// The kernel vectorizer: for a kernel listed in "transform", a clone in
// which one work-item does the work of W consecutive work-items of one
// dimension d. Values that differ between those work-items become vectors
// of W lanes (lane i for the i-th work-item) or W scalar copies; values the
// same for all of them stay scalar. The runtime launches the clone with
// dimension d's global and local sizes divided by W; the kernel stays as
// the default variant.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/MapVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/IR/ValueHandle.h>
#include <llvm/IR/ValueMap.h>

#include <stdint.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace clcc {

class UniformVariableState;
struct bif_signature;
struct kernel_transformation_legality;
struct kernel_vectorizer_options;

class kernel_vectorizer_pass : public llvm::PassInfoMixin<kernel_vectorizer_pass> {
  public:
    // `options` points into the compiler's option state and outlives the
    // pass.
    explicit kernel_vectorizer_pass(const kernel_vectorizer_options *options);
    // LLVM's value maps do not move: the new pass gets empty per-kernel
    // state, which every kernel starts from anyway.
    kernel_vectorizer_pass(kernel_vectorizer_pass &&other) noexcept;
    ~kernel_vectorizer_pass();

    llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &manager);

    // The listed kernels vectorised where they qualify; "transform" then
    // lists each vectorised kernel's clone in its place. Needs legality and
    // uniformity set (run does that).
    bool vectorize_module(llvm::Module &program);
    // A kernel with one return block that no transformation must leave.
    bool is_candidate(llvm::Function &function);
    // No block of the function runs for only some work-items of `d`.
    bool has_uniform_control_flow(llvm::Function &function, uint32_t d);
    // The first dimension the kernel queries whose control flow is uniform.
    bool choose_dimension(llvm::Function &function, uint32_t &d);
    // The width from "heuristics" and "vec_type_hint"; false for none.
    bool choose_width(llvm::Function &function, uint32_t d, uint32_t &w);
    // The clone named after the kernel plus `suffix`, widened for width
    // and dimension.
    llvm::Function *vectorize_kernel(llvm::Function &function, const std::string &suffix);
    // get_global_size(d) and get_local_size(d) of the clone answer W times
    // the dispatched size.
    void rewrite_work_sizes(llvm::Function &clone);
    // The clone's work-item id queries of dimension d get the vector of
    // the W lanes' ids.
    void rewrite_work_item_ids(llvm::Function &clone);

    // Widening of one instruction of the clone.
    bool is_uniform(llvm::Value *value);
    bool is_vectorizable_type(llvm::Type *type);
    // The elements of a vector type; 1 for any other type.
    static uint32_t element_count(const llvm::Type *type);
    llvm::Type *widened_type(llvm::Type *type);
    void vectorize_instruction(llvm::Instruction *instruction);
    // The vector form, or one lane, of a value, built where the builder
    // stands or before `at`.
    llvm::Value *get_vector(llvm::Value *value, llvm::Instruction *at = nullptr);
    llvm::Value *get_lane(llvm::Value *value, uint32_t lane, llvm::Instruction *at = nullptr);
    void replicate(llvm::Instruction *instruction);
    llvm::Value *gather_lanes(llvm::ArrayRef<llvm::Value *> values);
    llvm::Value *broadcast(llvm::Value *value);
    // A vector of `length` elements in which each of the W lanes of
    // `value` fills length / W consecutive elements.
    llvm::Value *repeat_lanes(llvm::Value *value, uint32_t length);
    // The shuffle mask of the widened shuffle: lane i of the result takes
    // from lane i of both widened sources of `source_length` elements.
    llvm::SmallVector<int, 16> remap_shuffle_mask(llvm::ArrayRef<int> mask, uint32_t source_length);
    // Whether the W lanes address W consecutive elements; `reverse` tells
    // that they run downwards.
    bool is_consecutive_access(llvm::Value *pointer, bool &reverse);

    void widen_arithmetic(llvm::Instruction *instruction);
    void widen_cast(llvm::Instruction *instruction);
    void widen_compare(llvm::Instruction *instruction);
    void widen_select(llvm::SelectInst *instruction);
    void widen_phi(llvm::PHINode *instruction);
    void widen_load(llvm::LoadInst *instruction, bool reverse);
    void widen_store(llvm::StoreInst *instruction, bool reverse);
    void widen_insert_element(llvm::InsertElementInst *instruction);
    void widen_extract_element(llvm::ExtractElementInst *instruction);
    void widen_shuffle_vector(llvm::ShuffleVectorInst *instruction);
    // A call whose arguments differ between the lanes: one call of the
    // widened built-in or intrinsic where there is one, else one per lane.
    void widen_call(llvm::CallInst *instruction);
    bool is_widenable_call(llvm::CallInst *instruction);
    // Every argument (not the callee, no bundle operand) is of a type
    // that widens.
    bool has_vectorizable_arguments(llvm::CallInst *instruction);
    void widen_intrinsic_call(llvm::CallInst *instruction);
    // The call of the widened built-in; its kernel goes into "relink_bifl"
    // for the library to supply the body.
    void widen_builtin_call(llvm::CallInst *instruction);
    // The declaration of the widened built-in, or null when the module
    // holds its name otherwise.
    llvm::Function *get_widened_builtin(llvm::CallInst *instruction, const bif_signature &signature);
    // The widened parameters of the built-ins that mix a vector with
    // scalar parameters; false for any other call.
    bool widened_builtin_signature(llvm::CallInst *instruction, llvm::SmallVectorImpl<llvm::Type *> &params,
                                   llvm::StringRef name);
    // The widened argument at `position` made fit the widened built-in's
    // parameter: scalars repeated per lane, select conditions and shuffle
    // masks rewritten.
    llvm::Value *adjust_builtin_argument(llvm::FunctionType *type, llvm::Value *argument, llvm::StringRef name,
                                         unsigned position);

    const kernel_transformation_legality *legality = nullptr;
    const UniformVariableState *uniformity = nullptr;
    const kernel_vectorizer_options *options;
    llvm::Module *module = nullptr;
    uint32_t width = 0;
    uint32_t dimension = 3;
    std::set<uint32_t> legal_lengths;
    llvm::DenseMap<llvm::Value *, llvm::Value *> source_of{128};
    llvm::ValueMap<llvm::Value *, llvm::TrackingVH<llvm::Value>> widened{128};
    llvm::ValueMap<llvm::Value *, llvm::SmallVector<llvm::Value *, 4>> lanes{128};
    llvm::MapVector<llvm::LoadInst *, llvm::Value *> vector_placeholders;
    llvm::MapVector<llvm::LoadInst *, std::pair<llvm::Value *, uint32_t>> lane_placeholders;
    std::set<llvm::CallInst *> id_calls;
    std::unique_ptr<llvm::IRBuilder<>> builder;
    std::vector<llvm::Instruction *> processed;
    llvm::Type *i32_type = nullptr;
    llvm::Type *intptr_type = nullptr;
    const llvm::DataLayout *data_layout = nullptr;

  private:
    llvm::LoadInst *placeholder(llvm::Type *type);
    // A shuffle of one vector (the other source undefined).
    llvm::Value *shuffle(llvm::Value *vector, llvm::ArrayRef<int> mask);
    // An instruction whose operand cannot be widened is replicated: true
    // then.
    bool replicated_for(llvm::Instruction *instruction, llvm::Value *operand);
    void place_builder(llvm::Instruction *at);
    // Lane i of a widened value's form, each lane keeping its elements.
    llvm::Value *reverse_lanes(llvm::Value *vector, uint32_t elements);
    llvm::Value *access_pointer(llvm::Value *pointer, llvm::Type *type, bool reverse);
};

} // namespace clcc

#endif
