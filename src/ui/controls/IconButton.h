#pragma once
// The bevelled square icon buttons of the output and audio views: a face in
// a rounded rectangle, a 1-point bevel inside its edge running from the top
// colour to the bottom colour, and the button's symbol in the middle. The
// colours follow the button's state (`iconButtonColors`, a pure function):
//
//   face:         disabled "button-bg-disabled"; active the accent colour;
//                 not pressed "button-bg"; pressed grey at 60 % (dark) or 10 % (light)
//   top bevel:    disabled "button-top-bevel-disabled"; else "button-top-bevel"
//   bottom bevel: disabled "button-bottom-bevel-disabled"; not pressed
//                 "button-bottom-bevel"; pressed clear (dark) or grey at 40 % (light)
//   symbol:       white when active, the primary label colour when enabled,
//                 grey at 20 % when disabled; with `usePalette` (enabled) its
//                 second layer (a slash) is the standard red.
//
// The face is `height` high and as wide, or 60 points wide with
// `variableWidth`. The pressed look follows the button's own pressed state.

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace mivo::ui {

enum class SymbolScale { small, medium, large };

struct IconButtonStyle {
    double cornerRadius = 6;
    double height = 25;
    bool variableWidth = false;
    SymbolScale imageScale = SymbolScale::medium;
    bool isActive = false;
    bool usePalette = false;

    static constexpr double kVariableWidth = 60;
    QSize faceSize() const;
    // The symbol's side in points for the scale.
    int symbolSize() const;
};

struct IconButtonColors {
    QColor face;
    QColor topBevel;
    QColor bottomBevel;
    QColor symbol;
    QColor symbolSecondary; // the palette's second colour (the symbol's colour without a palette)
};

IconButtonColors iconButtonColors(const IconButtonStyle& style, bool enabled, bool pressed, bool dark = true);

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(QString symbol, IconButtonStyle style, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    const IconButtonStyle& buttonStyle() const { return style_; }
    void setButtonStyle(const IconButtonStyle& style);
    // The look of the pressed state (the button is held down).
    bool isPressedLook() const { return isDown(); }
    IconButtonColors colors() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    IconButtonStyle style_;
};

} // namespace mivo::ui
