// Stand-in of the option parser until it is written: a parse sets the step
// and records the tokens as written, and accepts every option.

#include "compiler/clcc/vexa_clcc_target_config.h"

namespace clcc {

uint32_t target_config::parse(const std::vector<std::string> &tokens, uint32_t step)
{
    mode = step;
    recorded_options.insert(recorded_options.end(), tokens.begin(), tokens.end());
    return 0;
}

} // namespace clcc
