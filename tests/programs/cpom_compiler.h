#ifndef TEST_CPOM_COMPILER_H
#define TEST_CPOM_COMPILER_H

// A compiler for the compile and link tests, behind the compile entry
// points' hook: a front-end call answers each shader with an intermediate
// text of its own, a back-end call with the stage binary the test chose
// (written with the VBS2 writer); every call is recorded.

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"

namespace linktest {

class StageCompiler {
  public:
    struct Call {
        uint32_t phase_mask = 0;
        std::vector<uint32_t> stages; // compiler stage identifiers
        std::vector<std::string> sources;
        std::vector<uint8_t> robust;
    };

    StageCompiler()
    {
        current_ = this;
        cmpbep_set_compile_hook(Hook);
    }
    ~StageCompiler()
    {
        cmpbep_set_compile_hook(nullptr);
        current_ = nullptr;
    }
    StageCompiler(const StageCompiler &) = delete;
    StageCompiler &operator=(const StageCompiler &) = delete;

    // By compiler stage identifier (1 vertex ... 5 fragment, 6 compute).
    std::map<uint32_t, std::vector<uint8_t>> binaries;
    std::map<uint32_t, std::string> logs;
    int status = 0;
    std::vector<Call> calls;

  private:
    static int Hook(const cmpbe_v2_compile_request *request, uint32_t count, const char *const *sources,
                    const uint64_t *lengths, const cmpbe_v2_shader_options *options, const uint32_t *stages,
                    uint32_t phase_mask, uint32_t, const cmpbe_v2_variant_request *,
                    cmpbe_v2_compilation_result *result)
    {
        StageCompiler *self = current_;
        Call call;
        call.phase_mask = phase_mask;
        for (uint32_t k = 0; k < count; k++) {
            std::string source(sources[k], lengths[k]);
            call.stages.push_back(stages[k]);
            call.sources.push_back(source);
            call.robust.push_back(options[k].options->enable_robustness);
            std::string bytes = "ir " + std::to_string(stages[k]) + ": " + source;
            if ((phase_mask & CMPBE_PHASE_BACK_END) != 0) {
                const std::vector<uint8_t> &b = self->binaries[stages[k]];
                bytes.assign(b.begin(), b.end());
            }
            result[k].binary = cmpbep_result_block(request, bytes.data(), bytes.size());
            result[k].binary_size = bytes.size();
            const std::string &log = self->logs[stages[k]];
            result[k].info_log = static_cast<char *>(cmpbep_result_block(request, log.data(), log.size()));
        }
        self->calls.push_back(call);
        return self->status;
    }
    static inline StageCompiler *current_ = nullptr;
};

} // namespace linktest

#endif
