#include "Pellmar/media/HeifFiles.h"

#include "Pellmar/media/DecoderInput.h"

bool isHeif(const QByteArray& firstBytes)
{
    const auto result = heif_check_filetype(reinterpret_cast<const uint8_t*>(firstBytes.constData()),
                                            int(firstBytes.size()));
    return result == heif_filetype_yes_supported || result == heif_filetype_yes_unsupported;
}

HeifContext openHeif(const QString& path, const std::optional<QByteArray>& head)
{
    HeifContext context(heif_context_alloc());
    if (head
        && heif_context_read_from_memory_without_copy(context.get(), head->constData(), size_t(head->size()), nullptr)
                   .code
            == heif_error_Ok)
        return context;
    auto whole = std::make_shared<const MappedInput>(path);
    if (whole->isEmpty())
        return nullptr;
    HeifContext fromFile(heif_context_alloc(), HeifContextDeleter{whole});
    if (heif_context_read_from_memory_without_copy(fromFile.get(), whole->data(), size_t(whole->size()), nullptr).code
        != heif_error_Ok)
        return nullptr;
    return fromFile;
}

HeifHandle primaryHeifImage(heif_context* context)
{
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context, &primary).code != heif_error_Ok)
        return nullptr;
    return HeifHandle(primary);
}
