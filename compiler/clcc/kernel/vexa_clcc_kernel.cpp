// The kernel object: its making, its variants, their restore from program
// binaries and the dispatch-time choice of the variant to launch.

#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"

namespace clcc {

uint32_t kernel_base::make_dispatch_info(const void *context, const ndrange &in, dispatch_info *out) const
{
    const kernel_variant *current = get_current_variant();
    out->code = current->get_code();
    out->range = current->make_ndrange(context, in);
    return CLCC_STATUS_SUCCESS;
}

uint32_t kernel_base::select_variant_for_ndrange(const void *context, const ndrange &in, dispatch_info *out) const
{
    const kernel_variant *chosen = get_current_variant();
    if (in.global_offset[0] == 0 && in.global_offset[1] == 0 && in.global_offset[2] == 0) {
        for (const std::unique_ptr<kernel_variant> &v : get_variants()) {
            if (v.get() != get_current_variant() && v->fits_ndrange(context, in)) {
                chosen = v.get();
                break;
            }
        }
    }
    out->code = chosen->get_code();
    out->range = chosen->make_ndrange(context, in);
    return CLCC_STATUS_SUCCESS;
}

void kernel_base::read_variant_layout(const std::string &function_name, variant_layout *out, const compiler &owner,
                                      const llvm::Module &module) const
{
    clcc::read_variant_layout(function_name, out, owner, module);
}

kernel::kernel(compiler &owner, const std::string &name, const std::string &attributes)
    : owner_(&owner), attributes_(attributes), name_(name)
{
}

void kernel::add_variant(std::unique_ptr<kernel_variant> variant)
{
    bool own = variant->name() == name_;
    variants_.push_back(std::move(variant));
    if (own) {
        default_variant_ = variants_.back().get();
        current_variant_ = default_variant_;
    }
}

bool kernel::load_variant(const std::string &function_name, const binary_record &code, const std::string &key)
{
    variant_layout layout;
    if (!layout.parse(key.data(), key.size()))
        return false;
    // A factor of 0 would divide the work sizes by 0 at dispatch.
    if (layout.x == 0 || layout.y == 0 || layout.z == 0)
        return false;
    variants_.push_back(std::make_unique<kernel_variant>(function_name, code.bytes, code.size, 0, layout));
    if (layout.is_identity()) {
        default_variant_ = variants_.back().get();
        current_variant_ = default_variant_;
    }
    return true;
}

std::unique_ptr<kernel> compiler::make_kernel(const std::string &name, const std::string &attribute_text)
{
    if (target.arch != 2)
        return nullptr;
    return std::make_unique<kernel>(*this, name, attribute_text);
}

} // namespace clcc
