/*
 * Lists once every libvips function the program calls, then expands that list into a table of
 * pointers whose types come from the installed headers. VipsFunctions.cpp expands the same list a
 * second time to resolve each name in the loaded library, so the struct members and the resolution
 * always match. To add a call, add one X(...) line here and call the function through libvips(). A
 * function left off the list has no member, so a call to it through the table does not compile.
 * Because each pointer takes its type from the header's declaration, calls through the table are
 * checked against the same signatures, including variadic ones such as vips_cast and
 * vips_thumbnail that end their option lists with nullptr.
 */
#pragma once

// libvips' functions, loaded when a picture is first decoded, scaled or encoded (LoadedLibrary.h):
// a process that reads only metadata, thumbnails and videos never loads libvips and the some sixty
// libraries it brings. The headers give the types and constants; every call goes through the
// table libvips() returns. GLib's and GObject's own functions (g_object_unref, g_free) are called
// directly: the programs link those libraries anyway.

#include <vips/vips.h>
#include <vips/vector.h>   // after vips.h, which it needs

// The functions called.
#define QUORVIN_VIPS_FUNCTIONS(X)                                                                                      \
    X(vips_area_unref)                                                                                                 \
    X(vips_array_double_new)                                                                                           \
    X(vips_bandjoin)                                                                                                   \
    X(vips_block_untrusted_set)                                                                                        \
    X(vips_cache_set_max)                                                                                              \
    X(vips_cast)                                                                                                       \
    X(vips_colourspace)                                                                                                \
    X(vips_copy)                                                                                                       \
    X(vips_error_buffer)                                                                                               \
    X(vips_error_clear)                                                                                                \
    X(vips_extract_area)                                                                                               \
    X(vips_extract_band)                                                                                               \
    X(vips_filename_suffix_match)                                                                                      \
    X(vips_flatten)                                                                                                    \
    X(vips_foreign_find_load)                                                                                          \
    X(vips_foreign_find_load_buffer)                                                                                   \
    X(vips_foreign_find_load_source)                                                                                   \
    X(vips_foreign_map)                                                                                                \
    X(vips_image_copy_memory)                                                                                          \
    X(vips_image_get_bands)                                                                                            \
    X(vips_image_get_blob)                                                                                             \
    X(vips_image_get_format)                                                                                           \
    X(vips_image_get_height)                                                                                           \
    X(vips_image_get_int)                                                                                              \
    X(vips_image_get_interpretation)                                                                                   \
    X(vips_image_get_orientation_swap)                                                                                 \
    X(vips_image_get_typeof)                                                                                           \
    X(vips_image_get_width)                                                                                            \
    X(vips_image_hasalpha)                                                                                             \
    X(vips_image_new_from_buffer)                                                                                      \
    X(vips_image_new_from_file)                                                                                        \
    X(vips_image_new_from_memory)                                                                                      \
    X(vips_image_new_from_memory_copy)                                                                                 \
    X(vips_image_new_from_source)                                                                                      \
    X(vips_image_remove)                                                                                               \
    X(vips_image_set_blob_copy)                                                                                        \
    X(vips_image_write_to_memory)                                                                                      \
    X(vips_init)                                                                                                       \
    X(vips_jpegload_buffer)                                                                                            \
    X(vips_jpegsave_buffer)                                                                                            \
    X(vips_magickload)                                                                                                 \
    X(vips_operation_block_set)                                                                                        \
    X(vips_resize)                                                                                                     \
    X(vips_shrink)                                                                                                     \
    X(vips_source_new_from_descriptor)                                                                                 \
    X(vips_thumbnail)                                                                                                  \
    X(vips_thumbnail_buffer)                                                                                           \
    X(vips_thumbnail_image)                                                                                            \
    X(vips_thumbnail_source)                                                                                           \
    X(vips_vector_set_enabled)

// One pointer for each function, of the type of its declaration in the headers.
struct VipsFunctions {
// The name is qualified with :: so that it means the header's global function and not the member
// being declared under the same name.
#define QUORVIN_VIPS_POINTER(function) decltype(&::function) function;
    // Gives one member per listed function, in list order; for example, X(vips_cast) becomes
    // decltype(&::vips_cast) vips_cast;.
    QUORVIN_VIPS_FUNCTIONS(QUORVIN_VIPS_POINTER)
#undef QUORVIN_VIPS_POINTER
};

// libvips' functions, loaded at the first call from any thread (initMediaLibraries, MediaLibraries.h,
// starts libvips itself). Throws DatabaseError "The picture decoders could not be loaded: <the
// loader's reason>" when the library or a function is missing; the next call tries again.
const VipsFunctions& libvips();
