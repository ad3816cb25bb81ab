// Colour and delay texts: hex colours both ways, shades, the tally colour
// binding and the millisecond delay format.

#include "ui/outputsettings/ColorText.h"

#include <gtest/gtest.h>

using namespace mivo;

namespace {

TEST(ColorTextTest, HexTextsThatAreColoursAndThoseThatAreNot)
{
    const QColor red = QColor::fromRgbF(1, 0, 0, 1);
    for (const char* text : {"#FF0000", "FF0000", "#FF0000FF", " #ff0000 ", "\n#Ff0000\t"})
        EXPECT_EQ(colorFromHex(QString::fromLatin1(text)), red) << text;
    // The alpha pair comes last, 80 in hex being 128. QColor's own eight-digit names put alpha
    // first, so such a text cannot simply be given to QColor.
    const auto green = colorFromHex(QStringLiteral("#00FF0080"));
    ASSERT_TRUE(green);
    EXPECT_EQ(green->green(), 255);
    EXPECT_EQ(green->alpha(), 128);
    // The signed texts and "FF 000" have the right length of six, so length alone does not decide.
    // A number parser that takes a sign would let "-FFFFF" and "+FFFFF" through; each character
    // has to be a hex digit.
    for (const char* text : {"#FFF", "#FF00000", "", "##FF0000", "#GGGGGG", "FF 000", "-FFFFF", "+FFFFF", "#"})
        EXPECT_FALSE(colorFromHex(QString::fromLatin1(text))) << text;
}

TEST(ColorTextTest, ColoursToHexAndShades)
{
    // 0.5 of 255 is 127.5 and rounds up to 80 in hex. The alpha pair is written just for a colour
    // that is not opaque.
    EXPECT_EQ(colorToHex(QColor::fromRgbF(1, 0.5f, 0, 1)), QStringLiteral("#FF8000"));
    EXPECT_EQ(colorToHex(QColor::fromRgbF(1, 0.5f, 0, 0.5f)), QStringLiteral("#FF800080"));
    EXPECT_EQ(colorToHex(QColor::fromRgbF(1, 0, 0, 0.5f)), QStringLiteral("#FF000080"));
    EXPECT_FALSE(colorToHex(QColor()));
    // Round trip of every stored form.
    for (const char* text : {"#12AB9F", "#12AB9F40"})
        EXPECT_EQ(colorToHex(*colorFromHex(QString::fromLatin1(text))), QString::fromLatin1(text));

    const QColor darker = darkerColor(QColor::fromRgbF(1, 1, 1, 0.25f), 0.2);
    EXPECT_NEAR(darker.redF(), 0.8, 1e-4);
    EXPECT_NEAR(darker.blueF(), 0.8, 1e-4);
    EXPECT_NEAR(darker.alphaF(), 0.25, 1e-4) << "the receiver's alpha";
    const QColor c = QColor::fromRgbF(0.2f, 0.4f, 0.6f);
    EXPECT_EQ(lighterColor(c, 0).rgb(), c.rgb());
    // 0.2 + (0 - 0.2) * -0.5 = 0.3: a negative share moves away from the other colour and is not
    // clamped to 0.
    EXPECT_NEAR(mixColor(c, QColor(Qt::black), -0.5).redF(), 0.3, 1e-4) << "extrapolates";
    EXPECT_FALSE(mixColor(QColor(), c, 0.5).isValid());
}

TEST(ColorTextTest, TallyBindingReadsFallbackUntilAColourIsWritten)
{
    Observable<QString> stored{QStringLiteral("not a colour")};
    EXPECT_EQ(TallyColors::color(stored, Qt::red), QColor(Qt::red));
    // Reading hands out the fallback without writing it over the stored text.
    EXPECT_EQ(stored.get(), QStringLiteral("not a colour"));
    TallyColors::setColor(stored, QColor(Qt::green));
    EXPECT_EQ(stored.get(), QStringLiteral("#00FF00"));
    EXPECT_EQ(TallyColors::color(stored, Qt::red), QColor::fromRgbF(0, 1, 0));
    TallyColors::setColor(stored, QColor()); // no hex form: the text stays
    EXPECT_EQ(stored.get(), QStringLiteral("#00FF00"));
}

TEST(ColorTextTest, DelayTexts)
{
    EXPECT_EQ(DelayMs::text(0), QStringLiteral("0 ms"));
    EXPECT_EQ(DelayMs::text(1000), QStringLiteral("1000 ms"));
    EXPECT_EQ(DelayMs::parse(QStringLiteral("250 ms")), 250);
    EXPECT_EQ(DelayMs::parse(QStringLiteral("250")), 250);
    // 1001 is the first value past the upper end. The last text does not fit a 32-bit int and has
    // to fail instead of wrapping to some number in range.
    for (const char* text : {"1001", "-1", "2.5", "abc", "", "99999999999"})
        EXPECT_FALSE(DelayMs::parse(QString::fromLatin1(text))) << text;
}

} // namespace
