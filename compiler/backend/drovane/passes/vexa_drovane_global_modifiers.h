#ifndef VEXA_DROVANE_GLOBAL_MODIFIERS_H
#define VEXA_DROVANE_GLOBAL_MODIFIERS_H

// "DrovaneGlobalModifiers": instructions whose whole work is a source
// modifier on their first source (a lane move, a widening, an absolute
// value, a negation) are folded into the modifier lists of the sources that
// read their result, all readers of one result or none, and go once
// nothing reads them.

#include <cstdint>

namespace llvm {
class MachineFunctionPass;
class MachineInstr;
} // namespace llvm

// The four fold classes in one word: bits 0-7 lane, 8-15 widening, 16-23
// absolute value, 24-31 negation (3: not foldable).
typedef uint32_t DrovaneFoldClasses;
enum : uint32_t { DROVANE_FOLD_NONE = 0x03000000u };

struct DrovaneModClass {
    uint16_t Family;
    uint16_t Id; // 0: none
    uint8_t Class;
};
extern const DrovaneModClass DrovaneLaneClasses[20];
extern const DrovaneModClass DrovaneWidenClasses[6];
extern const DrovaneModClass DrovaneAbsClasses[2];
extern const DrovaneModClass DrovaneNegClasses[3];

// The lane class of a definition's selection identifier.
unsigned drovane_def_lane_class(unsigned id);
DrovaneFoldClasses drovane_classify_modifier_def(const llvm::MachineInstr &MI);
DrovaneFoldClasses drovane_classify_source_use(const llvm::MachineInstr &MI, unsigned index);
// The reader's classes composed with the definition's; false when they
// cannot be composed.
bool drovane_compose_fold_classes(DrovaneFoldClasses reader, DrovaneFoldClasses def, DrovaneFoldClasses *result);
// Writes the classes into a reader's packed list for its modifier role
// (each class into the first family of its table the role has, a family
// chosen once; defaults and "none" remove the family's entry); false when a
// class finds no family.
bool drovane_fold_modifier_list(unsigned opcode, uint32_t modRole, DrovaneFoldClasses classes, uint64_t *list);

llvm::MachineFunctionPass *createDrovaneGlobalModifiers();
const void *drovane_global_modifiers_id();

#endif
