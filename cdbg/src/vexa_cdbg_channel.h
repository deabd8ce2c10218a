#ifndef VEXA_CDBG_CHANNEL_H
#define VEXA_CDBG_CHANNEL_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "cdbg/src/vexa_cdbg_ring.h"

// Destination bits.
#define CDBGP_DEST_STDOUT 1u
#define CDBGP_DEST_STDERR 2u
#define CDBGP_DEST_FILE 4u
#define CDBGP_DEST_TEST_FILE 8u
#define CDBGP_DEST_COUNT 4

struct cdbgp_dest_record {
    uint32_t requested;
    uint32_t opened;
    FILE *streams[CDBGP_DEST_COUNT];
    pthread_mutex_t mutexes[CDBGP_DEST_COUNT];
    bool has_mutex[CDBGP_DEST_COUNT];
    const char *file_name;
    uint32_t channel;
};

struct cdbgp_channel {
    cdbgp_ring ring;
    uint32_t buffer_size;
    // Destinations of this channel that the shared record does not cover.
    cdbgp_dest_record private_dests;
    uint32_t shared_mask;
    cdbgp_dest_record *shared;
    uint32_t shared_output_size;
    pthread_mutex_t shared_output_mutex;
    char *shared_output;
};

cdbgp_channel *cdbgp_channel_get(uint32_t index);
// Writes a finished message to the channel's destinations: 0 or 3.
uint32_t cdbgp_channel_write(uint32_t index, const char *text, size_t len);
// Line-ending conversion for "\r\n" destinations; the result always ends
// in "\r\n" and is terminated. Returns its length.
size_t cdbgp_crlf_convert(char *out, size_t out_size, const char *text, size_t len);

#endif
