#ifndef VEXA_LLX_VERIFIER_REPORT_H
#define VEXA_LLX_VERIFIER_REPORT_H

// The machine verifier's report where its user looks. LLVM's verifier
// writes its findings to the error stream and ends the run with a fatal
// error that only counts them ("Found N machine code errors."): while code
// generation runs with the verifier on, the error stream is taken into a
// file, and the findings become a short text for a build log.

#include <llvm/ADT/STLFunctionalExtras.h>

#include <cstddef>
#include <string>

namespace vexa {

// True when LLVM's "verify-machineinstrs" is set, which makes the code
// generator verify after every machine pass.
bool vexa_machine_verifier_enabled();

// The process's error stream (descriptor 2) goes to a temporary file from
// construction to `finish`, which gives back what was written meanwhile
// and the stream its old destination. One capture runs at a time (a
// second waits); without a temporary file nothing is captured.
class VexaErrorStreamCapture {
  public:
    VexaErrorStreamCapture();
    ~VexaErrorStreamCapture();
    std::string finish();
    VexaErrorStreamCapture(const VexaErrorStreamCapture &) = delete;
    VexaErrorStreamCapture &operator=(const VexaErrorStreamCapture &) = delete;

  private:
    struct State;
    State *S;
};

// The findings of a verifier report in `Text`: a first line "N machine
// code errors, the first after <pass>: <finding>", then one line per
// finding for at most `MaxFindings` of them ("after <pass>: <finding>:
// function <f>, block <b>, instruction <i>[, operand <k> <o>]"), and a
// line counting those left out. Each line is cut to `MaxLine` characters.
// Empty when the text holds no finding.
std::string vexa_verifier_report_summary(const std::string &Text, unsigned MaxFindings = 3, std::size_t MaxLine = 240);

// True when `Text` holds a verifier finding.
bool vexa_verifier_report_has_finding(const std::string &Text);

// Runs `Work` with the error stream captured. A verifier report it wrote
// comes back as its summary and leaves the stream; without a finding the
// summary is empty, and whatever was written goes to the stream again.
std::string vexa_verifier_run_captured(llvm::function_ref<void()> Work);

} // namespace vexa

#endif
