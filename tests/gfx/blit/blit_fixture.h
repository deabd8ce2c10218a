#ifndef TEST_BLIT_FIXTURE_H
#define TEST_BLIT_FIXTURE_H

// The internal-program tests: a backend context over the kgate stand-in, a
// compiler behind the compile entry points' hook that answers every shader
// with one fragment binary, and a generator in place of the families' that
// records what it was asked for and writes what the test says. Both record
// under a lock, so threads may share them.

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/core/vexa_gfx_program_cache.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/gfx/vexa_gfx_test_binaries.h"

namespace blit_test {

class Compiler {
  public:
    explicit Compiler(const std::vector<uint8_t> &binary) : binary_(binary)
    {
        current_ = this;
        cmpbep_set_compile_hook(Hook);
    }
    ~Compiler()
    {
        cmpbep_set_compile_hook(nullptr);
        current_ = nullptr;
    }

    std::atomic<int> status{0};

    std::vector<std::string> Sources()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sources_;
    }

  private:
    static int Hook(const cmpbe_v2_compile_request *request, uint32_t count, const char *const *sources,
                    const uint64_t *lengths, const cmpbe_v2_shader_options *, const uint32_t *, uint32_t, uint32_t,
                    const cmpbe_v2_variant_request *, cmpbe_v2_compilation_result *result)
    {
        Compiler *self = current_;
        for (uint32_t k = 0; k < count; k++) {
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->sources_.emplace_back(sources[k], lengths[k]);
            }
            result[k].binary = cmpbep_result_block(request, self->binary_.data(), self->binary_.size());
            result[k].binary_size = self->binary_.size();
            result[k].info_log = static_cast<char *>(cmpbep_result_block(request, "", 0));
        }
        return self->status.load();
    }

    std::vector<uint8_t> binary_;
    std::mutex mutex_;
    std::vector<std::string> sources_;
    static inline Compiler *current_ = nullptr;
};

struct GenCall {
    gfx_internal_glsl_kind kind;
    bool has_targets;
    gfx_glsl_target_desc targets[GFX_GLSL_TARGETS];
    uint32_t pattern;
};

class Generator {
  public:
    Generator()
    {
        current_ = this;
        gfx_glsl_set_generator_hook(Hook);
    }
    ~Generator()
    {
        gfx_glsl_set_generator_hook(nullptr);
        current_ = nullptr;
    }

    // Bytes of the source: the text "kind K pattern P" padded with spaces
    // to `length` when that is longer.
    uint64_t length = 0;
    // Callers that wait inside the generator until this many are there.
    int rendezvous = 0;

    std::vector<GenCall> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    GenCall Last()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_FALSE(calls_.empty());
        return calls_.empty() ? GenCall{} : calls_.back();
    }

  private:
    static void Hook(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t pattern,
                     gfx_glsl_source_buffer *buffer)
    {
        Generator *self = current_;
        GenCall call;
        memset(&call, 0, sizeof call);
        call.kind = kind;
        call.has_targets = targets != nullptr;
        if (targets != nullptr)
            memcpy(call.targets, targets, sizeof call.targets);
        call.pattern = pattern;
        {
            std::unique_lock<std::mutex> lock(self->mutex_);
            self->calls_.push_back(call);
            if (self->rendezvous > 0) {
                self->arrived_++;
                self->cv_.notify_all();
                self->cv_.wait(lock, [self] { return self->arrived_ >= self->rendezvous; });
            }
        }
        gfx_glsl_source_append(buffer, "kind %d pattern %d", int(kind), int(pattern));
        if (self->length > buffer->length)
            gfx_glsl_source_append(buffer, "%*s", int(self->length - buffer->length), "");
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    int arrived_ = 0;
    std::vector<GenCall> calls_;
    static inline Generator *current_ = nullptr;
};

// A backend context with its device and cache, and a fragment binary for
// every compile.
class BlitTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        device = bc.device;
        cache = bc.program_cache;
        ASSERT_NE(device, nullptr);
        ASSERT_NE(cache, nullptr);
        gfx_test::Binaries::Stage s;
        s.bins.push_back(bins.Bin(0, 0x5a));
        fragment = bins.Write(4, stages.emplace_back(s));
    }

    int32_t Entries() const { return cache->dict.live; }

    gfx_test::Binaries bins;
    std::deque<gfx_test::Binaries::Stage> stages;
    std::vector<uint8_t> fragment;
    gfx_device *device = nullptr;
    gfx_internal_program_cache *cache = nullptr;
};

} // namespace blit_test

#endif
