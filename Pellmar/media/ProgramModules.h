#pragma once

// The program's own parts that it starts or loads by path: the reader program, and the modules
// loaded when a file first needs them (LoadedLibrary.h), which live beside the reader as it is
// built, and in a folder of their own beside the system's libraries once installed.

#include <QString>

// The program's own modules, by file name: the one that draws PDFs (PdfFirstPage.h).
inline constexpr char pdfModuleFile[] = "quorvin-pdf.so";
inline constexpr const char* programModules[] = {pdfModuleFile};

// quorvin-reader beside the running program, or the one QUORVIN_READER names (the tests' build).
QString readerProgramPath();

// The path of the program's own module `fileName` ("quorvin-pdf.so"): beside the reader program,
// else in the folder where it is installed relative to it; empty when neither holds it.
QString programModulePath(const QString& fileName);
