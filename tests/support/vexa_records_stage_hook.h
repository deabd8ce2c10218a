#ifndef VEXA_RECORDS_STAGE_HOOK_H
#define VEXA_RECORDS_STAGE_HOOK_H

// For tests whose subject lies before or after the back end (the draw path,
// the shader caches): a run hook that skips the compile's pipeline and
// writes the stage binary of the symbol records the IR emission left in the
// module, with no code. The programs then link and draw as their interface
// says, whatever the code generator can do yet.

#include <string>

#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"

// CMPBEP_BACKEND_RUN_NOTHING with the binary written, or
// CMPBEP_BACKEND_RUN_FAIL with the reason in *failure when the module
// carries no stage description or its records make no binary.
cmpbep_backend_run_action vexa_test_write_records_stage(const cmpbep_backend_run &run, std::string *failure);

// Installs the hook for its lifetime.
class VexaRecordsStageScope {
  public:
    VexaRecordsStageScope() { cmpbep_backend_set_run_hook(vexa_test_write_records_stage); }
    ~VexaRecordsStageScope() { cmpbep_backend_set_run_hook(nullptr); }
    VexaRecordsStageScope(const VexaRecordsStageScope &) = delete;
    VexaRecordsStageScope &operator=(const VexaRecordsStageScope &) = delete;
};

#endif
