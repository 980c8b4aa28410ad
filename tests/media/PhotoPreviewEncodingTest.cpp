// A photo's larger preview is encoded by its reader, not by the program: the program only writes
// the files, so the program's stop (Quit) ends an encoding under way at once, however long the
// encoder would still take. Every size the settings offer is made of a 12-megapixel photo by a
// reader on all processors, and the largest by one on a single processor.

#include "MediaFixtures.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/ReaderPool.h"
#include "Pellmar/media/ReaderProtocol.h"
#include "Pellmar/media/TileImages.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <vips/vips8>

#include <dlfcn.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <tuple>
#include <utility>
#include <future>
#include <optional>
#include <vector>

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

// x265 moves its workers to other processors through libnuma, which the reader's filter refuses:
// libnuma tells of that through the reader's own quiet reporters, never on standard error, also
// when it comes with the decoders loaded while the reader runs.
TEST(IsolatedPhotoPreview, TheEncodersRefusedCallsLeaveStandardErrorQuiet)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    writeBytes(photo, jpegWithExif(quarteredImage(640, 480), {}));
    QProcess probe;
    const QString output = dir.filePath(QStringLiteral("out.heic"));
    probe.start(QString::fromUtf8(QUORVIN_PROBE), {QStringLiteral("proxy"), photo, output});
    ASSERT_TRUE(probe.waitForFinished(120000));
    EXPECT_EQ(probe.exitCode(), 0);
    const QByteArray errors = probe.readAllStandardError();
    EXPECT_FALSE(errors.contains("numa")) << errors.toStdString();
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
    ReaderPool::shared().reopen();
}

// A photo of a camera's size whose grain, as a sensor's, gives the encoder work at every pixel.
QByteArray grainyPhoto(int width, int height)
{
    const vips::VImage grain = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 24));
    const vips::VImage scene = vips::VImage::xyz(width, height)[0] * (255.0 / width);
    const vips::VImage photo = (scene + grain).bandjoin({scene * 0.5 + grain, grain + 100}).cast(VIPS_FORMAT_UCHAR);
    VipsBlob* blob = photo.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                         .jpegsave_buffer(vips::VImage::option()->set("Q", 90));
    size_t length = 0;
    const auto* bytes = static_cast<const char*>(vips_blob_get(blob, &length));
    QByteArray jpeg(bytes, qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return jpeg;
}

// The pool's readers run on the processors of the thread that makes it.
std::unique_ptr<ReaderPool> poolOnProcessors(const cpu_set_t& processors)
{
    cpu_set_t before;
    ::sched_getaffinity(0, sizeof before, &before);
    ::sched_setaffinity(0, sizeof processors, &processors);
    auto pool = std::make_unique<ReaderPool>(qEnvironmentVariable("QUORVIN_READER"), 1);
    ::sched_setaffinity(0, sizeof before, &before);
    return pool;
}

TEST(IsolatedPhotoPreview, EveryPreviewSizeOfATwelveMegapixelPhotoIsMadeOnAllProcessorsAndTheLargestOnOne)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    writeBytes(photo, grainyPhoto(4000, 3000));
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &all)) {
            CPU_SET(processor, &one);
            break;
        }
    }
    const RegularFile file(photo);
    using Size = std::tuple<int, int, int>;  // the side asked for, the preview's width and height
    const std::vector<Size> everySize{{1024, 1024, 768}, {2048, 2048, 1536}, {4096, 4000, 3000}};
    // On one processor the full size alone: it is the one whose encoding comes nearest its time limit,
    // and the smaller ones would only make the test minutes longer on a busy machine.
    const std::vector<Size> largestSize{everySize.back()};
    for (const auto& [processors, name, sizes] :
         {std::tuple{one, "one processor", largestSize}, std::tuple{all, "all processors", everySize}}) {
        const std::unique_ptr<ReaderPool> pool = poolOnProcessors(processors);
        for (const auto& [side, width, height] : sizes) {
            const ReadRequest request{.operation = ReadOperation::photoPreview, .fileName = QStringLiteral("photo.jpg"),
                                      .side = side,
                                      .seconds = readSeconds(ReadOperation::photoPreview, file.status().st_size)};
            ReadAnswer answer;
            try {
                answer = pool->read(request, file.descriptor(), std::chrono::seconds(request.seconds));
            } catch (const ReaderFailure& failure) {
                ADD_FAILURE() << side << " on " << name << ": " << qPrintable(failure.text());
                continue;
            }
            ASSERT_TRUE(answer.error.isEmpty()) << side << " on " << name << ": " << qPrintable(answer.error);
            const vips::VImage preview =
                vips::VImage::new_from_buffer(answer.preview.constData(), size_t(answer.preview.size()), "");
            EXPECT_EQ(preview.width(), width) << side << " on " << name;
            EXPECT_EQ(preview.height(), height) << side << " on " << name;
        }
    }
}
