// The mouse wheel over a level control of the program's look: without the
// keyboard focus the control stays and the page under it scrolls; with the
// focus (a click or Tab) the control takes the wheel. Every kind of level
// control, and the kinds that are no level controls, inside a scroll area.

#include "ShellTestSupport.h"

#include "ui/shell/Theme.h"
#include "ui/shell/WheelFocus.h"

#include "support/WheelEvents.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace mivo;
using namespace mivo::ui;

namespace {

class LevelControlWheelTest : public test::ShellFixture {};

} // namespace

TEST_F(LevelControlWheelTest, TheWheelMovesOnlyAFocusedLevelAndOtherwiseScrollsThePage)
{
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        std::function<QString(QWidget*)> value;
    };
    const auto slider = [](Qt::Orientation orientation) {
        return [orientation]() -> QWidget* {
            auto* s = new QSlider(orientation);
            s->setRange(0, 100);
            s->setValue(40);
            return s;
        };
    };
    const auto sliderValue = [](QWidget* w) { return QString::number(static_cast<QAbstractSlider*>(w)->value()); };
    const std::vector<Case> cases = {
        {"slider", slider(Qt::Horizontal), sliderValue},
        {"vertical slider", slider(Qt::Vertical), sliderValue},
        {"spin box",
         [] {
             auto* s = new QSpinBox;
             s->setRange(0, 20000);
             s->setValue(4000);
             return s;
         },
         [](QWidget* w) { return static_cast<QSpinBox*>(w)->text(); }},
        {"decimal spin box",
         [] {
             auto* s = new QDoubleSpinBox;
             s->setValue(2.5);
             return s;
         },
         [](QWidget* w) { return static_cast<QDoubleSpinBox*>(w)->text(); }},
        {"picker",
         [] {
             auto* c = new QComboBox;
             c->addItems({QStringLiteral("0 ms"), QStringLiteral("5 ms"), QStringLiteral("10 ms")});
             c->setCurrentIndex(1);
             return c;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
    };
    for (const Case& c : cases) {
        QScrollArea page;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addSpacing(400);
        QWidget* control = c.make();
        column->addWidget(control);
        column->addSpacing(800);
        page.setWidget(content);
        page.resize(300, 300);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page)) << c.name;
        page.ensureWidgetVisible(control);
        page.setFocus(); // an activated window hands its first control the focus
        ASSERT_FALSE(control->hasFocus()) << c.name;
        QScrollBar* bar = page.verticalScrollBar();
        const QString before = c.value(control);
        const int scrolled = bar->value();

        EXPECT_TRUE(isLevelControl(control)) << c.name;
        test::turnWheel(control, -1);
        EXPECT_EQ(c.value(control), before) << c.name << ": moved without the focus";
        EXPECT_GT(bar->value(), scrolled) << c.name << ": the page did not scroll";
        EXPECT_FALSE(control->hasFocus()) << c.name << ": the wheel gave it the focus";

        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus()) << c.name;
        const int still = bar->value();
        test::turnWheel(control, -1);
        EXPECT_NE(c.value(control), before) << c.name << ": the focused control ignored the wheel";
        EXPECT_EQ(bar->value(), still) << c.name << ": the page scrolled under a focused control";
    }

    // A scroll bar and a text field are no level controls: the wheel works on them as ever.
    QScrollBar bar(Qt::Vertical);
    EXPECT_FALSE(isLevelControl(&bar));
    QLineEdit field;
    EXPECT_FALSE(isLevelControl(&field));
}
