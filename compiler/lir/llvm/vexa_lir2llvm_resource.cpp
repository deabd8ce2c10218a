// The memory, resource and atomic operations besides plain loads and
// stores: symbol addresses, atomic read-modify-write, uniform reads, block
// copies, the handle reads and writes, the attribute reads and varying
// writes, and the render-target reads and writes, each with its
// resource-table index; and the dispatch of the shader operations.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Lowers one LIR shader operation at a time to LLVM IR, mostly as calls to numbered intrinsics
// through callIntrinsic. emitShaderOp picks the emitter by opcode; the emitter fetches operands
// with operandValue, brings integer addresses to 32 bits with asWord, chooses an intrinsic number
// and a table index, and returns the value. A null operand or step ends the node with null instead
// of being built on. Handle and varying writes take two calls, one that computes an address and
// one that stores through it. hasResourceTables decides how the table index is obtained, so the
// same node can carry different indices on different targets.
constexpr unsigned lirp_space_global = 1;

// The built-in a node addresses directly (a symbol address), 0 for none.
uint32_t lirp_direct_builtin(const lir_node *node)
{
    // A node without a symbol also gives 0, so the switch in emitAttributeRead takes its default.
    return node->opcode == CMPBE_OP_SYMBOL_ADDRESS && node->payload.symbol != nullptr ? node->payload.symbol->semantics
                                                                                      : 0;
}

// Shuffle mask of which emitAttributeRead uses the first two or three entries; one lane is
// extracted instead, and four need no shuffle.
const int lirp_leading[] = {0, 1, 2};

// The scalar size is tested, so i16, half and vectors of either all count.
bool lirp_has_lanes16(const llvm::Value *value)
{
    return value->getType()->getScalarSizeInBits() == 16;
}

} // namespace

bool Lir2LlvmTranslator::hasResourceTables() const
{
    return lir_target_has_shader_resource_tables(passState->context);
}

// Null passes through, so callers can wrap operandValue directly and test once. Pointers and
// vectors are not integer types here and give null too. Narrow values are zero-extended: a 16-bit
// 0xFFFF becomes 65535, not -1. Wider ones keep their low 32 bits.
llvm::Value *Lir2LlvmTranslator::asWord(llvm::Value *value)
{
    if (value == nullptr || !value->getType()->isIntegerTy())
        return nullptr;
    return builder->CreateZExtOrTrunc(value, builder->getInt32Ty());
}

// The known flag separates two kinds of null: with known true the opcode belongs here but its
// translation failed, with known false the opcode is not handled here at all.
llvm::Value *Lir2LlvmTranslator::emitShaderOp(const lir_node *node, bool &known)
{
    known = true;
    const uint32_t opcode = node->opcode;
    switch (opcode) {
    case 55:
        return emitAccessChain(node);
    case CMPBE_OP_SYMBOL_ADDRESS:
        return emitSymbolAddress(node);
    case 194:
        return emitUniformRead(node);
    case 198:
        return emitBlockCopy(node);
    case 184:
    case 192:
    case 196:
    case 199:
    case 205:
    case 208:
    case 214:
        return emitHandleOp(node);
    case 188:
    case 189:
    case 201:
    case 202:
    case 210:
    case 211:
        return emitAttributeRead(node);
    case 190:
    case 191:
    case 203:
    case 204:
    case 212:
    case 213:
        return emitVaryingWrite(node);
    case 193:
    case 206:
        return emitTileOp(node);
    case 185:
    case 200:
    case 209:
        return emitInputRead(node);
    case 220:
    case 221:
    case 222:
        return emitInvocationId(node);
    case 28:
        return emitJump(node);
    default:
        break;
    }
    // 173 lies inside the range but is no atomic of this translator, so it falls through and is
    // reported as unknown.
    if (opcode >= 171 && opcode <= 183 && opcode != 173)
        return emitAtomic(node);
    if (opcode >= 163 && opcode <= 167)
        return emitTexture(node);
    known = false;
    return nullptr;
}

// The result is not always a pointer. Depending on the symbol it is an undefined value, an integer
// constant, a pointer to a global, or an index read through the symbol's record, so users must
// look at the value's type and not at the node's.
llvm::Value *Lir2LlvmTranslator::emitSymbolAddress(const lir_node *node)
{
    const lir_symbol *symbol = node->payload.symbol;
    llvm::Type *type = mappedType(node->type);
    if (symbol == nullptr || type == nullptr)
        return nullptr;
    // The readers recognise these built-ins through the node itself; the
    // translation still needs a value to cache.
    if (lir2llvm_builtin_has_no_address(symbol->semantics))
        return llvm::UndefValue::get(type);
    const lir_context *k = passState->context;
    const uint32_t space = lir_type_get_address_space(node->type);
    const bool pointer = lir_type_get_kind(node->type) == LIR_TYPE_KIND_POINTER;
    if (k->backend == LIR_BACKEND_SPIRV && pointer && space == 4 &&
        lir_metadata_get_flag(symbol->metadata, "gfx.is_combined_image_sampler")) {
        // The constant needs an integer type, so the pointer type is turned into the matching
        // integer type, with i16 as the fallback. For a vector type, ConstantInt::get repeats the
        // address in every lane.
        llvm::Type *word = mappedType(lir_type_with_kind(node->type, LIR_TYPE_KIND_INT));
        if (word == nullptr || !word->isIntOrIntVectorTy())
            word = builder->getInt16Ty();
        // The fixed address 4 needs both resource tables and essl_on_spirv; otherwise the address
        // comes from the symbol's metadata.
        const uint64_t address = hasResourceTables() && k->target->options->essl_on_spirv != 0
                                     ? 4
                                     : lir_metadata_get_int(symbol->metadata, "gfx.sampler_address");
        return llvm::ConstantInt::get(word, address);
    }
    // Kinds 6 and 8 are missing from the lists emitSymbols walks, so they have no record and must
    // be resolved by name before symbolRecords is consulted.
    if (symbol->storage_kind == 6 || symbol->storage_kind == 8) {
        llvm::GlobalValue *global = module->getNamedValue(symbol->name != nullptr ? symbol->name : "");
        if (global == nullptr)
            return nullptr;
        llvm::PointerType *wanted = builder->getInt8PtrTy(lir2llvm_address_space(symbol->storage_kind));
        // Users expect a byte pointer, while the global's pointer type follows its value type. The
        // cast is a constant expression, so it adds no instruction.
        return global->getType() == wanted ? static_cast<llvm::Value *>(global)
                                           : llvm::ConstantExpr::getPointerBitCastOrAddrSpaceCast(global, wanted);
    }
    if (pointer && space == 10)
        return builder->getInt32(uint32_t(symbol->address));
    // emitSymbols fills this map, so it has to run first; a symbol it skipped gives null here.
    auto found = symbolRecords.find(symbol);
    if (found == symbolRecords.end())
        return nullptr;
    llvm::Value *record = llvm::MetadataAsValue::get(*context, found->second);
    if (symbol->storage_kind == 0 || symbol->storage_kind == 1)
        return callIntrinsic(1460, {}, {record}, "");
    // The index is cut to 16 bits; readers that go through asWord zero-extend it again.
    llvm::Value *index = callIntrinsic(symbol->storage_kind == 3 ? 1466 : 1467, {}, {record}, "");
    return index != nullptr ? builder->CreateTrunc(index, builder->getInt16Ty()) : nullptr;
}

// The memory operation is done on an i32 in address space 1 whatever the node's type is. The
// operand is bit-cast to i32 on the way in and the old value bit-cast back on the way out, so an
// exchange of a 32-bit float keeps its bits.
llvm::Value *Lir2LlvmTranslator::emitAtomic(const lir_node *node)
{
    const uint32_t opcode = node->opcode;
    llvm::Type *type = mappedType(node->type);
    llvm::Value *pointer = operandValue(node, 0);
    // Opcodes 174 and 175 carry no value operand and work with the constant 1. On a word holding
    // 7, 175 stores 8 and 174 stores 6, and both return 7.
    const bool counting = opcode == 174 || opcode == 175;
    llvm::Value *value =
        counting ? builder->getInt32(1) : (lir_node_num_operands(node) > 1 ? operandValue(node, 1) : nullptr);
    if (type == nullptr || pointer == nullptr || value == nullptr)
        return nullptr;
    llvm::Type *i32 = builder->getInt32Ty();
    value = castOrNull(llvm::Instruction::BitCast, value, i32);
    llvm::PointerType *wanted = i32->getPointerTo(lirp_space_global);
    // An address may arrive as a pointer or as an integer, and each needs its own cast to reach
    // the same i32 pointer type.
    if (pointer->getType()->isPointerTy())
        pointer = builder->CreatePointerBitCastOrAddrSpaceCast(pointer, wanted);
    else
        pointer = castOrNull(llvm::Instruction::IntToPtr, pointer, wanted);
    if (value == nullptr || pointer == nullptr)
        return nullptr;
    // Opcodes 171 and 175 have no case below and keep this Add.
    llvm::AtomicRMWInst::BinOp op = llvm::AtomicRMWInst::Add;
    switch (opcode) {
    case 172:
        op = llvm::AtomicRMWInst::And;
        break;
    case 176:
        op = llvm::AtomicRMWInst::Or;
        break;
    case 177:
        op = llvm::AtomicRMWInst::Max;
        break;
    case 178:
        op = llvm::AtomicRMWInst::Min;
        break;
    // 174 subtracts the constant 1 chosen above, 179 its own operand.
    case 174:
    case 179:
        op = llvm::AtomicRMWInst::Sub;
        break;
    case 180:
        op = llvm::AtomicRMWInst::UMax;
        break;
    case 181:
        op = llvm::AtomicRMWInst::UMin;
        break;
    case 182:
        op = llvm::AtomicRMWInst::Xchg;
        break;
    case 183:
        op = llvm::AtomicRMWInst::Xor;
        break;
    default:
        break;
    }
    // An empty alignment lets the builder take the size of the value, four bytes. The instruction
    // yields the word as it was before the operation.
    llvm::Value *old = builder->CreateAtomicRMW(op, pointer, value, llvm::MaybeAlign(),
                                                llvm::AtomicOrdering::SequentiallyConsistent, llvm::SyncScope::System);
    return castOrNull(llvm::Instruction::BitCast, old, type);
}

// Operands 0 and 1 are passed on as words, followed by the table index, which is -1 without
// resource tables.
llvm::Value *Lir2LlvmTranslator::emitUniformRead(const lir_node *node)
{
    const lir_node *address = lir_node_get_operand(node, 0);
    llvm::Value *x = asWord(operandValue(node, 0));
    llvm::Value *y = asWord(operandValue(node, 1));
    if (x == nullptr || y == nullptr)
        return nullptr;
    const int32_t table =
        hasResourceTables() ? int32_t(lir2llvm_texture_srt_index(passState->context, address, 0)) : -1;
    const uint32_t kind = lir_type_get_kind(node->type);
    llvm::Type *overload = nullptr;
    // Booleans are fetched as integers of the same shape and compared at the end. Pointers are
    // fetched as byte pointers in address space 1, whatever they point to.
    if (kind == LIR_TYPE_KIND_BOOL)
        overload = mappedType(lir_type_with_kind(node->type, LIR_TYPE_KIND_INT));
    else if (kind == LIR_TYPE_KIND_POINTER)
        overload = builder->getInt8PtrTy(lirp_space_global);
    else
        overload = mappedType(node->type);
    if (overload == nullptr)
        return nullptr;
    llvm::Value *read = nullptr;
    // Only a direct symbol pointer names its symbol; an address computed in another way has none
    // and is read with 1518.
    const lir_symbol *symbol = address->opcode == CMPBE_OP_SYMBOL_POINTER ? address->payload.symbol : nullptr;
    auto found = symbol != nullptr ? symbolRecords.find(symbol) : symbolRecords.end();
    // A symbol without disallow_rmu sends its record along as a fourth argument. If that record is
    // missing the read fails; it does not fall back to 1518.
    if (symbol != nullptr && !lir_metadata_get_flag(symbol->metadata, "disallow_rmu")) {
        if (found == symbolRecords.end())
            return nullptr;
        read = callIntrinsic(
            1519, {overload},
            {x, y, builder->getInt32(uint32_t(table)), llvm::MetadataAsValue::get(*context, found->second)}, "");
    } else {
        read = callIntrinsic(1518, {overload}, {x, y, builder->getInt32(uint32_t(table))}, "");
    }
    // Lanes that are already one bit wide need no comparison.
    if (read == nullptr || kind != LIR_TYPE_KIND_BOOL || read->getType()->getScalarSizeInBits() == 1)
        return read;
    // Comparing with zero makes each nonzero word true. Truncating to one bit would turn a stored
    // 2 into false.
    return builder->CreateICmpNE(read, llvm::Constant::getNullValue(read->getType()));
}

// Operand 0 is the destination, 1 the source, 2 the size, and 3 and 4 are flags. The payload holds
// the alignment and, in its flags, the non-temporal request.
llvm::Value *Lir2LlvmTranslator::emitBlockCopy(const lir_node *node)
{
    if (lir_node_num_operands(node) < 5)
        return nullptr;
    llvm::Value *v[5];
    for (uint32_t i = 0; i < 5; i++)
        if ((v[i] = operandValue(node, i)) == nullptr)
            return nullptr;
    llvm::Value *ends[2];
    for (uint32_t i = 0; i < 2; i++) {
        const lir_node *operand = lir_node_get_operand(node, i);
        llvm::PointerType *wanted =
            builder->getInt8PtrTy(lir2llvm_address_space(lir_type_get_address_space(operand->type)));
        // Unlike emitAtomic, integer addresses are refused here, as there is no IntToPtr step.
        if (!v[i]->getType()->isPointerTy())
            return nullptr;
        ends[i] = builder->CreatePointerBitCastOrAddrSpaceCast(v[i], wanted);
    }
    // Zero extension keeps a 16-bit size such as 0x8000 at 32768 bytes.
    llvm::Value *size = v[2];
    if (size->getType()->isIntegerTy(16))
        size = builder->CreateZExt(size, builder->getInt32Ty());
    bool isVolatile = false;
    // One nonzero constant among the two operands makes the copy volatile; an operand that is not
    // a constant contributes nothing.
    for (uint32_t i = 3; i < 5; i++) {
        const lir_node *flag = lir_node_get_operand(node, i);
        isVolatile = isVolatile || (flag->opcode == CMPBE_OP_CONSTANT && lir_const_get_lane_bits(flag, 0) != 0);
    }
    // The same alignment is given for both ends, so it must hold for the source as well as for the
    // destination.
    const llvm::Align align = lir2llvm_align(node->payload.imm.value);
    llvm::CallInst *copy = builder->CreateMemCpy(ends[0], align, ends[1], align, size, isVolatile);
    if (node->payload.imm.flags != 0) {
        // LLVM requires the nontemporal node to hold exactly one i32 with the value 1.
        llvm::Metadata *one = llvm::ConstantAsMetadata::get(builder->getInt32(1));
        copy->setMetadata(llvm::LLVMContext::MD_nontemporal, llvm::MDNode::get(*context, one));
    }
    return copy;
}

// Loads return a value of the node's type, 196 returns the element's address, and 192, 205 and 214
// store operand 2. They share the same four leading arguments: two coordinate halves, the handle
// and the table index.
llvm::Value *Lir2LlvmTranslator::emitHandleOp(const lir_node *node)
{
    const uint32_t opcode = node->opcode;
    llvm::Value *handle = asWord(operandValue(node, 0));
    llvm::Value *coordinates = operandValue(node, 1);
    if (handle == nullptr || coordinates == nullptr)
        return nullptr;
    // The packed 16-bit coordinates as two halves; a 32-bit word has a
    // zero high half.
    llvm::Type *half = llvm::FixedVectorType::get(builder->getInt16Ty(), 2);
    llvm::Value *low = nullptr;
    llvm::Value *high = nullptr;
    const lir_type coordinate_type = lir_node_get_operand(node, 1)->type;
    // The element size is a code, not a byte count: code 2 stands for the 32-bit integer that fits
    // two 16-bit lanes.
    if (lir_type_get_kind(coordinate_type) == LIR_TYPE_KIND_INT && lir_type_get_element_size(coordinate_type) == 2 &&
        lir_type_get_vector_width(coordinate_type) == 1) {
        low = castOrNull(llvm::Instruction::BitCast, coordinates, half);
        high = llvm::Constant::getNullValue(half);
    } else {
        // Other coordinates must be 64 bits wide to be cast to four lanes. Lanes {5, 7, 1, 0}
        // split into low {5, 7} and high {1, 0}.
        llvm::Value *all =
            castOrNull(llvm::Instruction::BitCast, coordinates, llvm::FixedVectorType::get(builder->getInt16Ty(), 4));
        if (all != nullptr) {
            low = builder->CreateShuffleVector(all, llvm::UndefValue::get(all->getType()), llvm::ArrayRef<int>{0, 1});
            high = builder->CreateShuffleVector(all, llvm::UndefValue::get(all->getType()), llvm::ArrayRef<int>{2, 3});
        }
    }
    // high is set wherever low is, so this one test covers both.
    if (low == nullptr)
        return nullptr;
    const int32_t table =
        hasResourceTables() ? int32_t(lir2llvm_texture_srt_index(passState->context, lir_node_get_operand(node, 0), 2))
                            : lir2llvm_resource_access_class(passState->context, node);
    llvm::Value *index = builder->getInt32(uint32_t(table));
    switch (opcode) {
    case 184:
    case 199:
    case 208: {
        llvm::Type *type = mappedType(node->type);
        return type != nullptr ? callIntrinsic(opcode == 208 ? 1516 : 1509, {type}, {low, high, handle, index}, "")
                               : nullptr;
    }
    case 196: {
        llvm::Value *address = callIntrinsic(1538, {}, {low, high, handle, index}, "");
        if (address == nullptr)
            return nullptr;
        // The first two words of the result form the 64-bit address; the remaining lanes are
        // dropped.
        llvm::Value *pair =
            builder->CreateShuffleVector(address, llvm::UndefValue::get(address->getType()), llvm::ArrayRef<int>{0, 1});
        return builder->CreateIntToPtr(builder->CreateBitCast(pair, builder->getInt64Ty()),
                                       builder->getInt8PtrTy(lirp_space_global));
    }
    default: {
        llvm::Value *data = lir_node_num_operands(node) > 2 ? operandValue(node, 2) : nullptr;
        if (data == nullptr)
            return nullptr;
        // 205 and 214 have their own address intrinsics; for 192 the lane width of the data
        // decides between 1537 and 1538.
        const unsigned id = opcode == 205 ? 1540 : opcode == 214 ? 1542 : lirp_has_lanes16(data) ? 1537 : 1538;
        llvm::Value *address = callIntrinsic(id, {}, {low, high, handle, index}, "");
        return address != nullptr ? callIntrinsic(opcode == 214 ? 1643 : 1640, {data->getType()}, {data, address}, "")
                                  : nullptr;
    }
    }
}

// The built-ins are answered before the address operand is read, because emitSymbolAddress gives
// only an undefined value for them.
llvm::Value *Lir2LlvmTranslator::emitAttributeRead(const lir_node *node)
{
    const uint32_t opcode = node->opcode;
    const lir_node *address_node = lir_node_get_operand(node, 0);
    llvm::Type *type = mappedType(node->type);
    if (type == nullptr)
        return nullptr;
    switch (lirp_direct_builtin(address_node)) {
    case 30:
    case 32: {
        // The base is added to the running number: with 3 from the intrinsic and 100 at byte 80 of
        // the buffer, the result is 103.
        llvm::Value *vertex = callIntrinsic(1480, {}, {}, "");
        llvm::Value *base = nonRmuBufferRead(80, "");
        return vertex != nullptr && base != nullptr ? builder->CreateAdd(vertex, base) : nullptr;
    }
    case 31: {
        llvm::Value *instance = callIntrinsic(1468, {}, {}, "");
        llvm::Value *base = nonRmuBufferRead(84, "");
        return instance != nullptr && base != nullptr ? builder->CreateAdd(instance, base) : nullptr;
    }
    // The same number as for 31, but without the base.
    case 34:
        return callIntrinsic(1468, {}, {}, "");
    default:
        break;
    }
    llvm::Value *address = asWord(operandValue(node, 0));
    if (address == nullptr)
        return nullptr;
    llvm::Value *first = nullptr;
    llvm::Value *second = nullptr;
    // The indexed opcodes take the element from operand 1 and fix the second number at 0; the
    // others use the numbers of the current invocation.
    if (opcode == 189 || opcode == 202 || opcode == 211) {
        first = asWord(operandValue(node, 1));
        second = builder->getInt32(0);
    } else {
        first = callIntrinsic(1480, {}, {}, "");
        second = callIntrinsic(1468, {}, {}, "");
    }
    if (first == nullptr || second == nullptr)
        return nullptr;
    const bool unsigned_read = opcode == 210 || opcode == 211;
    const lir_context *k = passState->context;
    int32_t table = lir2llvm_resource_access_class(k, node);
    // With resource tables the index follows from the shader stage alone, except that vertex and
    // compute shaders also look at the address space of the operand.
    if (hasResourceTables()) {
        switch (k->target->kind) {
        case LIR_SHADER_VERTEX:
        case LIR_SHADER_COMPUTE:
            table = lir_type_get_address_space(address_node->type) != 0 ? 6 : 1;
            break;
        case LIR_SHADER_FRAGMENT:
            table = 7;
            break;
        case LIR_SHADER_TESS_CONTROL:
            table = 10;
            break;
        case LIR_SHADER_GEOMETRY:
            table = 9;
            break;
        default:
            table = 11;
            break;
        }
    }
    const lir_symbol *symbol = lir2llvm_operand_symbol(address_node);
    if (symbol != nullptr && symbol->semantics == 62 && hwfeat_gpu_has_issue(k->target->options->gpu.gpu_id, 14) != 0) {
        // The index buffer is read whole as four words; the node takes
        // its leading lanes.
        llvm::Type *words = llvm::FixedVectorType::get(builder->getInt32Ty(), 4);
        // 1624 takes neither a type nor a table index, while 1507 must be told to return the four
        // words.
        llvm::Value *all =
            unsigned_read
                ? callIntrinsic(1624, {}, {first, second, address}, "")
                : callIntrinsic(1507, {words}, {first, second, address, builder->getInt32(uint32_t(table))}, "");
        if (all == nullptr)
            return nullptr;
        // A two-lane float vector takes words 0 and 1 and is then bit-cast; a scalar takes word 0;
        // four lanes use the whole read.
        const unsigned lanes = type->isVectorTy() ? llvm::cast<llvm::FixedVectorType>(type)->getNumElements() : 1;
        llvm::Value *value = all;
        if (lanes == 1)
            value = builder->CreateExtractElement(all, uint64_t(0));
        else if (lanes < 4)
            value = builder->CreateShuffleVector(all, llvm::UndefValue::get(all->getType()),
                                                 llvm::ArrayRef<int>(lirp_leading, lanes));
        return castOrNull(llvm::Instruction::BitCast, value, type);
    }
    return callIntrinsic(unsigned_read ? 1515 : 1507, {type},
                         {first, second, address, builder->getInt32(uint32_t(table))}, "");
}

// In the indexed opcodes operand 1 is the index and the data moves to operand 2.
llvm::Value *Lir2LlvmTranslator::emitVaryingWrite(const lir_node *node)
{
    const uint32_t opcode = node->opcode;
    const bool indexed = opcode == 191 || opcode == 204 || opcode == 213;
    llvm::Value *address = asWord(operandValue(node, 0));
    const uint32_t data_index = indexed ? 2 : 1;
    llvm::Value *data = lir_node_num_operands(node) > data_index ? operandValue(node, data_index) : nullptr;
    if (address == nullptr || data == nullptr)
        return nullptr;
    if (lir_node_get_operand(node, 1)->opcode == 223) {
        // Called for its side effect: the symbol has to exist in the module for this write, but
        // its node is not passed on.
        if (viewportTransformSymbol() == nullptr)
            return nullptr;
        llvm::Type *row = llvm::FixedVectorType::get(builder->getFloatTy(), 4);
        // callIntrinsic compares argument types exactly, so the null pointer must have the type of
        // a four-float row in address space 1.
        llvm::Value *none = llvm::ConstantPointerNull::get(row->getPointerTo(lirp_space_global));
        return callIntrinsic(1658, {}, {data, none, address, builder->getInt32(0)}, "");
    }
    llvm::Value *first = nullptr;
    llvm::Value *second = nullptr;
    // The number pair comes from the explicit index, from 1469 when the GPU has the
    // HWFEAT_MALLOCED_IDVS feature, or from the same two intrinsics as in emitAttributeRead.
    if (indexed) {
        first = asWord(operandValue(node, 1));
        second = builder->getInt32(0);
    } else if (hwfeat_has_feature(passState->context->target->options->gpu.features, HWFEAT_MALLOCED_IDVS) != 0) {
        first = callIntrinsic(1469, {}, {}, "");
        second = builder->getInt32(0);
    } else {
        first = callIntrinsic(1480, {}, {}, "");
        second = callIntrinsic(1468, {}, {}, "");
    }
    if (first == nullptr || second == nullptr)
        return nullptr;
    const int32_t table = hasResourceTables() ? 0 : lir2llvm_resource_access_class(passState->context, node);
    // 1544 stays for 212 and 213; just 190 and 191 look at the lane width of the data.
    unsigned id = 1544;
    if (opcode == 190 || opcode == 191)
        id = lirp_has_lanes16(data) ? 1533 : 1534;
    else if (opcode == 203 || opcode == 204)
        id = 1536;
    llvm::Value *slot = callIntrinsic(id, {}, {first, second, address, builder->getInt32(uint32_t(table))}, "");
    if (slot == nullptr)
        return nullptr;
    return callIntrinsic(opcode == 212 || opcode == 213 ? 1643 : 1640, {data->getType()}, {data, slot}, "");
}

llvm::Value *Lir2LlvmTranslator::emitTileOp(const lir_node *node)
{
    const uint32_t count = lir_node_num_operands(node);
    const bool write = node->opcode == 206;
    if (count < (write ? 5u : 4u))
        return nullptr;
    llvm::Value *target = asWord(operandValue(node, 0));
    llvm::Value *sample = asWord(operandValue(node, 1));
    llvm::Value *a = operandValue(node, 2);
    llvm::Value *b = operandValue(node, 3);
    if (target == nullptr || sample == nullptr || a == nullptr || b == nullptr)
        return nullptr;
    // Target 3 with sample 2 gives 0xFF000302. The fields are joined without masks, so the sample
    // must fit in 8 bits and the target in 16, or they would run into each other.
    llvm::Value *location =
        builder->CreateOr(builder->CreateOr(builder->getInt32(0xFF000000u), builder->CreateShl(target, 8)), sample);
    if (write) {
        llvm::Value *data = operandValue(node, 4);
        return data != nullptr ? callIntrinsic(1642, {data->getType()}, {data, location, a, b}, "") : nullptr;
    }
    llvm::Type *type = mappedType(node->type);
    if (type == nullptr)
        return nullptr;
    const lir_context *k = passState->context;
    const lir_node *index = lir_node_get_operand(node, 0);
    const bool constant = index->opcode == CMPBE_OP_CONSTANT;
    // The 0 for a target that is not constant is never acted on, as both tests that use it also
    // require constant.
    const uint64_t t = constant ? lir_const_get_lane_bits(index, 0) : 0;
    const bool depth_or_stencil = constant && (t == 254 || t == 255);
    const uint32_t immediate = node->payload.imm.value;
    const bool low_byte = (immediate & 0xFFu) != 0;
    const uint64_t written = lir_metadata_get_int(k->module->metadata, "gfx.written_resources");
    // Fusion needs a constant colour target the module does not write. With a written mask of
    // binary 101, target 0 is refused and target 1 accepted. The test against 64 must come first,
    // since a shift by 64 or more is undefined.
    const bool fused = hwfeat_has_feature(k->target->options->gpu.features, HWFEAT_SUBPASS_FUSION) != 0 && constant &&
                       k->target->options->improved_subpass_fusion != 0 && !depth_or_stencil &&
                       k->backend == LIR_BACKEND_SPIRV && (t >= 64 || ((written >> t) & 1u) == 0);
    // The low byte of the immediate matters only for fused reads and for integer reads of a colour
    // target; a float read outside fusion ignores it.
    unsigned id = 1512;
    if (fused)
        id = low_byte ? 1636 : 1514;
    else if (type->isFPOrFPVectorTy())
        id = depth_or_stencil ? 1513 : 1512;
    else
        id = depth_or_stencil ? 1511 : low_byte ? 1635 : 1512;
    llvm::Value *read = callIntrinsic(id, {type}, {location, a, b}, "");
    // The second byte of the immediate asks for the scope. The cast holds because callIntrinsic
    // returns either null or a call instruction.
    if (read != nullptr && ((immediate >> 8) & 0xFFu) != 0)
        vexa::vexa_add_omit_dep_slot_scope(*context, llvm::cast<llvm::Instruction>(read), !depth_or_stencil);
    return read;
}
