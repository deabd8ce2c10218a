#ifndef VEXA_CCOMP_STANDIN_STAGE_H
#define VEXA_CCOMP_STANDIN_STAGE_H

// The stage binary of a shader that declares its interface in "//!" lines
// (a test's way of driving the layers above the compiler without the front
// end, IR generation or the code generator), and of a module's symbol
// records for tests that leave the code generator out: a token of machine
// code, not GPU code. It is a test and debugging tool of its own, not a
// placeholder for compiler code: no compiler stage replaces it. The lines:
//
//   //! stage vertex|fragment|compute|tess_control|tess_evaluation|geometry
//   //! in TYPE NAME[N] [@LOCATION]       attributes, varyings read
//   //! out TYPE NAME[N] [@LOCATION]      varyings, fragment outputs
//   //! uniform TYPE NAME[N] [@LOCATION]  samplers and images: [@BINDING], by their GLSL type names
//   //! unused uniform TYPE NAME[N] [@LOCATION|@BINDING]   declared, read by no stage
//   //! block NAME [@BINDING] TYPE MEMBER [TYPE MEMBER]...
//   //! local_size X Y Z
//   //! fail [S:L: CODE: ]TEXT            a log line; the shader fails
//
// "stage" writes the binary for another stage than the one compiled; a
// "#version 300 es" (310, 320) line sets the language, none is 1.00. A
// vertex stage always writes gl_Position.

#include <stdint.h>

#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_lir.h"

struct essl_error_log;

struct cmpbe_chunk_SYMB;
struct cmpbe_chunk_VBS2;

enum : uint32_t {
    CMPBEP_STANDIN_FAILED = 1,   // *log holds the failure
    CMPBEP_STANDIN_COMPILED = 2, // *binary holds the VBS2 binary
};

// `stage` is a compiler stage identifier (CMPBE_STAGE_*); lines that do not
// start with "//!" (after blanks) declare nothing. Symbol records the
// compiler made (records, may be NULL) follow the declared symbols, in the
// set of their address space: 104 inputs, 105 inputs of a fragment stage
// and outputs of the others, 100 uniforms, 106 images, 107 samplers; others
// are left out. May throw std::bad_alloc.
// made_root, when not NULL, is the module record the compiler made: its
// language, fragment outputs and work-group size stand in for what no line
// declares.
uint32_t cmpbep_standin_compile_stage(const char *source, uint64_t length, uint32_t stage, std::string *log,
                                      std::vector<uint8_t> *binary,
                                      const std::vector<const cmpbe_chunk_SYMB *> *records = nullptr,
                                      const cmpbe_chunk_VBS2 *made_root = nullptr);
// Whether a declaration line accepts the type name (float, vec3, mat2x4,
// sampler2D, image2D, ...).
bool cmpbep_standin_type_known(const std::string &name);

// Module flag: the early pass list ran.
#define CMPBEP_STANDIN_EARLY_KEY "standin.early"
// Named metadata of the LLVM module of a compile: one tuple of the
// module's declarations and its shader kind, from which the default back
// end writes the binary of a declared shader.
#define CMPBEP_STANDIN_PROGRAM_MD "vexa.standin.program"

// The text has "//!" lines.
bool cmpbep_standin_declares(const char *source, uint64_t length);
// Checks the declarations of a shader text and keeps them as its module's
// program; a failing or malformed line goes to the context's log. 0, 2 when
// memory ran out, 3 when the log has errors.
int cmpbep_standin_declare(lir_context *context, const char *source, uint64_t length);
// The module's declarations, "" for none.
const char *cmpbep_standin_program(const lir_module *module);
// Also gives the module its entry function "main", with an empty body,
// unless it has one. 0 when memory ran out.
int cmpbep_standin_set_program(lir_module *module, const char *program);
// The language of a program (1 "100", 2 "300 es", 4 "310 es", 8 "320 es"),
// from its "#version" line.
uint32_t cmpbep_standin_language(const char *program);
// The stage binary of a program for a shader kind (LIR_SHADER_*) as
// little-endian words, the last one padded with zeros; a failure's log
// lines go to *log; records as for cmpbep_standin_compile_stage.
// CMPBEP_STANDIN_COMPILED, CMPBEP_STANDIN_FAILED (also for a kind without a
// stage), or 0 when memory ran out.
uint32_t cmpbep_standin_stage_words(const char *program, uint64_t length, uint32_t kind, std::vector<uint32_t> *words,
                                    std::string *log, const std::vector<const cmpbe_chunk_SYMB *> *records = nullptr,
                                    const cmpbe_chunk_VBS2 *made_root = nullptr) noexcept;
// Log lines "S:L: CODE: text" reported under their position and message
// code (an unknown code name reports as "????"); 0 when the log is out of
// memory.
int cmpbep_standin_report(essl_error_log *log, const std::string &lines);

#endif
