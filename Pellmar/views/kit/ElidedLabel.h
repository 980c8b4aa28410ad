#pragma once

#include <QLabel>

class QFontMetrics;

// A path shortened to `width`: whole when it fits, else its file name whole after as much of its
// folders as fits with an ellipsis in their middle, and only when the name alone is too wide the
// name shortened in its middle.
QString elidedPath(const QString& path, const QFontMetrics& metrics, int width);

// A one-line plain-text label that shortens its text to its width with an ellipsis: in the middle
// by default, so that both the start and the end of a name or path stay readable, or at the start
// (Qt::ElideLeft) where the end of a path matters most.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString fullText_;
    Qt::TextElideMode mode_;
};
