/*
 * Holds the program's fixed colours in code and hands them out in two ways: by name from one
 * lookup table, and as a Qt palette for widgets that paint themselves through their style. The
 * table and the palette are filled separately, so a shade that appears in both has to be changed
 * in both. Applying the theme installs the widget style and then the palette on the application.
 * The blending helpers at the end depend on neither and work on whatever colours they are given.
 */
#include "Theme.h"
#include "ThemeStyle.h"

#include <QApplication>

#include <algorithm>
#include <QHash>
#include <QPalette>

namespace mivo::ui {

namespace {

// Built on the first call and shared by both lookups afterwards. The keys must match the strings
// in Theme.h letter for letter, since nothing checks them at compile time.
const QHash<QString, QColor>& table()
{
    static const QHash<QString, QColor> t = {
        {QStringLiteral("fill-global-success"), QColor(52, 199, 89)},
        {QStringLiteral("fill-global-warning"), QColor(255, 159, 10)},
        {QStringLiteral("fill-global-error"), QColor(255, 69, 58)},
        {QStringLiteral("capture-engine-disabled"), QColor(72, 72, 74)},
        {QStringLiteral("selected-tab-color"), QColor(255, 255, 255, 38)},
        {QStringLiteral("window-bg"), QColor(30, 30, 32)},
        {QStringLiteral("splash-screen-top-iso"), QColor(22, 40, 74)},
        {QStringLiteral("splash-screen-bottom-iso"), QColor(8, 10, 18)},
        {QStringLiteral("picker-bg"), QColor(44, 44, 46)},
        {QStringLiteral("picker-selected-bg"), QColor(84, 84, 88)},
        {QStringLiteral("button-bottom-bevel"), QColor(255, 255, 255, 46)},
        {QStringLiteral("button-bg"), QColor(72, 72, 76)},
        {QStringLiteral("button-bg2"), QColor(64, 64, 68)},
        {QStringLiteral("button-bg-disabled"), QColor(52, 52, 55)},
        {QStringLiteral("button-top-bevel"), QColor(255, 255, 255, 40)},
        {QStringLiteral("button-top-bevel-disabled"), QColor(255, 255, 255, 14)},
        {QStringLiteral("button-bottom-bevel-disabled"), QColor(0, 0, 0, 40)},
        {QStringLiteral("control-window-bg"), QColor(34, 34, 34)},
        {QStringLiteral("table-bg"), QColor(40, 40, 43)},
        {QStringLiteral("output-card-bg"), QColor(44, 44, 47)},
        {QStringLiteral("output-card-shadow"), QColor(0, 0, 0, 0)},
        {QStringLiteral("meter-bg"), QColor(58, 58, 60)},
        {QStringLiteral("table-header-bg"), QColor(54, 54, 58)},
    };
    return t;
}

} // namespace

QColor Theme::color(const QString& name)
{
    // constFind leaves the table untouched on a miss, and the single search serves both the test
    // and the value.
    const auto it = table().constFind(name);
    return it == table().constEnd() ? QColor(255, 0, 255) : *it;
}

bool Theme::hasColor(const QString& name) { return table().contains(name); }

QColor Theme::accent() { return QColor(10, 132, 255); }
// Alpha 217 of 255 is about 85% opaque, so the surface underneath tints the label; the secondary
// one, at 153, is 60%.
QColor Theme::primaryLabel() { return QColor(255, 255, 255, 217); }
QColor Theme::secondaryLabel() { return QColor(235, 235, 245, 153); }
QColor Theme::systemGray() { return QColor(142, 142, 147); }

QPalette Theme::darkPalette()
{
    QPalette p;
    const QColor window(34, 34, 34);
    const QColor base(28, 28, 30);
    const QColor text(235, 235, 235);
    const QColor disabledText(120, 120, 124);
    // Without a colour group, setColor fills the active, inactive and disabled groups alike.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 42));
    p.setColor(QPalette::ToolTipBase, QColor(50, 50, 52));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(58, 58, 60));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 69, 58));
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(64, 64, 68));
    p.setColor(QPalette::Mid, QColor(46, 46, 48));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(100, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(160, 140, 255));
    // Has to come after the general assignments above, which would otherwise overwrite the
    // disabled group with the normal text colour.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 74));
    return p;
}

void Theme::apply(QApplication& app)
{
    // A null style means Fusion could not be created: the current style then stays and only the
    // palette changes. The application takes ownership of the style.
    if (QStyle* style = makeProgramStyle())
        app.setStyle(style);
    app.setPalette(darkPalette());
}

QColor mix(const QColor& receiver, const QColor& other, double amount)
{
    const QColor a = receiver.toRgb();
    const QColor b = other.toRgb();
    // With either colour invalid the receiver comes back as it was passed, not converted to RGB.
    if (!a.isValid() || !b.isValid())
        return receiver;
    // An amount outside 0 to 1 extrapolates: from 0.2 towards 0.6, an amount of -1 gives 0.4 - 0.6
    // = -0.2, which the clamp below turns into 0.
    auto blend = [amount](double x, double y) { return x * (1.0 - amount) + y * amount; };
    QColor out;
    out.setRgbF(float(std::clamp(blend(a.redF(), b.redF()), 0.0, 1.0)),
                float(std::clamp(blend(a.greenF(), b.greenF()), 0.0, 1.0)),
                float(std::clamp(blend(a.blueF(), b.blueF()), 0.0, 1.0)), a.alphaF());
    return out;
}

// For example, a component of 200 with amount 0.25 becomes 150; a negative amount brightens
// instead.
QColor darker(const QColor& receiver, double amount) { return mix(receiver, QColor(0, 0, 0), amount); }

} // namespace mivo::ui
