// Until the integer, conversion, any/all, lane, shuffle and address-space
// expansions exist, each declines every call, so the dispatchers return
// false for their names and the calls stay (a convert_ call then reaches
// the conversion rewriting).

#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"

namespace clcc {

bool expand_integer_builtin(llvm::CallInst *, const bif_signature &)
{
    return false;
}

bool expand_convert(llvm::CallInst *, const bif_signature &)
{
    return false;
}

bool expand_any_all(llvm::CallInst *, const bif_signature &)
{
    return false;
}

bool expand_lane_builtin(llvm::CallInst *, const char *, size_t, const uint32_t *)
{
    return false;
}

bool expand_shuffle(llvm::CallInst *, const char *, size_t, const target_config *)
{
    return false;
}

bool expand_address_space_conversion(llvm::CallInst *, const char *, size_t)
{
    return false;
}

} // namespace clcc
