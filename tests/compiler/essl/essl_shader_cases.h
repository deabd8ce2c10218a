#ifndef ESSL_SHADER_CASES_H
#define ESSL_SHADER_CASES_H

// Tables of whole shaders run through the front end, each accepted or
// refused with a given message.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/compiler/essl/essl_parse_one.h"

namespace essl_test {

struct ShaderCase {
    uint32_t stage;
    // The shader text after the prefix that expect_shader_cases gives.
    std::string text;
    // The message that refuses the shader; empty when it is accepted.
    std::string message;
};

inline void expect_shader_cases(std::initializer_list<ShaderCase> cases, const std::string &prefix = "")
{
    for (const ShaderCase &c : cases) {
        const std::string source = prefix + c.text;
        FrontendSession s;
        const bool ok = s.run(source, c.stage);
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << source << "\n" << s.log_text();
            EXPECT_EQ(s.errors(), 0u) << source << "\n" << s.log_text();
            continue;
        }
        EXPECT_FALSE(ok) << source;
        EXPECT_NE(s.log_text().find(c.message), std::string::npos) << source << "\n" << s.log_text();
    }
}

} // namespace essl_test

#endif
