#ifndef ESSL_EXTENSION_FIXTURE_H
#define ESSL_EXTENSION_FIXTURE_H

// One shader's front-end state: an error log, compiler options and a target
// of a stage, the extension state of a version, the lexer with the keywords
// of that version and the preprocessor state that directives go through, and
// a global scope.

#include <string>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_scanner.h"
#include "compiler/essl/types/vexa_essl_symbol.h"
#include "tests/compiler/essl/essl_test_fixture.h"

namespace essl_test {

class ShaderTest : public StoreTest {
  protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        cmpbe_v2_init_options(&options, 0, nullptr);
    }

    // A fresh shader of this version and stage, all earlier state dropped.
    void shader(uint32_t version, uint32_t stage)
    {
        ASSERT_EQ(_essl_error_init(&log, &pool, nullptr, nullptr, 0), 1);
        target = lir_target_new(&pool, stage, &options);
        ASSERT_NE(target, nullptr);
        state = essl_extension_state_new(&pool, &log, target, &store);
        ASSERT_NE(state, nullptr);
        state->version = version;
        ASSERT_EQ(essl_scanner_init(&scanner, &pool, &pool, &log, state, "", nullptr, 0), 1);
        ASSERT_EQ(essl_scanner_enable_version_keywords(&scanner), 1);
        ASSERT_EQ(essl_pp_init(&pp, &pool, &pool, &log, &scanner, state, nullptr, 0), 1);
        // Set-up leaves the version to the source; these shaders have none.
        state->version = version;
        ASSERT_EQ(essl_scope_init(&global, &pool), 1);
        state->global_scope = &global;
        ASSERT_EQ(cmpbep_dict_init(&members, &pool), 1);
    }
    bool directive(const char *name, uint32_t behaviour)
    {
        return essl_extension_directive(&pp, name, static_cast<int32_t>(strlen(name)), behaviour) != 0;
    }
    void declare() { ASSERT_EQ(essl_builtins_declare(state, &members), 1) << text(); }
    essl_symbol *find(const char *name) { return essl_scope_lookup(&global, name, static_cast<int32_t>(strlen(name))); }
    uint32_t kind_of(const char *word)
    {
        return essl_scanner_word_kind(&scanner, word, static_cast<int32_t>(strlen(word)));
    }
    std::string text()
    {
        std::string out(_essl_error_get_log_size(&log) + 1, '\0');
        out.resize(_essl_error_copy_log(&log, &out[0], out.size()));
        return out;
    }

    essl_compiler_options options;
    essl_error_log log;
    lir_target *target = nullptr;
    essl_extension_state *state = nullptr;
    essl_scanner scanner;
    essl_preprocessor pp;
    essl_scope global;
    cmpbep_dict members;
};

} // namespace essl_test

#endif
