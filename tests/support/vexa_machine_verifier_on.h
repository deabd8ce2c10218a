#ifndef VEXA_MACHINE_VERIFIER_ON_H
#define VEXA_MACHINE_VERIFIER_ON_H

// LLVM's "verify-machineinstrs", which the back end's pass manager honours,
// set for the life of one scope (resetting the options gives it its
// default, off, again). The including test compiles with LLVM's headers.

#include <llvm/Support/CommandLine.h>
#include <llvm/Support/raw_ostream.h>

namespace vexa_test {

class MachineVerifierOn {
  public:
    MachineVerifierOn()
    {
        const char *argv[] = {"test", "-verify-machineinstrs"};
        llvm::cl::ParseCommandLineOptions(2, argv, "", &llvm::nulls());
    }
    ~MachineVerifierOn() { llvm::cl::ResetAllOptionOccurrences(); }
    MachineVerifierOn(const MachineVerifierOn &) = delete;
    MachineVerifierOn &operator=(const MachineVerifierOn &) = delete;
};

} // namespace vexa_test

#endif
