// Texts that paint from a picture: the picture is drawn again only when what
// it shows changes, a hidden text keeps none, and a label looks as a plain
// QLabel with the same text, font, colour and width would.

#include "ui/oscbrowser/BrowserControls.h"
#include "ui/oscbrowser/BrowserTheme.h"
#include "ui/oscbrowser/CachedPicture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <cstdlib>

using namespace mivo::oscbrowser;
namespace T = mivo::oscbrowser::BrowserTheme;

namespace {

// The widget painted on an opaque background, as in a card.
QImage painted(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(T::card());
    QPainter p(&image);
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int largestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

} // namespace

TEST(CachedPictureTest, ALabelDrawsAgainOnlyWhenWhatItShowsChanges)
{
    QWidget window;
    QLabel* made = makeLabel("Moves the targeted participant into the open room with that name", T::font(11),
                             T::secondaryText(), &window, true);
    auto* label = qobject_cast<PictureLabel*>(made);
    ASSERT_NE(label, nullptr);
    label->setGeometry(0, 0, 230, label->heightForWidth(230));
    window.resize(300, 200);
    window.show();

    const QImage first = painted(*label);
    EXPECT_EQ(label->picture().drawings(), 1);
    painted(*label);
    painted(*label);
    EXPECT_EQ(label->picture().drawings(), 1) << "unchanged repaints reuse the picture";

    // As a plain label draws it (word-wrapped in the same width).
    QLabel plain(label->text(), &window);
    plain.setFont(label->font());
    plain.setWordWrap(true);
    setLabelColor(&plain, T::secondaryText());
    plain.setGeometry(label->geometry());
    plain.show();
    EXPECT_LE(largestDifference(first, painted(plain)), 2);

    // Each change draws once more: text, width, colour.
    label->setText("Takes the targeted participant out of its room");
    painted(*label);
    EXPECT_EQ(label->picture().drawings(), 2);
    label->resize(160, label->heightForWidth(160));
    painted(*label);
    painted(*label);
    EXPECT_EQ(label->picture().drawings(), 3);
    setLabelColor(label, T::primaryText());
    painted(*label);
    EXPECT_EQ(label->picture().drawings(), 4);

    // Hidden, it keeps no picture; shown again, it draws once.
    label->hide();
    label->show();
    painted(*label);
    painted(*label);
    EXPECT_EQ(label->picture().drawings(), 5);

    // Selectable text needs QLabel's own drawing (its selection): no picture.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText("Selectable");
    const QImage selectable = painted(*label);
    EXPECT_EQ(label->picture().drawings(), 5);
    QImage blank(selectable.size(), selectable.format());
    blank.fill(T::card());
    EXPECT_NE(selectable, blank) << "still drawn";
}

TEST(CachedPictureTest, WrappingTextDrawsAgainOnlyWhenItsRunsOpacityOrSizeChange)
{
    QWidget window;
    auto* text = new WrappingText(&window);
    text->setRuns({{"/mivo/", T::blue(), T::font(12)}, {"sendToBreakout", T::primaryText(), T::font(12, QFont::Bold)}});
    text->setGeometry(0, 0, 200, 30);
    window.resize(300, 100);
    window.show();
    painted(*text);
    painted(*text);
    EXPECT_EQ(text->picture().drawings(), 1);
    text->setTextOpacity(0.5);
    painted(*text);
    EXPECT_EQ(text->picture().drawings(), 2);
    text->setRuns({{"/mivo/ping", T::primaryText(), T::font(12)}});
    painted(*text);
    EXPECT_EQ(text->picture().drawings(), 3);
    text->resize(120, 30);
    painted(*text);
    EXPECT_EQ(text->picture().drawings(), 4);
}
