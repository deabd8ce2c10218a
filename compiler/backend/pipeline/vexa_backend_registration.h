#ifndef VEXA_BACKEND_REGISTRATION_H
#define VEXA_BACKEND_REGISTRATION_H

// The initialisers of the passes the pipelines look up by name and that do
// not register themselves when the library is loaded. The names must
// resolve whether or not a pass configuration has registered LLVM's
// code-generation passes wholesale yet, so the list names them all.

#include <llvm/ADT/ArrayRef.h>

namespace llvm {
class PassRegistry;
} // namespace llvm

// One initialiser and the argument its pass registers under.
struct VexaBackendInitializer {
    const char *Argument;
    void (*Initialize)(llvm::PassRegistry &Registry);
};

// Every initialiser that vexa_initialize_backend_passes calls, in the order
// it calls them.
llvm::ArrayRef<VexaBackendInitializer> vexa_backend_initializers();

// Copies every record of LLVM's pass registry, to be called right before
// LLVM's shutdown. The shutdown destroys the registry with the records
// made when the libraries were loaded, whose registrations never run
// again; the first vexa_initialize_backend_passes after it makes anew
// from these copies every record the new registry lacks.
void vexa_backend_keep_pass_records();

namespace vexa {

// Registers "freemachinefunction" (the pass createFreeMachineFunctionPass
// makes, under its own identifier) after the machine module information it
// needs; once per process. LLVM has no initialiser of its own for it.
void initializeFreeMachineFunctionPass(llvm::PassRegistry &Registry);

} // namespace vexa

#endif
