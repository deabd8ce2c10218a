// Stand-in of the target machine's selection-DAG information until its own
// work lands: every hook keeps LLVM's default, until the hardware-issue
// workarounds and pre-selection work.

#include "compiler/backend/drovane/vexa_drovane_machine_standin.h"

using namespace llvm;

DrovaneSelectionDAGInfo::~DrovaneSelectionDAGInfo() = default;
