/*
 * Turns the Library's pending-confirmation properties into at most one window-modal dialog per
 * Library. A CoalescedRefresh on those properties and the window's activation changes both call
 * refresh(). refresh() asks wanted() for the first property that is set, keyed by the value it
 * holds, and then keeps, replaces or dismisses the current dialog to match. Two static tables,
 * shared by all presenters of a Library, hold the dialog being shown and the window that last held
 * the keyboard, so only one window presents. When the user closes a dialog, clear() resets the
 * property that asked for it; a dialog dismissed by refresh() leaves its property alone.
 */
#include "Pellmar/views/frame/DialogPresenter.h"

#include "Pellmar/library/engine/IndexRepair.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/views/frame/AlertDialog.h"
#include "Pellmar/views/frame/DialogTexts.h"
#include "Pellmar/views/kit/CoalescedRefresh.h"
#include "Pellmar/views/kit/ViewLog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The dialog each Library shows, across its windows: at most one at a time.
QHash<const Library*, QPointer<QDialog>>& shownDialogs()
{
    // Keyed by Library address; finished() and the destructor remove entries.
    static QHash<const Library*, QPointer<QDialog>> shown;
    return shown;
}

QString copyKey(const ItemCopy& copy)
{
    // Joins the item id and the location id with '@', so copies of one item in different locations
    // get different keys; refresh() compares these keys to tell whether the value changed.
    return copy.item.id + u'@' + QString::number(copy.location.id);
}

// A sheet that names what it is for, in place of a view that is not part of the program yet.
QDialog* plainSheet(const QString& title, const QString& name, QWidget* parent)
{
    auto* sheet = new QDialog(parent);
    sheet->setWindowTitle(title);
    auto* heading = new QLabel(title, sheet);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* label = new QLabel(name, sheet);
    label->setTextFormat(Qt::PlainText);
    // Close has the reject role, so this sheet only finishes as cancelled, and that clears the
    // property that opened it.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(heading);
    layout->addWidget(label);
    layout->addWidget(buttons);
    sheet->setMinimumWidth(420);
    return sheet;
}

// The window of each Library that last held the keyboard: it presents while no window does, as
// between the closing of one dialog and the return of the keyboard to its window.
QHash<const Library*, QPointer<QWidget>>& lastActiveWindows()
{
    static QHash<const Library*, QPointer<QWidget>> last;
    return last;
}

} // namespace

DialogPresenter::DialogPresenter(Library& library, QWidget& window, DialogActions actions)
    : QObject(&window)
    , library_(library)
    , window_(window)
    , actions_(std::move(actions))
{
    using P = Library::Prop;
    // These are the properties wanted() reads; newName is left out because the rename field
    // follows it through its own connection.
    auto* refresh = new CoalescedRefresh(library_,
                                         {P::indexDamage, P::importDevice, P::editingWorkspace, P::deletingWorkspace, P::trashingGroup,
                                          P::stoppingSource, P::renaming, P::trashing},
                                         [this](const auto&) { this->refresh(); }, this);
    // Requests a first refresh, so a property set before this window existed still gets presented.
    refresh->requestAll();
    // Watching the window lets presenting move to whichever window of the Library has the
    // keyboard.
    window_.installEventFilter(this);
    // Records a window that is already active, since it gets no activation change to record it.
    if (window_.isActiveWindow())
        lastActiveWindows().insert(&library_, &window_);
}

DialogPresenter::~DialogPresenter()
{
    // Removes only entries that still point at this presenter's dialog and window, so another
    // window's entries survive.
    if (dialog_ && shownDialogs().value(&library_) == dialog_)
        shownDialogs().remove(&library_);
    if (lastActiveWindows().value(&library_) == &window_)
        lastActiveWindows().remove(&library_);
}

std::optional<DialogPresenter::Surface> DialogPresenter::surface() const
{
    // Reports no surface once the dialog has finished, even though surface_ keeps its last value.
    if (!dialog_)
        return std::nullopt;
    return surface_;
}

bool DialogPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_ && event->type() == QEvent::ActivationChange) {
        if (window_.isActiveWindow())
            lastActiveWindows().insert(&library_, &window_);
        // Both gaining and losing activation refresh, because mayPresent() depends on which window
        // is active.
        refresh();
    }
    return QObject::eventFilter(watched, event);
}

std::optional<std::pair<DialogPresenter::Surface, QString>> DialogPresenter::wanted() const
{
    // Properties are checked in this fixed order and the first one that is set wins, so index
    // damage hides every other request while it lasts. The string paired with the surface is what
    // refresh() compares to detect a changed value.
    if (const auto& damage = library_.indexDamage())
        return {{Surface::indexDamage, *damage}};
    if (const auto& device = library_.importDevice())
        return {{Surface::importSheet, device->id()}};
    if (const auto& workspace = library_.editingWorkspace())
        return {{Surface::workspaceSheet, workspace->id}};
    if (const auto& workspace = library_.deletingWorkspace())
        return {{Surface::deleteWorkspace, workspace->id}};
    if (const auto& group = library_.trashingGroup()) {
        QStringList keys;
        for (const ItemCopy& copy : *group)
            keys.append(copyKey(copy));
        // Copy keys are joined with commas in list order, so the same copies in another order
        // count as a new value.
        return {{Surface::trashGroup, keys.join(u',')}};
    }
    if (const auto& source = library_.stoppingSource())
        return {{Surface::stopIndexing, source->id}};
    if (const auto& copy = library_.renaming())
        return {{Surface::rename, copyKey(*copy)}};
    if (const auto& copy = library_.trashing())
        return {{Surface::trashCopy, copyKey(*copy)}};
    return std::nullopt;
}

void DialogPresenter::refresh()
{
    const auto next = wanted();
    if (dialog_) {
        // The same surface with the same key keeps the open dialog, and anything typed in it,
        // untouched.
        if (next && next->first == surface_ && next->second == presentedKey_)
            return;
        // Its property was set to nothing or to another value elsewhere.
        dismissing_ = true;
        // reject() finishes the dialog at once, so finished() runs inside this call; dismissing_
        // stops it from clearing a property that already holds its new value.
        dialog_->reject();
        dismissing_ = false;
    }
    // Nothing new is shown when nothing is wanted, when this window may not present, or when
    // another window of the same Library already shows a dialog.
    if (!next || !mayPresent() || shownDialogs().value(&library_))
        return;
    surface_ = next->first;
    presentedKey_ = next->second;
    dialog_ = build(surface_);
    // The dialog deletes itself when closed, so the presenter never deletes it.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->setWindowModality(Qt::WindowModal);
    shownDialogs().insert(&library_, dialog_);
    // The lambda captures this dialog's own surface and title by value, so the log line and
    // clear() use them whatever is presented later.
    const Surface surface = surface_;
    connect(dialog_, &QDialog::finished, this, [this, surface, title = dialog_->windowTitle()](int result) {
        qCInfo(logViews, "dialog \"%s\" %s", qUtf8Printable(title), result == QDialog::Accepted ? "confirmed" : "cancelled");
        finished(surface);
    });
    // open() shows the dialog window-modal and returns at once; the result arrives through
    // finished.
    dialog_->open();
}

bool DialogPresenter::mayPresent() const
{
    if (window_.isActiveWindow())
        return true;
    // With no active window at all, the window that was last active presents. For example, with
    // window A last active and no window active, A returns true and B returns false.
    return !QApplication::activeWindow() && lastActiveWindows().value(&library_) == &window_;
}

void DialogPresenter::finished(Surface surface)
{
    shownDialogs().remove(&library_);
    dialog_ = nullptr;
    // A user's choice clears the property that asked for the dialog; a dismissal from refresh()
    // keeps it.
    if (!dismissing_)
        clear(surface);
}

void DialogPresenter::clear(Surface surface)
{
    switch (surface) {
    case Surface::indexDamage: break;   // the damage stays; the choice made ends or restarts the program
    case Surface::importSheet: library_.setImportDevice(std::nullopt); break;
    case Surface::workspaceSheet: library_.setEditingWorkspace(std::nullopt); break;
    case Surface::deleteWorkspace: library_.setDeletingWorkspace(std::nullopt); break;
    case Surface::trashGroup: library_.setTrashingGroup(std::nullopt); break;
    case Surface::stopIndexing: library_.setStoppingSource(std::nullopt); break;
    case Surface::rename: library_.setRenaming(std::nullopt); break;
    case Surface::trashCopy: library_.setTrashing(std::nullopt); break;
    }
}

QDialog* DialogPresenter::build(Surface surface)
{
    using Role = AlertDialog::Role;
    // The confirming button runs `action` with the presented value, or is off without one.
    const auto alert = [this](const QString& title, const QString& message, const QString& confirm, auto action) {
        auto* dialog = new AlertDialog(title, message, confirm, Role::destructive, &window_);
        dialog->confirmButton()->setEnabled(bool(action));
        if (action)
            connect(dialog, &QDialog::accepted, this, action);
        return dialog;
    };

    switch (surface) {
    case Surface::indexDamage:
        return buildIndexDamage();
    case Surface::importSheet: {
        // build() only runs for the surface wanted() has just chosen, so this property holds a
        // value here.
        const Device device = *library_.importDevice();
        // A supplied sheet builder takes precedence; without one, a placeholder sheet names the
        // device.
        if (actions_.importSheet)
            return actions_.importSheet(device, &window_);
        return plainSheet(tr("Import"), device.name, &window_);
    }
    case Surface::workspaceSheet: {
        const Workspace workspace = *library_.editingWorkspace();
        if (actions_.workspaceSheet)
            return actions_.workspaceSheet(workspace, &window_);
        return plainSheet(tr("Workspace"), workspace.name, &window_);
    }
    case Surface::deleteWorkspace: {
        const Workspace workspace = *library_.deletingWorkspace();
        // Each action lambda captures a copy of the shown value, so confirming acts on that value
        // even if the property changes while the dialog is open.
        const auto remove = actions_.removeWorkspace;
        return alert(DialogTexts::deleteWorkspaceTitle(workspace), DialogTexts::deleteWorkspaceMessage(), tr("Delete"),
                     remove ? std::function<void()>([remove, workspace] { remove(workspace); }) : nullptr);
    }
    case Surface::trashGroup: {
        const QList<ItemCopy> group = *library_.trashingGroup();
        const auto move = actions_.moveToTrash;
        // The title counts the copies in the group, and the message gets the selection count
        // alongside that count.
        return alert(DialogTexts::trashGroupTitle(group.size()),
                     DialogTexts::trashGroupMessage(library_.selectedIDs().size(), group.size()), tr("Move to Trash"),
                     move ? std::function<void()>([move, group] { move(group); }) : nullptr);
    }
    case Surface::stopIndexing: {
        const Source source = *library_.stoppingSource();
        const auto remove = actions_.removeSource;
        return alert(DialogTexts::stopIndexingTitle(source), DialogTexts::stopIndexingMessage(), tr("Stop Indexing"),
                     remove ? std::function<void()>([remove, source] { remove(source); }) : nullptr);
    }
    case Surface::rename:
        return buildRename();
    case Surface::trashCopy: {
        const ItemCopy copy = *library_.trashing();
        const auto trash = actions_.trash;
        return alert(DialogTexts::trashCopyTitle(copy), DialogTexts::trashCopyMessage(copy, library_.copies()),
                     tr("Move to Trash"), trash ? std::function<void()>([trash, copy] { trash(copy); }) : nullptr);
    }
    }
    // Every Surface value returns above.
    Q_UNREACHABLE();
}

// Rebuild Index, or Quit (the default, and Escape): the program goes on with nothing that writes.
QDialog* DialogPresenter::buildIndexDamage()
{
    // The dialog's message is the damage text itself.
    auto* dialog = new AlertDialog(DialogTexts::indexDamageTitle(), *library_.indexDamage(), tr("Rebuild Index"),
                                   AlertDialog::Role::destructive, &window_);
    dialog->cancelButton()->setText(tr("Quit"));
    // Rebuild Index starts the repair's rebuild as a task and lets the program carry on.
    connect(dialog, &QDialog::accepted, this, [this] { Tasks::start(library_.repair().rebuild()); });
    connect(dialog, &QDialog::rejected, this, [this] {
        // Only a real Quit ends the program; a dismissal from refresh() after the damage is gone
        // does not.
        if (!dismissing_)
            QCoreApplication::quit();
    });
    return dialog;
}

// The name field edits the Library's newName as the user types, so that it keeps what was typed
// when the rename is cancelled.
QDialog* DialogPresenter::buildRename()
{
    const ItemCopy copy = *library_.renaming();
    auto* dialog = new AlertDialog(DialogTexts::renameTitle(), DialogTexts::renameMessage(copy.location), tr("Rename"),
                                   AlertDialog::Role::normal, &window_);
    QLineEdit* field = dialog->addField(tr("Name"));
    // Starts from the Library's newName, so text typed before a cancel comes back when the rename
    // reopens.
    field->setText(library_.newName());
    // The name is selected without its extension, so that typing keeps the type.
    const qsizetype dot = field->text().lastIndexOf(u'.');
    // For example, with "clip.mov" the dot is at 4, so characters 0 to 3 are selected; a name with
    // no dot, or with only a leading dot like ".hidden", is selected whole.
    field->setSelection(0, int(dot > 0 ? dot : field->text().size()));
    // textEdited fires only for user edits and not for setText, and the handler below calls
    // setText only when the text differs, so the two connections do not feed each other.
    connect(field, &QLineEdit::textEdited, &library_, &Library::setNewName);
    connect(&library_, &Library::changed, field, [this, field](Library::Prop property) {
        if (property == Library::Prop::newName && field->text() != library_.newName())
            field->setText(library_.newName());
    });
    dialog->confirmButton()->setEnabled(bool(actions_.rename));
    if (const auto rename = actions_.rename)
        connect(dialog, &QDialog::accepted, this, [this, rename, copy] { rename(copy, library_.newName()); });
    return dialog;
}
