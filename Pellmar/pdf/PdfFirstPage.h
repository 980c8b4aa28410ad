#pragma once

// The first page of a PDF drawn by poppler, in a module of the program's own (quorvin-pdf.so) that
// the media layer loads when it first draws a PDF (DocumentThumbnails.h): poppler and the some
// fifteen libraries it brings would otherwise cost every start of a reader their loading, and few
// files are PDFs. The module includes nothing of the program's and is called through C linkage.

#include <QImage>

#include <cstddef>

extern "C" {

// Asked between the page's drawing operations with the caller's `context`; true stops the drawing.
using QuorvinPdfShouldStop = bool (*)(void* context);

// Draws the first page of the PDF in `bytes` (`size` of them, read only during the call) fitted
// into `side` by `side` pixels into `page`, antialiased. Leaves `page` null for data that is not a
// readable, unlocked PDF with a page of some size; a drawing that `shouldStop` stopped leaves what
// was drawn, which the caller tells from its `context`.
void quorvin_pdf_first_page(const char* bytes, std::size_t size, double side, QuorvinPdfShouldStop shouldStop,
                            void* context, QImage* page);
}
