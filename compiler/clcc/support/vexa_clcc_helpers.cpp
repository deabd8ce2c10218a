// Built-in names, metadata queries and text helpers.

#include "compiler/clcc/support/vexa_clcc_helpers.h"

#include <llvm/IR/AssemblyAnnotationWriter.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/Support/raw_ostream.h>

#include <string.h>

namespace clcc {

namespace {

// Converts between built-in function signatures and mangled names, and reads or edits the metadata
// that describes kernels, with a few path, text and printing helpers beside them. Demangling walks
// the name with one cursor and a substitution table shared by the parameter parsers, and reduces
// each parameter to a small code; mangling goes the other way from LLVM types plus sign flags. The
// kernel queries start from the module's "opencl.kernels" list, whose entries name the function in
// operand 0. The metadata getters accept a null node or an index out of range and return an empty
// result, so callers can chain them without checks.
typedef llvm::SmallVector<uint32_t, 8> clccp_substitutions;

bool clccp_digit(char c)
{
    return c >= '0' && c <= '9';
}

// All consecutive digits, modulo 2^32; none reads as 0.
uint32_t clccp_number(llvm::StringRef name, size_t *at)
{
    uint32_t value = 0;
    while (*at < name.size() && clccp_digit(name[*at])) {
        value = value * 10 + static_cast<uint32_t>(name[*at] - '0');
        (*at)++;
    }
    return value;
}

// The code is the position in the table plus 2, whatever the access suffix: "ocl_image2d_ro" and
// "ocl_image2d_wo" both give 3 + 2 = 5, and the range is 2 to 9. Any other name gives 0. The order
// of the table is therefore part of the result.
uint32_t clccp_image_code(llvm::StringRef name)
{
    static const char *const kinds[] = {"image1d",       "image1d_array", "image1d_buffer",      "image2d",
                                        "image2d_array", "image2d_depth", "image2d_array_depth", "image3d"};
    for (uint32_t k = 0; k < 8; k++) {
        for (const char *access : {"_ro", "_wo", "_rw"}) {
            if (name == (std::string("ocl_") + kinds[k] + access))
                return k + 2;
        }
    }
    return 0;
}

// One parameter type at *at: its code; the table gains the entries the
// form adds.
uint32_t clccp_parse_type(llvm::StringRef name, size_t *at, clccp_substitutions *table)
{
    if (*at >= name.size())
        return 0;
    // A nested name such as "_ZN3fooC2Ei" has its base taken from "foo", which leaves "C2E" in
    // front of the first parameter; it is stepped over so that 'i' is parsed as the type.
    if (!clccp_digit(name[*at]) && name.size() - *at >= 3 &&
        (name.substr(*at, 3) == "C2E" || name.substr(*at, 3) == "D2E")) {
        *at += 3;
        if (*at >= name.size())
            return 0;
    }
    char c = name[*at];
    if (clccp_digit(c)) {
        size_t length = clccp_number(name, at);
        // The stated length is cut to what is left of the name, so a length that is too large ends
        // the parse at the end of the text.
        size_t take = std::min(length, name.size() - *at);
        uint32_t code = clccp_image_code(name.substr(*at, take));
        *at += take;
        // A named type takes a table slot even when its code is 0; otherwise later substitutions
        // would pick the wrong entry.
        table->push_back(code);
        return code;
    }
    char next = *at + 1 < name.size() ? name[*at + 1] : '\0';
    switch (c) {
    // These letters are the unsigned integer types from char to long long, which share code 1.
    case 'h':
    case 't':
    case 'j':
    case 'm':
    case 'y':
        (*at)++;
        return 1;
    case '.':
        (*at)++;
        while (*at < name.size() && clccp_digit(name[*at]))
            (*at)++;
        return 0;
    case 'D':
        if (next == 'h') {
            *at += 2;
            return 0;
        }
        if (next == 'v') {
            *at += 2;
            if (*at >= name.size() || !clccp_digit(name[*at]))
                return 0;
            clccp_number(name, at);
            if (*at < name.size())
                (*at)++;
            // For "Dv4_j" the count 4 and the '_' are skipped, then 'j' gives 1; the vector takes
            // its element's code and adds it to the table.
            uint32_t element = clccp_parse_type(name, at, table);
            table->push_back(element);
            return element;
        }
        (*at)++;
        return 0;
    case 'S': {
        if (next == '_') {
            *at += 2;
            return table->empty() ? 0 : (*table)[0];
        }
        (*at)++;
        if (*at >= name.size() || !clccp_digit(name[*at]))
            return 0;
        uint32_t n = clccp_number(name, at);
        // "S_" is entry 0, so "S0_" is entry 1. The sum is made in 64 bits, since a number of
        // 4294967295 would otherwise wrap round to entry 0.
        uint64_t entry = uint64_t{n} + 1;
        if (*at < name.size() && name[*at] == '_' && entry < table->size()) {
            (*at)++;
            return (*table)[entry];
        }
        return 0;
    }
    case 'P': {
        (*at)++;
        // k starts at 1 for the pointer and grows by one for each 'U' qualifier and by one for K
        // and V together. In "PU3AS1Kj" the address space and the K raise it to 3, so the
        // pointee's code 1 is appended 4 times, while the pointer itself returns 0.
        uint32_t k = 1;
        auto qualifier = [&] {
            if (*at < name.size() && name[*at] == 'U') {
                (*at)++;
                size_t length = clccp_number(name, at);
                *at += std::min(length, name.size() - *at);
                k++;
            }
        };
        qualifier();
        bool cv = false;
        if (*at < name.size() && name[*at] == 'K') {
            (*at)++;
            cv = true;
        }
        if (*at < name.size() && name[*at] == 'V') {
            (*at)++;
            cv = true;
        }
        if (cv)
            k++;
        qualifier();
        uint32_t pointee = clccp_parse_type(name, at, table);
        table->append(k + 1, pointee);
        return 0;
    }
    default:
        (*at)++;
        return 0;
    }
}

void clccp_encode(std::string *out, llvm::Type *type, bool is_signed)
{
    // A vector is its count followed by its element, so four unsigned 32-bit integers give
    // "Dv4_j". The sign comes from the caller because LLVM integer types carry none.
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type)) {
        *out += "Dv" + std::to_string(vector->getNumElements()) + "_";
        clccp_encode(out, vector->getElementType(), is_signed);
        return;
    }
    if (auto *integer = llvm::dyn_cast<llvm::IntegerType>(type)) {
        switch (integer->getBitWidth()) {
        case 8:
            *out += is_signed ? "c" : "h";
            break;
        case 16:
            *out += is_signed ? "s" : "t";
            break;
        case 32:
            *out += is_signed ? "i" : "j";
            break;
        case 64:
            *out += is_signed ? "l" : "m";
            break;
        default:
            break;
        }
        return;
    }
    if (type->isFloatTy())
        *out += "f";
    else if (type->isDoubleTy())
        *out += "d";
    else if (type->isHalfTy())
        *out += "Dh";
}

} // namespace

// "_Z5clampDv4_jS_S_" gives the base "clamp" with length 5 and the codes 1, 1, 1, both
// substitutions being looked up in the table. The base points into the function's own name, is not
// terminated at its length, and must not be used after the function is renamed or destroyed. Codes
// are appended, so the signature should start out empty.
bool demangle_bif_name(const llvm::Function &function, bif_signature *signature)
{
    llvm::StringRef name = function.getName();
    bool result = false;
    if (name.size() >= 2 && name.startswith("_Z")) {
        size_t at = 2;
        while (at < name.size() && name[at] == 'Z')
            at++;
        if (at < name.size() && (name[at] == 'L' || name[at] == 'N'))
            at++;
        // Without a length there is no base to read: the result is true, but the signature is left
        // untouched, so true alone does not mean that a base was set.
        if (at >= name.size() || !clccp_digit(name[at])) {
            result = true;
        } else {
            size_t length = clccp_number(name, &at);
            size_t take = std::min(length, name.size() - at);
            const char *base = name.data() + at;
            at += take;
            clccp_substitutions table;
            result = true;
            while (at < name.size()) {
                size_t before = at;
                uint32_t code = clccp_parse_type(name, &at, &table);
                if (at == before) {
                    result = false;
                    break;
                }
                signature->codes.push_back(code);
            }
            if (result) {
                signature->base = base;
                signature->base_length = take;
            }
        }
    }
    // A name with two leading underscores is taken whole as the base, with no parameter codes.
    if (name.startswith("__")) {
        signature->base = name.data();
        signature->base_length = name.size();
        return true;
    }
    return result;
}

// Builds the name from left to right: "clamp" with three unsigned <4 x i32> parameters becomes
// "_Z5clampDv4_jS_S_". Only vectors are replaced by substitutions; repeated scalars are written
// out each time. A null name is treated as empty and gives "_Z0" before the parameters.
std::string mangle_bif_name(const char *name, size_t length, llvm::Type *const *types, uint32_t count,
                            const uint8_t *is_signed)
{
    if (name == nullptr)
        length = 0;
    std::string out = "_Z" + std::to_string(length) + std::string(name != nullptr ? name : "", length);
    for (uint32_t i = 0; i < count; i++) {
        if (i > 0 && types[i]->isVectorTy()) {
            uint32_t j = 0;
            // LLVM types are unique within a context, so comparing pointers is enough, but the
            // sign must match too: int4 and uint4 are the same LLVM type.
            while (j < i && !(types[j] == types[i] && (is_signed[j] != 0) == (is_signed[i] != 0)))
                j++;
            if (j < i) {
                // Every earlier position gets its numbered substitution,
                // so that no repeated parameter is left out of the name.
                out += j == 0 ? std::string("S_") : "S" + std::to_string(j - 1) + "_";
                continue;
            }
        }
        clccp_encode(&out, types[i], is_signed[i] != 0);
    }
    return out;
}

void noop_value_hook(const llvm::Value *) {}

llvm::NamedMDNode *get_opencl_kernels(const llvm::Module &module)
{
    return module.getNamedMetadata("opencl.kernels");
}

bool is_kernel(const llvm::Function &function)
{
    // A function outside any module has no kernel list to appear in and is not a kernel.
    const llvm::Module *module = function.getParent();
    llvm::NamedMDNode *kernels = module != nullptr ? get_opencl_kernels(*module) : nullptr;
    if (kernels == nullptr)
        return false;
    for (const llvm::MDNode *entry : kernels->operands())
        if (entry != nullptr && get_md_function(entry, 0) == &function)
            return true;
    return false;
}

uint64_t get_md_integer(const llvm::MDNode *node, unsigned index)
{
    if (node == nullptr || index >= node->getNumOperands())
        return 0;
    auto *value = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(node->getOperand(index));
    if (value == nullptr)
        return 0;
    const llvm::APInt &bits = value->getValue();
    // The value is read as unsigned, so an i32 of -1 gives 4294967295. One that needs more than 64
    // bits becomes all ones, because getZExtValue cannot represent it.
    return bits.getActiveBits() > 64 ? ~uint64_t{0} : bits.getZExtValue();
}

// The text belongs to the LLVM context, not to the caller. A missing operand and an empty string
// look the same.
llvm::StringRef get_md_string(const llvm::MDNode *node, unsigned index)
{
    if (node == nullptr || index >= node->getNumOperands())
        return "";
    auto *text = llvm::dyn_cast_or_null<llvm::MDString>(node->getOperand(index).get());
    return text != nullptr ? text->getString() : "";
}

llvm::Function *get_md_function(const llvm::MDNode *node, unsigned index)
{
    if (node == nullptr || index >= node->getNumOperands())
        return nullptr;
    auto *wrapped = llvm::dyn_cast_or_null<llvm::ValueAsMetadata>(node->getOperand(index).get());
    // Only a direct reference counts; a function wrapped in a constant cast gives null.
    return wrapped != nullptr ? llvm::dyn_cast<llvm::Function>(wrapped->getValue()) : nullptr;
}

llvm::MDNode *get_function_metadata(const llvm::Function &function, const char *kind, size_t length)
{
    return function.getMetadata(llvm::StringRef(kind, length));
}

void set_function_metadata(llvm::Function &function, const char *kind, size_t length, llvm::MDNode *node)
{
    function.setMetadata(llvm::StringRef(kind, length), node);
}

void attach_kernel_metadata(llvm::Module &module)
{
    llvm::NamedMDNode *kernels = get_opencl_kernels(module);
    if (kernels == nullptr)
        return;
    for (llvm::MDNode *entry : kernels->operands()) {
        // An entry that does not name a function carries nothing to attach.
        llvm::Function *kernel = get_md_function(entry, 0);
        if (kernel == nullptr)
            continue;
        for (unsigned i = 1; i < entry->getNumOperands(); i++) {
            auto *tuple = llvm::dyn_cast_or_null<llvm::MDNode>(entry->getOperand(i).get());
            auto *kind = tuple != nullptr && tuple->getNumOperands() > 0
                             ? llvm::dyn_cast_or_null<llvm::MDString>(tuple->getOperand(0).get())
                             : nullptr;
            if (kind == nullptr)
                continue;
            // The first operand becomes the metadata kind and the rest its content:
            // {"reqd_work_group_size", 8, 8, 1} is attached to the kernel as reqd_work_group_size
            // {8, 8, 1}. If a kind occurs twice in an entry, the later tuple replaces the earlier
            // one.
            llvm::SmallVector<llvm::Metadata *, 8> rest(tuple->op_begin() + 1, tuple->op_end());
            kernel->setMetadata(kind->getString(), llvm::MDTuple::get(module.getContext(), rest));
        }
    }
}

void register_kernel_clone(llvm::Module &module, const llvm::Function *original, llvm::Function *clone)
{
    llvm::NamedMDNode *kernels = get_opencl_kernels(module);
    if (kernels == nullptr)
        return;
    for (llvm::MDNode *entry : kernels->operands()) {
        if (entry == nullptr || get_md_function(entry, 0) != original)
            continue;
        llvm::SmallVector<llvm::Metadata *, 8> operands;
        operands.push_back(llvm::ValueAsMetadata::get(clone));
        // The clone's entry shares the original's property tuples and differs only in operand 0.
        operands.append(entry->op_begin() + 1, entry->op_end());
        kernels->addOperand(llvm::MDTuple::get(module.getContext(), operands));
        // Stopping at the first match lists the clone once, even if the original has several
        // entries.
        return;
    }
}

std::string file_extension(const std::string &path)
{
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string replace_extension(const std::string &path, const char *suffix)
{
    // The directory is set aside first so that a dot in it is not taken for an extension:
    // "out.d/kernel" with ".bin" gives "out.d/kernel.bin". Only the last extension is cut, and the
    // suffix must bring its own dot.
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    if (dot != std::string::npos)
        file.resize(dot);
    return directory + file + suffix;
}

bool starts_with(const std::string &text, const std::string &prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> split(const std::string &text, char delimiter)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        // Empty pieces are dropped, so "a,,b," split at ',' gives "a" and "b".
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        // After the last piece this moves start past the end of the text, which is what stops the
        // loop.
        start = end + 1;
    }
    return pieces;
}

void print_module(const llvm::Module &module)
{
    print_module(module, llvm::outs());
}

void print_module(const llvm::Module &module, llvm::raw_ostream &out)
{
    // The base annotation writer adds nothing, so the output is the bare IR text.
    llvm::AssemblyAnnotationWriter plain;
    module.print(out, &plain, false, false);
    out.flush();
}

} // namespace clcc
