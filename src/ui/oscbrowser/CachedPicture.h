#pragma once
// Text drawn once and then shown as a picture. Shaping and rasterising text
// is most of what a repaint of the command list costs, and a search moves
// and repaints the same cards keystroke after keystroke: each text keeps the
// picture of its last drawing, keyed by everything that decides it (text,
// size, font, colour, pixel ratio), while its widget is shown.

#include <QLabel>
#include <QPixmap>
#include <QString>

#include <functional>

class QPainter;

namespace mivo::oscbrowser {

// One widget's drawing as a transparent picture of the widget's size.
class CachedPicture {
public:
    // Draws the picture at the widget's origin, drawing it again with `draw`
    // first when `key`, the widget's size or its pixel ratio changed.
    void paint(QPainter& painter, const QWidget& widget, const QString& key, const std::function<void(QPainter&)>& draw);
    // Frees the picture (a hidden widget keeps none).
    void clear();
    // How many times the picture was drawn (for tests).
    int drawings() const { return drawings_; }

private:
    QPixmap pixmap_;
    QString key_;
    int drawings_ = 0;
};

// A plain-text label (optionally word-wrapped) that paints from a picture.
// A label showing a picture, rich or selectable text, or with a frame, a
// margin, an indent or a buddy paints as any QLabel.
class PictureLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    const CachedPicture& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CachedPicture picture_;
    quint64 looks_ = 0;
};

} // namespace mivo::oscbrowser
