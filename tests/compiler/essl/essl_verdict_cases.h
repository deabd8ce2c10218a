#ifndef ESSL_VERDICT_CASES_H
#define ESSL_VERDICT_CASES_H

// Tables of whole shaders with the verdict and the one message the front
// end must give them, and a global of a compiled shader by name.

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "tests/compiler/essl/essl_parse_one.h"

namespace essl_test {

struct VerdictCase {
    uint32_t stage;
    std::string text;
    // Printed once when given; NULL for none.
    const char *message;
    // 0: the shader compiles.
    uint32_t errors;
};

inline size_t occurrences(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

template <size_t N> void expect_verdicts(const VerdictCase (&cases)[N])
{
    for (const VerdictCase &c : cases) {
        FrontendSession s;
        EXPECT_EQ(s.run(c.text, c.stage), c.errors == 0) << c.text << s.log_text();
        EXPECT_EQ(s.errors(), c.errors) << c.text << s.log_text();
        if (c.message != nullptr) {
            EXPECT_EQ(occurrences(s.log_text(), c.message), 1u) << c.text << s.log_text();
        }
    }
}

inline const essl_symbol *global_named(FrontendSession &s, const char *name)
{
    return essl_scope_lookup_local(s.result->unit->op.scope, name, static_cast<int32_t>(strlen(name)));
}

} // namespace essl_test

#endif
