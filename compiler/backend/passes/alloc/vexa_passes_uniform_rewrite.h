#ifndef VEXA_PASSES_UNIFORM_REWRITE_H
#define VEXA_PASSES_UNIFORM_REWRITE_H

// The IR rewriting shared by the uniform placement and the pilot shader: a
// uniform load (an llvm.drovane.1519 call) is replaced in its users by reads
// of the fast access uniform storage (llvm.drovane.1615), element by
// element, or by other per-element values its caller builds. The load keeps
// its place and loses its users. New instructions carry the debug location
// of the instruction they are inserted before and have no names.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/IRBuilder.h>

#include <stdint.h>

namespace llvm {
class Instruction;
class Type;
class User;
} // namespace llvm

namespace vexa {

// One insertion point of a load's replacement and the users it serves, in
// use-list order.
struct VexaLoadInsertionPoint {
    llvm::Instruction *At;
    llvm::SmallVector<llvm::User *, 4> Users;
};

// The points of a load, in the order they first occur in its use list:
// right after the load for a user in its block or a phi, else the first
// instruction of the user's block past its phis, debug intrinsics and
// lifetime markers.
using VexaLoadInsertionPoints = llvm::SmallVector<VexaLoadInsertionPoint, 4>;

// 8 for a pointer, otherwise the type's size in bits over 8 (0 for a type
// without a primitive size).
uint32_t vexa_uniform_byte_count(llvm::Type *Ty);

VexaLoadInsertionPoints collectInsertionPoints(llvm::Instruction *X);

// Appends to Values one value per element of X's result read from FAU
// bytes Offset on, Count bytes in all: a word read per element of 4 bytes
// or more, and elements of 1 or 2 bytes taken from shared word reads. The
// read offsets are rounded down to a multiple of 4. Nothing for a Count of
// 0, an element of no size, or what is left of Count below one element.
void emitFAURead(llvm::IRBuilderBase &Builder, llvm::SmallVectorImpl<llvm::Value *> &Values, llvm::Instruction *X,
                 uint32_t Offset, uint32_t Count);

// X replaced in all its users by FAU reads of Count bytes from Offset.
void rewriteLoadAsFAURead(llvm::Instruction *X, uint32_t Offset, uint32_t Count);
// The same with Count the byte count of X's result.
void rewriteLoadAsFAUReadAt(llvm::Instruction *X, uint32_t Offset);

// X replaced in User by the element values: a single value as it is (put in
// element 0 when its type is not X's); for an extractelement user at a
// constant index below the number of values, that value takes the user's
// place; a vector that the values merely take apart in order is used
// itself; otherwise the values are inserted into an undefined vector.
void replaceLoadInUser(llvm::IRBuilderBase &Builder, llvm::Instruction *X, llvm::User *User,
                       llvm::ArrayRef<llvm::Value *> Values);

} // namespace vexa

#endif
