// The walk of a draw's indices in runs between restart indices, for the
// passes that rewrite index lists. Ahead of this text the pass defines
// uint index_at(uint k), the draw's k-th index, and uint emit_run(uint
// start, uint n, bool write, uvec2 list, uint at), which handles the run
// of n indices from index `start` and returns the number of indices it
// makes, written from index `at` of the 32-bit list at `list` when `write`
// is set.

// Every run of `count` indices, cut at `restart_index` when `restart` is
// set -> the number of indices the runs make.
uint gfxp_emit_runs(uint count, bool restart, uint restart_index, bool write, uvec2 list)
{
    uint emitted = 0u, start = 0u;
    for (uint i = 0u; i <= count; i++) {
        if (i < count && !(restart && index_at(i) == restart_index))
            continue;
        emitted += emit_run(start, i - start, write, list, emitted);
        start = i + 1u;
    }
    return emitted;
}
