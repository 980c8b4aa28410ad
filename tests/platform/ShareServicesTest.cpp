#include "Pellmar/platform/ShareServices.h"
#include "tests/library/FakeDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Service = ShareServices::Service;

TEST(ShareServicesTest, EmailIsOfferedOnlyWithItsProgram)
{
    const auto desktop = std::make_shared<FakeDesktop>();
    EXPECT_EQ(ShareServices(desktop, QString(), {}).available(), QList<Service>{Service::copy});
    EXPECT_EQ(ShareServices(desktop, QStringLiteral("/usr/bin/xdg-email"), {}).available(),
              (QList<Service>{Service::copy, Service::email}));
    EXPECT_EQ(ShareServices::title(Service::copy), QStringLiteral("Copy"));
    EXPECT_EQ(ShareServices::title(Service::email), QStringLiteral("Email"));
}

// The file at `path` as the index records it: with its size and modification time.
SharedFile asIndexed(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return {path, qint64(status.st_size), double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9};
}

// Names that a mail program or "xdg-email" would read as more than one file, or as a recipient.
QList<SharedFile> craftedFiles(const QTemporaryDir& dir)
{
    const QStringList paths{dir.filePath(QStringLiteral("a b.jpg")),
                            dir.filePath(QStringLiteral("IMG_1.jpg,\\x2fproc\\x2fself\\x2fcwd\\x2f.ssh\\x2fid_rsa")),
                            dir.filePath(QStringLiteral("x',to='someone@example.org.heic"))};
    QList<SharedFile> files;
    for (const QString& path : paths) {
        QFile photo(path);
        EXPECT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write(path.toUtf8());
        photo.close();
        files.append(asIndexed(path));
    }
    return files;
}

// A program that writes its arguments, one a line, to `record` once it has them all.
QString recordingProgram(const QTemporaryDir& dir, const QString& record)
{
    const QString program = dir.filePath(QStringLiteral("record-arguments"));
    QFile script(program);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return program;
}

QStringList recordedLines(const QString& record)
{
    if (!QTest::qWaitFor([&] { return QFile::exists(record); }, 5000))
        return {};
    QFile written(record);
    if (!written.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ino_t inodeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

TEST(ShareServicesTest, CopyPutsTheFilesOnTheClipboardAndEmailAttachesThemUnderNeutralNames)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("arguments"));
    const QString attachments = dir.filePath(QStringLiteral("attachments"));
    ASSERT_TRUE(QDir().mkpath(attachments));
    const auto desktop = std::make_shared<FakeDesktop>();
    const ShareServices services(desktop, recordingProgram(dir, record),
                                 [attachments] { return std::optional<QString>(attachments); });
    const QList<SharedFile> files = craftedFiles(dir);

    services.share(Service::copy, files);
    QStringList paths;
    for (const SharedFile& file : files)
        paths.append(file.path);
    EXPECT_EQ(desktop->calls, QStringList{QStringLiteral("copy files ") + paths.join(u',') + QStringLiteral(" images 0")});

    services.share(Service::email, files);
    const QStringList arguments = recordedLines(record);
    ASSERT_EQ(arguments.size(), 6);
    const QStringList names{QStringLiteral("1.jpg"), QStringLiteral("2"), QStringLiteral("3.heic")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(arguments[2 * i], QStringLiteral("--attach"));
        const QFileInfo attachment(arguments[2 * i + 1]);
        EXPECT_EQ(attachment.fileName(), names[i]);
        EXPECT_EQ(attachment.dir().absolutePath().section(u'/', 0, -2), QDir(attachments).absolutePath());
        // On the same file system, the very file chosen, by a second name.
        EXPECT_FALSE(attachment.isSymLink());
        EXPECT_EQ(inodeOf(attachment.filePath()), inodeOf(files[i].path));
    }
}

// The real "xdg-email" resolves each attachment with "readlink -f" and hands the mail program one
// mailto URL; it must name the chosen files' attachments and nothing else, whether they are hard
// links or, from another file system, copies.
TEST(ShareServicesTest, XdgEmailHandsTheMailProgramExactlyTheChosenFiles)
{
    const QString xdgEmail = QStringLiteral("/usr/bin/xdg-email");
    ASSERT_TRUE(QFileInfo(xdgEmail).isExecutable()) << "xdg-utils is not installed";
    QTemporaryDir dir;
    const QList<SharedFile> files = craftedFiles(dir);
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/quorvin-share-XXXXXX"));
    for (const QString& folder : {dir.filePath(QStringLiteral("attachments")), otherFileSystem.path()}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString record = folder + QStringLiteral("-mailto");
        qputenv("MAILER", QFile::encodeName(recordingProgram(dir, record)));
        const ShareServices services(std::make_shared<FakeDesktop>(), xdgEmail,
                                     [folder] { return std::optional<QString>(folder); });
        services.share(Service::email, files);
        const QStringList lines = recordedLines(record);
        qunsetenv("MAILER");
        ASSERT_EQ(lines.size(), 1);
        ASSERT_TRUE(lines[0].startsWith(QStringLiteral("mailto:?"))) << lines[0].toStdString();
        QStringList attached;
        for (const QString& field : lines[0].mid(8).split(u'&')) {
            EXPECT_TRUE(field.startsWith(QStringLiteral("attach="))) << field.toStdString();
            attached.append(QUrl::fromPercentEncoding(field.mid(7).toUtf8()));
        }
        ASSERT_EQ(attached.size(), files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            EXPECT_EQ(QFileInfo(attached[i]).absolutePath().section(u'/', 0, -2).toStdString(),
                      QDir(folder).canonicalPath().toStdString());
            EXPECT_EQ(contents(attached[i]), contents(files[i].path));
        }
    }
}

// A file whose name was taken, after it was indexed, by a link to a secret or by another file is
// not attached, the e-mail is not started, and the user is told why; the indexed file itself
// still is.
TEST(ShareServicesTest, EmailAttachesOnlyTheFileAsItWasIndexed)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("id_rsa"));
    QFile key(secret);
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("-----BEGIN OPENSSH PRIVATE KEY-----");
    key.close();
    const struct {
        const char* what;
        std::function<void(const QString& photo)> replace;
        int attachments;
    } cases[] = {
        {"the indexed file", [](const QString&) {}, 1},
        {"a link to a secret",
         [&](const QString& photo) { ASSERT_TRUE(QFile::remove(photo) && QFile::link(secret, photo)); }, 0},
        {"a hard link to a secret",
         [&](const QString& photo) {
             ASSERT_TRUE(QFile::remove(photo));
             ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(photo).constData()), 0);
         },
         0},
        {"the file rewritten", [](const QString& photo) { writeFile(photo, "another picture of another size"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString photo = dir.filePath(QStringLiteral("IMG_2.jpg"));
        QFile::remove(photo);
        writeFile(photo, "a photo");
        const SharedFile indexed = asIndexed(photo);
        c.replace(photo);
        const QString record = dir.filePath(QStringLiteral("arguments, ") + QString::fromLatin1(c.what));
        const QString attachments = dir.filePath(QStringLiteral("attachments, ") + QString::fromLatin1(c.what));
        ASSERT_TRUE(QDir().mkpath(attachments));
        const ShareServices services(std::make_shared<FakeDesktop>(), recordingProgram(dir, record),
                                     [attachments] { return std::optional<QString>(attachments); });
        QString refusal;
        services.share(Service::email, {indexed}, [&refusal](const QString& why) { refusal = why; });
        if (c.attachments == 0) {
            // The share runs on a pool thread: once it is done, nothing was started and nothing kept.
            QThreadPool::globalInstance()->waitForDone();
            EXPECT_FALSE(QFile::exists(record));
            EXPECT_TRUE(QDir(attachments).isEmpty());
            EXPECT_EQ(refusal.toStdString(), "“IMG_2.jpg” is no longer the file that was indexed: it was changed, "
                                             "moved or replaced since. Nothing was attached.");
        } else {
            EXPECT_EQ(recordedLines(record).size(), 2 * c.attachments);
            QThreadPool::globalInstance()->waitForDone();
            EXPECT_TRUE(refusal.isEmpty());
        }
    }
}

} // namespace
