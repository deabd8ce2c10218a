// libFuzzer entry for the shader compiler, the linker and the program
// binary, over a display-less context of the drop-in libraries.
//
// The driver is not instrumented in this target, so the compiler's verdicts
// stand in for its coverage: each input's message codes, the lines they
// name and how far it got count as features, which keeps inputs that reach
// new diagnostics (and so new paths of the front end and the back end).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tests/gles/framebuffer/gles_program_fuzz_one.h"

namespace {

constexpr size_t kSlots = 256;

// libFuzzer reads counters in this section as extra features.
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t verdict_counters[5 * kSlots];

// The first "L<digits>" code of a log and the line before it ("0:<line>:"),
// folded into one slot; 0 for an empty log, 1 for a log without a code.
size_t slot_of(const std::string &log)
{
    if (log.empty())
        return 0;
    size_t at = log.find('L');
    while (at != std::string::npos && !(at + 4 < log.size() && isdigit(static_cast<unsigned char>(log[at + 1]))))
        at = log.find('L', at + 1);
    if (at == std::string::npos)
        return 1;
    size_t code = strtoul(log.c_str() + at + 1, nullptr, 10);
    size_t line = log.compare(0, 2, "0:") == 0 ? strtoul(log.c_str() + 2, nullptr, 10) : 0;
    return 2 + (code * 31 + (line < 64 ? line : 64)) % (kSlots - 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!gles_program_fuzz::make_context_current()) {
        fprintf(stderr, "no GLES context\n");
        abort();
    }
    gles_program_fuzz::outcome outcome;
    std::string why;
    if (!gles_program_fuzz::fuzz_one(data, size, &outcome, &why)) {
        fprintf(stderr, "%s\n", why.c_str());
        abort();
    }
    size_t stages = size_t(outcome.vertex_compiled) | size_t(outcome.fragment_compiled) << 1 |
                    size_t(outcome.linked) << 2 | size_t(outcome.reloaded) << 3;
    verdict_counters[slot_of(outcome.vertex_log)]++;
    verdict_counters[kSlots + slot_of(outcome.fragment_log)]++;
    verdict_counters[2 * kSlots + slot_of(outcome.program_log)]++;
    verdict_counters[3 * kSlots + stages]++;
    verdict_counters[4 * kSlots + (slot_of(outcome.fragment_log) * 16 + stages) % kSlots]++;
    return 0;
}
