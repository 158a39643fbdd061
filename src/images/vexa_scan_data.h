/*
 * Where the samples of a scan lie and how a compressed block holds them: the rules the image readers and the
 * file-reader camera plug-in share. Plain C with no other header of the workbench, so that a plug-in, which may
 * link none of our libraries, reads scans exactly as the workbench does.
 *
 * Data file of an ENVI header. A reader first takes the header name without ".hdr" plus its format's own data
 * suffix; when there is no such file, the data file is the single file of the header's folder named like the header
 * without ".hdr", optionally followed by "." and anything, whose size is the one the header gives (offset plus every
 * sample). None or several such files: no data file.
 *
 * Compressed block (".vnz" file of a native scan). All fields little-endian and unaligned:
 *   block  "VNZ" "1", uint8 layout (2, BIL), uint8 type (1, uint16), uint16 width, lines, bands,
 *          int64 M (mask block bytes), int64 D (pixel bytes = bands x foreground pixels x 2),
 *          the mask block, then for every foreground pixel in row-major order its bands samples.
 *   mask   "MSK1", uint16 width, uint16 height, runs of (uint8 value, int32 count) covering the pixels in
 *          row-major order; two neighbouring runs differ in value.
 * The size reported to the recorders is 32 + M + D: the block and four spare bytes at its end.
 */
#ifndef VEXA_SCAN_DATA_H
#define VEXA_SCAN_DATA_H

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#define VEXA_VNZ_HEADER_BYTES 28
#define VEXA_VNZ_MASK_HEADER_BYTES 8
#define VEXA_VNZ_RUN_BYTES 5
#define VEXA_VNZ_TRAILER_BYTES 4

/* The number of files that qualify as the data file of base + ".hdr" by their name and size (base: the header's
 * path without ".hdr"); with exactly one, its path (the header's folder, "/", the file name) is in out, which holds
 * out_size bytes. A path that does not fit out does not qualify. */
static inline int vexa_find_envi_data_file(const char *base, long long expected_size, char *out, size_t out_size)
{
    const char *slash = strrchr(base, '/');
    const char *name = slash ? slash + 1 : base;
    const size_t folder_length = slash ? (size_t)(slash - base) : 1;
    const size_t name_length = strlen(name);
    char folder[4096];
    char path[4096];
    if (name_length == 0 || folder_length + 1 > sizeof folder)
        return 0;
    /* The folder as it prefixes the paths: "" for the root, so that its files read "/name". */
    memcpy(folder, slash ? base : ".", folder_length);
    folder[folder_length] = '\0';
    DIR *dir = opendir(folder_length ? folder : "/");
    if (!dir)
        return 0;
    int count = 0;
    for (struct dirent *entry = readdir(dir); entry; entry = readdir(dir)) {
        const char *file = entry->d_name;
        if (strncmp(file, name, name_length) != 0 || (file[name_length] != '\0' && file[name_length] != '.'))
            continue;
        const size_t length = folder_length + 1 + strlen(file);
        if (length + 1 > sizeof path || length + 1 > out_size)
            continue;
        memcpy(path, folder, folder_length);
        path[folder_length] = '/';
        strcpy(path + folder_length + 1, file);
        struct stat st;
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || (long long)st.st_size != expected_size)
            continue;
        if (++count == 1)
            strcpy(out, path);
    }
    closedir(dir);
    if (count != 1 && out_size > 0)
        out[0] = '\0';
    return count;
}

/* Why vexa_vnz_open refused a block. */
enum {
    VEXA_VNZ_OK = 0,
    VEXA_VNZ_SHORT = 1,   /* fewer bytes than the header or its mask block needs */
    VEXA_VNZ_MAGIC = 2,   /* not "VNZ" */
    VEXA_VNZ_VERSION = 3, /* not version "1" */
    VEXA_VNZ_LAYOUT = 4,  /* not BIL */
    VEXA_VNZ_TYPE = 5     /* not uint16 */
};

/* A block's header fields and where its parts begin. */
typedef struct {
    int width, lines, bands;
    const unsigned char *mask; /* the mask block, mask_bytes long */
    int64_t mask_bytes;
    const unsigned char *pixels; /* the samples, pixel_room bytes available */
    int64_t pixel_room;
} vexa_vnz_block;

static inline uint64_t vexa_vnz_le(const unsigned char *at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

/* Reads the header of a block of size bytes; VEXA_VNZ_OK or the reason. The geometry is not judged here. */
static inline int vexa_vnz_open(const void *data, int64_t size, vexa_vnz_block *block)
{
    const unsigned char *b = (const unsigned char *)data;
    if (!b || size < VEXA_VNZ_HEADER_BYTES)
        return VEXA_VNZ_SHORT;
    if (memcmp(b, "VNZ", 3) != 0)
        return VEXA_VNZ_MAGIC;
    if (b[3] != '1')
        return VEXA_VNZ_VERSION;
    if (b[4] != 2)
        return VEXA_VNZ_LAYOUT;
    if (b[5] != 1)
        return VEXA_VNZ_TYPE;
    block->width = (int)vexa_vnz_le(b + 6, 2);
    block->lines = (int)vexa_vnz_le(b + 8, 2);
    block->bands = (int)vexa_vnz_le(b + 10, 2);
    const int64_t mask = (int64_t)vexa_vnz_le(b + 12, 8);
    if (mask < 0 || mask > size - VEXA_VNZ_HEADER_BYTES)
        return VEXA_VNZ_SHORT;
    block->mask = b + VEXA_VNZ_HEADER_BYTES;
    block->mask_bytes = mask;
    block->pixels = block->mask + mask;
    block->pixel_room = size - VEXA_VNZ_HEADER_BYTES - mask;
    return VEXA_VNZ_OK;
}

/* Whether a mask block of length bytes is one this format knows: it starts with "MSK1". A reader refuses a block
 * whose mask is not, with VEXA_VNZ_UNKNOWN_MASK_TEXT. */
#define VEXA_VNZ_UNKNOWN_MASK_TEXT "Unknown mask image format"
static inline int vexa_vnz_mask_known(const unsigned char *mask, int64_t length)
{
    return mask && length >= 4 && memcmp(mask, "MSK1", 4) == 0;
}

/* Calls run(context, value, first pixel, count) for the runs of a mask block in order, each cut to the pixels that
 * are left of total (only whole runs are read; a count beyond the last pixel ends the mask). Returns the pixels the
 * runs cover. */
static inline int64_t vexa_vnz_runs(const unsigned char *mask, int64_t length, int64_t total,
                                    void (*run)(void *context, unsigned char value, int64_t pixel, int64_t count),
                                    void *context)
{
    int64_t pixel = 0;
    for (int64_t at = VEXA_VNZ_MASK_HEADER_BYTES; at + VEXA_VNZ_RUN_BYTES <= length && pixel < total;
         at += VEXA_VNZ_RUN_BYTES) {
        const int32_t stated = (int32_t)(uint32_t)vexa_vnz_le(mask + at + 1, 4);
        int64_t count = stated > 0 ? stated : 0;
        if (count > total - pixel)
            count = total - pixel;
        run(context, mask[at], pixel, count);
        pixel += count;
    }
    return pixel;
}

static inline void vexa_vnz_count_run(void *context, unsigned char value, int64_t pixel, int64_t count)
{
    (void)pixel;
    if (value)
        *(int64_t *)context += count;
}

/* The foreground pixels of the block's mask within its width x lines. */
static inline int64_t vexa_vnz_foreground(const vexa_vnz_block *block)
{
    int64_t foreground = 0;
    vexa_vnz_runs(block->mask, block->mask_bytes, (int64_t)block->width * block->lines, vexa_vnz_count_run,
                  &foreground);
    return foreground;
}

/* Whether the block holds the samples of every foreground pixel. */
static inline int vexa_vnz_pixels_fit(const vexa_vnz_block *block)
{
    return vexa_vnz_foreground(block) * block->bands * 2 <= block->pixel_room;
}

typedef struct {
    const vexa_vnz_block *block;
    const unsigned char *in;
    uint16_t *out;
} vexa_vnz_expansion;

static inline void vexa_vnz_expand_run(void *context, unsigned char value, int64_t pixel, int64_t n)
{
    vexa_vnz_expansion *e = (vexa_vnz_expansion *)context;
    const int64_t W = e->block->width;
    const int B = e->block->bands;
    if (!value || B == 0)
        return;
    while (n > 0) {
        const int64_t y = pixel / W, x = pixel % W;
        const int64_t span = n < W - x ? n : W - x;
        uint16_t *line = e->out + y * B * W + x;
        for (int64_t j = 0; j < span; ++j, e->in += 2 * B)
            for (int b = 0; b < B; ++b)
                line[(int64_t)b * W + j] = (uint16_t)vexa_vnz_le(e->in + 2 * b, 2);
        pixel += span;
        n -= span;
    }
}

/* Writes the samples of the foreground pixels into out, a BIL cube of width x lines x bands uint16 samples whose
 * other pixels the caller has set (to 0). Call it only for a block whose pixels fit. */
static inline void vexa_vnz_expand_bil(const vexa_vnz_block *block, uint16_t *out)
{
    vexa_vnz_expansion e = {block, block->pixels, out};
    vexa_vnz_runs(block->mask, block->mask_bytes, (int64_t)block->width * block->lines, vexa_vnz_expand_run, &e);
}

#endif
