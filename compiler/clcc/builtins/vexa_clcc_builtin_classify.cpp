// Work-item queries, the barrier, legacy atomics and the OpenCL opaque
// types, recognised by name.

#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"

#include <llvm/ADT/StringSwitch.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>

#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc {

const work_item_query work_item_query_table[work_item_query_rows] = {
    {"get_work_dim", "_Z12get_work_dimv"},
    {"qor_get_core_id", "_Z15qor_get_core_idv"},
    {"__get_printf_buffer", "_Z19__get_printf_bufferv"},
    {"get_local_id", "_Z12get_local_idj"},
    {"get_global_id", "_Z13get_global_idj"},
    {"get_local_size", "_Z14get_local_sizej"},
    {"get_global_size", "_Z15get_global_sizej"},
    {"get_global_offset", "_Z17get_global_offsetj"},
    {"get_group_id", "_Z12get_group_idj"},
    {"get_num_groups", "_Z14get_num_groupsj"},
    {"__get_first_local_id", "_Z20__get_first_local_idj"},
};

namespace {

// The value operands of each legacy atomic operation, after the pointer.
struct clccp_atomic_operation {
    const char *name;
    unsigned values;
};
const clccp_atomic_operation clccp_atomic_operations[] = {
    {"inc", 0}, {"dec", 0}, {"add", 1}, {"sub", 1}, {"xchg", 1},    {"min", 1},
    {"max", 1}, {"and", 1}, {"or", 1},  {"xor", 1}, {"cmpxchg", 2},
};

// The rest of a legacy atomic's name after its base: a volatile pointer to
// the element in the global or local space, then the element once per
// value operand. Float only for xchg.
bool clccp_atomic_parameters(llvm::StringRef rest, llvm::StringRef operation, unsigned values)
{
    if (!rest.consume_front("PU3AS"))
        return false;
    if (!rest.consume_front("1") && !rest.consume_front("3"))
        return false;
    if (!rest.consume_front("V") || rest.size() != values + 1)
        return false;
    const char element = rest[0];
    if (element != 'i' && element != 'j' && !(element == 'f' && operation == "xchg"))
        return false;
    return rest.count(element) == rest.size();
}

} // namespace

bool is_barrier_call(const llvm::Instruction &instruction)
{
    const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
    if (call == nullptr)
        return false;
    const auto *function = llvm::dyn_cast<llvm::Function>(call->getCalledOperand()->stripPointerCasts());
    if (function == nullptr)
        return true;
    bif_signature signature;
    return demangle_bif_name(*function, &signature) && signature.base_name() == "barrier";
}

bool is_legacy_atomic_name(llvm::StringRef name)
{
    if (!name.consume_front("_Z"))
        return false;
    for (const char *prefix : {"atomic_", "atom_"}) {
        for (const clccp_atomic_operation &operation : clccp_atomic_operations) {
            const std::string base = std::string(prefix) + operation.name;
            llvm::StringRef rest = name;
            if (rest.consume_front(std::to_string(base.size()) + base))
                return clccp_atomic_parameters(rest, operation.name, operation.values);
        }
    }
    return false;
}

bool is_work_item_id_name(llvm::StringRef name)
{
    return llvm::StringSwitch<bool>(name)
        .Cases("bif.lid", "bif.gid", "get_local_id", "get_global_id", true)
        .Cases("_Z12get_local_idj", "_Z13get_global_idj", true)
        .Default(false);
}

bool is_work_size_name(llvm::StringRef name)
{
    return llvm::StringSwitch<bool>(name)
        .Cases("bif.lsz", "bif.gsz", "get_local_size", "get_global_size", true)
        .Cases("_Z14get_local_sizej", "_Z15get_global_sizej", true)
        .Default(false);
}

bool is_thread_dependent_builtin_name(llvm::StringRef name)
{
    return is_work_item_id_name(name) || is_legacy_atomic_name(name);
}

llvm::BitVector work_item_query_bits(const llvm::Function *callee, const llvm::Instruction *call)
{
    llvm::BitVector bits(work_item_query_bit_count);
    if (callee == nullptr)
        return bits;
    const llvm::StringRef name = callee->getName();
    for (uint32_t row = 0; row < work_item_query_rows; row++) {
        if (name != work_item_query_table[row].mangled)
            continue;
        if (row < wi_get_local_id) {
            bits.set(4 * row);
            return bits;
        }
        unsigned dimension = 3;
        const auto *instruction = llvm::dyn_cast_or_null<llvm::CallInst>(call);
        if (instruction != nullptr && instruction->arg_size() > 0) {
            const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(instruction->getArgOperand(0));
            // A constant wider than 64 bits compares as large, not by its
            // low word.
            if (constant != nullptr && constant->getValue().ule(2))
                dimension = static_cast<unsigned>(constant->getZExtValue());
        }
        bits.set(4 * row + dimension);
        return bits;
    }
    return bits;
}

bool query_bits_use_dimension(const llvm::BitVector &bits, unsigned dimension)
{
    for (unsigned row = wi_get_local_id; row < work_item_query_rows; row++) {
        const unsigned bit = 4 * row + dimension;
        if (dimension <= 3 && bit < bits.size() && bits.test(bit))
            return true;
    }
    return false;
}

opencl_type_kind classify_opencl_type(const llvm::Type *type)
{
    const auto *pointer = llvm::dyn_cast_or_null<llvm::PointerType>(type);
    if (pointer == nullptr || pointer->isOpaque())
        return opencl_type_none;
    const auto *structure = llvm::dyn_cast<llvm::StructType>(pointer->getNonOpaquePointerElementType());
    if (structure == nullptr || !structure->isOpaque())
        return opencl_type_none;
    llvm::StringRef name = structure->getName();
    if (!name.consume_front("opencl."))
        return opencl_type_other;
    name = name.take_until([](char c) { return c == '.'; });
    return llvm::StringSwitch<opencl_type_kind>(name)
        .Case("image1d_ro_t", opencl_type_image1d_ro)
        .Case("image1d_buffer_ro_t", opencl_type_image1d_buffer_ro)
        .Case("image1d_array_ro_t", opencl_type_image1d_array_ro)
        .Case("image2d_ro_t", opencl_type_image2d_ro)
        .Case("image2d_array_ro_t", opencl_type_image2d_array_ro)
        .Case("image2d_depth_ro_t", opencl_type_image2d_depth_ro)
        .Case("image2d_array_depth_ro_t", opencl_type_image2d_array_depth_ro)
        .Case("image3d_ro_t", opencl_type_image3d_ro)
        .Case("image1d_wo_t", opencl_type_image1d_wo)
        .Case("image1d_buffer_wo_t", opencl_type_image1d_buffer_wo)
        .Case("image1d_array_wo_t", opencl_type_image1d_array_wo)
        .Case("image2d_wo_t", opencl_type_image2d_wo)
        .Case("image2d_array_wo_t", opencl_type_image2d_array_wo)
        .Case("image2d_depth_wo_t", opencl_type_image2d_depth_wo)
        .Case("image2d_array_depth_wo_t", opencl_type_image2d_array_depth_wo)
        .Case("image3d_wo_t", opencl_type_image3d_wo)
        .Case("image1d_rw_t", opencl_type_image1d_rw)
        .Case("image1d_buffer_rw_t", opencl_type_image1d_buffer_rw)
        .Case("image1d_array_rw_t", opencl_type_image1d_array_rw)
        .Case("image2d_rw_t", opencl_type_image2d_rw)
        .Case("image2d_array_rw_t", opencl_type_image2d_array_rw)
        .Case("image2d_depth_rw_t", opencl_type_image2d_depth_rw)
        .Case("image2d_array_depth_rw_t", opencl_type_image2d_array_depth_rw)
        .Case("image3d_rw_t", opencl_type_image3d_rw)
        .Case("sampler_t", opencl_type_sampler)
        .Case("event_t", opencl_type_event)
        .Case("pipe_ro_t", opencl_type_pipe_ro)
        .Case("pipe_wo_t", opencl_type_pipe_wo)
        .Case("queue_t", opencl_type_queue)
        .Default(opencl_type_other);
}

bool is_opencl_image_type(const llvm::Type *type)
{
    const opencl_type_kind kind = classify_opencl_type(type);
    return kind >= opencl_type_image1d_ro && kind <= opencl_type_image3d_rw;
}

} // namespace clcc
