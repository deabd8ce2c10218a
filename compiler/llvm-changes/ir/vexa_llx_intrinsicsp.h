#ifndef VEXA_LLX_INTRINSICSP_H
#define VEXA_LLX_INTRINSICSP_H

// The generated records of the Drovane intrinsics, shared by the files that
// read them.

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <stdint.h>

namespace vexa {
namespace intrinsic {

// The signature codes: one per type, with the operand bytes named below
// after it; the element, pointee or field types follow as codes of their own.
enum SignatureCode : uint8_t {
    SC_Void,
    SC_VarArg,
    SC_Metadata,
    SC_Half,
    SC_Float,
    SC_Double,
    SC_Integer,  // width
    SC_Vector,   // lanes, then the element
    SC_Pointer,  // address space, then the pointee
    SC_Struct,   // field count, then the fields
    SC_Argument, // type variable number << 3 | its class (LLVM's ArgKind)
};

enum AttributeBit : uint8_t {
    AB_NoUnwind = 1u << 0,
    AB_Speculatable = 1u << 1,
    AB_ReadNone = 1u << 2,
    AB_ReadOnly = 1u << 3,
    AB_ArgMemOnly = 1u << 4,
    AB_Convergent = 1u << 5,
    AB_NoDuplicate = 1u << 6,
    AB_NoReturn = 1u << 7,
};

struct IntrinsicRecord {
    const char *Name;
    const char *Builtin;
    // Where the codes of the result start in the signature codes, and how
    // many types (result, parameters and a final "...") follow.
    uint16_t SignatureOffset;
    uint8_t SignatureTypes;
    uint8_t Attributes;
    bool Overloaded;
};

// Null outside the group.
const IntrinsicRecord *getRecord(ID Id);
const uint8_t *getSignatureCodes();

} // namespace intrinsic
} // namespace vexa

#endif
