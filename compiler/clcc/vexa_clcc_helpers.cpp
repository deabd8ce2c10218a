// Small text helpers of the OpenCL C compiler.

#include "compiler/clcc/vexa_clcc_helpers.h"

namespace clcc {

std::vector<std::string> split(const std::string &text, char delimiter)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace clcc
