// Memory helpers: memset (the back end calls it for large fills), byte
// copies in any space and in private memory, and the string helpers of the
// formatter. Each is a plain loop; no_builtin keeps the optimiser from
// turning a loop back into a call of the very function it is in.

__attribute__((no_builtin("memset"))) __generic void *memset(__generic void *dst, int value, size_t count)
{
    __generic uchar *d = (__generic uchar *)dst;
    for (size_t i = 0; i < count; i++)
        d[i] = (uchar)value;
    return dst;
}

__attribute__((no_builtin("memcpy"))) __generic void *__bifl_memcpy(__generic void *dst, const __generic void *src,
                                                                    size_t count)
{
    __generic uchar *d = (__generic uchar *)dst;
    const __generic uchar *s = (const __generic uchar *)src;
    for (size_t i = 0; i < count; i++)
        d[i] = s[i];
    return dst;
}

__attribute__((no_builtin("memcpy"))) __private void *__bifl_memcpy_private(__private void *dst,
                                                                            const __private void *src, size_t count)
{
    __private uchar *d = (__private uchar *)dst;
    const __private uchar *s = (const __private uchar *)src;
    for (size_t i = 0; i < count; i++)
        d[i] = s[i];
    return dst;
}

// Copies the string with its terminating zero; the result is dst.
__generic char *__bifl_strcpy(__generic char *dst, const __generic char *src)
{
    size_t i = 0;
    while ((dst[i] = src[i]) != 0)
        i++;
    return dst;
}

size_t __bifl_strlen(const __generic char *s)
{
    size_t n = 0;
    while (s[n] != 0)
        n++;
    return n;
}
