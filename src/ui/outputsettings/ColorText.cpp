/*
 * Converts between colours and the hex text the settings store, blends colours in RGB, and formats
 * and parses delays. The parsers return none for input they refuse and leave the choice to the
 * caller: TallyColors::color takes its fallback, and setColor keeps the stored text when
 * colorToHex has nothing to give.
 */
#include "ui/outputsettings/ColorText.h"

#include <cmath>

namespace mivo {

std::optional<QColor> colorFromHex(const QString& input)
{
    QString text = input.trimmed();
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    if (text.size() != 6 && text.size() != 8)
        return std::nullopt;
    bool ok = false;
    const quint64 v = text.toULongLong(&ok, 16); // every character must be a hex digit
    if (!ok || text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        return std::nullopt;
    // Six digits hold red in the top byte: FF8000 gives 255, 128 and 0, with alpha set to 1. Eight
    // digits put alpha in the low byte, so each colour sits eight bits higher.
    if (text.size() == 6)
        return QColor::fromRgbF(float((v >> 16) & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f,
                                float(v & 0xFF) / 255.0f, 1.0f);
    return QColor::fromRgbF(float((v >> 24) & 0xFF) / 255.0f, float((v >> 16) & 0xFF) / 255.0f,
                            float((v >> 8) & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f);
}

std::optional<QString> colorToHex(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    const QColor c = color.toRgb();
    // Rounded, not cut off: 0.5 gives 127.5 and so 128, written 80. An alpha of 0.999 rounds to
    // 255 and counts as opaque.
    const auto channel = [](float v) { return int(std::round(double(v) * 255.0)); };
    const int r = channel(c.redF()), g = channel(c.greenF()), b = channel(c.blueF()), a = channel(c.alphaF());
    if (a == 255)
        return QString::asprintf("#%02X%02X%02X", r, g, b);
    return QString::asprintf("#%02X%02X%02X%02X", r, g, b, a);
}

QColor mixColor(const QColor& color, const QColor& other, double t)
{
    if (!color.isValid() || !other.isValid())
        return color;
    const QColor c = color.toRgb(), o = other.toRgb();
    // With t at 0.25, a channel of 0.4 mixed with 0.8 becomes 0.3 + 0.2 = 0.5.
    const auto mix = [t](float a, float b) { return float((1.0 - t) * double(a) + t * double(b)); };
    QColor out;
    out.setRgbF(mix(c.redF(), o.redF()), mix(c.greenF(), o.greenF()), mix(c.blueF(), o.blueF()), c.alphaF());
    return out;
}

QColor lighterColor(const QColor& color, double amount) { return mixColor(color, QColor(Qt::white), amount); }

QColor darkerColor(const QColor& color, double amount) { return mixColor(color, QColor(Qt::black), amount); }

QColor TallyColors::color(const Observable<QString>& hex, QColor fallback)
{
    return colorFromHex(hex.get()).value_or(fallback);
}

void TallyColors::setColor(Observable<QString>& hex, const QColor& color)
{
    if (const auto text = colorToHex(color))
        hex.set(*text);
}

QString DelayMs::text(int milliseconds) { return QString::number(milliseconds) + QStringLiteral(" ms"); }

std::optional<int> DelayMs::parse(const QString& input)
{
    QString text = input.trimmed();
    // The suffix is optional and lower case: "250 ms" loses two characters, then the space, and
    // reads as 250. "ms" alone leaves an empty text, which toInt refuses.
    if (text.endsWith(QStringLiteral("ms")))
        text = text.chopped(2).trimmed();
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < kMinimum || v > kMaximum)
        return std::nullopt;
    return v;
}

} // namespace mivo
