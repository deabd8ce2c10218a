// Until the region driver and the ready list's preference come: the
// driver's schedule hook places nothing, and a pushed unit only joins the
// ready list (no release counts are kept).

#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"

void DrovanePostRAListScheduler::schedule() {}

void DrovanePostRAReadyQueue::push(llvm::SUnit *su)
{
    ready.push_back(su);
}
