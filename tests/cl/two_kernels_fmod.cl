// Two kernels, one calling fmod, as clang-14 writes them without
// optimisation: the loop's signed increment carries a no-wrap flag, for
// which the translator writes a SPIR-V 1.4 module.
kernel void remainders(global float *x, global const float *y)
{
    int i = get_global_id(0);
    x[i] = fmod(x[i], y[i]);
}

kernel void count(global int *n, int limit)
{
    for (int j = 0; j < limit; j++)
        n[j] += j;
}
