#ifndef VEXA_CLCC_SPIRV_READING_H
#define VEXA_CLCC_SPIRV_READING_H

// SPIR-V read at program creation (validated by spirv-val when
// SPIRV_VALIDATE is set), the external validator, and the transit of a
// compiled module through SPIR-V and back.

#include <stdint.h>

#include <istream>
#include <memory>
#include <string>

#include "compiler/clcc/frontend/vexa_clcc_spirv_import.h"

namespace llvm {
class Module;
} // namespace llvm

namespace clcc {

// Transit validation modes.
enum : uint32_t {
    SPIRV_TRANSIT_VALIDATION_DISABLED = 0,
    SPIRV_TRANSIT_VALIDATION_ENABLED = 1,
    SPIRV_TRANSIT_VALIDATION_WARN = 2,
};

// A program's intermediate language as the runtime keeps it: the module
// read and checked at the program's creation.
struct il_module {
    std::unique_ptr<spirv_module> module;
};

// The module the stream holds from its position on, or none with the
// reason in `error`.
std::unique_ptr<spirv_module> read_spirv_module(std::istream &in, std::string &error);
// Runs spirv-val, found on the search path, on the file: true when it
// exits with 0 or `enabled` is false. `error` is written only when the
// validator did not run to completion.
bool run_spirv_val(const std::string &path, bool enabled, std::string &error);
// The module written as SPIR-V and imported back into its context, or none;
// the SPIR-V is also written to `dump_path` when that is not empty. The
// module must carry a SPIR triple and is changed by the writer. The caller
// holds the clcc mutex.
std::unique_ptr<llvm::Module> spirv_transit(llvm::Module &module, const std::string &dump_path, uint32_t validation);
// The module written as SPIR-V with the translator's default options into
// the file (truncated): true, or false with the writer's text in `error`.
bool write_spirv_file(llvm::Module &module, const std::string &path, std::string &error);

} // namespace clcc

#endif
