#ifndef VEXA_CLCC_KERNEL_H
#define VEXA_CLCC_KERNEL_H

// Compiled kernel objects as the OpenCL runtime receives them: a kernel owns
// its variants (the kernel as written and the transformed copies), each with
// its own code and layout, and its argument descriptions; at every enqueue it
// names the variant to launch and the NDRange translated into that variant's
// terms. The operation tables keep the order the runtime's entry points rely
// on.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/support/vexa_clcc_variant.h"

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace clcc {

class compiler;
struct binary_record;

// What looks at a per-kernel module lowered for code generation.
using variant_inspector = std::function<void(const llvm::Module &)>;

// The four words that describe a variant's code to the runtime: for a
// variant of this process its size and its own copy of the bytes; the last
// two are the creator's (the stored flags of a restored variant).
struct variant_code {
    uint64_t size;
    const uint8_t *data;
    uint64_t flags;
    uint64_t reserved;
};

// One enqueue's work sizes; dimensions beyond work_dim have sizes 1 and
// offset 0.
struct ndrange {
    uint32_t work_dim;
    uint64_t global_size[3];
    uint64_t local_size[3];
    uint64_t global_offset[3];
};

// The variant to launch and the NDRange to launch it with.
struct dispatch_info {
    variant_code code;
    ndrange range;
};

// What the front end's argument metadata says of one kernel argument. The
// texts live in the kernel's string pool.
struct kernel_arg_info {
    const char *name;
    uint64_t name_length;
    const char *type_name;
    uint64_t type_name_length;
    uint32_t access;        // 0 read_only, 1 write_only, 2 read_write, 3 none
    uint32_t address_space; // as "kernel_arg_addr_space" gives it
    uint64_t type_qualifiers;
};

enum : uint64_t {
    KERNEL_ARG_CONST = 1,
    KERNEL_ARG_RESTRICT = 2,
    KERNEL_ARG_VOLATILE = 4,
    KERNEL_ARG_PIPE = 8,
};

class kernel_variant_base {
  public:
    virtual variant_code get_code() const { return code_; }
    virtual const variant_layout *get_layout() const { return &layout_; }
    virtual ~kernel_variant_base() = default;
    // Whether the NDRange, with the interchange applied, is a multiple of
    // the factors in every dimension. The context is not used.
    virtual bool fits_ndrange(const void *context, const ndrange &in) const;
    // The NDRange in the variant's terms: dimensions interchanged, then the
    // sizes (not the offsets) divided by the factors.
    virtual ndrange make_ndrange(const void *context, const ndrange &in) const;

    char tag = 'G';

  protected:
    variant_code code_ = {0, nullptr, 0, 0};
    variant_layout layout_;
};

// A compiled variant. It keeps its own copy of the code.
class kernel_variant : public kernel_variant_base {
  public:
    // A variant compiled in this process from `function_name` of the pruned
    // clone, whose layout the owner's kernel registry and the function's
    // "interchanged" metadata give.
    kernel_variant(const std::string &function_name, const std::string &kernel_name, const void *code, size_t size,
                   llvm::Module &pruned, const compiler &owner);
    // A variant restored from a program binary with the layout its key gave.
    kernel_variant(const std::string &function_name, const void *code, size_t size, uint64_t flags,
                   const variant_layout &layout);
    ~kernel_variant() override = default;

    const std::string &name() const { return name_; }

  private:
    std::string name_;
    std::unique_ptr<uint8_t[]> bytes_;
};

class kernel_base {
  public:
    // 0, or the failing step's status (2, 34, 35 and others).
    virtual uint32_t build_variants(llvm::Module *library) = 0;
    virtual const kernel_variant *get_default_variant() const { return default_variant_; }
    virtual const kernel_variant *get_current_variant() const { return current_variant_; }
    virtual const std::vector<std::unique_ptr<kernel_variant>> &get_variants() const { return variants_; }
    virtual ~kernel_base() = default;
    // False when the key does not read or gives a factor of 0; nothing is
    // made then.
    virtual bool load_variant(const std::string &function_name, const binary_record &code, const std::string &key) = 0;
    virtual bool has_argument_info() const { return false; }
    virtual const kernel_arg_info &get_argument_info(uint32_t index) const = 0;
    // The current variant's code and NDRange: 0.
    virtual uint32_t make_dispatch_info(const void *context, const ndrange &in, dispatch_info *out) const;
    // With no global offset, the first variant after the current one that
    // fits the NDRange, else the current one; the choice is not kept: 0.
    virtual uint32_t select_variant_for_ndrange(const void *context, const ndrange &in, dispatch_info *out) const;
    // The layout of a variant function (the kernel itself is not used).
    virtual void read_variant_layout(const std::string &function_name, variant_layout *out, const compiler &owner,
                                     const llvm::Module &module) const;

    char tag = 'G';

  protected:
    std::vector<std::unique_ptr<kernel_variant>> variants_;
    const kernel_variant *default_variant_ = nullptr;
    const kernel_variant *current_variant_ = nullptr;
};

class kernel : public kernel_base {
  public:
    kernel(compiler &owner, const std::string &name, const std::string &attributes);
    ~kernel() override = default;

    uint32_t build_variants(llvm::Module *library) override;
    bool load_variant(const std::string &function_name, const binary_record &code, const std::string &key) override;
    bool has_argument_info() const override { return !arg_info_.empty(); }
    // No range check: the caller stays below the argument count.
    const kernel_arg_info &get_argument_info(uint32_t index) const override { return arg_info_[index]; }

    // Fills the argument table from the function's argument metadata once;
    // without all five attachments the table stays empty. The number of
    // records.
    size_t collect_arg_info(const llvm::Function &function);
    // A variant compiled in this process, appended; the one of the kernel's
    // own name becomes the default and current variant.
    void add_variant(std::unique_ptr<kernel_variant> variant);
    // Compiles `function_name` of the kernel's program copy into a variant
    // of its own and appends it: 0, or 2 when the variant cannot be made or
    // the record pool cannot be reset after it.
    uint32_t compile_variant(const char *function_name, size_t length, llvm::Module &clone);
    // `function_name` lowered as compile_variant lowers it, the per-kernel
    // module handed to `inspect` as code generation would get it; no code
    // and no variant are made, the records are released after. 0, or 2 as
    // compile_variant.
    uint32_t lower_variant(const char *function_name, size_t length, llvm::Module &clone,
                           const variant_inspector &inspect);

    compiler &owner() const { return *owner_; }
    const std::string &name() const { return name_; }
    const std::string &attributes() const { return attributes_; }
    size_t argument_count() const { return arg_info_.size(); }

  private:
    uint32_t compile_or_inspect(const char *function_name, size_t length, llvm::Module &clone,
                                const variant_inspector &inspect);

    compiler *owner_;
    std::string attributes_;
    std::string name_;
    std::vector<kernel_arg_info> arg_info_;
    std::vector<char> string_pool_;
};

// The layout of `function_name`: the factors its registry record's
// reqd_work_group_size_multiple gives (1, 1, 1 without), and the
// interchange its "interchanged" metadata in `module` names.
void read_variant_layout(const std::string &function_name, variant_layout *out, const compiler &owner,
                         const llvm::Module &module);

} // namespace clcc

#endif
