/*
 * Routes compiles and blob cache traffic to objects a test can inspect. While a TestCompiler
 * lives, the global compile hook leads to its static Hook, which finds the object through
 * current_, fills in the results and appends a CompileCall to calls. MapBlobCache works in a
 * similar way, except that its callbacks find the object through a pointer stored behind the
 * adapter's base. Both are reached by address, so neither may be moved or copied while in use.
 */
#ifndef VEXA_GFX_TEST_COMPILER_H
#define VEXA_GFX_TEST_COMPILER_H

// A compiler for the program tests behind the compile entry points' hook:
// it records every call and answers with the binaries, logs and status the
// test chose; and the application's blob cache as a map.

#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "programs/objects/vexa_cpom_blob_cache.h"

namespace gfx_test {

// sources, stages, string_counts and options run in parallel with one entry per shader; the three
// variant lists run in parallel with one entry per variant. variant_dicts keeps bare pointers from
// the request, good for comparing but not for reading after the call, since nothing here keeps
// their targets alive.
struct CompileCall {
    uint32_t count = 0;
    std::vector<std::string> sources;
    std::vector<uint32_t> stages;
    std::vector<uint32_t> string_counts;
    std::vector<essl_compiler_options> options;
    uint32_t phase_mask = 0;
    std::vector<uint32_t> variants;
    std::vector<const void *> variant_dicts;
    std::vector<uint8_t> variant_xfb;
    uint8_t split_idvs = 0;
    uint8_t allow_pilot = 0;
};

// One at a time: the hook and current_ are global, so a second object would take over from the
// first and leave no hook behind when it ends.
class TestCompiler {
  public:
    TestCompiler()
    {
        // Set before the hook goes in, and cleared after it comes out, so that Hook does not run
        // with a null current_.
        current_ = this;
        cmpbep_set_compile_hook(Hook);
    }
    ~TestCompiler()
    {
        cmpbep_set_compile_hook(nullptr);
        current_ = nullptr;
    }

    // What the next calls return per shader: a binary of its own bytes
    // unless `binary` is set, and `log`.
    int status = 0;
    std::string log;
    std::vector<uint8_t> binary;
    std::vector<CompileCall> calls;

  private:
    static int Hook(const cmpbe_v2_compile_request *request, uint32_t count, const char *const *sources,
                    const uint64_t *lengths, const cmpbe_v2_shader_options *options, const uint32_t *stages,
                    uint32_t phase_mask, uint32_t variant_count, const cmpbe_v2_variant_request *variants,
                    cmpbe_v2_compilation_result *result)
    {
        TestCompiler *self = current_;
        CompileCall call;
        call.count = count;
        call.phase_mask = phase_mask;
        call.split_idvs = request->split_idvs_variants;
        call.allow_pilot = request->allow_pilot_variants;
        for (uint32_t k = 0; k < count; k++) {
            // Taken by explicit length, so the source needs no terminator and any NUL inside it is
            // kept.
            call.sources.emplace_back(sources[k], lengths[k]);
            call.stages.push_back(stages[k]);
            call.string_counts.push_back(options[k].string_count);
            call.options.push_back(*options[k].options);
            // For the source "abc" the default is "binary of abc", so different sources yield
            // different binaries.
            std::string bytes = self->binary.empty() ? "binary of " + call.sources.back()
                                                     : std::string(self->binary.begin(), self->binary.end());
            // bytes ends with this pass of the loop, so the result gets a block made from it and
            // not a pointer into it.
            result[k].binary = cmpbep_result_block(request, bytes.data(), bytes.size());
            result[k].binary_size = bytes.size();
            result[k].info_log = static_cast<char *>(cmpbep_result_block(request, self->log.data(), self->log.size()));
        }
        for (uint32_t i = 0; i < variant_count; i++) {
            call.variants.push_back(variants[i].flags);
            call.variant_dicts.push_back(variants[i].xfb_description);
            call.variant_xfb.push_back(variants[i].xfb_flag);
        }
        self->calls.push_back(call);
        // The results are filled and the call is recorded whatever the status is, so a failing
        // compile can still deliver a log.
        return self->status;
    }
    static inline TestCompiler *current_ = nullptr;
};

// Keys as the adapter gets them (the 28-character text); loads answer the
// size first, then copy.
struct MapBlobCache {
    // base has to stay the first member, because Self casts a pointer to it back to the whole
    // Adapter.
    struct Adapter {
        cpom_blob_cache_adapter base;
        MapBlobCache *self;
    };
    Adapter adapter;
    std::map<std::string, std::vector<uint8_t>> values;
    uint32_t stores = 0;
    // Applied only when a load brings a buffer. With a 100-byte value and a delta of 4, the size
    // query answers 100, then the load of 100 bytes answers 104 and copies nothing.
    int64_t second_size_delta = 0; // a value that changes between the loads

    // The adapter stores this, so the adapter of a copied cache would still act on the original's
    // map.
    MapBlobCache() { adapter = {{&ops, nullptr, nullptr}, this}; }
    static MapBlobCache *Self(cpom_blob_cache_adapter *a) { return reinterpret_cast<Adapter *>(a)->self; }
    static void Store(cpom_blob_cache_adapter *a, const void *key, const void *data, uint64_t size)
    {
        auto *p = static_cast<const uint8_t *>(data);
        // Storing under a key that exists replaces the value but still raises stores, so stores
        // counts calls and not entries.
        Self(a)->values[static_cast<const char *>(key)] = std::vector<uint8_t>(p, p + size);
        Self(a)->stores++;
    }
    static uint64_t Load(cpom_blob_cache_adapter *a, const void *key, void *buffer, uint64_t size)
    {
        auto it = Self(a)->values.find(static_cast<const char *>(key));
        if (it == Self(a)->values.end())
            return 0;
        if (buffer == nullptr)
            return it->second.size();
        if (size != it->second.size() + Self(a)->second_size_delta)
            return it->second.size() + Self(a)->second_size_delta;
        memcpy(buffer, it->second.data(), size);
        return size;
    }
    static void Destroy(cpom_blob_cache_adapter *) {}
    static inline const cpom_blob_cache_ops ops = {Destroy, Destroy, Store, Load};
};

} // namespace gfx_test

#endif
