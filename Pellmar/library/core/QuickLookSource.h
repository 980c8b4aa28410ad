#pragma once

#include "Pellmar/index/Model.h"

#include <QList>
#include <QString>
#include <QStringList>

// The files the in-app preview window pages through, in order.
class QuickLookSource {
public:
    QStringList urls;
    // For each file, the pictures the program wrote of it, the largest first: the item's larger
    // preview when it is a picture, its small preview or poster. When none of them decodes, the
    // window shows the file itself as a reader process decodes it for a file of its kind.
    QList<QStringList> pictures;
    QList<MediaKind> kinds;

    qsizetype numberOfPreviewItems() const { return urls.size(); }
    // The window asks only for indexes below numberOfPreviewItems().
    QString previewItem(qsizetype index) const { return urls.at(index); }
};
