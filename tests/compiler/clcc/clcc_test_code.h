#ifndef VEXA_TEST_CLCC_TEST_CODE_H
#define VEXA_TEST_CLCC_TEST_CODE_H

// GPU code that the VBS2 reader takes, for the containers tests write: the
// default variant of one of the driver's built-in fill kernels.

#include <stdint.h>

#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"

namespace clcctest {

// The compute binary of the kernel in the driver's built-in program; empty
// when it has none.
inline std::vector<uint8_t> readable_code(const char *kernel = "fill_buffer_4")
{
    std::vector<uint8_t> bytes;
    std::unique_ptr<clcc::program_binary> container =
        clcc::program_binary::open(clccp_builtin_program, clccp_builtin_program_size);
    clcc::binary_target_view *view =
        container != nullptr ? container->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*") : nullptr;
    clcc::binary_kernel_entry *entry = view != nullptr ? view->kernel_entry(kernel, 0) : nullptr;
    clcc::binary_record code;
    if (entry != nullptr && entry->get_binary(&code) == 0) {
        bytes.assign(code.bytes, code.bytes + code.size);
        if (code.release != nullptr)
            code.release(code.owner);
    }
    return bytes;
}

} // namespace clcctest

#endif
