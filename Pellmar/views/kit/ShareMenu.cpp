#include "Pellmar/views/kit/ShareMenu.h"

#include "Pellmar/platform/ShareServices.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

namespace {

// Tells, in an alert on `window`, why an e-mail was not written; on the GUI thread.
void showRefusal(QWidget* window, const QString& why)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("The e-mail could not be written"), why,
                                  QMessageBox::Ok, window);
    alert->setTextFormat(Qt::PlainText);   // the file's name is the user's
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

} // namespace

ShareMenu::ShareMenu(std::shared_ptr<const ShareServices> services) : services_(std::move(services)) {}

QObject* ShareMenu::show(const QList<SharedFile>& files, std::optional<QRect> screenRect)
{
    QWidget* window = QApplication::activeWindow();
    if (!screenRect && !window)
        return nullptr;
    auto* menu = new QMenu(window);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A refusal comes from a thread of the pool, while the window may be closing.
    const ShareServices::Refused refused = [window = QPointer<QWidget>(window)](const QString& why) {
        QMetaObject::invokeMethod(qApp, [window, why] {
            if (window)
                showRefusal(window, why);
        }, Qt::QueuedConnection);
    };
    for (const ShareServices::Service service : services_->available()) {
        QObject::connect(menu->addAction(ShareServices::title(service)), &QAction::triggered, menu,
                         [services = services_, service, files, refused] { services->share(service, files, refused); });
    }
    menu->popup(screenRect ? screenRect->bottomLeft() + QPoint(0, 1) : QCursor::pos());
    return menu;
}
