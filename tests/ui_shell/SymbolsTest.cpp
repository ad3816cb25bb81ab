// The glyphs of participants' state, and the second colour of the
// two-layer ones.

#include "ShellTestSupport.h"

#include "ui/shell/Symbols.h"

#include <QImage>

using namespace mivo::ui;

namespace {

// Pixels of the glyph close to `c`.
int pixelsNear(const QPixmap& pm, const QColor& c)
{
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qAlpha(p) > 200 && std::abs(qRed(p) - c.red()) < 30 && std::abs(qGreen(p) - c.green()) < 30 &&
                 std::abs(qBlue(p) - c.blue()) < 30;
        }
    return n;
}

} // namespace

TEST(Symbols, ParticipantStateGlyphs)
{
    const QColor red(255, 69, 58);
    struct Case {
        const char* name;
        bool twoLayers;
    };
    const Case cases[] = {{"crown", false},          {"hand.raised", false},         {"hand.raised.fill", false},
                          {"magnifyingglass", false}, {"mic.outline", false},         {"mic.slash.outline", true},
                          {"camera.outline", false},  {"camera.slash.outline", true}};
    for (const auto& c : cases) {
        EXPECT_TRUE(hasSymbol(QString::fromLatin1(c.name))) << c.name;
        const QPixmap pm = paletteSymbolPixmap(QString::fromLatin1(c.name), 20, Qt::white, red, 2.0);
        EXPECT_GT(pixelsNear(pm, Qt::white), 20) << c.name << ": the first layer in the primary colour";
        EXPECT_EQ(pixelsNear(pm, red) > 10, c.twoLayers) << c.name << ": a red second layer only on the slashed glyphs";
        // One colour for both layers in the plain form.
        EXPECT_EQ(pixelsNear(symbolPixmap(QString::fromLatin1(c.name), 20, Qt::white), red), 0) << c.name;
    }
    // The filled hand is solid where the outline is hollow.
    EXPECT_GT(pixelsNear(symbolPixmap("hand.raised.fill", 20, Qt::white), Qt::white),
              pixelsNear(symbolPixmap("hand.raised", 20, Qt::white), Qt::white) * 3 / 2);
    // The cached form draws the same glyph.
    EXPECT_EQ(cachedSymbolPixmap("mic.slash.outline", 20, Qt::white, 2.0, red).toImage(),
              paletteSymbolPixmap("mic.slash.outline", 20, Qt::white, red, 2.0).toImage());
}
