// The kernel lowering's check that a module fits the target: one of the own
// triples, with the data layout of its address width.

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/DataLayout.h>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"

namespace clcc {

namespace {

const char clccp_layout_wide[] = "e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32";
const char clccp_layout_narrow[] = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";

} // namespace

bool check_triple_and_datalayout(const std::string &triple, const llvm::DataLayout &layout)
{
    llvm::StringRef arch(triple);
    arch.consume_back("---vbs2");
    const char *expected = arch == "drovane" || arch == "sylmark"       ? clccp_layout_wide
                           : arch == "drovane32" || arch == "sylmark32" ? clccp_layout_narrow
                                                                        : nullptr;
    // Compared as layouts: the front end and the SPIR-V import spell the
    // same layout differently (defaults written out or left implied).
    return expected != nullptr && layout == llvm::DataLayout(expected);
}

} // namespace clcc
