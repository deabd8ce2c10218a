// The target's selection-DAG information (see the header): LLVM's defaults.

#include "compiler/backend/drovane/lower/vexa_drovane_selection_dag_info.h"

using namespace llvm;

DrovaneSelectionDAGInfo::~DrovaneSelectionDAGInfo() = default;
