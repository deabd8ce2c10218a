// The kernel vectorizer's widening of one instruction: which values stay
// scalar, which become one vector of W lanes and which W scalar copies,
// consecutive memory accesses as one vector access, and the ways between
// a value's lanes and its vector form.

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>

#include "compiler/clcc/analysis/vexa_clcc_uniform_variables.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_vectorizer.h"

namespace clcc {

namespace {

// Rewrites one kernel instruction at a time so that it acts for W (`width`) work-items.
// vectorize_instruction leaves uniform work alone and sends the rest to a widening method or to
// replicate, which record their result in `widened` (one vector, lane i holding elements i*n to
// i*n+n-1 for an n-element type) or in `lanes` (W copies). Later instructions fetch operands
// through get_vector and get_lane, which convert between the two forms and hand out a placeholder
// for a value not yet rewritten. New code goes in at the shared builder's position, in front of
// the original, which stays in place and is listed in `processed`.
bool clccp_is_element_type(const llvm::Type *type)
{
    // Integers from i1 to i64 and floating-point types other than bfloat pass; i128, pointers and
    // structs do not, so their instructions end up as copies per lane.
    return (type->isIntegerTy() && type->getIntegerBitWidth() <= 64) ||
           (type->isFloatingPointTy() && !type->isBFloatTy());
}

// A printf writes one line per work-item, also when every work-item
// prints the same text.
bool clccp_is_printf(const llvm::Instruction *instruction)
{
    const auto *call = llvm::dyn_cast<llvm::CallInst>(instruction);
    // An indirect call has no called function and so counts as no printf.
    const llvm::Function *callee = call != nullptr ? call->getCalledFunction() : nullptr;
    return callee != nullptr && callee->getName() == "printf";
}

} // namespace

// The analysis knows the source kernel's instructions, so the value is first mapped back through
// `source_of`. A value without an entry, such as a constant, counts as uniform, as does a source
// that is no instruction. The set for the dimension holds the instructions that vary along it, so
// absence means uniform.
bool kernel_vectorizer_pass::is_uniform(llvm::Value *value)
{
    auto found = source_of.find(value);
    if (found == source_of.end() || uniformity == nullptr || dimension >= thread_dimension_count)
        return true;
    auto *source = llvm::dyn_cast<llvm::Instruction>(found->second);
    return source == nullptr || uniformity->values[dimension].count(source) == 0;
}

// Scalars count as one element, which lets the lane arithmetic `lane * elements + j` serve scalars
// and vectors alike.
uint32_t kernel_vectorizer_pass::element_count(const llvm::Type *type)
{
    const auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
    return vector != nullptr ? vector->getNumElements() : 1;
}

// A scalar passes whatever the width is; a vector passes only when its widened length is legal.
// With W = 4, a <4 x float> needs 16 in `legal_lengths`.
bool kernel_vectorizer_pass::is_vectorizable_type(llvm::Type *type)
{
    if (clccp_is_element_type(type))
        return true;
    auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
    return vector != nullptr && clccp_is_element_type(vector->getElementType()) &&
           legal_lengths.count(width * vector->getNumElements()) != 0;
}

// The lanes lie one after another in a flat vector: with W = 4, float becomes <4 x float> and <2 x
// float> becomes <8 x float>. Callers check the type first, since a type that cannot be a vector
// element has no such form.
llvm::Type *kernel_vectorizer_pass::widened_type(llvm::Type *type)
{
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type))
        return llvm::FixedVectorType::get(vector->getElementType(), width * vector->getNumElements());
    return llvm::FixedVectorType::get(type, width);
}

// Null keeps the current position, so nested calls go on building where their caller does.
void kernel_vectorizer_pass::place_builder(llvm::Instruction *at)
{
    if (at != nullptr)
        builder->SetInsertPoint(at);
}

// Picks from one vector only: the second source is undefined, so mask entries must stay below the
// vector's own length.
llvm::Value *kernel_vectorizer_pass::shuffle(llvm::Value *vector, llvm::ArrayRef<int> mask)
{
    return builder->CreateShuffleVector(vector, llvm::UndefValue::get(vector->getType()), mask);
}

// For instructions whose result can be widened but whose operand cannot, such as a comparison of
// pointers. True means the copies are already made and recorded, and the caller must return at
// once.
bool kernel_vectorizer_pass::replicated_for(llvm::Instruction *instruction, llvm::Value *operand)
{
    if (is_vectorizable_type(operand->getType()))
        return false;
    replicate(instruction);
    return true;
}

// A load that belongs to no block and reads an undefined pointer: it merely gives users a value of
// the right type. The caller must enter it in a placeholder map, which records what it stands for.
llvm::LoadInst *kernel_vectorizer_pass::placeholder(llvm::Type *type)
{
    return new llvm::LoadInst(type, llvm::UndefValue::get(type->getPointerTo()), "", false, llvm::Align(1),
                              static_cast<llvm::Instruction *>(nullptr));
}

// Expects operands to be rewritten before their users where possible; where they are not, the
// operand getters fall back on placeholders. An instruction that returns early enters neither
// `widened`, `lanes` nor `processed`.
void kernel_vectorizer_pass::vectorize_instruction(llvm::Instruction *instruction)
{
    bool all_uniform = true;
    for (llvm::Value *operand : instruction->operands())
        all_uniform = all_uniform && is_uniform(operand);
    // An alloca has uniform operands, yet each work-item needs its own memory, so it goes on to be
    // copied.
    if (all_uniform && !llvm::isa<llvm::AllocaInst>(instruction)) {
        // The kernel's own call stays as lane 0 (its result is the same for
        // all lanes); the other lanes print their lines before it.
        if (clccp_is_printf(instruction))
            for (uint32_t lane = 1; lane < width; lane++)
                instruction->clone()->insertBefore(instruction);
        return;
    }
    // The control flow is the same for all lanes: a terminator stays, and
    // copies of one would end the block early.
    if (instruction->isTerminator())
        return;
    place_builder(instruction);
    llvm::Type *type = instruction->getType();
    // The result type is checked before the opcode, so a getelementptr, or a load of a pointer, is
    // copied here. Void passes on, because stores and calls without a result have their own
    // branches below.
    if (!type->isVoidTy() && !is_vectorizable_type(type)) {
        replicate(instruction);
    } else if (llvm::isa<llvm::BinaryOperator>(instruction)) {
        widen_arithmetic(instruction);
    } else if (llvm::isa<llvm::CastInst>(instruction)) {
        widen_cast(instruction);
    } else if (llvm::isa<llvm::CmpInst>(instruction)) {
        widen_compare(instruction);
    } else if (auto *select = llvm::dyn_cast<llvm::SelectInst>(instruction)) {
        widen_select(select);
    } else if (auto *phi = llvm::dyn_cast<llvm::PHINode>(instruction)) {
        widen_phi(phi);
    } else if (auto *load = llvm::dyn_cast<llvm::LoadInst>(instruction)) {
        // Without neighbouring addresses one wide load would read the wrong elements, so each lane
        // then loads for itself.
        bool reverse = false;
        if (is_consecutive_access(load->getPointerOperand(), reverse))
            widen_load(load, reverse);
        else
            replicate(load);
    } else if (auto *store = llvm::dyn_cast<llvm::StoreInst>(instruction)) {
        bool reverse = false;
        // A store's own type is void and told nothing above, so the stored value's type is checked
        // here.
        if (is_vectorizable_type(store->getValueOperand()->getType()) &&
            is_consecutive_access(store->getPointerOperand(), reverse))
            widen_store(store, reverse);
        else
            replicate(store);
    } else if (auto *insert = llvm::dyn_cast<llvm::InsertElementInst>(instruction)) {
        widen_insert_element(insert);
    } else if (auto *extract = llvm::dyn_cast<llvm::ExtractElementInst>(instruction)) {
        widen_extract_element(extract);
    } else if (auto *shuffle = llvm::dyn_cast<llvm::ShuffleVectorInst>(instruction)) {
        widen_shuffle_vector(shuffle);
    } else if (auto *call = llvm::dyn_cast<llvm::CallInst>(instruction)) {
        widen_call(call);
    } else {
        replicate(instruction);
    }
    processed.push_back(instruction);
}

// The copies stand before the original in lane order, so side effects happen for lane 0 first. The
// builder must already be at the instruction, because get_lane may have to extract an operand's
// lane there, ahead of the copy that uses it.
void kernel_vectorizer_pass::replicate(llvm::Instruction *instruction)
{
    llvm::SmallVector<llvm::Value *, 4> copies;
    for (uint32_t lane = 0; lane < width; lane++) {
        llvm::Instruction *copy = instruction->clone();
        for (unsigned i = 0; i < instruction->getNumOperands(); i++) {
            llvm::Value *operand = instruction->getOperand(i);
            llvm::Value *own = get_lane(operand, lane);
            // A uniform operand comes back unchanged, and the clone already refers to it.
            if (own != operand)
                copy->setOperand(i, own);
        }
        if (instruction->hasName())
            copy->setName(instruction->getName() + "." + llvm::Twine(lane));
        copy->insertBefore(instruction);
        copies.push_back(copy);
    }
    lanes[instruction] = copies;
}

// Recorded forms are looked up before uniformity is asked, so a value that was copied per lane,
// like an alloca, is never broadcast from its original. Gathered and broadcast vectors are not
// stored in `widened`: each request builds them anew.
llvm::Value *kernel_vectorizer_pass::get_vector(llvm::Value *value, llvm::Instruction *at)
{
    place_builder(at);
    auto found = widened.find(value);
    if (found != widened.end())
        return found->second;
    auto copies = lanes.find(value);
    if (copies != lanes.end())
        return gather_lanes(copies->second);
    if (is_uniform(value))
        return broadcast(value);
    // Neither rewritten nor uniform: the value comes later in the walk, and the map remembers
    // which vector has to take this place.
    llvm::LoadInst *later = placeholder(widened_type(value->getType()));
    vector_placeholders[later] = value;
    return later;
}

// The reverse of get_vector, with the same order of lookups. A uniform value serves as its own
// lane, and `lane` must be below `width`.
llvm::Value *kernel_vectorizer_pass::get_lane(llvm::Value *value, uint32_t lane, llvm::Instruction *at)
{
    place_builder(at);
    auto found = widened.find(value);
    if (found != widened.end()) {
        llvm::Value *vector = found->second;
        const uint32_t elements = element_count(value->getType());
        if (!value->getType()->isVectorTy())
            return builder->CreateExtractElement(vector, llvm::ConstantInt::get(i32_type, lane));
        // A vector lane is a slice: with 2 elements per lane, lane 2 is the mask 4, 5.
        llvm::SmallVector<int, 16> mask;
        for (uint32_t j = 0; j < elements; j++)
            mask.push_back(static_cast<int>(lane * elements + j));
        return shuffle(vector, mask);
    }
    auto copies = lanes.find(value);
    if (copies != lanes.end())
        return copies->second[lane];
    if (is_uniform(value))
        return value;
    llvm::LoadInst *later = placeholder(value->getType());
    lane_placeholders[later] = {value, lane};
    return later;
}

// Needs at least one value, all of one type. Scalars fill one element each; vectors are laid end
// to end.
llvm::Value *kernel_vectorizer_pass::gather_lanes(llvm::ArrayRef<llvm::Value *> values)
{
    llvm::Type *type = values.front()->getType();
    const uint32_t count = static_cast<uint32_t>(values.size());
    if (!type->isVectorTy()) {
        llvm::Value *vector = llvm::UndefValue::get(llvm::FixedVectorType::get(type, count));
        for (uint32_t i = 0; i < count; i++)
            vector = builder->CreateInsertElement(vector, values[i], llvm::ConstantInt::get(i32_type, i));
        return vector;
    }
    auto *lane_type = llvm::cast<llvm::FixedVectorType>(type);
    const uint32_t elements = lane_type->getNumElements();
    llvm::Value *vector =
        llvm::UndefValue::get(llvm::FixedVectorType::get(lane_type->getElementType(), count * elements));
    // Vectors are taken apart and inserted element by element: of four <2 x float> lanes, element
    // 1 of lane 3 lands at 3 * 2 + 1 = 7.
    for (uint32_t i = 0; i < count; i++)
        for (uint32_t j = 0; j < elements; j++)
            vector = builder->CreateInsertElement(
                vector, builder->CreateExtractElement(values[i], llvm::ConstantInt::get(i32_type, j)),
                llvm::ConstantInt::get(i32_type, i * elements + j));
    return vector;
}

// A vector is repeated whole, not element by element: with W = 4, <a, b> becomes a, b, a, b, a, b,
// a, b. repeat_lanes gives the other order.
llvm::Value *kernel_vectorizer_pass::broadcast(llvm::Value *value)
{
    if (!value->getType()->isVectorTy())
        return builder->CreateVectorSplat(width, value);
    const uint32_t elements = element_count(value->getType());
    llvm::SmallVector<int, 16> mask;
    for (uint32_t lane = 0; lane < width; lane++)
        for (uint32_t j = 0; j < elements; j++)
            mask.push_back(static_cast<int>(j));
    return shuffle(value, mask);
}

// Stretches a vector of one scalar per lane to `length` elements, which must be a multiple of W.
// With W = 4 and length 8, `each` is 2 and the mask is 0, 0, 1, 1, 2, 2, 3, 3.
llvm::Value *kernel_vectorizer_pass::repeat_lanes(llvm::Value *value, uint32_t length)
{
    const uint32_t each = length / width;
    llvm::SmallVector<int, 16> mask;
    for (uint32_t k = 0; k < length; k++)
        mask.push_back(static_cast<int>(k / each));
    return shuffle(value, mask);
}

// Swaps whole lanes and keeps the order inside each: with W = 4 and 2 elements the mask is 6, 7,
// 4, 5, 2, 3, 0, 1.
llvm::Value *kernel_vectorizer_pass::reverse_lanes(llvm::Value *vector, uint32_t elements)
{
    llvm::SmallVector<int, 16> mask;
    for (uint32_t lane = 0; lane < width; lane++)
        for (uint32_t j = 0; j < elements; j++)
            mask.push_back(static_cast<int>((width - 1 - lane) * elements + j));
    return shuffle(vector, mask);
}

// Repeats one lane's two-source mask for all W lanes, each picking from its own slice of the
// widened sources. The result has W times the entries of `mask`, whose length may differ from the
// source length.
llvm::SmallVector<int, 16> kernel_vectorizer_pass::remap_shuffle_mask(llvm::ArrayRef<int> mask, uint32_t source_length)
{
    const int m = static_cast<int>(source_length);
    const int w = static_cast<int>(width);
    llvm::SmallVector<int, 16> remapped;
    for (int lane = 0; lane < w; lane++) {
        for (int entry : mask) {
            if (entry < 0) {
                remapped.push_back(llvm::UndefMaskElem);
                continue;
            }
            // With m = 4 and w = 4 the second widened source starts at 16. In lane 1, entry 2
            // becomes 2 + 4 = 6, and entry 5 becomes 5 + 4 + 4 * 3 = 21, element 1 of that lane's
            // second source.
            const int c = entry & (2 * m - 1);
            remapped.push_back(c + lane * m + (c < m ? 0 : m * (w - 1)));
        }
    }
    return remapped;
}

// Answers whether neighbouring work-items touch neighbouring elements, by matching the address as
// a uniform base plus a last index that moves by one with the id. `reverse` has a meaning only
// when the answer is true, and is set when addresses fall as the id rises. A shape not recognised,
// such as 2 * id, gives false, which merely costs the wide access.
bool kernel_vectorizer_pass::is_consecutive_access(llvm::Value *pointer, bool &reverse)
{
    reverse = false;
    auto *gep = llvm::dyn_cast<llvm::GetElementPtrInst>(pointer);
    if (gep == nullptr) {
        auto *cast = llvm::dyn_cast<llvm::BitCastInst>(pointer);
        if (cast == nullptr)
            return false;
        gep = llvm::dyn_cast<llvm::GetElementPtrInst>(cast->getOperand(0));
        auto *to = llvm::dyn_cast<llvm::PointerType>(cast->getType());
        // The step between work-items is the size of the indexed element, so the cast must keep
        // that size: float to int is accepted, float to char would step 4 bytes for a 1-byte
        // access.
        if (gep == nullptr || to == nullptr || to->isOpaque() || !gep->getType()->isPointerTy() ||
            data_layout->getTypeAllocSize(to->getPointerElementType()) !=
                data_layout->getTypeAllocSize(gep->getResultElementType()))
            return false;
    }
    if (!gep->isInBounds() || !is_uniform(gep->getPointerOperand()))
        return false;
    // An id in an earlier index would step over whole rows or structs, so only the last index may
    // vary.
    for (unsigned i = 1; i + 1 < gep->getNumOperands(); i++)
        if (!is_uniform(gep->getOperand(i)))
            return false;
    if (gep->getNumIndices() == 0)
        return false;
    auto is_id = [this](llvm::Value *value) {
        auto *call = llvm::dyn_cast<llvm::CallInst>(value);
        return call != nullptr && id_calls.count(call) != 0;
    };
    auto is_truncated_id = [&](llvm::Value *value) {
        auto *trunc = llvm::dyn_cast<llvm::TruncInst>(value);
        return trunc != nullptr && is_id(trunc->getOperand(0));
    };
    llvm::Value *x = gep->getOperand(gep->getNumOperands() - 1);
    if (llvm::isa<llvm::CallInst>(x))
        return is_id(x);
    bool signed_wrap = false, unsigned_wrap = false;
    // Below an extension the sums run in the narrow type and must not wrap: a 32-bit 0xffffffff +
    // 1 is 0 again, and the lanes would no longer be neighbours. The matching no-wrap flag is
    // therefore demanded of each step in the loop.
    if (llvm::isa<llvm::SExtInst>(x) || llvm::isa<llvm::ZExtInst>(x)) {
        signed_wrap = llvm::isa<llvm::SExtInst>(x);
        unsigned_wrap = !signed_wrap;
        x = llvm::cast<llvm::CastInst>(x)->getOperand(0);
        if (is_truncated_id(x))
            return true;
    } else if (llvm::isa<llvm::CastInst>(x)) {
        return false;
    }
    // Peels off one addition or subtraction of a uniform value per round until the id is left;
    // anything else ends the walk with false.
    for (;;) {
        auto *step = llvm::dyn_cast<llvm::BinaryOperator>(x);
        if (step == nullptr ||
            (step->getOpcode() != llvm::Instruction::Add && step->getOpcode() != llvm::Instruction::Sub) ||
            (signed_wrap && !step->hasNoSignedWrap()) || (unsigned_wrap && !step->hasNoUnsignedWrap()))
            return false;
        llvm::Value *y = nullptr;
        if (is_uniform(step->getOperand(0))) {
            // Subtracting from a uniform value turns the direction, and twice turns it back: c -
            // id runs backwards, c - (d - id) forwards. Subtracting a uniform value, as in id - c,
            // leaves the direction alone.
            if (step->getOpcode() == llvm::Instruction::Sub)
                reverse = !reverse;
            y = step->getOperand(1);
        } else if (is_uniform(step->getOperand(1))) {
            y = step->getOperand(0);
        } else {
            return false;
        }
        if (is_id(y) || is_truncated_id(y))
            return true;
        x = y;
    }
}

// Both operands have the result's type, which vectorize_instruction has already checked, so no
// operand check is needed here.
void kernel_vectorizer_pass::widen_arithmetic(llvm::Instruction *instruction)
{
    llvm::Value *left = get_vector(instruction->getOperand(0));
    llvm::Value *right = get_vector(instruction->getOperand(1));
    llvm::Value *result = builder->CreateBinOp(llvm::cast<llvm::BinaryOperator>(instruction)->getOpcode(), left, right);
    // The wrap, exact and fast-math flags of the operator, each where it
    // applies.
    if (auto *made = llvm::dyn_cast<llvm::Instruction>(result))
        made->copyIRFlags(instruction);
    widened[instruction] = result;
}

void kernel_vectorizer_pass::widen_cast(llvm::Instruction *instruction)
{
    llvm::Value *operand = instruction->getOperand(0);
    if (replicated_for(instruction, operand))
        return;
    llvm::Value *vector = get_vector(operand);
    llvm::Type *type = widened_type(instruction->getType());
    // The element count per lane may change in a bitcast: with W = 4, <2 x i32> to i64 casts <8 x
    // i32> to <4 x i64>, and each lane keeps its own bits.
    if (vector->getType() != type)
        vector = builder->CreateCast(llvm::cast<llvm::CastInst>(instruction)->getOpcode(), vector, type);
    widened[instruction] = vector;
}

void kernel_vectorizer_pass::widen_compare(llvm::Instruction *instruction)
{
    // The result is i1 or a vector of it, so an operand type without a vector form, such as a
    // pointer, shows up only here.
    if (replicated_for(instruction, instruction->getOperand(0)))
        return;
    auto *compare = llvm::cast<llvm::CmpInst>(instruction);
    llvm::Value *left = get_vector(compare->getOperand(0));
    llvm::Value *right = get_vector(compare->getOperand(1));
    widened[instruction] = compare->isFPPredicate() ? builder->CreateFCmp(compare->getPredicate(), left, right)
                                                    : builder->CreateICmp(compare->getPredicate(), left, right);
}

void kernel_vectorizer_pass::widen_select(llvm::SelectInst *instruction)
{
    llvm::Value *condition = get_vector(instruction->getCondition());
    llvm::Value *if_true = get_vector(instruction->getTrueValue());
    llvm::Value *if_false = get_vector(instruction->getFalseValue());
    // One condition per lane has to cover all elements of that lane: with W = 4 and <2 x float>
    // values, <4 x i1> is stretched to 8 entries, two for each lane.
    if (!instruction->getCondition()->getType()->isVectorTy() && instruction->getType()->isVectorTy())
        condition = repeat_lanes(condition, width * element_count(instruction->getType()));
    widened[instruction] = builder->CreateSelect(condition, if_true, if_false);
}

// The phi is recorded after its incoming values are entered; a loop that feeds it back into itself
// is covered by the placeholders.
void kernel_vectorizer_pass::widen_phi(llvm::PHINode *instruction)
{
    llvm::PHINode *phi = builder->CreatePHI(widened_type(instruction->getType()), instruction->getNumIncomingValues());
    // Incoming values may come later in the walk: each waits on a
    // placeholder until the whole kernel is widened.
    for (unsigned i = 0; i < instruction->getNumIncomingValues(); i++) {
        llvm::BasicBlock *from = instruction->getIncomingBlock(i);
        // A block with several edges to the phi (a switch's cases) must
        // give one value: a second placeholder would become a second
        // vector.
        const int seen = phi->getBasicBlockIndex(from);
        if (seen >= 0) {
            phi->addIncoming(phi->getIncomingValue(static_cast<unsigned>(seen)), from);
            continue;
        }
        llvm::Value *incoming = instruction->getIncomingValue(i);
        llvm::LoadInst *later = placeholder(widened_type(incoming->getType()));
        vector_placeholders[later] = incoming;
        phi->addIncoming(later, from);
    }
    widened[instruction] = phi;
}

llvm::Value *kernel_vectorizer_pass::access_pointer(llvm::Value *pointer, llvm::Type *type, bool reverse)
{
    // The wide access starts at the lowest address, which belongs to lane 0, or to the last lane
    // when addresses fall. The bitcast for typed pointers keeps the address space.
    llvm::Value *first = get_lane(pointer, reverse ? width - 1 : 0);
    auto *pointer_type = llvm::cast<llvm::PointerType>(first->getType());
    if (!pointer_type->isOpaqueOrPointeeTypeMatches(type))
        first = builder->CreateBitCast(first, type->getPointerTo(pointer_type->getAddressSpace()));
    return first;
}

void kernel_vectorizer_pass::widen_load(llvm::LoadInst *instruction, bool reverse)
{
    llvm::Type *type = widened_type(instruction->getType());
    llvm::Value *pointer = access_pointer(instruction->getPointerOperand(), type, reverse);
    // The original alignment is kept, since the address is only known to be aligned for one lane's
    // access. For index n - id and W = 4, elements n-3 to n are read and then turned so that lane
    // 0 gets element n.
    llvm::Value *load = builder->CreateAlignedLoad(type, pointer, instruction->getAlign());
    if (reverse)
        load = reverse_lanes(load, element_count(instruction->getType()));
    widened[instruction] = load;
}

void kernel_vectorizer_pass::widen_store(llvm::StoreInst *instruction, bool reverse)
{
    llvm::Value *stored = instruction->getValueOperand();
    llvm::Value *pointer = access_pointer(instruction->getPointerOperand(), widened_type(stored->getType()), reverse);
    llvm::Value *vector = get_vector(stored);
    // Memory order is the opposite of lane order here, so the last lane's value must come first in
    // the stored vector.
    if (reverse)
        vector = reverse_lanes(vector, element_count(stored->getType()));
    widened[instruction] = builder->CreateAlignedStore(vector, pointer, instruction->getAlign());
}

void kernel_vectorizer_pass::widen_insert_element(llvm::InsertElementInst *instruction)
{
    llvm::Value *source = instruction->getOperand(0);
    auto *index = llvm::dyn_cast<llvm::ConstantInt>(instruction->getOperand(2));
    const uint32_t elements = element_count(source->getType());
    auto found = widened.find(source);
    // An index past the vector names no element of the lane: the copies
    // keep that meaning.
    if (index == nullptr || index->getZExtValue() >= elements || found == widened.end()) {
        replicate(instruction);
        return;
    }
    llvm::Value *vector = found->second;
    const uint64_t b = index->getZExtValue();
    // The constant index is repeated at each lane's offset: index 1 with 2 elements and W = 4
    // writes elements 1, 3, 5 and 7, chaining one insert onto the next.
    for (uint32_t lane = 0; lane < width; lane++)
        vector = builder->CreateInsertElement(vector, get_lane(instruction->getOperand(1), lane),
                                              llvm::ConstantInt::get(i32_type, b + uint64_t{lane} * elements));
    widened[instruction] = vector;
}

void kernel_vectorizer_pass::widen_extract_element(llvm::ExtractElementInst *instruction)
{
    llvm::Value *source = instruction->getVectorOperand();
    auto *index = llvm::dyn_cast<llvm::ConstantInt>(instruction->getIndexOperand());
    const uint32_t elements = element_count(source->getType());
    auto found = widened.find(source);
    // Without a widened source there is no vector to pick from, and a variable or out-of-range
    // index fits no constant mask; the lanes then extract for themselves.
    if (index == nullptr || index->getZExtValue() >= elements || found == widened.end()) {
        replicate(instruction);
        return;
    }
    const int b = static_cast<int>(index->getZExtValue());
    llvm::SmallVector<int, 16> mask;
    // One element per lane: index 1 of a 4-element source with W = 4 gives the mask 1, 5, 9, 13.
    for (uint32_t lane = 0; lane < width; lane++)
        mask.push_back(b + static_cast<int>(lane * elements));
    llvm::Value *vector = found->second;
    widened[instruction] = shuffle(vector, mask);
}

void kernel_vectorizer_pass::widen_shuffle_vector(llvm::ShuffleVectorInst *instruction)
{
    llvm::Value *first = instruction->getOperand(0);
    // The result's length was checked already, but a shuffle's sources may have another length,
    // whose widened form need not be legal. Both sources share one type, so checking the first is
    // enough.
    if (replicated_for(instruction, first))
        return;
    llvm::Value *left = get_vector(first);
    llvm::Value *right = get_vector(instruction->getOperand(1));
    widened[instruction] = builder->CreateShuffleVector(
        left, right, remap_shuffle_mask(instruction->getShuffleMask(), element_count(first->getType())));
}

} // namespace clcc
