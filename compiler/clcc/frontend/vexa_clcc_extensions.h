#ifndef VEXA_CLCC_EXTENSIONS_H
#define VEXA_CLCC_EXTENSIONS_H

// The OpenCL extensions the front end knows, and which of them the target
// GPU supports. One table per front-end instance decides the extension
// macros of the predefined text, the extension-gated built-in declarations
// and what "#pragma OPENCL EXTENSION" accepts.

#include <llvm/ADT/StringMap.h>
#include <llvm/ADT/StringRef.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace clcc {

class target_config;

// "Never a core feature".
constexpr uint32_t EXTENSION_NEVER_CORE = 0xffffffffu;

struct extension_entry {
    bool supported = false;
    bool enabled = false; // kept by the front end's semantic analysis
    uint32_t available_from = 100;
    uint32_t core_from = EXTENSION_NEVER_CORE;
};

using extension_table = llvm::StringMap<extension_entry>;

// The extensions that can get a macro line and gate built-in declarations,
// in the order of their macro lines.
constexpr uint32_t EXTENSION_MACRO_COUNT = 24;
extern const char *const extension_macro_names[EXTENSION_MACRO_COUNT];

// Fills an empty table with every known extension, none supported.
void init_extension_table(extension_table *table);
// Sets the supported flag of `name`, adding an entry with the defaults for
// an unknown name. A leading '+' forces true and '-' false; "all" sets
// every entry.
void set_extension_support(extension_table *table, llvm::StringRef name, bool value);
// Supported, and available at `language_version` (the OpenCL C version
// x100, 200 for C++ for OpenCL). An unknown name is not.
bool extension_supported_for(const extension_table &table, llvm::StringRef name, uint32_t language_version);
// Whether the configuration's GPU has the named hardware feature.
bool target_has_feature(const target_config &config, const char *feature);
// The version the availability test compares against for a configuration.
uint32_t extension_language_version(const target_config &config);
// A front-end instance's support flags from the language version and the
// GPU's features (all but cl_khr_depth_images, which the instance marks
// once its language options are set).
void mark_target_extensions(extension_table *table, const target_config &config);
// "#define <name> 1\n" for each macro-list extension supported for the
// language version, in the list's order.
std::string extension_macro_lines(const extension_table &table, uint32_t language_version);
// The table as Clang's written extension list: everything off, then each
// entry on or off, in name order.
std::vector<std::string> extension_option_list(const extension_table &table);

} // namespace clcc

#endif
