#ifndef ESSL_PARSE_ONE_H
#define ESSL_PARSE_ONE_H

// The front end up to the syntax tree for one shader text: the scanner, the
// built-in variables and functions, and the parser, on a pool of its own.
// Shared by the parser tests, the corpus check and the fuzzing target.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "compiler/essl/parser/vexa_essl_parser.h"
#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace essl_test {

class ParseSession {
  public:
    ParseSession();
    ~ParseSession();
    ParseSession(const ParseSession &) = delete;
    ParseSession &operator=(const ParseSession &) = delete;

    // True when the shader parsed without an error. The tree (NULL when the
    // scanner failed or memory ran out) stays valid until the next run.
    bool run(const std::string &source, uint32_t stage);
    // Everything up to the parse itself: the scanned tokens wait in the
    // parser's queue.
    bool prepare(const std::string &source, uint32_t stage);
    std::string log_text() const;
    uint32_t errors() const { return _essl_error_get_error_count(&log); }
    // The most bytes the last run held from the allocator at once (its
    // pool's chunks), beyond what was held before it.
    uint64_t peak_bytes() const;

    essl_node *unit = nullptr;
    essl_parser parser;
    essl_shader_layout_state layout;
    essl_extension_state *state = nullptr;
    essl_error_log log;

  private:
    void reset();

    cmpbep_allocator allocator;
    cmpbep_pool pool;
    bool pool_live = false;
    uint64_t bytes_before = 0;
    essl_type_store store;
    essl_compiler_options options;
    lir_target *target = nullptr;
    essl_scanner scanner;
    essl_preprocessor pp;
    cmpbep_dict members;
    std::string text;
};

// The whole front end for one shader text, on a pool of its own.
class FrontendSession {
  public:
    FrontendSession();
    ~FrontendSession();
    FrontendSession(const FrontendSession &) = delete;
    FrontendSession &operator=(const FrontendSession &) = delete;

    // True when the front end gave a result. The result (NULL on failure)
    // and the front end stay valid until the next run.
    bool run(const std::string &source, uint32_t stage);
    std::string log_text() const;
    uint32_t errors() const { return _essl_error_get_error_count(&log); }

    essl_frontend *frontend = nullptr;
    essl_frontend_result *result = nullptr;
    essl_error_log log;
    lir_target *target = nullptr;
    // GPU features switched on for the next runs, by name.
    std::vector<std::string> features;
    // The target's entry-point word for the next runs: 0 stops the front end
    // at the type-checked tree, before the entry preparation and lowering.
    uint32_t entry_point = 1;

  private:
    void reset();

    cmpbep_allocator allocator;
    cmpbep_pool pool;
    bool pool_live = false;
    essl_compiler_options options;
    std::string text;
};

// One fuzzing input: the first byte picks the stage, the rest is the text.
// False when the parser broke its contract (a tree without errors but the
// log marked, or no tree without a reason).
bool parse_fuzz_one(const uint8_t *data, size_t size);

} // namespace essl_test

#endif
