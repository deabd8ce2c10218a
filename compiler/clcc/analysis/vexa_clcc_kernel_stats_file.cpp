// The statistics file's record of one function: JSON's punctuation,
// written piece by piece, values as they are (no escaping).

#include "compiler/clcc/analysis/vexa_clcc_kernel_stats.h"

#include "compiler/clcc/support/vexa_clcc_helpers.h"

#include <llvm/ADT/APInt.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>

#include <string.h>

namespace clcc {

namespace {

// Prints one function's statistics as a record of named fields. write_kernel_stats_record takes
// the counts from the KernelStats object and the names, types and OpenCL argument metadata from
// the function, so both must belong to the same function and the counting must be finished. The
// helpers write one piece each and leave a field out when its metadata is missing. Writing is not
// purely passive: for a kernel's non-pointer arguments it calls classify_access, which adds flags
// to the object's `access` map.
void clccp_write_type(llvm::raw_ostream &out, const llvm::Type *type)
{
    type->print(out);
}

llvm::MDNode *clccp_argument_node(const llvm::Function &function, const char *kind)
{
    return get_function_metadata(function, kind, strlen(kind));
}

// Covers both a function without this metadata and a node with fewer operands than the function
// has arguments; callers get null and leave the field out.
const llvm::MDOperand *clccp_operand_at(const llvm::MDNode *node, unsigned index)
{
    if (node == nullptr || index >= node->getNumOperands())
        return nullptr;
    return &node->getOperand(index);
}

void clccp_write_string_piece(llvm::raw_ostream &out, const llvm::MDNode *node, unsigned index, const char *key)
{
    const llvm::MDOperand *operand = clccp_operand_at(node, index);
    // The operand slot itself can hold null, hence the cast that accepts it; metadata other than a
    // string is skipped as well.
    const auto *text = operand != nullptr ? llvm::dyn_cast_or_null<llvm::MDString>(operand->get()) : nullptr;
    if (text != nullptr)
        out << ",\n\"" << key << "\": \"" << text->getString() << "\"";
}

void clccp_write_count_map(llvm::raw_ostream &out, const char *name, const std::map<uint32_t, uint32_t> &map)
{
    out << "\"" << name << "\": {\n";
    // Empty before the first entry and a comma afterwards, so no comma trails the last one. Widths
    // come in ascending order from the map: three 32-bit and one 64-bit load give "32": 3 and then
    // "64": 1.
    const char *separator = "";
    for (const auto &entry : map) {
        out << separator << "\"" << entry.first << "\": " << entry.second;
        separator = ",\n";
    }
    out << "}";
}

void clccp_write_argument(KernelStats &stats, const llvm::Function &function, const llvm::Argument &argument,
                          bool kernel, llvm::raw_ostream &out)
{
    const unsigned index = argument.getArgNo();
    // The argument number decides the separator, which works because the caller goes through the
    // arguments in order from 0.
    out << (index == 0 ? "\n{" : ",\n{");
    out << "\"name\": \"" << argument.getName() << "\", ";
    out << "\"llvm_type\": \"";
    clccp_write_type(out, argument.getType());
    out << "\"";
    // Address space, qualifiers, OpenCL type and access flags are written for kernels only; other
    // functions show just name and LLVM type.
    if (kernel) {
        const llvm::MDOperand *space = clccp_operand_at(clccp_argument_node(function, "kernel_arg_addr_space"), index);
        // The address space is an integer constant wrapped in metadata; anything else leaves the
        // field out.
        const auto *value =
            space != nullptr ? llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(space->get()) : nullptr;
        // The value is brought to 64 bits first because getZExtValue requires a value that fits in
        // 64 bits.
        if (value != nullptr)
            out << ",\n\"addr_space\": " << value->getValue().zextOrTrunc(64).getZExtValue();
        clccp_write_string_piece(out, clccp_argument_node(function, "kernel_arg_access_qual"), index, "access_qual");
        clccp_write_string_piece(out, clccp_argument_node(function, "kernel_arg_type"), index, "cl_type");
        clccp_write_string_piece(out, clccp_argument_node(function, "kernel_arg_type_qual"), index, "access_type_qual");
        // A value argument is read by whatever uses it; that is decided only
        // here, so the figures kept in memory never hold it.
        if (!argument.getType()->isPointerTy()) {
            for (const llvm::User *user : argument.users()) {
                const auto *instruction = llvm::dyn_cast<llvm::Instruction>(user);
                if (instruction == nullptr)
                    continue;
                for (const llvm::Value *operand : instruction->operands())
                    stats.classify_access(operand, *instruction, KERNEL_STATS_READ_EVERY_PATH);
            }
        }
        // An argument with no recorded access has no entry and gets no "access type" field. find
        // is used so that the lookup does not create one.
        auto flags = stats.access.find(&argument);
        if (flags != stats.access.end()) {
            out << ",\n\"access type\": ";
            // The every-path bit hides the some-path bit of the same kind. Flags 6, a write on
            // some path and a read on every path, print "MW R "; flags 3 print only "W ".
            if (flags->second & KERNEL_STATS_WRITE_EVERY_PATH)
                out << "W ";
            else if (flags->second & KERNEL_STATS_WRITE_SOME_PATH)
                out << "MW ";
            if (flags->second & KERNEL_STATS_READ_EVERY_PATH)
                out << "R ";
            else if (flags->second & KERNEL_STATS_READ_SOME_PATH)
                out << "MR ";
            out << "\n";
        }
    }
    out << "\n}";
}

} // namespace

void write_kernel_stats_record(KernelStats &stats, const llvm::Function &function, llvm::raw_ostream &out)
{
    const bool kernel = is_kernel(function);
    out << "{\n";
    out << "\"name\": \"" << function.getName() << "\",\n";
    out << "\"type\": \"";
    // This is the type of the function as a value, which is a pointer, not the signature that
    // getFunctionType returns.
    clccp_write_type(out, function.getType());
    out << "\",\n";
    out << "\"scalar_ops\": " << stats.scalar_ops << ",\n";
    out << "\"vector_ops\": " << stats.vector_ops << ",\n";
    out << "\"int_to_fp\": " << stats.int_to_fp << ",\n";
    out << "\"fp_to_int\": " << stats.fp_to_int << ",\n";
    out << "\"is_kernel\": " << (kernel ? 1 : 0) << ",\n";
    out << "\"basic_blocks\": " << stats.basic_blocks << ",\n";
    out << "\"insert_elements\": " << stats.insert_elements << ",\n";
    out << "\"extract_elements\": " << stats.extract_elements << ",\n";
    out << "\"shuffle_vectors\": " << stats.shuffle_vectors << ",\n";
    out << "\"loops\": " << stats.loops << ",\n";
    out << "\"max_loop_depth\": " << stats.max_loop_depth << ",\n";

    out << "\"arguments\": [";
    // Passes the stats on as mutable, since writing a value argument may extend the access map.
    for (const llvm::Argument &argument : function.args())
        clccp_write_argument(stats, function, argument, kernel, out);
    out << "],\n";

    clccp_write_count_map(out, "loads", stats.loads);
    out << ",\n";
    clccp_write_count_map(out, "stores", stats.stores);
    out << ",\n";

    out << "\"calls\": [\n";
    const char *separator = "";
    // The map is ordered by function address, so the order of the entries may differ from one
    // process to the next. The same goes for the built-in functions and for the types below.
    for (const auto &call : stats.calls) {
        out << separator << "{\"name\": \"" << call.first->getName() << "\",\n\"type\": \"";
        clccp_write_type(out, call.first->getType());
        out << "\",\n\"count\": " << call.second << "}";
        separator = ",\n";
    }
    out << "],\n";

    out << "\"bifls\": [\n";
    separator = "";
    for (const auto &call : stats.bifls) {
        bif_signature signature;
        // The result needs no check: count_call put a function into bifls only after its name had
        // demangled. The signature was not kept then, so it is worked out again for the base name.
        demangle_bif_name(*call.first, &signature);
        out << separator << "{\"mangled_name\": \"" << call.first->getName() << "\",\n";
        out << "\"unmangled_name\": \"" << signature.base_name() << "\",\n";
        out << "\"llvm_type\": \"";
        clccp_write_type(out, call.first->getType());
        out << "\",\n\"count\": " << call.second << ",\n}";
        separator = ",\n";
    }
    out << "],\n";

    out << "\"arith_types\": {\n";
    separator = "";
    // LLVM keeps one Type object per distinct type in a context, so the pointer key gathers all
    // operations on the same type in one entry.
    for (const auto &entry : stats.arith_types) {
        out << separator << "\"";
        clccp_write_type(out, entry.first);
        out << "\": " << entry.second;
        separator = ",\n";
    }
    out << "},\n";

    out << "\"operation_types\": {\n";
    separator = "";
    for (const auto &entry : stats.operation_types) {
        // Opcode name and type form one key, such as "fadd float", so the same opcode on two types
        // gives two entries.
        out << separator << "\"" << llvm::Instruction::getOpcodeName(entry.first.first) << " ";
        clccp_write_type(out, entry.first.second);
        out << "\": " << entry.second;
        separator = ",\n";
    }
    out << "}";
    out << "\n}";
}

} // namespace clcc
