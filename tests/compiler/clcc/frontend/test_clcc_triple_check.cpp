#include <gtest/gtest.h>

#include <llvm/IR/DataLayout.h>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"

namespace {

const char wide[] = "e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32";
const char narrow[] = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";

// A module fits the target on one of its own triples with the layout of
// that triple's address width, however the layout is spelled.
TEST(ClccTripleCheck, OwnTriplesWithTheLayoutOfTheirWidth)
{
    struct Case {
        const char *triple;
        const char *layout;
        bool fits;
    } cases[] = {
        {"drovane", wide, true},
        {"sylmark", wide, true},
        {"drovane32", narrow, true},
        {"sylmark32", narrow, true},
        {"drovane---vbs2", wide, true},
        {"drovane32---vbs2", narrow, true},
        {"sylmark32---vbs2", narrow, true},
        // The front end's spelling, with the defaults written out.
        {"drovane", "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32", true},
        // The SPIR-V import's, in another order and with a preferred size.
        {"drovane", "e-m:e-p8:32:32:32-i64:64-i128:128-n8:16:32:64", true},
        {"drovane32", "e-m:e-p:32:32-p8:32:32-i64:64-i128:128-n8:16:32:64", true},
        // The layout of the other width.
        {"drovane", narrow, false},
        {"drovane32", wide, false},
        {"sylmark", narrow, false},
        // A layout of another target.
        {"drovane", "e-m:e-i64:64-n32:64-S128", false},
        {"drovane", "", false},
        // Not an own triple.
        {"spir64", wide, false},
        {"amdgcn", wide, false},
        {"", wide, false},
        {"drovane-unknown-unknown", wide, false},
        {"drovane---elf", wide, false},
        {"drovane64", wide, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.triple) + " / " + c.layout);
        EXPECT_EQ(clcc::check_triple_and_datalayout(c.triple, llvm::DataLayout(c.layout)), c.fits);
    }
}

} // namespace
