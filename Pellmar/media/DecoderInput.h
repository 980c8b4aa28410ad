#pragma once

// How decoders reach the file they read. A reader is handed an open file, which its decoders are
// given as a name in the reader's own folder; the reader's confinement keeps it from opening that
// file again by any name, as it keeps it from every file outside its folder and the system's. So
// the decoders read the file through the descriptor the reader was handed: by position (FFmpeg,
// libvips' loaders through its source API), or mapped into memory (exiv2, LibRaw, libheif, poppler,
// Qt's readers). Only the few loaders that open files by name alone (ImageMagick's, OpenEXR's) get
// a copy, made by copyForNamedLoader. Elsewhere (the tools, the tests) a path is opened as it stands.

#include "Pellmar/index/RegularFiles.h"

#include <QByteArray>
#include <QString>

// The reader's own: from here on, files are handed over in `folder`, each taking the descriptor
// number `current`. Makes the one file in memory that holds the copies, before the reader's
// confinement refuses any other.
void startHandingOver(const QString& folder, int current);
// The name the decoders are given for the file now at the descriptor number `current`, which the
// program named `fileName`: a name in the reader's folder with its extension. Throws DatabaseError.
QString handOverFile(const QString& fileName);
// The file handed over is done with: its copy in memory, if one was made, goes.
void endHandedFile();

// A new descriptor of the file at `path`, to be read by position (it may share its offset with
// another): the handed file's where `path` names it, else the file at `path` opened without
// blocking. Not open, with errno set, when it cannot be opened or is not a regular file.
FileDescriptor openDecoderInput(const QString& path);

// Fills `bytes` from `from` on with the bytes at the same positions of the open `file`, read by
// position; cut where the file ends or can no longer be read.
void fillFromFile(int file, QByteArray& bytes, qsizetype from);

// The first `count` bytes of the open `file`, as fillFromFile reads them.
QByteArray readFileHead(const FileDescriptor& file, qint64 count);

// The whole file at `path`, reached as openDecoderInput reaches it, mapped for reading (or read into
// memory where its file system cannot map it): empty when it cannot be opened or read, is not a
// regular file, or is empty.
class MappedInput {
public:
    explicit MappedInput(const QString& path);
    ~MappedInput();
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;

    bool isEmpty() const { return size_ == 0; }
    const char* data() const { return data_; }
    qsizetype size() const { return size_; }
    // The bytes, not copied: valid while this object lives.
    QByteArray bytes() const { return QByteArray::fromRawData(data_, size_); }

private:
    const char* data_ = nullptr;
    qsizetype size_ = 0;
    bool mapped_ = false;
    QByteArray read_;   // the file read into memory, where it could not be mapped
};

// A name by which a libvips loader that opens files by name alone may open the file at `path`: for
// the handed file, a name in the reader's folder with the same extension for a copy of it (in
// memory, or in the folder itself for ImageMagick, which wants a name it can resolve to a file),
// made the first time it is asked for and gone with endHandedFile; else `path`. Until then the
// copy counts against the reader's address-space limit, which is lowered by its size. Throws
// DatabaseError when the copy cannot be made or the file is larger than a reader may hold.
QString copyForNamedLoader(const QString& path);
