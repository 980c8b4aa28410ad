#pragma once

#include "Pellmar/platform/SharePicker.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Desktop;

// What files can be shared with on this desktop: the clipboard always, and a new e-mail with the
// files attached where the freedesktop "xdg-email" program is installed. Called on the GUI thread;
// the attachments are made and the program started on a thread of the global pool, and nothing
// waits for the program.
//
// The mail program never sees a file's own name: "xdg-email" and the mail clients it calls decode
// escapes and commas in what they are given, so a crafted name could attach other files or add
// recipients. Each file is attached as a file of its own with a neutral name ("1.jpg") in a folder
// of its own inside the private attachment folder: a hard link to the file opened, or a copy of it
// where no hard link can be made. A symbolic link would not do: "xdg-email" resolves every
// attachment to its target's name. A file is attached only as it was indexed: a link that took its
// name is not followed, and a file of another size or modification time is not attached.
class ShareServices {
public:
    enum class Service { copy, email };
    // The folder, private to the user, where the links of attachments are made; nothing when it
    // cannot be had.
    using AttachmentFolder = std::function<std::optional<QString>()>;

    // `emailProgram`: the program that opens a new e-mail; empty when there is none.
    ShareServices(std::shared_ptr<Desktop> desktop, QString emailProgram, AttachmentFolder attachmentFolder);

    // "xdg-email" on the search path, else empty.
    static QString findEmailProgram();
    static QString title(Service service);

    // In menu order.
    QList<Service> available() const;
    // Why an e-mail was not written, in a sentence for the user; called on a thread of the pool.
    using Refused = std::function<void(const QString& why)>;

    // Copies the files to the clipboard, or starts the e-mail program with them attached. A program
    // that cannot be started, or attachments that cannot be made, are logged and told to `refused`.
    // The attachments of e-mails shared a day ago or earlier are removed.
    void share(Service service, const QList<SharedFile>& files, const Refused& refused = {}) const;

private:
    std::shared_ptr<Desktop> desktop_;
    QString emailProgram_;
    AttachmentFolder attachmentFolder_;
};
