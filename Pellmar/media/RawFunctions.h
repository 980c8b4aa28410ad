#pragma once

// LibRaw's C functions, loaded when a RAW file is first read (LoadedLibrary.h): a process that
// reads only JPEGs never loads LibRaw. The header gives the types and constants; every call goes
// through the table libraw() returns.

#include <QtGlobal>

#include <libraw/libraw.h>

#include <memory>

// The functions called.
#define QUORVIN_RAW_FUNCTIONS(X)                                                                                       \
    X(libraw_close)                                                                                                    \
    X(libraw_dcraw_clear_mem)                                                                                          \
    X(libraw_dcraw_make_mem_image)                                                                                     \
    X(libraw_dcraw_make_mem_thumb)                                                                                     \
    X(libraw_dcraw_process)                                                                                            \
    X(libraw_init)                                                                                                     \
    X(libraw_open_buffer)                                                                                              \
    X(libraw_set_progress_handler)                                                                                     \
    X(libraw_unpack)                                                                                                   \
    X(libraw_unpack_thumb)

// One pointer for each function, of the type of its declaration in the header.
struct RawFunctions {
#define QUORVIN_RAW_POINTER(function) decltype(&::function) function;
    QUORVIN_RAW_FUNCTIONS(QUORVIN_RAW_POINTER)
#undef QUORVIN_RAW_POINTER
};

// LibRaw's functions, loaded at the first call from any thread. Throws DatabaseError "The RAW
// decoder could not be loaded: <the loader's reason>" when the library or a function is missing;
// the next call tries again.
const RawFunctions& libraw();

struct RawProcessorDeleter {
    void operator()(libraw_data_t* processor) const { libraw().libraw_close(processor); }
};
struct RawPictureDeleter {
    void operator()(libraw_processed_image_t* picture) const { libraw().libraw_dcraw_clear_mem(picture); }
};
using RawProcessor = std::unique_ptr<libraw_data_t, RawProcessorDeleter>;
using RawPicture = std::unique_ptr<libraw_processed_image_t, RawPictureDeleter>;

// A processor that has opened the RAW file in memory at `data`, which must outlive it; null when
// LibRaw cannot open it (or memory runs out).
RawProcessor openRaw(const char* data, qsizetype size);
