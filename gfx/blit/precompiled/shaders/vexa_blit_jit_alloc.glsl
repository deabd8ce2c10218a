// Memory from the command buffer's JIT region, for a pass that declares
// the region as "mem_region" ahead of this text.

// `bytes`, rounded up to 64, taken from the region -> false, with the
// region's error word set to 1, when the region has no room for them.
bool gfxp_jit_alloc(uint bytes, out uvec2 address)
{
    uint size = (bytes + 63u) & ~63u;
    uint used = atomicAdd(mem_region.used_bytes, size);
    address = mem_region.base_address;
    if (used > mem_region.size_in_bytes || mem_region.size_in_bytes - used < size) {
        store32QOR(mem_region.error_flag_address, 0, 1u);
        return false;
    }
    address = gfxp_address_plus(mem_region.base_address, used);
    return true;
}
