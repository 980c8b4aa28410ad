// The program takes from a reader no more than the request asked for: an answer is bounded by its
// request before its bytes are read, a picture larger than asked for or where none was asked for
// breaks the answer, and an answer that should be a picture and is none fails the reading.

#include "Pellmar/media/ReaderProtocol.h"

#include "Pellmar/media/Thumbnails.h"

#include <QImage>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

QImage picture(int width, int height, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(width, height, format);
    image.fill(Qt::gray);
    return image;
}

// The answer's fate: broken (nothing), its reason, or "picture WxH" / "no picture".
std::string fateOf(const ReadAnswer& sent, const ReadRequest& request)
{
    const std::optional<ReadAnswer> got = decodeAnswer(encodeAnswer(sent), request);
    if (!got)
        return "broken";
    if (!got->error.isEmpty())
        return got->error.toStdString();
    if (got->image.isNull())
        return "no picture";
    return "picture " + std::to_string(got->image.width()) + "x" + std::to_string(got->image.height());
}

TEST(ReaderProtocolTest, AnAnswerCarriesNoMoreThanItsRequestAskedFor)
{
    const ReadRequest photo256{.operation = ReadOperation::photoImage, .side = 256};
    const ReadRequest poster256{.operation = ReadOperation::posterImage, .side = 256};
    const ReadRequest document256{.operation = ReadOperation::documentImage, .side = 256};
    const ReadRequest metadata{.operation = ReadOperation::imageMetadata};
    const ReadRequest photoReading{.operation = ReadOperation::photo};
    const ReadRequest proxy{.operation = ReadOperation::videoProxy, .side = 720};
    const ReadRequest preview256{.operation = ReadOperation::photoPreview, .side = 256};
    const struct {
        const char* what;
        ReadRequest request;
        ReadAnswer answer;
        std::string fate;
    } cases[] = {
        {"a photo at the side asked for", photo256, {.image = picture(256, 171)}, "picture 256x171"},
        {"a photo one pixel over", photo256, {.image = picture(171, 257)}, "broken"},
        {"a photo with neither picture nor reason", photo256, {}, "no decodable image"},
        {"a poster with neither picture nor reason", poster256, {}, "no decodable image"},
        {"a photo's reason alone", photo256, {.error = QStringLiteral("unreadable image")}, "unreadable image"},
        {"a document with nothing to show", document256, {}, "no picture"},
        {"a document page a rounding over", document256, {.image = picture(257, 180, QImage::Format_ARGB32)},
         "picture 257x180"},
        {"a picture for a metadata reading", metadata, {.image = picture(8, 8)}, "broken"},
        {"a preview for a metadata reading", metadata, {.jpeg = QByteArray(100, 'j')}, "broken"},
        {"a picture for an export", proxy, {.image = picture(8, 8)}, "broken"},
        {"an export's reason", proxy, {.error = QStringLiteral("export status 1")}, "export status 1"},
        {"a photo reading's small preview", photoReading, {.jpeg = QByteArray(65536, 'j')}, "no picture"},
        {"a small preview larger than its picture", photoReading,
         {.jpeg = QByteArray(smallPreviewSize * smallPreviewSize * 8 + 1, 'j')}, "broken"},
        // The reader encodes the small preview itself: a decoded picture is not what it asked for.
        {"a photo reading's decoded thumbnail", photoReading, {.image = picture(160, 120)}, "broken"},
        {"an encoded preview and its tile", preview256, {.preview = QByteArray(40000, 'h'), .tile = QByteArray(9000, 't')},
         "no picture"},
        {"an encoded preview larger than its picture", preview256, {.preview = QByteArray(256 * 256 * 8 + 1, 'h')},
         "broken"},
        {"an encoded preview for a decoded photo", photo256, {.preview = QByteArray(100, 'h')}, "broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fateOf(c.answer, c.request), c.fate);
        // Whatever an answer may carry fits within the length the program accepts for it.
        if (c.fate != "broken")
            EXPECT_LE(encodeAnswer(c.answer).size(), largestAnswer(c.request));
    }
    // The largest picture of the widest format asked for fits too.
    const ReadRequest large{.operation = ReadOperation::photoImage, .side = 2048};
    EXPECT_LE(encodeAnswer({.image = picture(2048, 2048, QImage::Format_RGBA64)}).size(), largestAnswer(large));
    EXPECT_LT(largestAnswer(metadata), 16 << 20);
}

// A stream cut short, with bytes past its end, or claiming a picture its bytes do not hold is
// refused before a picture of the claimed size is made.
TEST(ReaderProtocolTest, ABrokenAnswerIsRefusedWithoutMakingWhatItClaims)
{
    const ReadRequest request{.operation = ReadOperation::photoImage, .side = 60000};
    const QByteArray whole = encodeAnswer({.image = picture(8, 8)});
    ASSERT_TRUE(decodeAnswer(whole, request));
    EXPECT_FALSE(decodeAnswer(whole.chopped(1), request));
    EXPECT_FALSE(decodeAnswer(whole + "x", request));
    // The picture's sides are the first two numbers of 8 after the texts.
    QByteArray claiming = whole;
    const QByteArray sides("\0\0\0\x08\0\0\0\x08", 8);
    const qsizetype at = claiming.lastIndexOf(sides);
    ASSERT_GT(at, 0);
    claiming.replace(at, 8, QByteArray("\0\0\xea\x60\0\0\xea\x60", 8));   // 60000 x 60000
    EXPECT_FALSE(decodeAnswer(claiming, request));
}

TEST(ReaderProtocolTest, AMessageLongerThanItsBoundIsNotRead)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const QByteArray message(1000, 'm');
    ASSERT_TRUE(sendMessage(ends[0], message));
    EXPECT_EQ(receiveMessage(ends[1], 1000), message);
    ASSERT_TRUE(sendMessage(ends[0], message));
    EXPECT_EQ(receiveMessage(ends[1], 999), std::nullopt);
    ::close(ends[0]);
    ::close(ends[1]);
}

// A request holds one reading or up to largestBatch of them, read back as they were sent; an
// export, which writes into a file of its own, is never one of several.
TEST(ReaderProtocolTest, ARequestHoldsAFewReadingsAndAnExportAlone)
{
    const ReadRequest photo{.operation = ReadOperation::photo, .fileName = QStringLiteral("a.jpg"), .headLength = 4096};
    const ReadRequest proxy{.operation = ReadOperation::videoProxy, .fileName = QStringLiteral("b.mov"), .side = 720};
    const struct {
        const char* what;
        std::vector<ReadRequest> requests;
        bool read;
    } cases[] = {
        {"one reading", {photo}, true},
        {"an export alone", {proxy}, true},
        {"as many as a request holds", std::vector<ReadRequest>(largestBatch, photo), true},
        {"one more", std::vector<ReadRequest>(largestBatch + 1, photo), false},
        {"none", {}, false},
        {"an export beside another reading", {photo, proxy}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<ReadRequest>> decoded = decodeRequests(encodeRequests(c.requests));
        ASSERT_EQ(decoded.has_value(), c.read);
        if (!decoded)
            continue;
        ASSERT_EQ(decoded->size(), c.requests.size());
        for (size_t i = 0; i < decoded->size(); ++i) {
            EXPECT_EQ((*decoded)[i].operation, c.requests[i].operation);
            EXPECT_EQ((*decoded)[i].fileName, c.requests[i].fileName);
            EXPECT_EQ((*decoded)[i].headLength, c.requests[i].headLength);
            EXPECT_EQ((*decoded)[i].side, c.requests[i].side);
        }
    }
    EXPECT_FALSE(decodeRequests(encodeRequests({photo, photo}).chopped(1)));
}

// Messages sent together arrive as sent, one after another.
TEST(ReaderProtocolTest, MessagesSentTogetherAreReceivedOneByOne)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::vector<QByteArray> messages{QByteArray(3000, 'a'), QByteArray(), QByteArray(70000, 'c')};
    ASSERT_TRUE(sendMessages(ends[0], messages));
    for (const QByteArray& message : messages)
        EXPECT_EQ(receiveMessage(ends[1], 70000), message);
    ::close(ends[0]);
    ::close(ends[1]);
}

// A receiver takes messages sent together as they were sent, without a wait for those that have
// come already, waits for one that has not, and refuses one longer than its bound.
TEST(ReaderProtocolTest, AReceiverTakesMessagesAsSentAndWaitsOnlyForThoseNotCome)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::vector<QByteArray> messages{QByteArray(3000, 'a'), QByteArray(), QByteArray(70000, 'c'), QByteArray(5, 'd')};
    ASSERT_TRUE(sendMessages(ends[0], messages));
    const QByteArray later(1000, 'l');
    int waits = 0;
    // The message waited for is sent once the receiver asks to wait.
    const ReadableWait wait = [&](int) {
        ++waits;
        return sendMessage(ends[0], later);
    };
    MessageReceiver receiver;
    for (const QByteArray& message : messages)
        EXPECT_EQ(receiver.receive(ends[1], 70000, wait), message);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(receiver.receive(ends[1], 1000, wait), later);
    EXPECT_EQ(waits, 1);
    ASSERT_TRUE(sendMessage(ends[0], later));
    EXPECT_EQ(receiver.receive(ends[1], 999, wait), std::nullopt);
    ::close(ends[0]);
    EXPECT_EQ(receiver.receive(ends[1], 1000), std::nullopt) << "a stream that ended holds no message";
    ::close(ends[1]);
}

} // namespace
