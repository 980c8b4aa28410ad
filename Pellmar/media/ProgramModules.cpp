/*
 * Finds the program's own executables and modules on disk. The reader's path comes from
 * QUORVIN_READER or from the running program's folder, and module lookups start from the reader's
 * folder.
 */
#include "Pellmar/media/ProgramModules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString readerProgramPath()
{
    if (const QString chosen = qEnvironmentVariable("QUORVIN_READER"); !chosen.isEmpty())
        return chosen;
    // Without a QCoreApplication, the folder comes from /proc/self/exe, which Linux links to the
    // running executable.
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                         : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return folder + QStringLiteral("/quorvin-reader");
}

QString programModulePath(const QString& fileName)
{
    const QDir programs = QFileInfo(readerProgramPath()).absoluteDir();
    // The reader's own folder is tried first, then the install folder, a path relative to it that
    // is fixed at build time.
    for (const QString& folder : {QStringLiteral("."), QStringLiteral(QUORVIN_MODULES_FROM_PROGRAMS)}) {
        const QFileInfo module(QDir(programs.filePath(folder)).filePath(fileName));
        if (module.isFile())
            return QDir::cleanPath(module.absoluteFilePath());
    }
    return {};
}
