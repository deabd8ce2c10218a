// The predefined text of a front-end run: the define list, the extension
// macros, the driver's lines and the prelude, in that order.

#include <llvm/ADT/APInt.h>
#include <llvm/ADT/StringExtras.h>

#include "compiler/clcc/frontend/vexa_clcc_frontend.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

uint32_t frontend_instance::add_defines()
{
    std::string text;
    for (const std::string &entry : config_.defines) {
        size_t equals = entry.find('=');
        if (equals == std::string::npos)
            text += "#define " + entry + " 1\n";
        else
            text += "#define " + entry.substr(0, equals) + " " + entry.substr(equals + 1) + "\n";
    }
    text += extension_macro_lines(extensions_, extension_language_version(config_));
    predefines_ = std::move(text);
    return 0;
}

void frontend_instance::append_predefines(std::string *predefines, const target_config &config)
{
    std::string &text = *predefines;
    text += "#define __OPENCL_VERSION__ CL_VERSION_2_0\n";
    if (config.cl_version != 0) {
        const char *version = config.cl_version == 110   ? "CL_VERSION_1_1"
                              : config.cl_version == 120 ? "CL_VERSION_1_2"
                              : config.cl_version == 200 ? "CL_VERSION_2_0"
                                                         : nullptr;
        if (version != nullptr)
            text += std::string("#define __OPENCL_C_VERSION__ ") + version + "\n";
    } else if (config.cpp_version == 100) {
        text += "#define __OPENCL_CPP_VERSION__ __CL_CPP_VERSION_1_0__\n";
    }
    if (config.address_bits == 64)
        text += "typedef unsigned long size_t;typedef signed long intptr_t;typedef unsigned long uintptr_t;\n";
    text += "#define __SIZE_MAX__ " + llvm::toString(llvm::APInt::getAllOnes(config.address_bits), 10, false) + "u\n";
    if (config.svm)
        text += "#define __CLCC_ENABLE_CL20_ATOMICS__\n";
    text += prelude_text;
    if (config.allow_vararg)
        text += "typedef __builtin_va_list va_list;\n"
                "#define va_start(ap, param) __builtin_va_start(ap, param)\n"
                "#define va_end(ap)          __builtin_va_end(ap)\n"
                "#define va_copy(dst, src)   __builtin_va_copy(dst, src)\n"
                "#define va_arg(ap, type)    __builtin_va_arg(ap, type)\n";
    if (config.cl_version >= 120 || config.cpp_version == 100)
        text += "#pragma OPENCL EXTENSION cl_qor_printf : enable\n";
    if (target_has_feature(config, "Family_sylmark"))
        text += "#ifdef cl_qor_streaming\n"
                "#define cl_qor_streaming_internal __attribute__((address_space(5)))\n"
                "#define cl_qor_streaming_external __attribute__((address_space(6 )))\n"
                "#endif\n";
}

} // namespace clcc
