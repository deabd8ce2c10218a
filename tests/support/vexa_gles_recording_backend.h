#ifndef VEXA_GLES_RECORDING_BACKEND_H
#define VEXA_GLES_RECORDING_BACKEND_H

// Stands between the GLES frame state and the GFX queue in tests: logs
// every submission with its arguments and hands it on to the real queue
// (and so through the command runtime to the kgate stand-in), unless a test
// asks for a failure. The in-flight job count the submission throttle reads
// and the throttle's sleeps are the test's too.

#include <functional>
#include <mutex>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

struct GlesRecordedSubmit {
    uint32_t list_count;
    uint32_t mask;
    // Per stream of the queue.
    bool deps[GFX_QUEUE_STREAMS];
    const cmar_dependency_list *dep_lists[GFX_QUEUE_STREAMS];
    uint32_t memory_counts[GFX_QUEUE_STREAMS];
    std::vector<uint64_t> memory[GFX_QUEUE_STREAMS];
};

struct GlesRecordingBackend {
    std::mutex mutex;
    std::vector<GlesRecordedSubmit> submits;
    std::vector<uint32_t> sleeps;
    uint32_t submit_status = 0; // non-zero: the submission fails with it
    // When set, the queue is not called: the submission returns two events
    // of its own, already final with these statuses.
    bool fake_events = false;
    int32_t event_statuses[2] = {0, 0};
    cmar_event *returned[2] = {};
    bool hold_in_flight = false;
    uint32_t in_flight = 0;
    // Runs at every sleep of the throttle, with the number of sleeps so far.
    std::function<void(uint32_t)> on_sleep;

    static GlesRecordingBackend &get()
    {
        static GlesRecordingBackend backend;
        return backend;
    }

    void install()
    {
        std::lock_guard<std::mutex> lock(mutex);
        submits.clear();
        sleeps.clear();
        submit_status = 0;
        fake_events = false;
        hold_in_flight = false;
        in_flight = 0;
        on_sleep = nullptr;
        glesp_frame_seams_current = {count, sleep, submit};
    }

    static void uninstall() { glesp_frame_seams_reset(); }

    static uint32_t count(cctx_device_context *device)
    {
        GlesRecordingBackend &b = get();
        {
            std::lock_guard<std::mutex> lock(b.mutex);
            if (b.hold_in_flight)
                return b.in_flight;
        }
        return cmar_get_in_flight_count(device);
    }

    static void sleep(uint32_t microseconds)
    {
        GlesRecordingBackend &b = get();
        std::function<void(uint32_t)> action;
        uint32_t n;
        {
            std::lock_guard<std::mutex> lock(b.mutex);
            b.sleeps.push_back(microseconds);
            n = static_cast<uint32_t>(b.sleeps.size());
            action = b.on_sleep;
        }
        if (action)
            action(n);
    }

    static uint32_t submit(gfx_queue *queue, gfx_job_chain_list *const *lists, uint32_t list_count, uint8_t page_flag,
                           cmar_dependency_list *const *stream_deps, const uint64_t *const *resources,
                           const uint32_t *resource_counts, cmar_event **out_pair, uint32_t output_mask)
    {
        GlesRecordingBackend &b = get();
        GlesRecordedSubmit record{list_count, output_mask, {}, {}, {}, {}};
        for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
            record.deps[i] = stream_deps[i] != nullptr;
            record.dep_lists[i] = stream_deps[i];
            record.memory_counts[i] = resource_counts[i];
            if (resources[i] != nullptr)
                record.memory[i].assign(resources[i], resources[i] + resource_counts[i]);
        }
        uint32_t status;
        bool fake;
        {
            std::lock_guard<std::mutex> lock(b.mutex);
            b.submits.push_back(record);
            status = b.submit_status;
            fake = b.fake_events;
        }
        if (status != 0)
            return status;
        if (fake) {
            for (uint32_t i = 0; i < 2; i++) {
                out_pair[i] = cmar_user_event_create(queue->device->ctx);
                if (out_pair[i] == nullptr)
                    return 2;
                cmar_event_set_status(out_pair[i], b.event_statuses[i]);
                b.returned[i] = out_pair[i];
            }
            return 0;
        }
        return gfx_queue_submit(queue, lists, list_count, page_flag, stream_deps, resources, resource_counts, out_pair,
                                output_mask);
    }
};

#endif
