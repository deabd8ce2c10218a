// A shader of the driver's own programs through the shader compiler.

#include "gfx/blit/precompiled/tool/vexa_blit_shader_compile.h"

#include <stdlib.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_options.h"

namespace {

// Compiles one shader source in a single call that runs the front, middle and back end, and hands
// back either the binary or a one-line reason. The request carries the malloc and free wrappers,
// and the options are set up for the same GPU id. The result is freed at the end on success and
// failure alike, so the binary and the log line are first copied into the caller's containers.
void *gfxp_shader_alloc(uint32_t size)
{
    return malloc(size != 0 ? size : 1);
}

void gfxp_shader_free(void *block)
{
    free(block);
}

// The first line of a log.
std::string gfxp_shader_first_line(const char *log)
{
    std::string text = log != nullptr ? log : "";
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

} // namespace

bool gfxp_compile_shader(uint32_t gpu_id, uint32_t stage, const std::string &source, std::vector<uint8_t> *binary,
                         std::string *reason)
{
    cmpbe_v2_compile_request request{};
    request.alloc = gfxp_shader_alloc;
    request.free = gfxp_shader_free;
    request.gpu_id = gpu_id;
    request.single_threaded = 1;
    essl_compiler_options options;
    cmpbe_v2_init_options(&options, gpu_id, nullptr);
    cmpbe_v2_shader_options block{};
    block.options = &options;
    cmpbe_v2_compilation_result *result = nullptr;
    const int status = cmpbe_v2_compile_single_shader(
        &request, source.c_str(), source.size(), &block, stage,
        CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END, 0, nullptr, &result);
    // A zero status is not enough: a result without a binary also counts as a failure.
    const bool ok = status == 0 && result != nullptr && result[0].binary != nullptr;
    if (ok) {
        const uint8_t *bytes = static_cast<const uint8_t *>(result[0].binary);
        binary->assign(bytes, bytes + result[0].binary_size);
    } else {
        *reason = result != nullptr ? gfxp_shader_first_line(result[0].info_log) : "no result";
        // A null log, or one that starts with a newline, yields an empty first line.
        if (reason->empty())
            *reason = "no binary";
    }
    cmpbe_v2_free_compilation_result(result);
    return ok;
}
