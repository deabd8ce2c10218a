#ifndef VEXA_CLCC_KERNEL_STATS_H
#define VEXA_CLCC_KERNEL_STATS_H

// Static statistics of a function: its instruction mix, conversions,
// vector element operations, blocks and loops, loads and stores by width,
// calls of user and built-in functions, counts by type, and how each
// argument is accessed. When a file name is given, each function's record
// is appended to that file, one chunk per function.

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/PostDominators.h>
#include <llvm/IR/Argument.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instruction.h>
#include <llvm/IR/PassManager.h>
#include <llvm/IR/Type.h>
#include <llvm/Pass.h>
#include <llvm/Support/raw_ostream.h>

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace clcc {

class diagnostic_collector;

// Bits of an argument's entry in `access`.
enum : uint32_t {
    KERNEL_STATS_WRITE_EVERY_PATH = 1u << 0,
    KERNEL_STATS_WRITE_SOME_PATH = 1u << 1,
    KERNEL_STATS_READ_EVERY_PATH = 1u << 2,
    KERNEL_STATS_READ_SOME_PATH = 1u << 3,
};

// The open statistics file of one run; a copy of the statistics never
// holds it.
struct kernel_stats_stream {
    kernel_stats_stream() = default;
    kernel_stats_stream(const kernel_stats_stream &) {}
    kernel_stats_stream &operator=(const kernel_stats_stream &)
    {
        file.reset();
        return *this;
    }
    std::unique_ptr<llvm::raw_fd_ostream> file;
};

class KernelStats {
  public:
    // `collector` may be null; an empty file name gathers the figures and
    // writes nothing.
    KernelStats(diagnostic_collector *collector, std::string file_name);
    KernelStats(const KernelStats &) = default;
    KernelStats &operator=(const KernelStats &) = default;
    virtual ~KernelStats();

    virtual llvm::StringRef name() const;
    // Needs `post_dom_tree` and `loop_info` of the function set first.
    // Never changes the IR: false.
    virtual bool run(llvm::Function &function);
    virtual void release_memory();

    diagnostic_collector *collector;
    std::string file_name;
    kernel_stats_stream stream;
    std::map<uint32_t, uint32_t> loads;
    std::map<uint32_t, uint32_t> stores;
    std::map<const llvm::Function *, uint32_t> calls;
    std::map<const llvm::Function *, uint32_t> bifls;
    std::map<llvm::Type *, uint32_t> arith_types;
    std::map<std::pair<uint32_t, llvm::Type *>, uint32_t> operation_types;
    std::map<const llvm::Argument *, uint32_t> access;
    uint32_t scalar_ops = 0;
    uint32_t vector_ops = 0;
    uint32_t fp_to_int = 0;
    uint32_t int_to_fp = 0;
    uint32_t basic_blocks = 0;
    uint32_t insert_elements = 0;
    uint32_t extract_elements = 0;
    uint32_t shuffle_vectors = 0;
    uint32_t max_loop_depth = 0;
    uint32_t loops = 0;
    bool first_record = true;
    bool warned = false;
    // The file that would not open or write is reported once.
    bool file_warned = false;
    const llvm::Instruction *entry_instruction = nullptr;
    llvm::PostDominatorTree *post_dom_tree = nullptr; // borrowed
    llvm::LoopInfo *loop_info = nullptr;              // borrowed

    // Marks the argument-rooted objects of `value` as accessed by
    // `instruction` with `base` (KERNEL_STATS_WRITE_EVERY_PATH or
    // KERNEL_STATS_READ_EVERY_PATH).
    void classify_access(const llvm::Value *value, const llvm::Instruction &instruction, uint32_t base);

  private:
    void count_instruction(const llvm::Instruction &instruction);
    void count_call(const llvm::CallInst &call);
    void warn_unoptimized();
    void warn_file(const std::string &reason);
    void write_record(const llvm::Function &function);
};

// Bit size of a type as the width maps count it; 0 for pointers,
// aggregates and void.
uint32_t kernel_stats_bit_size(const llvm::Type *type);
// Appends the function's record as the statistics file holds it.
void write_kernel_stats_record(KernelStats &stats, const llvm::Function &function, llvm::raw_ostream &out);

// The pass that writes the file.
class KernelStatsPass : public llvm::PassInfoMixin<KernelStatsPass> {
  public:
    KernelStatsPass(diagnostic_collector *collector, std::string file_name);
    llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &manager);

    const KernelStats &stats() const { return stats_; }

  private:
    KernelStats stats_;
};

// The same figures in memory, as a copy per function.
class KernelStatsAnalysisPass : public llvm::AnalysisInfoMixin<KernelStatsAnalysisPass> {
  public:
    using Result = KernelStats;
    KernelStatsAnalysisPass();
    Result run(llvm::Function &function, llvm::FunctionAnalysisManager &manager);

  private:
    friend llvm::AnalysisInfoMixin<KernelStatsAnalysisPass>;
    static llvm::AnalysisKey Key;
    KernelStats stats_;
};

// "kernelstats": the in-memory figures for the legacy pass manager.
class kernel_stats_legacy : public llvm::FunctionPass {
  public:
    static char ID;
    kernel_stats_legacy();

    void getAnalysisUsage(llvm::AnalysisUsage &usage) const override;
    bool runOnFunction(llvm::Function &function) override;

    const KernelStats &stats() const { return stats_; }

  private:
    KernelStats stats_;
};

// Registers "kernelstats" with the loop information and post-dominator
// tree, once per process.
void initializekernel_stats_legacyPass(llvm::PassRegistry &registry);

} // namespace clcc

#endif
