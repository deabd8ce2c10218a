#ifndef VEXA_DROVANE_PASSES_H
#define VEXA_DROVANE_PASSES_H

// The back end's passes, registered in LLVM's PassRegistry by their argument
// names when the library loads, so that the pipeline builders create them by
// name. A name already registered (by a second copy of the library) is left
// as it is.

#include <cstddef>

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

#endif
