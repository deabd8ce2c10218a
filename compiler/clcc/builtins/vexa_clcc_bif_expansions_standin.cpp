// Until the address-space conversions exist, __to_global, __to_local and
// __to_private are declined, so the dispatcher returns false for them and
// the calls stay.

#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"

namespace clcc {

bool expand_address_space_conversion(llvm::CallInst *, const char *, size_t)
{
    return false;
}

} // namespace clcc
