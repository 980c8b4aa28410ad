// A photo's larger preview is encoded by its reader, not by the program: the program only writes
// the files, so the program's stop (Quit) ends an encoding under way at once, however long the
// encoder would still take.

#include "MediaFixtures.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/ReaderPool.h"
#include "Pellmar/media/TileImages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <vips/vips8>

#include <dlfcn.h>

#include <atomic>
#include <future>
#include <optional>

// Every HEIF image encoded in this process, by libvips or anyone else, passes here and is counted
// (the test's own definition takes the place of libheif's).
namespace {
std::atomic<int> heifEncodes = 0;
}

extern "C" heif_error heif_context_encode_image(heif_context* context, const heif_image* image, heif_encoder* encoder,
                                                const heif_encoding_options* options, heif_image_handle** handle)
{
    using Encode = heif_error (*)(heif_context*, const heif_image*, heif_encoder*, const heif_encoding_options*,
                                  heif_image_handle**);
    static const auto libheifEncode = reinterpret_cast<Encode>(dlsym(RTLD_NEXT, "heif_context_encode_image"));
    ++heifEncodes;
    return libheifEncode(context, image, encoder, options, handle);
}

using namespace std::chrono_literals;

TEST(IsolatedPhotoPreview, TheReaderEncodesThePreviewAndTheProgramOnlyWritesIt)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    writeBytes(photo, jpegWithExif(quarteredImage(640, 480), {}));
    const QString output = dir.filePath(QStringLiteral("ITEM.heic"));

    const int encodesBefore = heifEncodes;
    isolatedPhotoPreview(RegularFile(photo), photo, output, 320);
    EXPECT_EQ(heifEncodes, encodesBefore) << "the program encoded the preview itself";
    const vips::VImage preview = vips::VImage::new_from_file(QFile::encodeName(output).constData());
    EXPECT_EQ(preview.width(), 320);
    EXPECT_EQ(preview.height(), 240);
    EXPECT_EQ(readBytes(output).mid(4, 4), QByteArray("ftyp"));
    EXPECT_TRUE(QFile::exists(tileImagePath(output)));
}

TEST(IsolatedPhotoPreview, AStopWhileTheReaderEncodesEndsTheRenderAndWritesNothing)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    // Twelve megapixels at full size: seconds of encoding, far longer than the stop takes to come.
    writeBytes(photo, jpegWithExif(quarteredImage(4000, 3000), {}));
    const QString output = dir.filePath(QStringLiteral("ITEM.heic"));
    std::promise<void> handedOver;
    std::atomic<bool> noted = false;
    // Asked only once the reader has the photo, while the program waits for its answer.
    const auto noteHandedOver = [&] {
        if (!noted.exchange(true))
            handedOver.set_value();
        return false;
    };
    auto render = std::async(std::launch::async, [&]() -> std::optional<ReaderFailure::Kind> {
        try {
            isolatedPhotoPreview(RegularFile(photo), photo, output, 4000, noteHandedOver);
        } catch (const ReaderFailure& failure) {
            return failure.kind();
        }
        return std::nullopt;
    });
    ASSERT_EQ(handedOver.get_future().wait_for(30s), std::future_status::ready);
    ReaderPool::shared().stop();
    ASSERT_EQ(render.wait_for(10s), std::future_status::ready) << "the render outlived the stop";
    EXPECT_EQ(render.get(), ReaderFailure::Kind::stopped);
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_FALSE(QFile::exists(tileImagePath(output)));
}
