/*
 * The list macro names each libheif function once and is expanded twice: here into the table's
 * pointer members, and in HeifFunctions.cpp into one resolve call per name. A function therefore
 * becomes callable through libheif() by adding it to the list, and that same entry makes the
 * loader look it up. A name the library lacks makes the whole load fail and the table unavailable.
 * Calling a function through the table that is not in the list does not compile, because the table
 * has no member for it.
 */
#pragma once

// libheif's functions, loaded when a HEIF file (HEIC, AVIF) is first read or a preview first
// encoded (LoadedLibrary.h): a process that reads only JPEGs never loads libheif and its codecs.
// The header gives the types and constants; every call goes through the table libheif() returns.

#include <libheif/heif.h>

// The functions called.
#define QUORVIN_HEIF_FUNCTIONS(X)                                                                                      \
    X(heif_check_filetype)                                                                                         \
    X(heif_context_alloc)                                                                                          \
    X(heif_context_encode_image)                                                                                   \
    X(heif_context_free)                                                                                           \
    X(heif_context_get_encoder_for_format)                                                                         \
    X(heif_context_get_primary_image_handle)                                                                       \
    X(heif_context_read_from_memory_without_copy)                                                                  \
    X(heif_context_set_max_decoding_threads)                                                                       \
    X(heif_context_write)                                                                                          \
    X(heif_decode_image)                                                                                           \
    X(heif_encoder_release)                                                                                        \
    X(heif_encoder_set_lossy_quality)                                                                              \
    X(heif_encoder_set_parameter_string)                                                                           \
    X(heif_image_add_plane)                                                                                        \
    X(heif_image_create)                                                                                           \
    X(heif_image_get_bits_per_pixel_range)                                                                         \
    X(heif_image_get_chroma_format)                                                                                \
    X(heif_image_get_colorspace)                                                                                   \
    X(heif_image_get_height)                                                                                       \
    X(heif_image_get_nclx_color_profile)                                                                           \
    X(heif_image_get_plane)                                                                                        \
    X(heif_image_get_plane_readonly)                                                                               \
    X(heif_image_get_width)                                                                                        \
    X(heif_image_handle_get_chroma_bits_per_pixel)                                                                 \
    X(heif_image_handle_get_color_profile_type)                                                                    \
    X(heif_image_handle_get_height)                                                                                \
    X(heif_image_handle_get_list_of_metadata_block_IDs)                                                            \
    X(heif_image_handle_get_list_of_thumbnail_IDs)                                                                 \
    X(heif_image_handle_get_luma_bits_per_pixel)                                                                   \
    X(heif_image_handle_get_metadata)                                                                              \
    X(heif_image_handle_get_metadata_size)                                                                         \
    X(heif_image_handle_get_nclx_color_profile)                                                                    \
    X(heif_image_handle_get_raw_color_profile)                                                                     \
    X(heif_image_handle_get_raw_color_profile_size)                                                                \
    X(heif_image_handle_get_thumbnail)                                                                             \
    X(heif_image_handle_get_width)                                                                                 \
    X(heif_image_handle_has_alpha_channel)                                                                         \
    X(heif_image_handle_release)                                                                                   \
    X(heif_image_release)                                                                                          \
    X(heif_init)                                                                                                   \
    X(heif_nclx_color_profile_free)

// One pointer for each function, of the type of its declaration in the header.
struct HeifFunctions {
// `X(heif_init)` becomes `decltype(&::heif_init) heif_init;`. The `::` is needed because the
// member being declared has the same name: it makes decltype refer to the global function from
// heif.h, not to the member. Each pointer therefore has exactly the prototype of the header
// compiled against, and a name the header does not declare fails to compile.
#define QUORVIN_HEIF_POINTER(function) decltype(&::function) function;
    // Both expansions use the same list, so the order of the entries does not matter and the table
    // and the loader cannot list different functions.
    QUORVIN_HEIF_FUNCTIONS(QUORVIN_HEIF_POINTER)
#undef QUORVIN_HEIF_POINTER
};

// libheif's functions, loaded and initialised (heif_init) at the first call from any thread. Throws
// DatabaseError "The HEIF library could not be loaded: <the loader's reason>" when the library or a
// function is missing; the next call tries again.
const HeifFunctions& libheif();
