// Memory in the LLVM module: the address spaces of LIR pointers and
// symbols, the buffer symbol a pointer is based on, and the alias scopes
// that tell the back end which accesses cannot meet.

#include <llvm/ADT/APFloat.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/MDBuilder.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/llvm/vexa_lir2llvm.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Buffers, the storage kind whose symbols take scopes; workgroup-local
// arrays; constant tables.
constexpr uint32_t lirp_buffer_kind = 7;
// Kinds 6 and 8 serve twice: as indexes into the symbol lists of the module and as indexes into
// the table of lir2llvm_address_space.
constexpr uint32_t lirp_workgroup_kind = 6;
constexpr uint32_t lirp_constant_kind = 8;

// LIR type kinds.
constexpr uint32_t lirp_kind_float = 4;

// The element type of a lane of a LIR type; NULL for a kind or size the
// tables cannot hold.
llvm::Type *lirp_lane_type(llvm::LLVMContext &context, lir_type type)
{
    // Size classes 0 to 3 stand for 8, 16, 32 and 64 bits. Every kind other than float is stored
    // as a plain integer of that width, and a float of class 0 has no type.
    const uint32_t size_class = lir_type_get_element_size(type);
    if (size_class > 3)
        return nullptr;
    if (lir_type_get_kind(type) != lirp_kind_float)
        return llvm::IntegerType::get(context, 8u << size_class);
    switch (size_class) {
    case 1:
        return llvm::Type::getHalfTy(context);
    case 2:
        return llvm::Type::getFloatTy(context);
    case 3:
        return llvm::Type::getDoubleTy(context);
    default:
        return nullptr;
    }
}

// Floats are built from their bit pattern and not converted from a number, so 0x3F800000 becomes
// 1.0 in 32 bits, and negative zero and NaN payloads are kept.
llvm::Constant *lirp_lane(llvm::Type *type, uint64_t bits)
{
    const unsigned width = type->getPrimitiveSizeInBits().getFixedSize();
    const llvm::APInt pattern(width, bits);
    if (type->isIntegerTy())
        return llvm::ConstantInt::get(type, pattern);
    return llvm::ConstantFP::get(type->getContext(), llvm::APFloat(type->getFltSemantics(), pattern));
}

// Flattens the members, a list ended by null, into one array of scalars: a four-lane constant
// followed by a two-lane one gives six elements. Kind and element size must agree throughout, but
// lane counts may differ. The global is created after the last check, so a rejected table adds
// nothing to the module.
bool lirp_constant_table(llvm::Module &module, const lir_symbol *table)
{
    llvm::LLVMContext &context = module.getContext();
    std::vector<llvm::Constant *> lanes;
    llvm::Type *element = nullptr;
    lir_type first = 0;
    for (lir_node *const *m = table->members; m != nullptr && *m != nullptr; m++) {
        const lir_node *node = *m;
        if (node->opcode != CMPBE_OP_CONSTANT)
            return false;
        if (element == nullptr) {
            first = node->type;
            if ((element = lirp_lane_type(context, first)) == nullptr)
                return false;
        } else if (lir_type_get_kind(node->type) != lir_type_get_kind(first) ||
                   lir_type_get_element_size(node->type) != lir_type_get_element_size(first)) {
            return false;
        }
        for (uint32_t i = 0; i < lir_type_get_vector_width(node->type); i++)
            lanes.push_back(lirp_lane(element, lir_const_get_lane_bits(node, i)));
    }
    // A table without members still gets a global, a byte array of length zero, so its name exists
    // in the module.
    if (element == nullptr)
        element = llvm::Type::getInt8Ty(context);
    auto *type = llvm::ArrayType::get(element, lanes.size());
    // The constructor inserts the global into the module, which then owns it, so the bare new
    // needs no delete.
    auto *global = new llvm::GlobalVariable(
        module, type, true, llvm::GlobalValue::InternalLinkage, llvm::ConstantArray::get(type, lanes), table->name,
        nullptr, llvm::GlobalValue::NotThreadLocal, lir2llvm_address_space(lirp_constant_kind));
    global->setAlignment(lir2llvm_align(table->alignment));
    // The address is declared insignificant, which lets LLVM merge tables with equal contents.
    global->setUnnamedAddr(llvm::GlobalValue::UnnamedAddr::Global);
    return true;
}

llvm::MDNode *lirp_tuple(llvm::LLVMContext &context, const std::vector<llvm::MDNode *> &scopes)
{
    std::vector<llvm::Metadata *> operands(scopes.begin(), scopes.end());
    return llvm::MDNode::get(context, operands);
}

// Compares scopes by identity and keeps the order of the rest; build uses it to list everything
// that one scope cannot meet.
std::vector<llvm::MDNode *> lirp_without(const std::vector<llvm::MDNode *> &all, const llvm::MDNode *scope)
{
    std::vector<llvm::MDNode *> rest;
    for (llvm::MDNode *s : all)
        if (s != scope)
            rest.push_back(s);
    return rest;
}

} // namespace

// Indexes past the table give 100. Index 6, the workgroup kind, gives 3 and index 8, the constant
// kind, gives 2.
unsigned lir2llvm_address_space(uint32_t index)
{
    static const unsigned spaces[] = {104, 105, 0, 106, 107, 0, 3, 1, 2};
    return index < sizeof spaces / sizeof spaces[0] ? spaces[index] : 100;
}

// Matches one shape of address: additions around a memory node whose second operand is an index
// built on the cast address of a symbol. Null means that the base is not known, not that there is
// none, so a caller must then assume nothing about the buffer.
lir_symbol *lir2llvm_pointer_base_symbol(const lir_node *pointer)
{
    const lir_node *n = pointer;
    while (n != nullptr && n->opcode == CMPBE_OP_ADD && lir_node_num_operands(n) > 0)
        n = lir_node_get_operand(n, 0);
    if (n == nullptr || n->opcode != CMPBE_OP_MEM_194 || lir_node_num_operands(n) < 2)
        return nullptr;
    // Offsets and scales are peeled off until the cast is reached. At each step one side must be a
    // constant or a symbol integer, which tells which side leads to the base; with two computed
    // sides the walk gives up.
    const lir_node *index = lir_node_get_operand(n, 1);
    while (index != nullptr && (index->opcode == CMPBE_OP_ADD || index->opcode == CMPBE_OP_MUL) &&
           lir_node_num_operands(index) == 2) {
        const lir_node *a = lir_node_get_operand(index, 0);
        const lir_node *b = lir_node_get_operand(index, 1);
        if (b->opcode == CMPBE_OP_CONSTANT || b->opcode == CMPBE_OP_SYMBOL_INT_REF)
            index = a;
        else if (a->opcode == CMPBE_OP_SYMBOL_INT_REF)
            index = b;
        else
            return nullptr;
    }
    if (index == nullptr || index->opcode != CMPBE_OP_BITCAST || lir_node_num_operands(index) < 1)
        return nullptr;
    const lir_node *address = lir_node_get_operand(index, 0);
    return address->opcode == CMPBE_OP_SYMBOL_ADDRESS ? address->payload.symbol : nullptr;
}

// Follows first operands without looking at the operations between, so it accepts far more shapes
// than lir2llvm_pointer_base_symbol. Null results when the chain ends at a node without operands.
const lir_symbol *lir2llvm_operand_symbol(const lir_node *node)
{
    // Each step goes to an older node, so the walk ends.
    while (node != nullptr && node->opcode != CMPBE_OP_SYMBOL_ADDRESS && node->opcode != CMPBE_OP_SYMBOL_POINTER)
        node = lir_node_num_operands(node) > 0 ? lir_node_get_operand(node, 0) : nullptr;
    return node != nullptr ? node->payload.symbol : nullptr;
}

// Returns 60, 61 or -1 for no class. Some opcodes are decided by the shader stage alone, others by
// the storage kind of the symbol behind the first operand, and those give -1 when no symbol is
// found.
int32_t lir2llvm_resource_access_class(const lir_context *context, const lir_node *node)
{
    const uint32_t kind = context->target->kind;
    const bool fragment_or_compute = kind == LIR_SHADER_FRAGMENT || kind == LIR_SHADER_COMPUTE;
    const lir_symbol *symbol = nullptr;
    switch (node->opcode) {
    case 184:
    case 199:
    case 208:
        return fragment_or_compute ? -1 : 61;
    case 188:
    case 189:
    case 201:
    case 202:
    case 210:
    case 211:
        symbol = lir2llvm_operand_symbol(node);
        return symbol != nullptr && symbol->storage_kind != 0 ? 61 : -1;
    case 190:
    case 191:
    case 203:
    case 204:
    case 212:
    case 213:
        symbol = lir2llvm_operand_symbol(node);
        return symbol != nullptr && symbol->storage_kind != 1 ? 60 : -1;
    case 192:
    case 205:
    case 214:
        return fragment_or_compute ? 60 : -1;
    // The one opcode here with a class in every stage; the groups around it that depend on the
    // stage have one on a single side and -1 on the other.
    case 196:
        return fragment_or_compute ? 60 : 61;
    default:
        return -1;
    }
}

// The order of the tests matters: the two opcode checks come before the option, and the option
// before the symbol, so metadata is not consulted when essl_on_spirv is set.
uint32_t lir2llvm_texture_srt_index(const lir_context *context, const lir_node *operand, uint32_t fallback)
{
    if (operand->opcode == 74)
        return 62;
    if (operand->opcode == CMPBE_OP_CONSTANT)
        return 0;
    if (context->target->options->essl_on_spirv != 0)
        return fallback == 0 || fallback == 4 ? 0 : 2;
    const lir_symbol *symbol = lir2llvm_operand_symbol(operand);
    if (symbol == nullptr)
        return fallback;
    const uint64_t index = lir_metadata_get_int(symbol->metadata, "srt_index");
    // Only the low 32 bits are compared, so -1 is recognised whether it was stored in 32 or 64
    // bits. It stands for no index and gives the fallback.
    return int32_t(uint32_t(index)) == -1 ? fallback : uint32_t(index);
}

// Workgroup symbols become byte arrays of their size with an undefined initial value, as such
// memory starts without contents. On false, the globals added before the failing table stay in the
// module.
bool lir2llvm_emit_memory_globals(llvm::Module &module, const lir_module *lir)
{
    llvm::Type *byte = llvm::Type::getInt8Ty(module.getContext());
    for (const lir_symbol_entry *e = lir->symbols[lirp_workgroup_kind]; e != nullptr; e = e->next) {
        const lir_symbol *symbol = e->symbol;
        auto *type = llvm::ArrayType::get(byte, symbol->size);
        auto *global = new llvm::GlobalVariable(
            module, type, false, llvm::GlobalValue::InternalLinkage, llvm::UndefValue::get(type), symbol->name, nullptr,
            llvm::GlobalValue::NotThreadLocal, lir2llvm_address_space(lirp_workgroup_kind));
        global->setAlignment(lir2llvm_align(symbol->alignment));
    }
    for (const lir_symbol_entry *e = lir->symbols[lirp_constant_kind]; e != nullptr; e = e->next)
        if (!lirp_constant_table(module, e->symbol))
            return false;
    return true;
}

// Gives each buffer symbol two lists: the scope it belongs to and the scopes it cannot meet. With
// a restrict buffer A and a plain buffer B, A is in {A} and avoids workgroup, private and buffers,
// while B is in {buffers} and avoids workgroup, private and A. Two plain buffers share one scope,
// so they may still overlap.
void Lir2LlvmAliasScopes::build(llvm::LLVMContext &context, const lir_module *module)
{
    llvm::MDBuilder md(context);
    // Each scope gets a domain of its own. LLVM compares scope lists one domain at a time, so each
    // scope is judged independently of the others.
    auto scope = [&](const char *name) {
        return md.createAnonymousAliasScope(md.createAnonymousAliasScopeDomain(name), name);
    };
    // The maps are keyed by symbol address, so entries from an earlier build must go before
    // another module is described.
    scopeOf.clear();
    noAliasOf.clear();
    scopeW = scope("workgroup");
    scopeP = scope("private");
    std::vector<llvm::MDNode *> all = {scopeW, scopeP};
    std::vector<std::pair<const lir_symbol *, llvm::MDNode *>> restricted;
    for (const lir_symbol_entry *e = module->symbols[lirp_buffer_kind]; e != nullptr; e = e->next)
        if (lir_metadata_get_flag(e->symbol->metadata, "sym_restrict")) {
            restricted.push_back({e->symbol, scope(e->symbol->name)});
            all.push_back(restricted.back().second);
        }
    scopeO = scope("buffers");
    all.push_back(scopeO);

    // From here the list of scopes must be complete, because each avoidance list is that list
    // minus one entry; a scope added later would be absent from them.
    onlyW = lirp_tuple(context, {scopeW});
    onlyP = lirp_tuple(context, {scopeP});
    allButW = lirp_tuple(context, lirp_without(all, scopeW));
    allButP = lirp_tuple(context, lirp_without(all, scopeP));
    buffers = allButW;
    workgroup = onlyW;
    llvm::MDNode *onlyO = lirp_tuple(context, {scopeO});
    llvm::MDNode *allButO = lirp_tuple(context, lirp_without(all, scopeO));
    for (const lir_symbol_entry *e = module->symbols[lirp_buffer_kind]; e != nullptr; e = e->next) {
        const lir_symbol *symbol = e->symbol;
        llvm::MDNode *own = nullptr;
        for (const auto &r : restricted)
            if (r.first == symbol)
                own = r.second;
        if (own != nullptr) {
            scopeOf[symbol] = lirp_tuple(context, {own});
            noAliasOf[symbol] = lirp_tuple(context, lirp_without(all, own));
        } else {
            scopeOf[symbol] = onlyO;
            noAliasOf[symbol] = allButO;
        }
    }
}

// Keeps the lowest set bit, since llvm::Align accepts powers of two only: 16 stays 16, 12 becomes
// 4 and 0 becomes 1. The result always divides a non-zero request, so it never promises more than
// was asked.
llvm::Align lir2llvm_align(uint32_t alignment)
{
    return llvm::Align(alignment != 0 ? alignment & (0u - alignment) : 1u);
}
