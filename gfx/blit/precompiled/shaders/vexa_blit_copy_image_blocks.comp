#version 310 es
// COPY_IMAGE_DEFAULT and the COPY_IMAGE_*BLOCKSIZE* shaders: each
// invocation moves one 16-byte texel block of the region from "srcMemory"
// to "dstMemory". "uni0" is (blocks across, blocks down, source row
// stride, destination row stride) in blocks, "src" and "dst" the region's
// first block on each side, "blockSize" the log2 tile width and height in
// blocks of the source, then of the destination. A side whose tile size
// is fixed when the shader is built (SRC_TILE_LOG2, DST_TILE_LOG2) ignores
// its half of "blockSize".
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(std140, binding = 10) uniform default_uniform_buffer
{
    uvec4 uni0;
    uvec4 src;
    uvec4 dst;
    uvec4 blockSize;
};
layout(location = 0) in uvec4 srcMemory;
layout(location = 1) in uvec4 dstMemory;

// The element of block `at` in an image `row` blocks wide laid out in
// tiles of 2^log2_tile blocks: tiles follow each other along a row of
// tiles (a partial tile at the row's end counts whole), blocks row by row
// inside a tile. Tile sizes above 2^8 blocks a side are clamped, which
// keeps every shift defined.
int block_element(uvec2 at, uint row, uvec2 log2_tile)
{
    uvec2 l = min(log2_tile, uvec2(8u));
    uvec2 tile = at >> l;
    uvec2 inner = at & ((uvec2(1u) << l) - 1u);
    uint tiles_per_row = (row + (1u << l.x) - 1u) >> l.x;
    uint tile_blocks = 1u << (l.x + l.y);
    return int((tile.y * tiles_per_row + tile.x) * tile_blocks + (inner.y << l.x) + inner.x);
}

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (id.x >= uni0.x || id.y >= uni0.y)
        return;
#ifdef SRC_TILE_LOG2
    uvec2 src_tile = uvec2(SRC_TILE_LOG2);
#else
    uvec2 src_tile = blockSize.xy;
#endif
#ifdef DST_TILE_LOG2
    uvec2 dst_tile = uvec2(DST_TILE_LOG2);
#else
    uvec2 dst_tile = blockSize.zw;
#endif
    uvec4 block = loadExplicitQOR(srcMemory, block_element(src.xy + id, uni0.z, src_tile));
    storeExplicitQOR(dstMemory, block_element(dst.xy + id, uni0.w, dst_tile), block);
}
