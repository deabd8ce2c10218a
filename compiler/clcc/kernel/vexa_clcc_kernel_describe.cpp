// Type descriptors and parameter symbols of a per-kernel module, with the
// initial values some symbols carry.

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalValue.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include <string.h>

#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_interface.h"

namespace clcc {

namespace {

// Object codes of the images, by access (read-only, write-only,
// read-write), each in the order of the classification's kinds.
constexpr uint32_t clccp_image_codes[24] = {15, 16, 17, 18, 19, 69, 72, 20, 21, 22, 23, 24,
                                            25, 70, 73, 26, 63, 68, 66, 64, 67, 71, 74, 65};
constexpr uint32_t clccp_sampler_code = 14;

// Symbol address spaces and the member flag of structure members.
constexpr uint32_t clccp_space_data = 100;
constexpr uint32_t clccp_space_image = 106;
constexpr uint32_t clccp_space_sampler = 107;
constexpr uint32_t clccp_member_flags = 32;
constexpr uint16_t clccp_relocation_kind = 13;

// Zeroes the record instead of constructing it, so T has to be a type for which all-zero bytes are
// a valid state. Callers rely on this: a field they don't set, such as the pointed type of an
// opaque pointer, reads as zero.
template <typename T> T *clccp_make(interface_allocator &allocator, size_t count = 1)
{
    T *made = allocator.Allocate<T>(count);
    memset(static_cast<void *>(made), 0, sizeof(T) * count);
    return made;
}

// Rounds up to the next code instead of rejecting odd widths: 1 and 8 bits give 0, 16 gives 1, 32
// gives 2, and anything above 32 gives 3.
uint32_t clccp_size_code(uint64_t bits)
{
    return bits <= 8 ? 0 : bits <= 16 ? 1 : bits <= 32 ? 2 : 3;
}

// Several address spaces share one class, so the class can't be mapped back to a space. Space 0
// and every unlisted space end up in class 0.
uint32_t clccp_memory_class(unsigned space)
{
    switch (space) {
    case 1:
    case 4:
    case 5:
    case 6:
        return 1;
    case 2:
    case 999:
        return 3;
    case 3:
        return 2;
    default:
        return 0;
    }
}

// Expects describe_type to have turned away scalable vectors and unusual float formats. For <4 x
// i32> it records scalar type 2, vector size 4, size code 2 and a stride of 16 bytes.
uint32_t clccp_describe_basic(llvm::Type *type, const llvm::DataLayout &layout, vexa::VexaTypeDesc *out,
                              interface_allocator &allocator)
{
    llvm::Type *element = type->getScalarType();
    uint32_t scalar_type;
    if (element->isIntegerTy()) {
        // Odd widths such as i24 or i128 are refused before anything is allocated, so `out` stays
        // untouched. i1 gets a scalar type of its own, although its size code equals that of i8.
        const unsigned width = element->getIntegerBitWidth();
        if (width != 1 && width != 8 && width != 16 && width != 32 && width != 64)
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        scalar_type = width == 1 ? 4 : 2;
    } else {
        scalar_type = 1;
    }
    cmpbe_chunk_TPGE *basic = clccp_make<cmpbe_chunk_TPGE>(allocator);
    basic->scalar_type = scalar_type;
    auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
    basic->vector_size = static_cast<uint8_t>(vector != nullptr ? vector->getNumElements() : 1);
    basic->scalar_size = clccp_size_code(element->getPrimitiveSizeInBits().getFixedSize());
    basic->precision = 0;
    basic->stride = static_cast<uint32_t>(layout.getTypeAllocSize(type));
    basic->aux_qualifier = 8;
    basic->component = 0;
    out->tpge = basic;
    return CLCC_STATUS_SUCCESS;
}

// Classification comes first because images, samplers, pipes and queues are also pointers at this
// level. Only a pointer that is none of these reaches the plain pointer record at the end.
uint32_t clccp_describe_pointer(llvm::PointerType *type, const llvm::DataLayout &layout, vexa::VexaTypeDesc *out,
                                interface_allocator &allocator)
{
    const opencl_type_kind kind = classify_opencl_type(type);
    // The difference of the two kinds indexes the code table, so the enumerators from image1d_ro
    // to image3d_rw must stay contiguous and in the table's order.
    if (kind >= opencl_type_image1d_ro && kind <= opencl_type_image3d_rw) {
        out->tpsa = clccp_make<cmpbe_chunk_TPSA>(allocator);
        out->tpsa->kind = clccp_image_codes[kind - opencl_type_image1d_ro];
        return CLCC_STATUS_SUCCESS;
    }
    // Pipes and queues take the pointer size of address space 0, whatever space their own pointer
    // type names; a 64-bit pointer there gives code 3.
    const uint32_t private_size = clccp_size_code(layout.getPointerSizeInBits(0));
    switch (kind) {
    case opencl_type_sampler:
        out->tpsa = clccp_make<cmpbe_chunk_TPSA>(allocator);
        out->tpsa->kind = clccp_sampler_code;
        return CLCC_STATUS_SUCCESS;
    case opencl_type_pipe_ro:
        out->tppr = clccp_make<cmpbe_chunk_TPPR>(allocator);
        out->tppr->scalar_size = private_size;
        return CLCC_STATUS_SUCCESS;
    case opencl_type_pipe_wo:
        out->tppw = clccp_make<cmpbe_chunk_TPPW>(allocator);
        out->tppw->scalar_size = private_size;
        return CLCC_STATUS_SUCCESS;
    case opencl_type_queue:
        out->tpqu = clccp_make<cmpbe_chunk_TPQU>(allocator);
        out->tpqu->scalar_size = private_size;
        return CLCC_STATUS_SUCCESS;
    case opencl_type_event:
    case opencl_type_other:
        // Not a type the runtime can pass: the opaque record says so.
        out->tpsa = clccp_make<cmpbe_chunk_TPSA>(allocator);
        out->tpsa->kind = 0;
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    default:
        break;
    }
    // An opaque pointer has no element type to ask for. It still counts as described, with size
    // and memory class filled and the pointed type left zeroed.
    llvm::Type *pointee = type->isOpaque() ? nullptr : type->getNonOpaquePointerElementType();
    if (pointee != nullptr && pointee->isFunctionTy())
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    cmpbe_chunk_TPPO *pointer = clccp_make<cmpbe_chunk_TPPO>(allocator);
    pointer->scalar_size = clccp_size_code(layout.getPointerSizeInBits(type->getAddressSpace()));
    pointer->address_space = clccp_memory_class(type->getAddressSpace());
    // Attached before the pointee is described, so a failure further down still leaves the
    // pointer's own record reachable from `out`.
    out->tppo = pointer;
    if (pointee == nullptr)
        return CLCC_STATUS_SUCCESS;
    // Recurses through the pointee. A structure that links to itself by a direct pointer member,
    // such as {i32, node*}, ends after one level, because clccp_describe_struct describes that
    // member as an integer.
    return describe_type(pointee, layout, &pointer->pointed_type, allocator);
}

uint32_t clccp_describe_struct(llvm::StructType *type, const llvm::DataLayout &layout, vexa::VexaTypeDesc *out,
                               interface_allocator &allocator)
{
    // A structure without a body has no layout, so this test must come before getStructLayout.
    if (type->isOpaque())
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    // Offsets come from the data layout, not from adding up member sizes, so padding is respected:
    // {i8, i32} with a 4-byte aligned i32 gives offsets 0 and 4 and a stride of 8.
    const llvm::StructLayout *members = layout.getStructLayout(type);
    cmpbe_chunk_TPST *structure = clccp_make<cmpbe_chunk_TPST>(allocator);
    structure->stride = static_cast<uint32_t>(layout.getTypeAllocSize(type));
    structure->nof_members = type->getNumElements();
    structure->tpse = clccp_make<cmpbe_chunk_TPSE>(allocator, type->getNumElements());
    out->tpst = structure;
    // One bad member doesn't stop the loop. The remaining members still get offset, flags and
    // type, and the failure is reported at the end.
    uint32_t status = CLCC_STATUS_SUCCESS;
    for (unsigned i = 0; i < type->getNumElements(); i++) {
        cmpbe_chunk_TPSE &member = structure->tpse[i];
        member.offset = static_cast<uint32_t>(members->getElementOffset(i));
        member.flags = clccp_member_flags;
        llvm::Type *element = type->getElementType(i);
        // A member pointer is data the runtime copies, not memory it binds.
        if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(element))
            element = layout.getIntPtrType(pointer);
        if (describe_type(element, layout, &member.type, allocator) != CLCC_STATUS_SUCCESS)
            status = CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
    return status;
}

// The bytes of `value` at `at` in target byte order.
void clccp_put_integer(uint8_t *bytes, uint64_t at, const llvm::APInt &value, uint64_t size, bool little_endian)
{
    // Runs from the least significant byte and fills with zeros past the value's width. An i16 of
    // 0x1234 written to 4 bytes becomes 34 12 00 00 in little endian and 00 00 12 34 in big
    // endian.
    for (uint64_t i = 0; i < size; i++) {
        const uint64_t bit = i * 8;
        // The last byte may be partial: for an i12, byte 1 takes only the 4 bits that remain,
        // since extracting past the width isn't allowed.
        const uint8_t byte = bit < value.getBitWidth() ? static_cast<uint8_t>(value.extractBitsAsZExtValue(
                                                             std::min<unsigned>(8, value.getBitWidth() - bit), bit))
                                                       : 0;
        bytes[at + (little_endian ? i : size - 1 - i)] = byte;
    }
}

// The target of one initializer walk. `bytes` is borrowed, `size` is the limit clccp_put_constant
// checks against, and relocation offsets count from the start of `bytes`.
struct clccp_image {
    uint8_t *bytes;
    uint64_t size;
    llvm::SmallVector<cmpbe_chunk_RELO, 4> relocations;
};

// A pointer field: 0 plus the constant offset of the element-address
// computations applied to a global, which the loader relocates.
void clccp_put_pointer(clccp_image &image, uint64_t at, llvm::Constant *value, const llvm::DataLayout &layout)
{
    const uint64_t size = layout.getTypeAllocSize(value->getType());
    llvm::APInt offset(64, 0);
    bool computed = false;
    llvm::Value *walk = value;
    // Peels element-address steps and casts until something else is reached, adding up the
    // offsets. Index 3 into an i32 array, then a cast, then 4 bytes more gives 12 + 4 = 16.
    for (;;) {
        if (auto *gep = llvm::dyn_cast<llvm::GEPOperator>(walk)) {
            // accumulateConstantOffset requires an integer of exactly the index width. Sign
            // extension to 64 bits afterwards keeps a negative step negative when that width is
            // 32.
            llvm::APInt step(layout.getIndexTypeSizeInBits(gep->getType()), 0);
            // With an offset that isn't constant, `walk` stays on the computation itself, which is
            // neither a number nor a global, so the field isn't written.
            if (!gep->accumulateConstantOffset(layout, step))
                break;
            offset += step.sextOrTrunc(64);
            computed = true;
            walk = gep->getPointerOperand();
            continue;
        }
        auto *expr = llvm::dyn_cast<llvm::ConstantExpr>(walk);
        if (expr != nullptr &&
            (expr->getOpcode() == llvm::Instruction::BitCast || expr->getOpcode() == llvm::Instruction::AddrSpaceCast ||
             expr->getOpcode() == llvm::Instruction::IntToPtr || expr->getOpcode() == llvm::Instruction::PtrToInt)) {
            walk = expr->getOperand(0);
            continue;
        }
        break;
    }
    // An address made from a plain integer, such as inttoptr of 4096, is stored as that number and
    // gets no relocation.
    if (auto *number = llvm::dyn_cast<llvm::ConstantInt>(walk)) {
        clccp_put_integer(image.bytes, at, number->getValue(), size, layout.isLittleEndian());
        return;
    }
    if (!llvm::isa<llvm::GlobalValue>(walk))
        return;
    clccp_put_integer(image.bytes, at, offset, size, layout.isLittleEndian());
    // The flag, not the sum, decides: a computation whose steps add up to 0 still gets its
    // relocation record.
    if (computed)
        image.relocations.push_back({static_cast<uint32_t>(at), clccp_relocation_kind, 0});
}

// Walks the initializer recursively, with `at` as the absolute byte position in the image. Only
// leaves write bytes, so padding between members keeps what the buffer held.
void clccp_put_constant(clccp_image &image, uint64_t at, llvm::Constant *value, const llvm::DataLayout &layout)
{
    llvm::Type *type = value->getType();
    // This bound protects the writes below, which check nothing themselves. Null and undefined
    // values return without writing. Negative zero isn't null in LLVM, so its sign bit does get
    // written.
    if (at + layout.getTypeStoreSize(type) > image.size || value->isNullValue() || llvm::isa<llvm::UndefValue>(value))
        return;
    if (auto *number = llvm::dyn_cast<llvm::ConstantInt>(value)) {
        clccp_put_integer(image.bytes, at, number->getValue(), layout.getTypeStoreSize(type), layout.isLittleEndian());
    } else if (auto *real = llvm::dyn_cast<llvm::ConstantFP>(value)) {
        // Stores the bit pattern, not a converted number: a float 1.0 is 0x3F800000, in little
        // endian 00 00 80 3F.
        clccp_put_integer(image.bytes, at, real->getValueAPF().bitcastToAPInt(), layout.getTypeStoreSize(type),
                          layout.isLittleEndian());
    } else if (type->isPointerTy()) {
        clccp_put_pointer(image, at, value, layout);
    } else if (auto *structure = llvm::dyn_cast<llvm::StructType>(type)) {
        const llvm::StructLayout *members = layout.getStructLayout(structure);
        for (unsigned i = 0; i < structure->getNumElements(); i++)
            clccp_put_constant(image, at + members->getElementOffset(i), value->getAggregateElement(i), layout);
    } else if (type->isArrayTy() || type->isVectorTy()) {
        llvm::Type *element = type->isArrayTy() ? type->getArrayElementType() : type->getScalarType();
        const uint64_t count =
            type->isArrayTy() ? type->getArrayNumElements() : llvm::cast<llvm::FixedVectorType>(type)->getNumElements();
        // Array elements are spaced by allocation size, vector lanes by store size. Where <3 x
        // float> is aligned to 16 bytes, its lanes sit at 0, 4 and 8, but an array of them
        // advances by 16.
        const uint64_t stride = type->isArrayTy() ? layout.getTypeAllocSize(element) : layout.getTypeStoreSize(element);
        for (uint64_t i = 0; i < count; i++)
            clccp_put_constant(image, at + i * stride, value->getAggregateElement(static_cast<unsigned>(i)), layout);
    } else if (auto *expr = llvm::dyn_cast<llvm::ConstantExpr>(value)) {
        // An integer made of an address: the address rules apply.
        if (expr->getOpcode() == llvm::Instruction::PtrToInt)
            clccp_put_pointer(image, at, expr, layout);
    }
}

bool clccp_set_initial_value(vexa::VexaSymbolBuilder &symbol, llvm::Constant *value, const llvm::DataLayout &layout,
                             llvm::Module &module)
{
    const uint64_t size = layout.getTypeAllocSize(value->getType());
    // Rounds up to whole 32-bit words: 6 bytes give a count of 2. The allocation below adds one
    // more word, so even an empty type requests 4 bytes.
    const uint64_t words = (size + 3) / 4;
    auto *initial =
        static_cast<cmpbe_chunk_SINI *>(vexa::allocateRecord(module.getContext(), sizeof(cmpbe_chunk_SINI)));
    auto *data = static_cast<uint32_t *>(vexa::allocateRecord(module.getContext(), words * 4 + 4));
    if (initial == nullptr || data == nullptr)
        return false;
    clccp_image image = {reinterpret_cast<uint8_t *>(data), size, {}};
    clccp_put_constant(image, 0, value, layout);
    initial->count = static_cast<uint32_t>(words);
    initial->values = data;
    vexa::VexaSymbol *record = symbol.getSymbol();
    if (!image.relocations.empty()) {
        auto *relocations = static_cast<cmpbe_chunk_RELO *>(
            vexa::allocateRecord(module.getContext(), sizeof(cmpbe_chunk_RELO) * image.relocations.size()));
        if (relocations == nullptr)
            return false;
        // The collected list dies with this function, so the symbol needs a copy in memory
        // obtained through the module's context.
        memcpy(relocations, image.relocations.data(), sizeof(cmpbe_chunk_RELO) * image.relocations.size());
        record->nof_relo = static_cast<uint32_t>(image.relocations.size());
        record->relo = relocations;
    }
    // Set last, so a failed allocation above leaves the symbol without an initial value or
    // relocations.
    record->sini = initial;
    return true;
}

} // namespace

bool is_read_only_image_type(const llvm::Type *type)
{
    const opencl_type_kind kind = classify_opencl_type(type);
    // A range test over the enumeration: it holds only while the read-only image kinds are
    // adjacent, with image1d first and image3d last.
    return kind >= opencl_type_image1d_ro && kind <= opencl_type_image3d_ro;
}

bool is_read_write_image_type(const llvm::Type *type)
{
    const opencl_type_kind kind = classify_opencl_type(type);
    return kind >= opencl_type_image1d_rw && kind <= opencl_type_image3d_rw;
}

bool is_sampler_type(const llvm::Type *type)
{
    return classify_opencl_type(type) == opencl_type_sampler;
}

// Dispatches on the type and recurses for arrays, structures and pointers. [4 x <2 x float>]
// becomes an array record of size 4 whose element type is a basic record with vector size 2. On
// failure `out` may be untouched or partly filled.
uint32_t describe_type(llvm::Type *type, const llvm::DataLayout &layout, vexa::VexaTypeDesc *out,
                       interface_allocator &allocator)
{
    if (type->isIntOrIntVectorTy() || type->isFPOrFPVectorTy()) {
        if (llvm::isa<llvm::ScalableVectorType>(type))
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        llvm::Type *element = type->getScalarType();
        if (element->isHalfTy() || element->isFloatTy() || element->isDoubleTy() || element->isIntegerTy())
            return clccp_describe_basic(type, layout, out, allocator);
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type)) {
        cmpbe_chunk_TPAR *record = clccp_make<cmpbe_chunk_TPAR>(allocator);
        record->array_size = static_cast<uint32_t>(array->getNumElements());
        // Linked before the element is described, so the array record survives an element that is
        // refused.
        out->tpar = record;
        return describe_type(array->getElementType(), layout, &record->element_type, allocator);
    }
    if (auto *structure = llvm::dyn_cast<llvm::StructType>(type))
        return clccp_describe_struct(structure, layout, out, allocator);
    if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type))
        return clccp_describe_pointer(pointer, layout, out, allocator);
    return CLCC_STATUS_OUT_OF_HOST_MEMORY;
}

// Returns null when the symbol can't be created or its initial value can't be stored; a type that
// can't be described doesn't cause this.
llvm::MDNode *make_parameter_symbol(const char *name, size_t length, llvm::Type *described,
                                    const llvm::DataLayout &layout, const symbol_initial_value *initial,
                                    interface_allocator &allocator, llvm::Module &module)
{
    vexa::VexaSymbolBuilder symbol(module);
    if (!symbol)
        return nullptr;
    // `name` needs no terminator, since one is added here. The length passed on excludes it: a
    // name of 3 characters takes 4 bytes and is reported as 3.
    char *copy = allocator.Allocate<char>(length + 1);
    memcpy(copy, name, length);
    copy[length] = 0;
    symbol.setName(copy, static_cast<uint32_t>(length));
    // A type without a size (an opaque structure) occupies nothing.
    symbol.setSize(described->isSized() ? static_cast<uint32_t>(layout.getTypeAllocSize(described)) : 0);
    // Chosen from the type alone, so `described` must still be the OpenCL type: an image already
    // remapped to an i32 handle would count as data.
    uint32_t space = clccp_space_data;
    if (is_opencl_image_type(described))
        space = clccp_space_image;
    else if (is_sampler_type(described))
        space = clccp_space_sampler;
    symbol.setAddressSpace(space);
    if (space == clccp_space_data)
        symbol.getSymbol()->symd->srt_index = 0;
    symbol.setAddress(0xFFFFFFFFu);
    symbol.setSemantics(0);
    vexa::VexaTypeDesc *type = clccp_make<vexa::VexaTypeDesc>(allocator);
    // A type that cannot be described keeps what was filled; the callers
    // refuse such parameters themselves.
    (void)describe_type(described, layout, type, allocator);
    symbol.setType(type);
    // A null `initial`, a cleared `present` and a null `value` all mean no initial value. The
    // stored size follows the value's own type, not `described`.
    if (initial != nullptr && initial->present && initial->value != nullptr &&
        !clccp_set_initial_value(symbol, initial->value, layout, module))
        return nullptr;
    return symbol.getEntry();
}

} // namespace clcc
