/* A disk that refuses what a test names, loaded with LD_PRELOAD into a child run of the test: the calls on files
 * below VEXA_FAILING_DIR fail as a failing disk or a network volume makes them fail. VEXA_FAILING_CALLS names them,
 * comma-separated:
 *   fdatasync, fsync  refused with EIO, or with the error number VEXA_FAILING_ERRNO gives (EINVAL of a file that
 *                     cannot be synced, EROFS of a read-only volume)
 *   close             the descriptor is closed, and the call reports EIO (as a deferred write error is reported)
 *   write             the first write stops halfway and the one after it meets a one-off EIO; later ones go through
 * Only descriptors of regular files whose path lies below the folder are touched, and, when VEXA_FAILING_SUFFIX is
 * set, only those whose path ends with it.
 *
 * A disk that syncs slowly, as many CI machines' do: with VEXA_SLOW_SYNC_MS set, every fdatasync and fsync of a
 * regular file, wherever it lies, takes that many milliseconds longer. Only the program it was loaded into is
 * slowed: the programs it starts (a database server, its clients) run without the shim. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int named(const char *call)
{
    const char *calls = getenv("VEXA_FAILING_CALLS");
    if (!calls)
        return 0;
    const size_t n = strlen(call);
    for (const char *p = calls; (p = strstr(p, call)) != NULL; p += n)
        if ((p == calls || p[-1] == ',') && (p[n] == '\0' || p[n] == ','))
            return 1;
    return 0;
}

static int below(int fd)
{
    const char *dir = getenv("VEXA_FAILING_DIR");
    struct stat st;
    if (!dir || !*dir || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, path, sizeof path - 1);
    if (len <= 0)
        return 0;
    path[len] = '\0';
    const size_t d = strlen(dir);
    if (strncmp(path, dir, d) != 0 || path[d] != '/')
        return 0;
    const char *suffix = getenv("VEXA_FAILING_SUFFIX");
    const size_t s = suffix ? strlen(suffix) : 0;
    return s == 0 || ((size_t)len >= s && strcmp(path + len - s, suffix) == 0);
}

static int refused(const char *call, int fd)
{
    return named(call) && below(fd);
}

static long slow_sync_ms;

__attribute__((constructor)) static void keep_slow_syncs_to_this_program(void)
{
    const char *ms = getenv("VEXA_SLOW_SYNC_MS");
    if (!ms || !*ms)
        return;
    slow_sync_ms = strtol(ms, NULL, 10);
    unsetenv("VEXA_SLOW_SYNC_MS");
    unsetenv("LD_PRELOAD");
}

static void slow_sync(int fd)
{
    struct stat st;
    if (slow_sync_ms <= 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    struct timespec wait = {slow_sync_ms / 1000, (slow_sync_ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

static int sync_unless_refused(const char *call, int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, call);
    if (refused(call, fd)) {
        const char *number = getenv("VEXA_FAILING_ERRNO");
        errno = number && *number ? atoi(number) : EIO;
        return -1;
    }
    slow_sync(fd);
    return real(fd);
}

int fdatasync(int fd)
{
    return sync_unless_refused("fdatasync", fd);
}

int fsync(int fd)
{
    return sync_unless_refused("fsync", fd);
}

int close(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const int fail = refused("close", fd);
    const int result = real(fd);
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

ssize_t write(int fd, const void *data, size_t bytes)
{
    static ssize_t (*real)(int, const void *, size_t);
    static int step;
    if (!real)
        real = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (bytes > 1 && step < 2 && refused("write", fd)) {
        if (step++ == 0)
            return real(fd, data, bytes / 2);
        errno = EIO;
        return -1;
    }
    return real(fd, data, bytes);
}
