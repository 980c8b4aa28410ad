/*
 * Keeps the list of open main windows over one shared Library and Updater, drops each window from
 * the list as it is destroyed, and emits lastWindowClosed when the list empties. The active
 * window, else the first, is the one brought forward and the one that parents update answers. The
 * settings window is made on first request and reused while it exists.
 */
#include "Pellmar/app/Application.h"

#include "Pellmar/app/MainWindow.h"
#include "Pellmar/app/Updater.h"
#include "Pellmar/views/settings/SettingsWindow.h"
#include "Pellmar/views/workspace/WorkspaceSheet.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>

Application::Application(Library& library, Updater& updater, QObject* parent)
    : QObject(parent)
    , library_(library)
    , updater_(updater)
{
    // Every answer of an update check arrives through this signal and is shown over a main window.
    connect(&updater_, &Updater::checked, this, &Application::showUpdateAnswer);
}

Application::~Application()
{
    // Windows are deleted here, before the Library they show.
    const QList<MainWindow*> open = windows_;
    for (MainWindow* window : open) {
        // Cutting the destroyed handler keeps it from editing windows_ and emitting
        // lastWindowClosed while the Application itself is being torn down.
        disconnect(window, nullptr, this, nullptr);
        delete window;
    }
    // settings_ is a QPointer, so this is a no-op when Settings was never shown or is already
    // gone.
    delete settings_;
}

MainWindow* Application::openWindow()
{
    auto* window = new MainWindow(*this);
    windows_.append(window);
    connect(window, &QObject::destroyed, this, [this, window] {
        windows_.removeOne(window);
        // Emitted only on the transition to empty; a window opened later starts a new list.
        if (windows_.isEmpty())
            Q_EMIT lastWindowClosed();
    });
    window->show();
    return window;
}

void Application::closeAllWindows()
{
    const QList<MainWindow*> open = windows_;
    for (MainWindow* window : open)
        window->close();
}

void Application::showFrontWindow()
{
    if (windows_.isEmpty())
        return;
    MainWindow* window = windows_.first();
    // Only one window can be active, so this picks it; with none active the first opened stays
    // chosen.
    for (MainWindow* open : std::as_const(windows_)) {
        if (open->isActiveWindow())
            window = open;
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void Application::showUpdateAnswer(const QString& title, const QString& message)
{
    if (windows_.isEmpty())
        return;
    QWidget* window = windows_.first();
    for (MainWindow* open : std::as_const(windows_)) {
        if (open->isActiveWindow())
            window = open;
    }
    // The title is both the box's window title and its main text.
    auto* box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok, window);
    // The message quotes the feed, which is shown as written: Qt would read markup in it as rich
    // text, with live links.
    box->setInformativeText(Qt::convertFromPlainText(message));
    box->setTextFormat(Qt::PlainText);
    // The box deletes itself once closed; open() returns at once and keeps it modal only to its
    // window.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

SettingsWindow* Application::showSettings()
{
    // A destroyed Settings window resets the QPointer, so the next call makes a new one.
    if (!settings_)
        settings_ = new SettingsWindow(library_, IndexActions::of(library_),
                                       [this](const Workspace& workspace, QWidget* parent) -> QDialog* {
                                           return new WorkspaceSheet(library_, workspace, parent);
                                       });
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return settings_;
}
