#pragma once

// Readers open files only through these. A FIFO named like a photo would block a reader for good and
// a device could be read without end, so anything that is not a regular file is refused at once: the
// open itself never blocks, and the open file is checked before a byte is read.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>
#include <sys/stat.h>

// Thrown when a file cannot be opened or read; carries the path and the reason.
class FileError : public std::runtime_error {
public:
    FileError(const QString& path, int errorNumber);
    // A reason of our own, such as notRegularFileText; errorNumber() is 0 then.
    FileError(const QString& path, const QString& reason);

    const QString& path() const { return path_; }
    int errorNumber() const { return errorNumber_; }

private:
    QString path_;
    int errorNumber_;
};

// Why a reader refuses a FIFO, a device, a socket or a folder.
inline constexpr char notRegularFileText[] = "not a regular file";
// Why RegularFile::readAll refuses a file.
inline constexpr char tooLargeFileText[] = "larger than expected";

// Which file a path led to when it was looked at: its device and inode. A file renamed into its
// place since has another identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    static FileIdentity of(const struct stat& status) { return {status.st_dev, status.st_ino}; }
    bool operator==(const FileIdentity&) const = default;
};

// A descriptor that closes itself.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return descriptor_; }
    bool isOpen() const { return descriptor_ >= 0; }
    int release();

private:
    int descriptor_;
};

// A regular file opened for reading.
class RegularFile {
public:
    // Symbolic links followed.
    explicit RegularFile(const QString& path);
    // A file inside an open folder; a symbolic link is not followed and counts as no regular file.
    RegularFile(int folder, const QByteArray& name);

    bool isOpen() const { return descriptor_.isOpen(); }
    int descriptor() const { return descriptor_.get(); }
    const struct stat& status() const { return status_; }
    FileIdentity identity() const { return FileIdentity::of(status_); }
    // Why the file is not open: notRegularFileText, or the system's reason.
    const QString& errorText() const { return errorText_; }
    // Throws FileError unless the file is open.
    void require() const;
    // Up to `count` bytes from where the last read ended (the start, for a file just opened); throws
    // FileError when the file is not open or reading fails.
    QByteArray readHead(qint64 count) const;
    // The whole file, for files small by nature (stamps, feeds, settings); throws FileError when it
    // holds more than `limit` bytes, so that a file grown without end is not read into memory.
    QByteArray readAll(qint64 limit) const;

private:
    void open(int folder, const QByteArray& path, int flags);

    QString path_;
    FileDescriptor descriptor_;
    struct stat status_ {};
    QString errorText_;
    int errorNumber_ = 0;
};

// Whether the path names a FIFO, a device, a socket or a folder (links followed; false when it cannot
// be looked up). Readers that hand a path to a library, which opens it again, ask this first.
bool isSpecialFile(const QString& path);
// Throws DatabaseError notRegularFileText when isSpecialFile(path), for the media layer's writers
// of previews, posters and proxies, whose failures are DatabaseErrors.
void refuseSpecialFile(const QString& path);

// Fills `buffer` from the descriptor's position; fewer bytes only at the end of the file; -1 on an error.
qint64 readFully(int descriptor, QByteArray& buffer);

// When a written file's content reaches the disk: before it takes its name, or with the next
// syncFileSystem of its folder, for a caller that writes many files and records them together.
enum class FileSync { beforeRename, withFileSystem };

// Flushes everything written to the file system that holds `folder` (syncfs), so that the files
// written there with FileSync::withFileSystem are on the disk, with their names; throws FileError.
void syncFileSystem(const QString& folder);

// A file written as a new file beside its name, flushed to the disk and renamed over the name on
// commit. Whatever stood at the name, a symbolic link among them, is replaced and never written
// through, and a reader sees the old file or the new one complete. The new file has no name until
// its content is complete (where the file system allows), so a killed process leaves none; unless
// committed, it is removed when the object goes.
class ReplacingFile {
public:
    // Creates the new file in the open folder, which must outlive this object; throws FileError.
    ReplacingFile(int folder, const QByteArray& name);
    // The same for a path; the folder that holds it is opened as the path names it.
    explicit ReplacingFile(const QString& path);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Writes the whole content and puts it in place; throws FileError.
    void commit(QByteArrayView bytes, FileSync sync = FileSync::beforeRename);

private:
    void create();
    QByteArray partialName() const;
    int nameUnnamedFile();

    FileDescriptor ownFolder_;   // the folder opened for a path
    int folder_;
    QByteArray name_;
    QByteArray temporary_;       // the new file's name; empty while it has none
    FileDescriptor file_;
};

// Writes `bytes` as the file `name` in the open folder through a ReplacingFile; throws FileError.
void replaceFileAt(int folder, const QByteArray& name, QByteArrayView bytes);

// Creates the file `name` in the open folder with `bytes`, unflushed, where nothing stands at the
// name (not even a link). False, having written nothing, when it cannot be created there (something
// stands at the name, the folder refuses): a ReplacingFile then replaces it, or tells why not.
// Half the system calls of a ReplacingFile, for a caller that flushes many new files with
// syncFileSystem before anything names them: a process killed while it writes may leave the file
// partial under its name. A file whose write fails is removed; throws FileError.
bool createNewFileAt(int folder, const QByteArray& name, QByteArrayView bytes);
