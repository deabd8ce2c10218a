/*
 * Tests get compilers from a helper that records each one, and TearDown destroys them all, so a
 * test must neither destroy one itself nor keep its pointer afterwards.
 */
#ifndef CLCC_COMPILER_FIXTURE_H
#define CLCC_COMPILER_FIXTURE_H

// Compiler objects made for a test and destroyed after it, with the
// program's kernel names and the build log.

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"

class ClccCompilerFixture : public ::testing::Test {
  protected:
    void TearDown() override
    {
        for (clcc::compiler *c : made_)
            clcc::compiler::destroy(c);
    }
    clcc::compiler *make(uint32_t bits = 64)
    {
        clcc::compiler *c = nullptr;
        EXPECT_EQ(clcc::compiler::create({2, bits, 0, 0}, &c), 0u);
        made_.push_back(c);
        return c;
    }
    static std::vector<std::string> names(clcc::compiler *c)
    {
        clcc::kernel_list list{0, nullptr};
        EXPECT_EQ(c->get_kernels(&list), 0u);
        // Copies the names into strings, so the result does not depend on the storage behind the
        // list.
        return std::vector<std::string>(list.names, list.names + list.count);
    }
    static std::string log(clcc::compiler *c) { return c->get_build_log(); }

    // The compilers to destroy, in the order they were made.
    std::vector<clcc::compiler *> made_;
};

#endif
