// The walk of the keyboard focus: Tab through a window, and a control that
// shows no mark in the focus colour while it has the focus, or that takes
// the focus out of sight, is named; the marks the program draws (the style's
// frames, the ring a control paints, the ring laid over a flat control) are
// seen as marks.

#include "ShellTestSupport.h"

#include "ui/shell/FocusRing.h"
#include "ui/shell/FocusWalk.h"
#include "ui/shell/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

using namespace mivo;
using namespace mivo::ui;

namespace {

class FocusWalkTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
};

// A button that paints itself, with the shared focus mark or (the fault the
// walk is for) with none.
class PaintedButton : public QAbstractButton {
public:
    PaintedButton(const QString& name, bool marks, QWidget* parent) : QAbstractButton(parent), marks_(marks)
    {
        setObjectName(name);
        setText(name);
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(90, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(58, 58, 60));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
        if (marks_)
            paintFocusMark(p, *this, rect(), 6);
    }

private:
    bool marks_;
};

QToolButton* flatToolButton(const QString& name, bool ringed, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(name);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px 4px; color: white; }"));
    if (ringed)
        showFocusRingOver(b, 4);
    return b;
}

} // namespace

TEST_F(FocusWalkTest, NamesEachStopWithoutAMarkAndEachOutOfSight)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->addWidget(new QPushButton(QStringLiteral("Apply"), &window));
    row->addWidget(new QLineEdit(&window));
    row->addWidget(new QCheckBox(QStringLiteral("Enable"), &window));
    row->addWidget(new PaintedButton(QStringLiteral("bare"), false, &window));
    row->addWidget(new PaintedButton(QStringLiteral("marked"), true, &window));
    row->addWidget(flatToolButton(QStringLiteral("plain"), false, &window));
    row->addWidget(flatToolButton(QStringLiteral("ringed"), true, &window));
    // A control its holder shows none of.
    auto* holder = new QWidget(&window);
    holder->setFixedSize(20, 20);
    (new QPushButton(QStringLiteral("Hidden"), holder))->setGeometry(40, 40, 80, 30);
    row->addWidget(holder);
    window.resize(900, 80);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QList<QWidget*> stops;
    const QStringList findings = walkFocus(&window, 400, &stops);
    EXPECT_EQ(stops.size(), 8) << "every control Tab reaches, once";
    const std::pair<const char*, const char*> expected[] = {
        {"'bare'", "which shows no mark in the focus colour"},
        {"'plain'", "which shows no mark in the focus colour"},
        {"\"Hidden\"", "out of sight"},
    };
    ASSERT_EQ(findings.size(), int(std::size(expected))) << findings.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < findings.size(); ++i)
        EXPECT_TRUE(findings[i].contains(QLatin1String(expected[i].first)) && findings[i].contains(QLatin1String(expected[i].second)))
            << findings[i].toStdString();
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "the walk leaves nothing focused";
}

TEST_F(FocusWalkTest, AMarkIsTheFocusColourOverAFifthOfTheOutlineOrAClearRing)
{
    const QColor surface(34, 34, 34);
    const auto picture = [&](QSize size, bool ring, QColor ink) {
        QImage image(size + QSize(16, 16), QImage::Format_RGB32);
        image.fill(surface);
        if (ring) {
            QPainter p(&image);
            paintFocusRing(p, QRectF(8, 8, size.width(), size.height()), 4, ink, kFocusRingWidth);
        }
        return image;
    };
    struct Case {
        const char* what;
        QSize size;
        QColor ink;
        bool marked;
    };
    const Case cases[] = {
        {"the ring round a button", QSize(90, 30), focusRingColor(), true},
        {"the accent's frame round a field", QSize(200, 24), QColor(10, 132, 255), true},
        {"a white ring", QSize(90, 30), Qt::white, false},
        {"a red ring", QSize(90, 30), QColor(255, 69, 58), false},
        {"a ring round a check box's square on a wide row", QSize(12, 12), focusRingColor(), true},
    };
    for (const Case& c : cases) {
        const QImage before = picture(c.size, false, c.ink);
        const QImage after = picture(c.size, true, c.ink);
        // A check box's square on a row 600 points wide.
        const QSize control = c.size.width() == 12 ? QSize(600, 24) : c.size;
        EXPECT_EQ(showsFocusMark(before, after, control), c.marked) << c.what;
    }
    EXPECT_EQ(focusMarkPixels(picture(QSize(90, 30), false, Qt::white), picture(QSize(90, 30), false, Qt::white)), 0)
        << "nothing changed, nothing marked";
}
