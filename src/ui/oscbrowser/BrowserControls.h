#pragma once
// Small painted pieces the browser's views share: text that wraps anywhere
// (also inside a long address), a symbol, a plain symbol button that can
// fade, the enable switch, and the overlay on which a card draws the
// captions that hang below its message parts (a child cannot paint outside
// its own rectangle, so the card paints them over everything).

#include "CachedPicture.h"
#include "ClockAnimation.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace mivo::oscbrowser {

// A run of text in one colour and font.
struct StyledRun {
    QString text;
    QColor color;
    QFont font;
};

// Styled text laid out on as few lines as the width allows, breaking at
// word boundaries and, where a word is longer than the line, anywhere.
// Its ideal width is the text on one line.
class WrappingText : public QWidget {
    Q_OBJECT
public:
    explicit WrappingText(QWidget* parent = nullptr);
    void setRuns(std::vector<StyledRun> runs);
    QString text() const;
    // Everything drawn at this opacity (the runs keep their colours).
    void setTextOpacity(double opacity);
    // One line only, never wrapped.
    void setSingleLine(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !singleLine_; }
    int heightForWidth(int width) const override;

    const CachedPicture& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    // Lays the text out at `width` (negative: no limit); returns its height.
    double layoutAt(double width) const;
    void changed();
    std::vector<StyledRun> runs_;
    double opacity_ = 1;
    bool singleLine_ = false;
    int revision_ = 0; // counts the changes that redraw the picture
    CachedPicture picture_;
    mutable QTextLayout layout_;
    mutable double laidOutWidth_ = -2;
};

// A glyph of the program's symbol set, drawn once per name, size, colour
// and pixel ratio and then taken from the pixmap cache.
QPixmap cachedSymbol(const QString& name, int size, const QColor& color, qreal dpr);

// A rounded rectangle with a 1-px border, for a shape on an opaque
// background `under`: only the corners are antialiased, drawn from one small
// cached picture; the straight parts are plain opaque rectangles. (An
// antialiased or translucent fill as tall as a card or a scroll bar is
// rasterised on Qt's worker threads, and the main thread waits for them.)
// `border` and `fill` may be translucent (they are flattened on `under`).
void paintOpaqueRoundedRect(QPainter& painter, const QRect& rect, int radius, const QColor& fill, const QColor& border,
                            const QColor& under);

// A label in one font and colour (translucent colours included).
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap = false);
void setLabelColor(QLabel* label, const QColor& color);

// A symbol of the program's glyph set in a fixed frame.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, int glyphSize, const QColor& color, QSize frame, QWidget* parent = nullptr);
    void setSymbol(const QString& name, const QColor& color);
    QString symbolName() const { return name_; }
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    int glyph_;
    QColor color_;
    QSize frame_;
};

// A bezel-less button: a symbol, optionally on a rounded fill, that can
// fade in and out; while faded out it takes no clicks.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, int glyphSize, QSize frame, QWidget* parent = nullptr);
    // Shows another symbol; over `seconds` (ease-out) the old one fades out as
    // the new one fades in. The same symbol and colour again changes nothing.
    void setSymbol(const QString& symbol, const QColor& color, double seconds = 0);
    // How far the last change of symbol has come: 0 the old one, 1 the new one.
    double symbolMix() const { return mix_; }
    const ClockAnimation& symbolAnimation() const { return symbolFade_; }
    QString symbol() const { return symbol_; }
    QColor symbolColor() const { return color_; }
    void setFill(const QColor& fill, double radius);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    // Fades to shown or hidden over `seconds` (ease-out, on the program's
    // clock); hidden takes no clicks from the moment it is asked.
    void fadeTo(bool shown, double seconds);
    bool isShown() const { return shown_; }
    const ClockAnimation& opacityAnimation() const { return opacityFade_; }
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    QColor color_;
    int glyph_;
    QSize frame_;
    QColor fill_ = Qt::transparent;
    double radius_ = 0;
    double opacity_ = 1;
    bool shown_ = true;
    ClockAnimation opacityFade_;
    QString fromSymbol_;
    QColor fromColor_;
    double mix_ = 1;
    ClockAnimation symbolFade_;
};

// A picture of a view that was just replaced, fading out over its
// successor; it takes no clicks.
class FadingSnapshot : public QWidget {
    Q_OBJECT
public:
    FadingSnapshot(QPixmap picture, QWidget* parent);
    // Fades to nothing over `seconds` (ease-out), then calls `done`.
    void fade(double seconds, std::function<void()> done);
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap picture_;
    double opacity_ = 1;
    ClockAnimation animation_;
};

// The small switch-style toggle, tinted when on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QColor& tint, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(30, 18); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor tint_;
};

// The captions of a card's message parts, drawn over the whole card: each
// one hangs 8 points below the bottom edge of the part it names. Takes no
// clicks.
class CaptionOverlay : public QWidget {
    Q_OBJECT
public:
    explicit CaptionOverlay(QWidget* parent);
    // Shows `text` (after an optional symbol) under `anchor`; a shown caption
    // for the same anchor is replaced.
    void show(QWidget* anchor, const QString& text, const QString& symbol = {});
    void hide(QWidget* anchor);
    // The caption shown under `anchor`, empty when none.
    QString captionOf(const QWidget* anchor) const;
    // Where the caption of `anchor` is drawn, in overlay coordinates.
    QRect captionRect(const QWidget* anchor) const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Caption {
        QPointer<QWidget> anchor;
        QString text;
        QString symbol;
    };
    QSize captionSize(const Caption& c) const;
    std::vector<Caption> captions_;
};

} // namespace mivo::oscbrowser
