// Until register-port relief comes: a tuple that reads more registers than
// its ports allow is refused at that slot.

#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"

bool drovane_sched_relieve_tuple_reads(DrovaneClauseBuilder &, DrovaneSlotCandidate &, const DrovaneTuplePair &)
{
    return false;
}
