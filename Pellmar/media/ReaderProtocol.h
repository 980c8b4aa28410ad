#pragma once

// What the program and its reader processes say to each other over a stream socket: a request names
// the readings of one file or of a few, whose open descriptors travel with it in their order, and
// the reader answers each reading in turn, with its result or the decoder's reason for failing; the
// answers to a request come together, once all are made. Before it begins each file, the reader
// counts it on an eventfd of its own, which tells the program which file a reader that ended was
// reading. A message is its length (32 bits, this
// machine's byte order) followed by that many bytes of QDataStream.

#include "Pellmar/index/Model.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

enum class ReadOperation : quint8 {
    imageMetadata,   // readImageMetadata, from the head when a head is asked for
    videoMetadata,   // readVideoMetadata
    photo,           // a photo's metadata (from the head when it holds them) and its smallPreviewJpeg
    posterImage,     // posterImage at `side`
    photoImage,      // decodePhoto at `side`
    documentImage,   // quickLookThumbnail at `side`
    videoProxy,      // exportVideoProxy into the second file handed over, at 1080 lines when `side` is 1080
    photoPreview,    // encodePhotoPreview at `side`: the encoding is the reader's, so that a stop ends it
};

struct ReadRequest {
    ReadOperation operation = ReadOperation::imageMetadata;
    QString fileName;                  // the file's own name, which tells its type
    // The reading starts from the file's first `headLength` bytes, read once by the reader;
    // negative: from the file as the decoder reads it.
    qint64 headLength = -1;
    int side = 0;                      // the longest side of a picture asked for
    // How long the reading may take, by the wall clock and in processor time (readSeconds).
    int seconds = 10;
};

struct ReadAnswer {
    QString error;       // the decoder's reason; empty when the reading succeeded
    MediaInfo info;
    QByteArray jpeg;     // a JPEG the reader encoded: a photo's small preview
    QImage image;        // a decoded picture; null when there is none
    QByteArray preview;  // a photo's larger preview, encoded (HEIC)
    QByteArray tile;     // the tile image of that preview (JPEG); empty when none could be made
};

// The readings one request asks for, each of a file of its own: one, or up to largestBatch
// readings that write nothing (an export's request holds it alone).
QByteArray encodeRequests(const std::vector<ReadRequest>& requests);
// Nothing when the message is broken, holds no reading, more than largestBatch, or an export beside
// another reading.
std::optional<std::vector<ReadRequest>> decodeRequests(const QByteArray& message);
QByteArray encodeAnswer(const ReadAnswer& answer);
// The answer in `message` to `request`. Nothing when the message is not such an answer: broken,
// or carrying more than the request can need (a picture larger than asked for, a preview where
// none was asked for). An answer that should be a picture and is neither a picture nor a reason
// gets the reason "no decodable image".
std::optional<ReadAnswer> decodeAnswer(const QByteArray& message, const ReadRequest& request);

// The most bytes an answer to `request` takes: its picture at the side asked for, and its texts.
qint64 largestAnswer(const ReadRequest& request);

// The most readings one request holds.
inline constexpr int largestBatch = 16;

// The most bytes a request takes: for each reading, a name and a few numbers.
inline constexpr qint64 largestRequest = largestBatch << 20;

// A message carries at most this many descriptors: a file for each reading, or the file read and
// the file an export writes.
inline constexpr int largestDescriptorCount = largestBatch;

// Sends one message with the open `descriptors` attached. False when the socket failed.
bool sendMessage(int socket, const QByteArray& message, const std::vector<int>& descriptors = {});
// Sends several messages at once, each as sendMessage sends it: the receiver is woken once for them.
bool sendMessages(int socket, const std::vector<QByteArray>& messages);

// Waits until the socket can be read; false to give up (a deadline passed, the caller stopped).
using ReadableWait = std::function<bool(int socket)>;

// Receives one message of at most `largestLength` bytes and the descriptors attached to it, in
// their order (into `descriptors`; the receiver owns them; without it they are closed). Nothing,
// with no descriptor, when the stream ended, failed, held no whole message, a longer one, or
// `wait` gave up. Without `wait` it blocks.
std::optional<QByteArray> receiveMessage(int socket, qint64 largestLength, std::vector<int>* descriptors = nullptr,
                                         const ReadableWait& wait = {});

// Receives the messages of one socket in turn, as receiveMessage does those without descriptors
// (any sent are closed): what has come is taken in one read, however many messages it holds, so
// that the answers to a request, which come together, cost a read or two rather than two each.
// `wait` is asked only when the next message has not come yet.
class MessageReceiver {
public:
    std::optional<QByteArray> receive(int socket, qint64 largestLength, const ReadableWait& wait = {});

private:
    // Reads until at least `count` bytes are pending; false when the stream ended or failed, or
    // `wait` gave up.
    bool fill(int socket, qsizetype count, const ReadableWait& wait);

    QByteArray pending_;   // bytes read that no message taken yet holds
};

// How long one reading of a file of `size` bytes may take, by the wall clock and in processor
// time: long enough for the largest decode (or export) of a healthy file, short enough that a
// crafted file cannot hold a worker for minutes.
int readSeconds(ReadOperation operation, qint64 size);

// The processor time a reader allows, on top of a reading's readSeconds, for decoding
// `decodedPixels` and encoding `encodedPixels` of a picture: what the request asks for, not the
// machine, sets it, so that every preview size is made of every photo within the pixel budget.
int pictureWorkSeconds(qint64 decodedPixels, qint64 encodedPixels);

// How long the export of a video proxy may take (readSeconds): the processor time that decoding,
// scaling and encoding every frame of `clip` (its duration and frame size, as its metadata tell
// them) needs on a slow machine, for a proxy `proxyHeight` lines high; never less than readSeconds
// gives a file of `size` bytes, which alone serves a clip whose duration or size is not known.
int videoProxySeconds(qint64 size, const MediaInfo& clip, int proxyHeight);

// The exit status of a reader whose memory ran out.
inline constexpr int readerOutOfMemoryStatus = 86;
