// The translator's type table, its per-function value cache, and the
// loads and stores of LIR memory with their alias metadata.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>

#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// The lane counts the table holds per element type, in table order.
struct lirp_row {
    uint32_t kind;
    // An element is 8 << size_class bits wide, so class 0 is 8 bits, class 1 is 16 and class 3 is
    // 64.
    uint32_t size_class;
    // A zero ends the list early. Initializers that name fewer than eight counts leave zeros
    // behind them, while a full row has no terminator, so the loops over it also stop at the
    // array's end.
    uint32_t lanes[8];
};

// The order of rows and lane counts is the slot numbering of the type table. initTypeTable and
// lirTypeIndex both walk this array with one running counter, so they agree as long as neither
// skips a count. The first row takes slots 0 to 7, the second 8 to 14 and the third starts at 15,
// which puts a vector of three 32-bit integers in slot 17. A new entry in the middle moves the
// slots after it.
const lirp_row lirp_rows[] = {
    {LIR_TYPE_KIND_INT, 0, {1, 2, 3, 4, 6, 8, 12, 16}},
    {LIR_TYPE_KIND_INT, 1, {1, 2, 3, 4, 6, 8, 16}},
    {LIR_TYPE_KIND_INT, 2, {1, 2, 3, 4}},
    {LIR_TYPE_KIND_INT, 3, {1, 2, 3, 4}},
    {LIR_TYPE_KIND_FLOAT, 1, {1, 2, 3, 4, 6, 8, 16}},
    {LIR_TYPE_KIND_FLOAT, 2, {1, 2, 3, 4, 8}},
    {LIR_TYPE_KIND_FLOAT, 3, {1, 2, 3, 4}},
    {LIR_TYPE_KIND_BOOL, 0, {1, 2, 3, 4, 6, 8, 12, 16}},
};

llvm::Type *lirp_element(llvm::LLVMContext &context, uint32_t kind, uint32_t size_class)
{
    if (kind == LIR_TYPE_KIND_BOOL)
        return llvm::Type::getInt1Ty(context);
    if (kind == LIR_TYPE_KIND_FLOAT)
        return size_class == 1   ? llvm::Type::getHalfTy(context)
               : size_class == 2 ? llvm::Type::getFloatTy(context)
                                 : llvm::Type::getDoubleTy(context);
    return llvm::IntegerType::get(context, 8u << size_class);
}

// LIR pointer index 5 and LLVM address spaces for the alias metadata.
constexpr uint32_t lirp_index_private = 5;
constexpr uint32_t lirp_index_workgroup = 6;
constexpr uint32_t lirp_index_buffer = 7;
constexpr uint32_t lirp_index_constant = 8;
// emitStore picks its alias metadata by these LLVM spaces, while emitLoad picks by the LIR indices
// above.
constexpr unsigned lirp_space_private = 0;
constexpr unsigned lirp_space_buffer = 1;
constexpr unsigned lirp_space_workgroup = 3;

constexpr uint32_t lirp_op_volatile_load = 215;
constexpr uint32_t lirp_op_volatile_store = 216;

// The pointer as a pointer to the type in its address space.
llvm::Value *lirp_cast_pointer(llvm::IRBuilder<> &builder, llvm::Value *pointer, llvm::Type *type, unsigned space)
{
    llvm::PointerType *wanted = type->getPointerTo(space);
    if (pointer->getType() == wanted)
        return pointer;
    // A constant pointer, such as a global's address, is cast as a constant expression, so no cast
    // instruction goes into the current block.
    if (auto *constant = llvm::dyn_cast<llvm::Constant>(pointer))
        return llvm::ConstantExpr::getPointerBitCastOrAddrSpaceCast(constant, wanted);
    return builder.CreatePointerBitCastOrAddrSpaceCast(pointer, wanted);
}

// Marks a load or store as non-temporal when the flags of its immediate payload are not zero. LLVM
// expects the metadata node to hold exactly one i32 with value 1, which is what is built here.
void lirp_nontemporal(llvm::LLVMContext &context, llvm::Instruction *access, const lir_node *node)
{
    if (node->payload.imm.flags == 0)
        return;
    llvm::Metadata *one = llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(llvm::Type::getInt32Ty(context), 1));
    access->setMetadata(llvm::LLVMContext::MD_nontemporal, llvm::MDNode::get(context, one));
}

} // namespace

// Fills the table in the order of lirp_rows. It has to run before mappedType is asked for a
// non-pointer type, since until then the table has no entries for it. Slots that no row reaches
// stay null, and mappedType hands that null on as "no such type".
void Lir2LlvmTranslator::initTypeTable()
{
    typeTable.assign(lir2llvm_type_slots, nullptr);
    uint32_t slot = 0;
    for (const lirp_row &row : lirp_rows) {
        llvm::Type *element = lirp_element(*context, row.kind, row.size_class);
        for (uint32_t lanes : row.lanes) {
            if (lanes == 0)
                break;
            // A single lane is stored as the plain element, not as a vector of one, so scalars
            // keep scalar LLVM types; asVector makes the one-lane vector where it is wanted.
            typeTable[slot++] =
                lanes == 1 ? element : static_cast<llvm::Type *>(llvm::FixedVectorType::get(element, lanes));
        }
    }
    typeTable[lir2llvm_void_type] = llvm::Type::getVoidTy(*context);
}

// Finds a slot by counting through lirp_rows exactly as initTypeTable filled it. The counter also
// advances over rows that do not match, because slots are numbered across the whole array.
uint32_t Lir2LlvmTranslator::lirTypeIndex(lir_type type)
{
    const uint32_t kind = lir_type_get_kind(type);
    if (kind == LIR_TYPE_KIND_NONE)
        return lir2llvm_void_type;
    const uint32_t size_class = lir_type_get_element_size(type);
    const uint32_t lanes = lir_type_get_vector_width(type);
    uint32_t slot = 0;
    for (const lirp_row &row : lirp_rows) {
        // Booleans match on the kind alone, so a bool of whatever element size shares the one row
        // of i1 types.
        const bool match = row.kind == kind && (kind == LIR_TYPE_KIND_BOOL || row.size_class == size_class);
        for (uint32_t n : row.lanes) {
            if (n == 0)
                break;
            if (match && n == lanes)
                return slot;
            slot++;
        }
    }
    // A lane count missing from the row ends here, for example five lanes of 32-bit integers.
    return lir2llvm_no_type;
}

// Pointers bypass the table: they map to an i8 pointer in the LLVM space of their LIR index, and
// loads and stores cast it to the accessed type later. Callers must expect null for a type the
// table does not hold.
llvm::Type *Lir2LlvmTranslator::mappedType(lir_type type) const
{
    if (lir_type_get_kind(type) == LIR_TYPE_KIND_POINTER)
        return llvm::Type::getInt8PtrTy(*context, lir2llvm_address_space(lir_type_get_address_space(type)));
    const uint32_t index = lirTypeIndex(type);
    return index < typeTable.size() ? typeTable[index] : nullptr;
}

llvm::Value *Lir2LlvmTranslator::cachedValue(const lir_node *node) const
{
    // The mark tells whether scratch[0] belongs to the current translation. Without it the slot
    // may hold unrelated data, so an unmarked node, or a zero nodeMark, counts as having no value
    // yet.
    if (node == nullptr || nodeMark == 0 || !cmpbep_graph_node_is_marked(&node->header, nodeMark))
        return nullptr;
    return reinterpret_cast<llvm::Value *>(static_cast<uintptr_t>(node->scratch[0]));
}

void Lir2LlvmTranslator::cacheValue(lir_node *node, llvm::Value *value)
{
    // The slot and the mark go together: cachedValue reads the slot only on nodes marked with the
    // current nodeMark.
    node->scratch[0] = reinterpret_cast<uintptr_t>(value);
    cmpbep_graph_node_set_mark(&node->header, nodeMark);
}

llvm::BasicBlock *Lir2LlvmTranslator::cachedBlock(const lir_block *block) const
{
    if (block == nullptr || blockMark == 0 || !cmpbep_graph_node_is_marked(&block->header, blockMark))
        return nullptr;
    return static_cast<llvm::BasicBlock *>(block->scratch);
}

// Turns a scalar into a one-lane vector. Null and values that are already vectors pass through,
// constants stay constants, and other values are inserted into lane 0 of an undefined vector.
llvm::Value *Lir2LlvmTranslator::asVector(llvm::Value *value)
{
    if (value == nullptr || value->getType()->isVectorTy())
        return value;
    llvm::Type *one = llvm::FixedVectorType::get(value->getType(), 1);
    if (auto *constant = llvm::dyn_cast<llvm::Constant>(value))
        return llvm::ConstantVector::get({constant});
    return builder->CreateInsertElement(llvm::UndefValue::get(one), value, uint64_t(0));
}

// Null means that the operand has not been translated yet or produced no value, so operands must
// be cached before their users are emitted.
llvm::Value *Lir2LlvmTranslator::operandValue(const lir_node *node, uint32_t index) const
{
    return cachedValue(lir_node_get_operand(node, index));
}

llvm::Instruction *Lir2LlvmTranslator::emitLoad(const lir_node *node)
{
    const lir_node *pointer = lir_node_get_operand(node, 0);
    llvm::Value *address = cachedValue(pointer);
    if (address == nullptr)
        return nullptr;
    const lir_type type = node->type;
    // Booleans live in memory as 32-bit integers, one per lane. The load reads those words and the
    // comparison at the end turns them back into i1, with any non-zero word giving true.
    const bool boolean = lir_type_get_kind(type) == LIR_TYPE_KIND_BOOL;
    llvm::Type *loaded =
        boolean ? mappedType(lir_type_make(LIR_TYPE_KIND_INT, 2, lir_type_get_vector_width(type))) : mappedType(type);
    if (loaded == nullptr)
        return nullptr;
    const uint32_t index = lir_type_get_address_space(pointer->type);
    address = lirp_cast_pointer(*builder, address, loaded, lir2llvm_address_space(index));
    llvm::LoadInst *load = builder->CreateAlignedLoad(loaded, address, lir2llvm_align(node->payload.imm.value),
                                                      node->opcode == lirp_op_volatile_load);
    switch (index) {
    case lirp_index_workgroup:
        load->setMetadata(llvm::LLVMContext::MD_alias_scope, aliasScopes.onlyW);
        break;
    case lirp_index_private:
        load->setMetadata(llvm::LLVMContext::MD_alias_scope, aliasScopes.onlyP);
        break;
    case lirp_index_buffer: {
        // A buffer load is tied to its own symbol's scope if the base symbol has one, and
        // otherwise to the set for buffers as a whole.
        auto found = aliasScopes.scopeOf.find(lir2llvm_pointer_base_symbol(pointer));
        load->setMetadata(llvm::LLVMContext::MD_alias_scope,
                          found != aliasScopes.scopeOf.end() ? found->second : aliasScopes.buffers);
        break;
    }
    case lirp_index_constant:
        // Invariant loads let LLVM assume the memory does not change, so it may merge or move
        // them.
        load->setMetadata(llvm::LLVMContext::MD_invariant_load, llvm::MDNode::get(*context, {}));
        break;
    default:
        break;
    }
    lirp_nontemporal(*context, load, node);
    if (!boolean)
        return load;
    // The cast to Instruction holds because a load is not a constant, so the builder cannot fold
    // the comparison away. For booleans the caller receives the comparison, not the load that
    // carries the metadata.
    return llvm::cast<llvm::Instruction>(builder->CreateICmpNE(load, llvm::Constant::getNullValue(loaded)));
}

llvm::Instruction *Lir2LlvmTranslator::emitStore(const lir_node *node)
{
    const lir_node *pointer = lir_node_get_operand(node, 0);
    const lir_node *stored = lir_node_get_operand(node, 1);
    llvm::Value *address = cachedValue(pointer);
    llvm::Value *value = cachedValue(stored);
    if (address == nullptr || value == nullptr)
        return nullptr;
    if (lir_type_get_kind(stored->type) == LIR_TYPE_KIND_BOOL) {
        llvm::Type *words = mappedType(lir_type_make(LIR_TYPE_KIND_INT, 2, lir_type_get_vector_width(stored->type)));
        if (words == nullptr)
            return nullptr;
        // Widening with zeros stores true as 1 and false as 0, which emitLoad reads back with its
        // test against zero.
        value = builder->CreateZExt(value, words);
    }
    const unsigned space = lir2llvm_address_space(lir_type_get_address_space(pointer->type));
    address = lirp_cast_pointer(*builder, address, value->getType(), space);
    llvm::StoreInst *store = builder->CreateAlignedStore(value, address, lir2llvm_align(node->payload.imm.value),
                                                         node->opcode == lirp_op_volatile_store);
    lirp_nontemporal(*context, store, node);
    llvm::MDNode *noalias = nullptr;
    llvm::MDNode *scope = nullptr;
    switch (space) {
    case lirp_space_workgroup:
        noalias = aliasScopes.allButW;
        scope = aliasScopes.onlyW;
        break;
    case lirp_space_buffer: {
        const lir_symbol *base = lir2llvm_pointer_base_symbol(pointer);
        auto own = aliasScopes.scopeOf.find(base);
        auto others = aliasScopes.noAliasOf.find(base);
        // Both maps must know the symbol, so that the two metadata nodes either both come from the
        // symbol or both come from the general sets.
        const bool known = own != aliasScopes.scopeOf.end() && others != aliasScopes.noAliasOf.end();
        noalias = known ? others->second : aliasScopes.workgroup;
        scope = known ? own->second : aliasScopes.buffers;
        break;
    }
    case lirp_space_private:
        noalias = aliasScopes.allButP;
        scope = aliasScopes.onlyP;
        break;
    default:
        break;
    }
    // Spaces outside the three cases leave scope null, and the store then carries no alias
    // metadata.
    if (scope != nullptr) {
        store->setMetadata(llvm::LLVMContext::MD_noalias, noalias);
        store->setMetadata(llvm::LLVMContext::MD_alias_scope, scope);
    }
    return store;
}

// Returns and accesses go straight to their emitters; other opcodes are offered to emitBasic,
// emitMath and emitShaderOp in turn. Each reports through known whether it owns the opcode, so a
// null value with known set is a failed emission and does not pass to the next emitter.
llvm::Value *Lir2LlvmTranslator::translateNode(lir_node *node)
{
    switch (node->opcode) {
    case CMPBE_OP_RETURN_VALUES:
        return emitReturn(node);
    case CMPBE_OP_PARAMETER:
        return emitParameter(node);
    case CMPBE_OP_PHI:
        return emitPhi(node);
    case 197:
    case lirp_op_volatile_load:
        return emitLoad(node);
    case 207:
    case lirp_op_volatile_store:
        return emitStore(node);
    default: {
        bool known = false;
        llvm::Value *value = emitBasic(node, known);
        if (!known)
            value = emitMath(node, known);
        if (!known)
            value = emitShaderOp(node, known);
        if (!known)
            missingEmitter = true;
        // Only the first such node is kept, so that the record names where the trouble began.
        if (value == nullptr && missingEmitter && missingNode == nullptr)
            missingNode = node;
        return value;
    }
    }
}
