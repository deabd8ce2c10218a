#ifndef VEXA_DROVANE_PASSES_H
#define VEXA_DROVANE_PASSES_H

// The back end's passes, registered in LLVM's PassRegistry by their argument
// names when the library loads, so that the pipeline builders create them by
// name. A name already registered (by a second copy of the library) is left
// as it is.

#include <cstddef>

namespace llvm {
class MachineFunctionPass;
class Pass;
} // namespace llvm

enum DrovanePassKind { DROVANE_PASS_FUNCTION, DROVANE_PASS_MODULE };

struct DrovanePassName {
    const char *Argument;
    DrovanePassKind Kind;
};

// The 20 registrations, in registration order.
extern const DrovanePassName DrovanePassNames[];
extern const size_t DrovanePassNameCount;

// Registers every pass not registered yet; called when the library loads
// and by the target's set-up (repeating it changes nothing).
void drovane_register_passes();

// Stand-ins (vexa_drovane_pass_standin.cpp): the pass of every name not
// built yet, which does nothing, and the assembly-printer placeholder the
// machine adds after the printer.
llvm::Pass *drovane_create_standin_pass(size_t Index);
// A machine pass that does nothing, of identity Id, answering Name.
llvm::Pass *drovane_create_noop_machine_pass(char &Id, const char *Name);
// The identity of the stand-in pass of DrovanePassNames[Index].
char &drovane_standin_pass_id(size_t Index);
llvm::MachineFunctionPass *drovane_create_asm_printer_placeholder_pass();

#endif
