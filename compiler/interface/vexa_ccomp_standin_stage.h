#ifndef VEXA_CCOMP_STANDIN_STAGE_H
#define VEXA_CCOMP_STANDIN_STAGE_H

// Until the compiler's phases land, the stand-in compile entry points read
// a shader's declarations from lines starting with "//!" and write the
// stage binary a compiler would have made of them (no real code), so that
// the layers above can be driven with shader text alone:
//
//   //! stage vertex|fragment|compute|tess_control|tess_evaluation|geometry
//   //! in TYPE NAME[N] [@LOCATION]       attributes, varyings read
//   //! out TYPE NAME[N] [@LOCATION]      varyings, fragment outputs
//   //! uniform TYPE NAME[N] [@LOCATION]  samplers and images: [@BINDING], by their GLSL type names
//   //! unused uniform TYPE NAME[N] [@LOCATION|@BINDING]   declared, read by no stage
//   //! block NAME [@BINDING] TYPE MEMBER [TYPE MEMBER]...
//   //! local_size X Y Z
//   //! fail TEXT                         a log line; the shader fails
//
// "stage" writes the binary for another stage than the one compiled; a
// "#version 300 es" (310, 320) line sets the language, none is 1.00. A
// vertex stage always writes gl_Position. A text that is only an empty
// main declares nothing and compiles too.

#include <stdint.h>

#include <string>
#include <vector>

enum : uint32_t {
    CMPBEP_STANDIN_NOT_DECLARED = 0, // no "//!" line: the text is not for the stand-in
    CMPBEP_STANDIN_FAILED = 1,       // *log holds the failure
    CMPBEP_STANDIN_COMPILED = 2,     // *binary holds the VBS2 binary
};

// `stage` is a compiler stage identifier (CMPBE_STAGE_*). May throw
// std::bad_alloc.
uint32_t cmpbep_standin_compile_stage(const char *source, uint64_t length, uint32_t stage, std::string *log,
                                      std::vector<uint8_t> *binary);

#endif
