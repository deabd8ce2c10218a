#ifndef VEXA_CLCC_HELPERS_H
#define VEXA_CLCC_HELPERS_H

// Small text helpers of the OpenCL C compiler.

#include <string>
#include <vector>

namespace clcc {

// The pieces between delimiters, in order; empty pieces are dropped.
std::vector<std::string> split(const std::string &text, char delimiter);

} // namespace clcc

#endif
