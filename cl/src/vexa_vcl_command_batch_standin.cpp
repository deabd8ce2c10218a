// Stand-in of the batches of GPU commands until the enqueue path that
// opens them is written: no queue has a batch to submit or to discard yet,
// so both operations have nothing to do.

#include "cl/src/vexa_vcl_command.h"

uint32_t vcl_command_batch_submit(vcl_command_batch *batch)
{
    (void)batch;
    return 0;
}

void vcl_command_batch_discard(vcl_command_batch *batch)
{
    (void)batch;
}
