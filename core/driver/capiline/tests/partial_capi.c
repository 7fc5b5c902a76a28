/* A CAPI library with only its first call, found before the system's by
   LD_LIBRARY_PATH: the driver must refuse it whole. */
unsigned capi20_register(unsigned connections, unsigned blocks, unsigned size, unsigned* appid) {
    (void)connections;
    (void)blocks;
    (void)size;
    *appid = 1;
    return 0;
}
