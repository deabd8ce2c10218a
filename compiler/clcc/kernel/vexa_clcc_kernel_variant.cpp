// Kernel variants: their code and layout, and the NDRange of a launch
// translated into a variant's terms.

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <string.h>

#include <utility>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc {

namespace {

// Holds a variant's code bytes together with its layout and uses that layout to convert launch
// ranges. The layout is either read from the compiler's kernel records and the pruned module or
// handed in ready-made. A launch is first tested with fits_ndrange and then converted with
// make_ndrange; both swap dimensions before applying the factors, so a factor belongs to a
// dimension of the variant, not of the original kernel. The division is exact only for a range
// that passed the test.
uint64_t clccp_factor(const variant_layout &layout, int d)
{
    return d == 0 ? layout.x : d == 1 ? layout.y : layout.z;
}

ndrange clccp_interchanged(const variant_layout &layout, const ndrange &in)
{
    ndrange out = in;
    // Dimension numbers of 3 or more would index past the arrays, so such a layout leaves the
    // range unswapped.
    if (layout.interchange && layout.first < 3 && layout.second < 3) {
        std::swap(out.global_size[layout.first], out.global_size[layout.second]);
        std::swap(out.local_size[layout.first], out.local_size[layout.second]);
        std::swap(out.global_offset[layout.first], out.global_offset[layout.second]);
    }
    return out;
}

} // namespace

bool kernel_variant_base::fits_ndrange(const void *context, const ndrange &in) const
{
    (void)context;
    ndrange s = clccp_interchanged(layout_, in);
    for (int d = 0; d < 3; d++) {
        uint64_t f = clccp_factor(layout_, d);
        // The zero test must come first, since the remainder by 0 is undefined.
        if (f == 0 || s.global_size[d] % f != 0 || s.local_size[d] % f != 0)
            return false;
    }
    return true;
}

ndrange kernel_variant_base::make_ndrange(const void *context, const ndrange &in) const
{
    (void)context;
    ndrange out = clccp_interchanged(layout_, in);
    for (int d = 0; d < 3; d++) {
        // A factor of 0 cannot be restored (the key is refused), so it
        // never divides here; it is guarded all the same.
        uint64_t f = clccp_factor(layout_, d);
        if (f != 0) {
            // With x = 4 and dimensions 0 and 1 interchanged, a global size of {64, 128, 1} is
            // swapped to {128, 64, 1} and becomes {32, 64, 1} when y and z are 1.
            out.global_size[d] /= f;
            out.local_size[d] /= f;
        }
    }
    return out;
}

void read_variant_layout(const std::string &function_name, variant_layout *out, const compiler &owner,
                         const llvm::Module &module)
{
    auto found = owner.find_kernel_info(function_name.data(), function_name.size());
    // Without a recorded multiple the factors keep the values the caller's layout already had.
    if (found != owner.kernel_infos.end() && found->second.has_reqd_work_group_size_multiple) {
        out->x = found->second.reqd_work_group_size_multiple[0];
        out->y = found->second.reqd_work_group_size_multiple[1];
        out->z = found->second.reqd_work_group_size_multiple[2];
    }
    const llvm::Function *function = module.getFunction(function_name);
    const llvm::MDNode *interchanged =
        function != nullptr ? get_function_metadata(*function, "interchanged", strlen("interchanged")) : nullptr;
    out->interchange = interchanged != nullptr;
    if (interchanged != nullptr) {
        out->first = static_cast<uint32_t>(get_md_integer(interchanged, 1));
        out->second = static_cast<uint32_t>(get_md_integer(interchanged, 2));
    }
}

kernel_variant::kernel_variant(const std::string &function_name, const std::string &kernel_name, const void *code,
                               size_t size, llvm::Module &pruned, const compiler &owner)
    : name_(function_name), bytes_(new uint8_t[size != 0 ? size : 1])
{
    (void)kernel_name;
    read_variant_layout(function_name, &layout_, owner, pruned);
    if (size != 0)
        memcpy(bytes_.get(), code, size);
    // The code pointer refers to this object's own copy, so it is valid only as long as bytes_ is.
    // The buffer has at least one byte, which keeps the pointer non-null for empty code.
    code_ = {size, bytes_.get(), 0, 0};
}

kernel_variant::kernel_variant(const std::string &function_name, const void *code, size_t size, uint64_t flags,
                               const variant_layout &layout)
    : name_(function_name), bytes_(new uint8_t[size != 0 ? size : 1])
{
    layout_ = layout;
    if (size != 0)
        memcpy(bytes_.get(), code, size);
    code_ = {size, bytes_.get(), flags, 0};
}

} // namespace clcc
