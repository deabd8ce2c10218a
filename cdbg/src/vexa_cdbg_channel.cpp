// Print channels and their destinations. Standard output and standard
// error are shared by all channels; each write to a shared destination takes
// its mutex so that lines from different threads do not interleave.

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "cdbg/src/vexa_cdbg_channel.h"
#include "cdbg/src/vexa_cdbg_internal.h"

namespace {

// Line-ending mode in bits 0-1 (1: "\n" becomes "\r\n"), bit 2 own mutex,
// bit 3 enabled.
constexpr uint32_t CDBGP_DEST_DESCRIPTORS[CDBGP_DEST_COUNT] = {0xc, 0xc, 0x4, 0xd};
constexpr const char *CDBGP_TEST_FILE = "vexa_this_file_is_for_testing_purposes_only.out";

struct cdbgp_channel_desc {
    uint32_t log2_buffers;
    uint32_t buffer_size;
    uint32_t shared_output_size;
    uint32_t dests;
    const char *file_name;
};

constexpr cdbgp_channel_desc CDBGP_CHANNEL_DESCS[CDBG_CHANNEL_COUNT] = {
    {4, 512, 0, CDBGP_DEST_STDOUT, "vexa.out"},
    {4, 512, 0, CDBGP_DEST_STDERR, "vexa.warn"},
    {4, 512, 0, CDBGP_DEST_STDERR, "vexa.err"},
    {0, 2048, 2252, CDBGP_DEST_STDOUT, "vexa.spew"},
};

FILE *cdbgp_stdout_slot;
FILE *cdbgp_stderr_slot;
cdbgp_dest_record cdbgp_shared_dests;
cdbgp_channel cdbgp_channels[CDBG_CHANNEL_COUNT];

// Opens the destinations of `set`; returns the bits that failed.
uint32_t cdbgp_dests_open(cdbgp_dest_record *rec, uint32_t set, const char *file_name, uint32_t channel)
{
    memset(rec, 0, sizeof *rec);
    rec->requested = set;
    rec->file_name = file_name;
    rec->channel = channel;
    uint32_t failed = 0;
    for (uint32_t i = 0; i < CDBGP_DEST_COUNT; i++) {
        uint32_t bit = 1u << i;
        if ((set & bit) == 0)
            continue;
        FILE *stream = nullptr;
        if (bit == CDBGP_DEST_STDOUT) {
            if (cdbgp_stdout_slot == nullptr)
                cdbgp_stdout_slot = stdout;
            stream = cdbgp_stdout_slot;
        } else if (bit == CDBGP_DEST_STDERR) {
            if (cdbgp_stderr_slot == nullptr)
                cdbgp_stderr_slot = stderr;
            stream = cdbgp_stderr_slot;
        } else if (bit == CDBGP_DEST_FILE) {
            if (cdbg_file_open(&stream, CDBG_FILE_KIND_OUTPUT, file_name, CDBG_FILE_MODE_WRITE) != 0)
                stream = nullptr;
        } else {
            stream = fopen(CDBGP_TEST_FILE, "w");
        }
        if (stream == nullptr) {
            failed |= bit;
            continue;
        }
        if ((CDBGP_DEST_DESCRIPTORS[i] & 4) != 0) {
            if (pthread_mutex_init(&rec->mutexes[i], nullptr) != 0) {
                if (bit == CDBGP_DEST_FILE || bit == CDBGP_DEST_TEST_FILE)
                    fclose(stream);
                failed |= bit;
                continue;
            }
            rec->has_mutex[i] = true;
        }
        rec->streams[i] = stream;
        rec->opened |= bit;
    }
    return failed;
}

void cdbgp_dests_close(cdbgp_dest_record *rec)
{
    for (uint32_t i = 0; i < CDBGP_DEST_COUNT; i++) {
        uint32_t bit = 1u << i;
        if ((rec->opened & bit) == 0)
            continue;
        if (bit == CDBGP_DEST_FILE || bit == CDBGP_DEST_TEST_FILE)
            fclose(rec->streams[i]);
        else
            fflush(rec->streams[i]);
        if (rec->has_mutex[i])
            pthread_mutex_destroy(&rec->mutexes[i]);
        rec->streams[i] = nullptr;
        rec->has_mutex[i] = false;
    }
    rec->opened = 0;
}

void cdbgp_channel_close(cdbgp_channel *ch)
{
    cdbgp_ring_term(&ch->ring);
    if (ch->shared_output != nullptr) {
        pthread_mutex_destroy(&ch->shared_output_mutex);
        free(ch->shared_output);
        ch->shared_output = nullptr;
    }
    cdbgp_dests_close(&ch->private_dests);
}

uint32_t cdbgp_channel_open(uint32_t index)
{
    const cdbgp_channel_desc &desc = CDBGP_CHANNEL_DESCS[index];
    cdbgp_channel *ch = &cdbgp_channels[index];
    ch->buffer_size = desc.buffer_size;
    ch->shared = &cdbgp_shared_dests;
    uint32_t private_set = desc.dests & ~cdbgp_shared_dests.requested;
    uint32_t failed = cdbgp_dests_open(&ch->private_dests, private_set, desc.file_name, index);
    if (failed != 0)
        CDBGP_INIT_PRINT("cdbgp_channel_open",
                         "Initing dest bitpattern 0x%x for channel %d: failed dests bitpattern is 0x%x. Some debug "
                         "output may not appear from this channel.",
                         private_set, static_cast<int>(index), failed);
    ch->shared_mask = desc.dests & cdbgp_shared_dests.opened;
    if (cdbgp_ring_init(&ch->ring, desc.log2_buffers, desc.buffer_size) != 0) {
        cdbgp_dests_close(&ch->private_dests);
        return 3;
    }
    ch->shared_output = nullptr;
    ch->shared_output_size = desc.shared_output_size;
    if (desc.shared_output_size != 0) {
        ch->shared_output = static_cast<char *>(malloc(desc.shared_output_size));
        if (ch->shared_output == nullptr || pthread_mutex_init(&ch->shared_output_mutex, nullptr) != 0) {
            free(ch->shared_output);
            ch->shared_output = nullptr;
            cdbgp_ring_term(&ch->ring);
            cdbgp_dests_close(&ch->private_dests);
            return 3;
        }
    }
    return 0;
}

// Writes text to one destination; 3 on a short write or a failed flush.
uint32_t cdbgp_dest_write(cdbgp_dest_record *rec, uint32_t i, const char *text, size_t len)
{
    if (rec->has_mutex[i])
        pthread_mutex_lock(&rec->mutexes[i]);
    FILE *stream = rec->streams[i];
    bool ok;
    if ((1u << i) == CDBGP_DEST_TEST_FILE)
        ok = fputs(text, stream) >= 0;
    else
        ok = fwrite(text, 1, len, stream) == len;
    if (fflush(stream) != 0)
        ok = false;
    if (rec->has_mutex[i])
        pthread_mutex_unlock(&rec->mutexes[i]);
    return ok ? 0 : 3;
}

} // namespace

// Converts "\n" to "\r\n", stopping when the output is full; the result
// always ends in "\r\n".
size_t cdbgp_crlf_convert(char *out, size_t out_size, const char *text, size_t len)
{
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        size_t need = text[i] == '\n' ? 2 : 1;
        if (n + need + 1 > out_size)
            break;
        if (text[i] == '\n')
            out[n++] = '\r';
        out[n++] = text[i];
    }
    if (n < 2 || out[n - 2] != '\r' || out[n - 1] != '\n') {
        if (n + 3 <= out_size) {
            out[n++] = '\r';
            out[n++] = '\n';
        } else if (n >= 2) {
            out[n - 2] = '\r';
            out[n - 1] = '\n';
        }
    }
    out[n] = 0;
    return n;
}

uint32_t cdbgp_channel_write(uint32_t index, const char *text, size_t len)
{
    cdbgp_channel *ch = &cdbgp_channels[index];
    uint32_t status = 0;
    uint32_t set = ch->private_dests.opened | ch->shared_mask;
    if (ch->shared_output != nullptr)
        pthread_mutex_lock(&ch->shared_output_mutex);
    for (uint32_t pass = 0; pass < 2; pass++) {
        for (uint32_t i = 0; i < CDBGP_DEST_COUNT; i++) {
            uint32_t bit = 1u << i;
            if ((set & bit) == 0 || (CDBGP_DEST_DESCRIPTORS[i] & 3) != pass)
                continue;
            cdbgp_dest_record *rec = (ch->private_dests.opened & bit) != 0 ? &ch->private_dests : ch->shared;
            uint32_t s;
            if (pass == 0) {
                s = cdbgp_dest_write(rec, i, text, len);
            } else {
                char local[563];
                char *out = ch->shared_output != nullptr ? ch->shared_output : local;
                size_t out_size = ch->shared_output != nullptr ? ch->shared_output_size : sizeof local;
                size_t n = cdbgp_crlf_convert(out, out_size, text, len);
                s = cdbgp_dest_write(rec, i, out, n);
            }
            if (status == 0)
                status = s;
        }
    }
    if (ch->shared_output != nullptr)
        pthread_mutex_unlock(&ch->shared_output_mutex);
    return status;
}

cdbgp_channel *cdbgp_channel_get(uint32_t index)
{
    return &cdbgp_channels[index];
}

uint32_t cdbgp_print_init(void)
{
    uint32_t requested = 0;
    for (const cdbgp_channel_desc &desc : CDBGP_CHANNEL_DESCS)
        requested |= desc.dests;
    uint32_t enabled = 0;
    for (uint32_t i = 0; i < CDBGP_DEST_COUNT; i++)
        if ((CDBGP_DEST_DESCRIPTORS[i] & 8) != 0)
            enabled |= 1u << i;
    requested &= enabled;
    // The shared channel file takes the name of the lowest channel that
    // asks for it.
    const char *file_name = nullptr;
    for (const cdbgp_channel_desc &desc : CDBGP_CHANNEL_DESCS) {
        if ((desc.dests & CDBGP_DEST_FILE) != 0) {
            file_name = desc.file_name;
            break;
        }
    }
    uint32_t failed = cdbgp_dests_open(&cdbgp_shared_dests, requested, file_name, 0);
    if (failed != 0)
        CDBGP_INIT_PRINT("cdbgp_channel_init",
                         "Initing shared dests 0x%x: failed to init 0x%x. Some debug output may not appear due to "
                         "this",
                         requested, failed);
    for (uint32_t i = 0; i < CDBG_CHANNEL_COUNT; i++) {
        uint32_t status = cdbgp_channel_open(i);
        if (status != 0) {
            CDBGP_INIT_PRINT("cdbgp_print_init", "Initialization of CDBG channel %d failed (%d)", static_cast<int>(i),
                             static_cast<int>(status));
            while (i-- > 0)
                cdbgp_channel_close(&cdbgp_channels[i]);
            cdbgp_dests_close(&cdbgp_shared_dests);
            return status;
        }
    }
    return 0;
}

void cdbgp_print_term(void)
{
    for (uint32_t i = CDBG_CHANNEL_COUNT; i-- > 0;)
        cdbgp_channel_close(&cdbgp_channels[i]);
    cdbgp_dests_close(&cdbgp_shared_dests);
}
