#ifndef VEXA_PASSES_IMAGE_ALIAS_H
#define VEXA_PASSES_IMAGE_ALIAS_H

// The image alias scopes of VexaMemDeps. Each traced image access is
// recorded with its image and the constant coordinates of its address;
// then every restrict-qualified image gets a scope of its own ("Vexa
// Restrict Image Domain") that the accesses of the other images are
// declared not to alias, and, for an image whose every access has a
// constant coordinate, accesses whose constant differs in a component are
// declared not to alias (one domain per image and component).

#include <llvm/ADT/SmallVector.h>

#include <stdint.h>

namespace llvm {
class CallInst;
class Instruction;
class LLVMContext;
class MDNode;
class Value;
} // namespace llvm

namespace vexa {

struct VexaImageRecord {
    llvm::MDNode *Symbol = nullptr;
    // The image's identity: its details' resource-table index and its
    // address; Restrict from its details' restrict flag.
    uint32_t TableIndex = 0;
    uint32_t Address = 0;
    bool Restrict = false;
    // Elements 0 and 1 of the address call's argument 0, then of its
    // argument 1.
    uint16_t Coordinates[4] = {};
    bool Present[4] = {};
    bool ConstantCoordinates = false;
    llvm::Instruction *Access = nullptr;
};

// Element Element of a coordinate argument as a constant: 0 for a zero
// constant of any type, the low 16 bits of an integer element of a
// constant vector of i16; false otherwise.
bool vexa_image_constant_element(const llvm::Value *V, unsigned Element, uint16_t &Out);

// Appends the record of Access, whose address is the call Address (an
// image address intrinsic), when argument 2 of Address traces to an image
// index (1466) of a symbol with a record; false, with nothing appended,
// otherwise.
bool vexa_image_record_access(llvm::SmallVectorImpl<VexaImageRecord> &Records, llvm::Instruction *Access,
                              llvm::CallInst *Address);

// The restrict scopes (which replace the accesses' scope and no-alias
// lists), then the constant-coordinate scopes (appended to them). Records
// are reordered.
void vexa_image_alias_scopes(llvm::LLVMContext &Context, llvm::SmallVectorImpl<VexaImageRecord> &Records);

} // namespace vexa

#endif
