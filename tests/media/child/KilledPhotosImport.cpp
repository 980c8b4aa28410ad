// A program that imports one card file into a folder photo library and is killed (SIGKILL) at a
// stage of the change, as a process ended by the system in the middle of an import.
// Usage: quorvin-killed-photos-import LIBRARY FILE copied|committed

#include "Pellmar/index/SerialExecutor.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosWriting.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QStringList stages{QStringLiteral("copied"), QStringLiteral("committed")};
    if (args.size() != 3 || !stages.contains(args[2])) {
        std::fputs("usage: quorvin-killed-photos-import LIBRARY FILE copied|committed\n", stderr);
        return 2;
    }
    const auto killedAt = args[2] == stages[0] ? PhotosFolderLibrary::ChangeStage::copied
                                               : PhotosFolderLibrary::ChangeStage::committed;
    PhotosFolderLibrary library(args[0]);
    library.setChangeStageHook([killedAt](PhotosFolderLibrary::ChangeStage stage) {
        if (stage == killedAt)
            ::raise(SIGKILL);
    });
    const QFileInfo file(args[1]);
    try {
        waitFor(addFilesToPhotos(library, {CardFile{file.absoluteFilePath(), file.size(), 0, MediaKind::photo}}, std::nullopt));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the import failed: %s\n", error.what());
    }
    return 1;   // not killed: the stage was never reached
}
