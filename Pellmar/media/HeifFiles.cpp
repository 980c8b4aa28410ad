/*
 * Recognises HEIF data, opens a libheif context over it without copying, and takes the primary
 * image. A context opened from a file owns the file's mapping through its deleter.
 */
#include "Pellmar/media/HeifFiles.h"

#include "Pellmar/media/DecoderInput.h"

bool isHeif(const QByteArray& firstBytes)
{
    // A HEIF file begins with its "ftyp" box: any other is told apart without loading libheif.
    if (firstBytes.size() < 8 || firstBytes.mid(4, 4) != "ftyp")
        return false;
    // Both supported and unsupported answers count as HEIF, so data libheif recognises but cannot
    // decode still counts.
    const auto result = libheif().heif_check_filetype(reinterpret_cast<const uint8_t*>(firstBytes.constData()),
                                                      int(firstBytes.size()));
    return result == heif_filetype_yes_supported || result == heif_filetype_yes_unsupported;
}

HeifContext openHeif(const QString& path, const std::optional<QByteArray>& head)
{
    const HeifFunctions& heif = libheif();
    const auto read = [&heif](const HeifContext& context, const char* data, qsizetype size) {
        return heif.heif_context_read_from_memory_without_copy(context.get(), data, size_t(size), nullptr).code
            == heif_error_Ok;
    };
    HeifContext context(heif.heif_context_alloc());
    // When reading the head fails, this first context is freed on return and a second one is read
    // from the whole file.
    if (head && read(context, head->constData(), head->size()))
        return context;
    auto whole = std::make_shared<const MappedInput>(path);
    if (whole->isEmpty())
        return nullptr;
    // The deleter shares the mapping, so the mapped bytes stay valid for as long as the context
    // reads from them.
    HeifContext fromFile(heif.heif_context_alloc(), HeifContextDeleter{whole});
    if (!read(fromFile, whole->data(), whole->size()))
        return nullptr;
    return fromFile;
}

HeifHandle primaryHeifImage(heif_context* context)
{
    heif_image_handle* primary = nullptr;
    if (libheif().heif_context_get_primary_image_handle(context, &primary).code != heif_error_Ok)
        return nullptr;
    return HeifHandle(primary);
}
