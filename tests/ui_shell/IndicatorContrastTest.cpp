// The program's look draws every check box, radio button and switch with a
// frame an operator can see, ticked or not, on each surface the program
// puts them on: read from the pixels of a grab.

#include "ShellTestSupport.h"

#include "ui/shell/GeneralSettings.h"
#include "ui/shell/Theme.h"

#include "support/IndicatorContrast.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStyleOptionButton>

using namespace mivo;
using namespace mivo::ui;

namespace {

// Each surface gets its own host window with a check box, a radio button and a switch, grabbed
// once with all of them off and once with all on. The rectangle of each indicator comes from the
// style in the control's own coordinates, is moved into the host's and is then measured in that
// grab. The theme has to be applied before the hosts are built, since both the surface colours and
// the look under test belong to it.
class IndicatorContrastTest : public test::ShellFixture {};

// Where the style draws the indicator of `b`, in `b`'s coordinates.
QRect indicatorOf(QAbstractButton* b)
{
    QStyleOptionButton option;
    // Gives the style this control's size, palette and state, so the rectangle it returns fits the
    // control as laid out.
    option.initFrom(b);
    if (qobject_cast<QCheckBox*>(b))
        return b->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, b);
    if (qobject_cast<QRadioButton*>(b))
        return b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, b);
    return b->rect(); // a switch is all track
}

} // namespace

TEST_F(IndicatorContrastTest, EveryIndicatorHasAFrameOfThreeToOneOnEachSurfaceInBothStates)
{
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    struct Surface {
        const char* name;
        QColor color;
    };
    const Surface surfaces[] = {
        {"window", Theme::darkPalette().color(QPalette::Window)},
        {"base", Theme::darkPalette().color(QPalette::Base)},
        {"window-bg", Theme::color(QString::fromLatin1(colors::windowBg))},
        {"table-bg", Theme::color(QString::fromLatin1(colors::tableBg))},
        {"output-card-bg", Theme::color(QString::fromLatin1(colors::outputCardBg))},
        {"effects panel", QColor::fromRgbF(0.11f, 0.11f, 0.11f)},
        {"black", Qt::black},
    };
    for (const Surface& s : surfaces) {
        QWidget host;
        // The host fills itself from its palette's Window role, so setting that role puts the
        // surface's colour behind the controls.
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, s.color);
        host.setPalette(pal);
        auto* row = new QHBoxLayout(&host);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(16);
        auto* box = new QCheckBox(&host);
        auto* radio = new QRadioButton(&host);
        auto* toggle = new ToggleSwitch(&host);
        // The whole rect of a switch is measured, so its size is fixed here and the layout cannot
        // stretch it.
        toggle->setFixedSize(36, 20);
        const std::pair<const char*, QAbstractButton*> controls[] = {{"check box", box}, {"radio button", radio}, {"switch", toggle}};
        for (const auto& [_, c] : controls)
            row->addWidget(c);
        row->addStretch(1);
        host.resize(240, 48);
        host.show();
        for (bool on : {false, true}) {
            for (const auto& [_, c] : controls)
                c->setChecked(on);
            const QImage shot = host.grab().toImage();
            for (const auto& [what, c] : controls) {
                // With the left margin of 12, an indicator at x 0 in the first control is read at
                // x 12 of the grab.
                const QRect r = indicatorOf(c).translated(c->mapTo(&host, QPoint(0, 0)));
                // A ratio of exactly 3.0 passes, and a failure does not stop the remaining checks:
                // 7 surfaces, 2 states and 3 controls give 42.
                EXPECT_GE(test::indicatorFrameContrast(shot, r), 3.0)
                    << what << (on ? " on" : " off") << " on " << s.name;
            }
        }
    }
}
