// The stream header packet: the first packet of every connection, telling
// the tool which driver, GPU, kernel and process it is looking at.

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr_internal.h"
#include "device/vexa_buildinfo.h"

namespace {

struct cinstrp_hello_layout {
    uint32_t offset;
    uint32_t width;
};
// Payload offsets of the items, in the order the offset table lists them.
constexpr uint32_t cinstrp_hello_items[7] = {44, 98, 118, 158, 162, 222, 226};
constexpr cinstrp_hello_layout cinstrp_hello_driver = {52, 54};
constexpr cinstrp_hello_layout cinstrp_hello_gpu = {106, 20};
constexpr cinstrp_hello_layout cinstrp_hello_kernel = {126, 40};
constexpr cinstrp_hello_layout cinstrp_hello_process = {170, 60};

void cinstrp_put_u32(uint8_t *packet, uint32_t offset, uint32_t value)
{
    memcpy(packet + offset, &value, sizeof value);
}

void cinstrp_hello_free(void *user_data, void *argument)
{
    (void)argument;
    free(user_data);
}

} // namespace

uint32_t cinstrp_hello_packet_fill(cctx_device_context *ctx, uint8_t *packet)
{
    memset(packet, 0, CINSTR_HELLO_PACKET_SIZE);
    cinstrp_put_u32(packet, 0, cinstr_tl_header_word(CINSTR_TL_STREAM_HELLO));
    cinstrp_put_u32(packet, 4, CINSTR_HELLO_PACKET_SIZE - CINSTR_TL_PACKET_HEADER_SIZE);
    cinstrp_put_u32(packet, 8, 'v' << 24 | 'e' << 16 | 'x' << 8 | 'a');
    cinstrp_put_u32(packet, 12, 0x00FFFFFFu);
    cinstrp_put_u32(packet, 16, static_cast<uint32_t>(getpid()));
    for (uint32_t i = 0; i < 7; i++)
        cinstrp_put_u32(packet, 20 + 4 * i, cinstrp_hello_items[i]);
    cinstrp_put_u32(packet, 48, 0);

    const char *version = buildinfo_get_version_string();
    size_t version_length = strnlen(version, cinstrp_hello_driver.width - 1);
    memcpy(packet + cinstrp_hello_driver.offset, version, version_length);

    cinstrp_kernel_gpu_text(ctx, reinterpret_cast<char *>(packet + cinstrp_hello_gpu.offset), cinstrp_hello_gpu.width);

    char kernel[cinstrp_hello_kernel.width + 1];
    uint32_t kernel_length = cinstrp_hello_kernel.width;
    memset(kernel, 0, sizeof kernel);
    uint32_t status = cinstrp_kernel_version_string(ctx, kernel, &kernel_length);
    if (status == 0)
        memcpy(packet + cinstrp_hello_kernel.offset, kernel,
               kernel_length < cinstrp_hello_kernel.width ? kernel_length : cinstrp_hello_kernel.width);

    cinstrp_put_u32(packet, 166, 0x01401000u);
    cdbg_process_name_get(reinterpret_cast<char *>(packet + cinstrp_hello_process.offset), cinstrp_hello_process.width);
    cinstrp_put_u32(packet, 230, 0x00400000u);
    cinstrp_put_u32(packet, 234, 0x00400000u);
    return status;
}

uint32_t cinstrp_queue_hello_packet(cctx_device_context *ctx, cinstr_qmanager *mgr)
{
    uint8_t *packet = static_cast<uint8_t *>(malloc(CINSTR_HELLO_PACKET_SIZE));
    if (packet == nullptr)
        return 0;
    uint32_t status = cinstrp_hello_packet_fill(ctx, packet);
    cinstr_qmanager_entry entry = {packet, CINSTR_HELLO_PACKET_SIZE, cinstrp_hello_free, packet, nullptr};
    cinstr_qmanager_enqueue(mgr, &entry);
    return status;
}
