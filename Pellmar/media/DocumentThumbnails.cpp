/*
 * Draws the first page of a PDF as a thumbnail through a module that is loaded on first use.
 * quickLookThumbnail picks the file's type, and pdfFirstPage maps the whole file and hands it to
 * the module. The module's renderer calls shouldStopRender between drawing operations, with a
 * RenderLimits that records whether cancellation or the deadline stopped it. After the render,
 * pdfFirstPage turns those records into a DatabaseError.
 */
#include "Pellmar/media/DocumentThumbnails.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/DecoderInput.h"
#include "Pellmar/media/LoadedFunctions.h"
#include "Pellmar/media/ProgramModules.h"
#include "Pellmar/pdf/PdfFirstPage.h"

#include <QDeadlineTimer>
#include <QMimeDatabase>
#include <QMimeType>

namespace {

// The module that draws PDFs, loaded when the first one is drawn.
struct PdfFunctions {
    decltype(&::quorvin_pdf_first_page) quorvin_pdf_first_page;
};

QString loadPdf(PdfFunctions& functions)
{
    const QString fileName = QString::fromLatin1(pdfModuleFile);
    LoadedLibrary module = LoadedLibrary::ownModule(programModulePath(fileName), fileName);
    module.resolve(functions.quorvin_pdf_first_page, "quorvin_pdf_first_page");
    return module.error();
}

// loadPdf runs only when the first PDF is drawn; loadedOrFail turns a failed load into a thrown
// error.
LazyFunctions<PdfFunctions> loadedPdf(loadPdf);

// Asked between the drawing operations of a page.
struct RenderLimits {
    // Points at the caller's function, so it is valid only while pdfFirstPage runs.
    const std::function<bool()>* isCancelled = nullptr;
    QDeadlineTimer deadline;
    // Both flags only ever turn on, so after the render they still tell which limit stopped it.
    bool cancelled = false;
    bool late = false;
};

bool shouldStopRender(void* context)
{
    auto* limits = static_cast<RenderLimits*>(context);
    // An empty function is never called and counts as not cancelled.
    limits->cancelled = limits->cancelled || (*limits->isCancelled && (*limits->isCancelled)());
    limits->late = limits->late || limits->deadline.hasExpired();
    return limits->cancelled || limits->late;
}

QImage pdfFirstPage(const QString& path, double side, const std::function<bool()>& isCancelled,
                    std::chrono::milliseconds deadline)
{
    if (isSpecialFile(path))
        return {};
    // The deadline starts here, so mapping the file and loading the module count against it.
    RenderLimits limits{.isCancelled = &isCancelled, .deadline = QDeadlineTimer(deadline)};
    const MappedInput whole(path);
    if (whole.isEmpty())
        return {};
    // The module is loaded only for a non-empty file.
    const PdfFunctions& pdf = loadedOrFail(loadedPdf, "The PDF renderer");
    QImage image;
    pdf.quorvin_pdf_first_page(whole.data(), size_t(whole.size()), side, shouldStopRender, &limits, &image);
    // Cancellation is checked first, so a render that was both cancelled and late reports the
    // cancellation.
    if (limits.cancelled)
        throw DatabaseError(QStringLiteral("no decodable image"));
    if (limits.late)
        throw DatabaseError(QStringLiteral("document took too long to render"));
    return image;
}

} // namespace

QImage quickLookThumbnail(const QString& path, double side, const std::function<bool()>& isCancelled,
                          std::chrono::milliseconds deadline)
{
    // A side below one pixel, such as 0.5, leaves nothing to fit a page into.
    if (side < 1)
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // Inherits also accepts types that derive from PDF.
    if (type.inherits(QStringLiteral("application/pdf")))
        return pdfFirstPage(path, side, isCancelled, deadline);
    return {};
}
