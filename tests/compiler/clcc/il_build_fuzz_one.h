#ifndef VEXA_TEST_CLCC_IL_BUILD_FUZZ_ONE_H
#define VEXA_TEST_CLCC_IL_BUILD_FUZZ_ONE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace clcctest {

// SPIR-V modules that once ended or broke the process at a build (a
// reserved schema word of 4; an entry point without the Kernel capability;
// an entry point named "blur;", or "a.b", whose binary did not reload;
// images of sampled 1), and a kernel module that builds.
const std::vector<std::string> &il_build_fuzz_seeds();

// Edits the seed the input's first byte picks by the rest of the input
// (each three bytes: a word index in two bytes, a byte to xor into that
// word's low byte), then takes it as clCreateProgramWithIL and
// clBuildProgram do: checked at creation, then imported and built on a
// compiler of its own. True when every answer was one the runtime expects
// (18 at creation; 0 or 61 from the import; 0 or 14 from the build); the
// sanitizers see the rest.
bool il_build_fuzz_one(const uint8_t *data, size_t size);

} // namespace clcctest

#endif
