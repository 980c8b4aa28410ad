/*
 * Builds a fixed-size, window-modal confirmation dialog with a bold title, a wrapped message, an
 * optional text field and a Cancel and confirm button pair whose keyboard default depends on the
 * role. The constructor lays out the title, message and buttons in one vertical layout. addField()
 * later inserts a line edit directly under the message and gives it the focus. Confirm accepts and
 * Cancel rejects, so callers react through QDialog's accepted, rejected or finished signals.
 * title() and message() read the label texts back.
 */
#include "Pellmar/views/frame/AlertDialog.h"

#include "Pellmar/views/kit/WrappingLabel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Both labels use this fixed width, and with the SetFixedSize constraint below it also sets the
// dialog's width.
constexpr int messageWidth = 360;

// Wraps inside a name too long for a line, which a word-wrapping label would clip.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new WrappingLabel(parent);
    label->setText(text);
    label->setFixedWidth(messageWidth);
    return label;
}

} // namespace

AlertDialog::AlertDialog(const QString& title, const QString& message, const QString& confirmText, Role role,
                         QWidget* parent)
    : QDialog(parent)
    , title_(plainLabel(title, this))
    , message_(plainLabel(message, this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // A destructive role gives the confirming button DestructiveRole so the box places it that
    // way; any other role makes it an ordinary accept button.
    confirm_ = buttons->addButton(confirmText, role == Role::destructive ? QDialogButtonBox::DestructiveRole
                                                                         : QDialogButtonBox::AcceptRole);
    // Fixed object names let the buttons be found with findChild whatever their translated text
    // is.
    confirm_->setObjectName(QStringLiteral("confirm"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    if (role == Role::destructive) {
        // The keyboard starts on Cancel and Return means Cancel even when Tab has moved to the
        // confirming button: only a click or Space on it confirms.
        cancel_->setDefault(true);
        confirm_->setAutoDefault(false);
        cancel_->setFocus();
    } else {
        // With the normal role, Return confirms.
        confirm_->setDefault(true);
    }
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // The dialog takes its layout's size hint and cannot be resized, so a field added later makes
    // it taller.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QLineEdit* AlertDialog::addField(const QString& label)
{
    field_ = new QLineEdit(this);
    field_->setAccessibleName(label);
    field_->setPlaceholderText(label);
    // The cast relies on the layout being the QVBoxLayout made in the constructor, so addField()
    // only works after construction.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Inserted right after the message, so the field sits above the buttons.
    layout->insertWidget(layout->indexOf(message_) + 1, field_);
    // Takes the focus from the default button so typing goes into the field at once.
    field_->setFocus();
    return field_;
}

QString AlertDialog::title() const
{
    return title_->text();
}

QString AlertDialog::message() const
{
    return message_->text();
}
