/*
 * Runs each read of a photo, video or document in a reader process from ReaderPool and turns its
 * answers into results or throws in this process. Each request is built by requestFor, which names
 * the file and sets its time limit, then sent with the file's descriptor by readApart. The answer
 * goes through one of two failure policies: fileAnswer reports faults as FileError, while
 * readPictureApart reports them as DatabaseError in the wording of ImageDecoding.h. Bytes held in
 * memory (a file's head, a stored picture, a rendering) reach a reader through memoryFile.
 */
#include "Pellmar/media/IsolatedReading.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/ImageDecoding.h"
#include "Pellmar/media/PartialOutput.h"
#include "Pellmar/media/ReaderConfinement.h"
#include "Pellmar/media/ReaderPool.h"
#include "Pellmar/media/Thumbnails.h"
#include "Pellmar/media/VideoProxy.h"
#include "Pellmar/platform/Defaults.h"

#include <QFileInfo>

#include <cerrno>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A file in memory holding `bytes`, for a reader to read as a file named `fileName`: opened again
// for reading from its start, as any file handed to a reader is. Throws FileError.
RegularFile memoryFile(const QByteArray& bytes, const QString& fileName)
{
    // The descriptor is closed when this function returns, but only after the RegularFile in the
    // return statement has opened the /proc path, so the memory file stays reachable through that
    // second descriptor.
    FileDescriptor memory(::memfd_create("reading", MFD_CLOEXEC));
    if (!memory.isOpen())
        throw FileError(fileName, errno);
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t wrote = ::write(memory.get(), bytes.constData() + written, size_t(bytes.size() - written));
        // A write cut short by a signal is retried; a partial write moves `written` on, so the
        // loop ends once every byte is in.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw FileError(fileName, errno);
        written += wrote;
    }
    return RegularFile(QStringLiteral("/proc/self/fd/%1").arg(memory.get()));
}

// `request` for the open `file` named `path`, within `seconds`, or readSeconds for the file's
// size when none is given. Throws FileError when the file is not open.
ReadRequest requestFor(const RegularFile& file, const QString& path, ReadRequest request,
                       std::optional<int> seconds = std::nullopt)
{
    // The confinement check runs once per process, on the first request, and only logs; reading
    // goes on either way.
    static std::once_flag confinementTold;
    std::call_once(confinementTold, [] {
        if (const QString shortfall = readerConfinementShortfall(); !shortfall.isEmpty())
            qCWarning(logIndex).noquote() << shortfall;
    });
    file.require();
    // Only the base name reaches the reader, never the directory.
    request.fileName = QFileInfo(path).fileName();
    request.seconds = seconds.value_or(readSeconds(request.operation, qint64(file.status().st_size)));
    return request;
}

// Within `seconds`, or readSeconds for the file's size when none is given; an export writes into
// `output`.
ReadAnswer readApart(const RegularFile& file, const QString& path, const ReadRequest& request,
                     const std::function<bool()>& isCancelled = {}, std::optional<int> seconds = std::nullopt,
                     int output = -1)
{
    const ReadRequest asked = requestFor(file, path, request, seconds);
    return ReaderPool::shared().read(asked, file.descriptor(), std::chrono::seconds(asked.seconds), isCancelled, output);
}

// A reading whose failure is the file's fails the file, and so does the decoder's reason: an
// answer that carries one carries nothing else.
ReadAnswer fileAnswer(const QString& path, const ReaderPool::Reading& reading)
{
    // A failure of the reader itself (its process, its time) that is not the file's fault is
    // rethrown unchanged as ReaderFailure.
    if (const auto* failure = std::get_if<ReaderFailure>(&reading)) {
        if (failure->isFileFault())
            throw FileError(path, failure->text());
        throw *failure;
    }
    const ReadAnswer& answer = std::get<ReadAnswer>(reading);
    if (!answer.error.isEmpty())
        throw FileError(path, answer.error);
    return answer;
}

ReadAnswer readFileApart(const RegularFile& file, const QString& path, const ReadRequest& request)
{
    try {
        return fileAnswer(path, readApart(file, path, request));
    } catch (const ReaderFailure& failure) {
        // The failure is passed back as a Reading so that it goes through the same rule as a
        // failure the pool returns: a file fault becomes FileError, anything else is rethrown.
        return fileAnswer(path, failure);
    }
}

PhotoReading photoReadingOf(const ReadAnswer& answer)
{
    PhotoReading reading{.info = answer.info};
    // smallPreview stays unset when the reader sent no JPEG, rather than holding an empty array.
    if (!answer.jpeg.isEmpty())
        reading.smallPreview = answer.jpeg;
    return reading;
}

// A picture: the decoder's reason and the reader's failure are the picture's failure.
ReadAnswer readPictureApart(const RegularFile& file, const QString& path, const ReadRequest& request,
                            const std::function<bool()>& isCancelled)
{
    if (!file.isOpen())
        throw DatabaseError(file.errorText());
    ReadAnswer answer;
    try {
        answer = readApart(file, path, request, isCancelled);
    } catch (const ReaderFailure& failure) {
        // Cancellation reports "no decodable image", the same error decodePhotoCovering and
        // makePhotoPreview throw when cancelled.
        if (failure.kind() == ReaderFailure::Kind::cancelled)
            throw DatabaseError(QStringLiteral("no decodable image"));
        if (failure.isFileFault())
            throw DatabaseError(failure.text());
        // Reader failures that are neither cancellation nor the file's fault are rethrown as
        // ReaderFailure, unlike file faults.
        throw;
    }
    if (!answer.error.isEmpty())
        throw DatabaseError(answer.error);
    return answer;
}

QImage readImageApart(const RegularFile& file, const QString& path, const ReadRequest& request,
                      const std::function<bool()>& isCancelled)
{
    return readPictureApart(file, path, request, isCancelled).image;
}

} // namespace

MediaInfo isolatedImageMetadata(const RegularFile& file, const QString& path, std::optional<qint64> headLength)
{
    // A head length of -1 tells the reader that no head length was given.
    return readFileApart(file, path, {.operation = ReadOperation::imageMetadata, .headLength = headLength.value_or(-1)})
        .info;
}

MediaInfo isolatedVideoMetadata(const RegularFile& file, const QString& path)
{
    return readFileApart(file, path, {.operation = ReadOperation::videoMetadata}).info;
}

MediaInfo isolatedHeadMetadata(const QByteArray& head, const QString& fileName)
{
    // The head is read as a whole file whose head length is its own size.
    return isolatedImageMetadata(memoryFile(head, fileName), fileName, head.size());
}

PhotoReading isolatedPhotoReading(const RegularFile& file, const QString& path, qint64 headLength)
{
    return photoReadingOf(readFileApart(file, path, {.operation = ReadOperation::photo, .headLength = headLength}));
}

std::vector<std::variant<PhotoReading, std::exception_ptr>> isolatedPhotoReadings(const std::vector<PhotoToRead>& photos,
                                                                                  int readersAtMost)
{
    // Each photo's result sits at its own index: a reading or the exception that stopped it.
    std::vector<std::variant<PhotoReading, std::exception_ptr>> readings(photos.size());
    std::vector<ReaderPool::FileToRead> files;
    std::vector<size_t> read;   // the photo of each file handed to the readers
    for (size_t i = 0; i < photos.size(); ++i) {
        const PhotoToRead& photo = photos[i];
        try {
            // Building the request throws when the file is not open; that photo keeps its
            // exception and is never sent.
            files.push_back({.request = requestFor(*photo.file, photo.path,
                                                   {.operation = ReadOperation::photo, .headLength = photo.headLength}),
                             .descriptor = photo.file->descriptor()});
            read.push_back(i);
        } catch (...) {
            readings[i] = std::current_exception();
        }
    }
    // No cancellation is passed, so the batch runs until every file is answered or fails.
    const std::vector<ReaderPool::Reading> answers = ReaderPool::shared().readEach(files, {}, readersAtMost);
    for (size_t i = 0; i < read.size(); ++i) {
        try {
            // `read` maps each answer back to its photo: with three photos whose second is not
            // open, files holds photos 0 and 2, read is {0, 2}, and answers[1] lands in
            // readings[2].
            readings[read[i]] = photoReadingOf(fileAnswer(photos[read[i]].path, answers[i]));
        } catch (...) {
            readings[read[i]] = std::current_exception();
        }
    }
    return readings;
}

QImage isolatedPosterImage(const RegularFile& file, const QString& path, int maxPixelSize)
{
    return readImageApart(file, path, {.operation = ReadOperation::posterImage, .side = maxPixelSize}, {});
}

QImage isolatedPhotoImage(const RegularFile& file, const QString& path, int maxPixelSize,
                          const std::function<bool()>& isCancelled)
{
    return readImageApart(file, path, {.operation = ReadOperation::photoImage, .side = maxPixelSize}, isCancelled);
}

QImage isolatedStoredPicture(const QByteArray& bytes, const QString& fileName, int maxPixelSize)
{
    return isolatedPhotoImage(memoryFile(bytes, fileName), fileName, maxPixelSize);
}

void isolatedPhotoPreview(const RegularFile& file, const QString& path, const QString& output, int maxPixelSize,
                          const std::function<bool()>& isCancelled)
{
    ReadAnswer answer =
        readPictureApart(file, path, {.operation = ReadOperation::photoPreview, .side = maxPixelSize}, isCancelled);
    // An empty HEIC is reported with the same error encodePhotoPreview gives for a failed encode;
    // the tile may be empty and is written as is.
    if (answer.preview.isEmpty())
        throw DatabaseError(QStringLiteral("proxy write failed"));
    writePhotoPreview({.picture = std::move(answer.preview), .tile = std::move(answer.tile)}, output);
}

void isolatedPicturePreview(const QImage& picture, const QString& output, int maxPixelSize,
                            const std::function<bool()>& isCancelled)
{
    // Stored without compression: it is read once, at once.
    const QByteArray png = encodeWithQt(picture, "png", 100);
    // The name gives the reader its format, since a memory file has no name of its own.
    const QString fileName = QStringLiteral("rendering.png");
    isolatedPhotoPreview(memoryFile(png, fileName), fileName, output, maxPixelSize, isCancelled);
}

void isolatedVideoProxy(const RegularFile& file, const QString& path, const QString& output,
                        const std::function<bool()>& isCancelled, const Defaults& defaults)
{
    if (!file.isOpen())
        throw DatabaseError(file.errorText());
    PartialOutput partial(output);
    // Any value of videoProxy other than 1080, including none, gives 720.
    const int height = defaults.integer(QStringLiteral("videoProxy")) == 1080 ? 1080 : 720;
    ReadAnswer answer;
    try {
        // The export's time grows with the clip's duration and frame size, which its metadata
        // tell; a clip whose metadata cannot be read is given the time its size allows, and so is
        // the reading of its metadata.
        const qint64 size = qint64(file.status().st_size);
        // The metadata read is given the time an export of this size would get, not the shorter
        // time for metadata alone.
        const ReadAnswer metadata = readApart(file, path, {.operation = ReadOperation::videoMetadata}, isCancelled,
                                              readSeconds(ReadOperation::videoProxy, size));
        // A clip whose metadata failed is timed as an empty MediaInfo, so videoProxySeconds works
        // from size and height only.
        const MediaInfo clip = metadata.error.isEmpty() ? metadata.info : MediaInfo();
        // The reader writes the export straight into the partial output's descriptor.
        answer = readApart(file, path, {.operation = ReadOperation::videoProxy, .side = height}, isCancelled,
                           videoProxySeconds(size, clip, height), partial.descriptor());
    } catch (const ReaderFailure& failure) {
        if (failure.kind() == ReaderFailure::Kind::cancelled)
            throw DatabaseError(QStringLiteral("export status %1").arg(exportStatusCancelled));
        if (failure.isFileFault())
            throw DatabaseError(failure.text());
        throw;
    }
    if (!answer.error.isEmpty())
        throw DatabaseError(answer.error);
    // Only a complete answer with no error commits the output; an exception leaves it uncommitted
    // to PartialOutput.
    partial.commit();
}

QImage isolatedDocumentImage(const RegularFile& file, const QString& path, int side,
                             const std::function<bool()>& isCancelled)
{
    return readImageApart(file, path, {.operation = ReadOperation::documentImage, .side = side}, isCancelled);
}

QImage isolatedFilePicture(const QString& path, MediaKind kind, int side, const std::function<bool()>& isCancelled)
{
    // Audio has no picture and returns a null image before the file is even opened.
    if (kind == MediaKind::audio)
        return {};
    const RegularFile file(path);
    file.require();
    switch (kind) {
    case MediaKind::photo: return isolatedPhotoImage(file, path, side, isCancelled);
    // A poster image is read without the cancellation check, so it runs until it is answered or
    // times out.
    case MediaKind::video: return isolatedPosterImage(file, path, side);
    case MediaKind::document: return isolatedDocumentImage(file, path, side, isCancelled);
    case MediaKind::audio: break;
    }
    return {};
}
