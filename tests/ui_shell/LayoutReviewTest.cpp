// The layout review reads a window's widgets and names what an operator
// could not read or reach; a tidy window gives no finding.

#include "ShellTestSupport.h"

#include "ui/shell/LayoutReview.h"
#include "ui/shell/PaintedTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>

using namespace mivo;
using namespace mivo::ui;

namespace {

// Builds small windows by hand, shows them and compares what reviewWindowLayout reports with
// fragments each case expects. Three tables feed the same check: stock widgets with bad geometry
// or shortened text, texts a view paints itself, and text colours against a dark surface. Each
// case gets a fresh window and ends in expectFindings, which wants the same number of findings in
// the same order, so an empty list asserts that the review stays silent. PaintingView and painted
// supply the texts that no stock widget holds.
class LayoutReviewTest : public test::ShellFixture {};

// Must stay wider than the narrow boxes it is put into, the widest of which is 120 pixels, or the
// cut-short cases would stop being cut short.
const QString kLong = QStringLiteral("A sentence far too long for the room it is given here");

// A view that paints its texts itself, from the list it reports.
class PaintingView : public QWidget, public PaintedTexts {
public:
    // The object name is what the expected findings quote. The class has no Q_OBJECT, so its
    // meta-object still names it QWidget, which is why they read "QWidget 'paintingView'"; adding
    // the macro would change that name.
    explicit PaintingView(std::vector<PaintedText> texts, QWidget* parent) : QWidget(parent), texts_(std::move(texts))
    {
        setObjectName(QStringLiteral("paintingView"));
    }
    // Hands out the very list paintEvent draws from, so the reported texts and the painted ones
    // cannot drift apart.
    std::vector<PaintedText> paintedTexts() const override { return texts_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (const PaintedText& t : texts_)
            drawPaintedText(p, t);
    }

private:
    std::vector<PaintedText> texts_;
};

// Shows `window` on a 1350 x 700 screen and reviews it: a finding holding
// each piece of `expected`, in order, and no other.
void expectFindings(QWidget& window, const QStringList& expected, const char* what)
{
    // Showing the window and running the pending events lets layouts and first paints happen, so
    // the review sees final geometry.
    window.show();
    QCoreApplication::processEvents();
    // The screen is passed in rather than asked of the system, so the result does not hang on the
    // machine's display.
    const QStringList found = reviewWindowLayout(&window, QRect(0, 0, 1350, 700));
    // An assertion, because the loop below indexes expected by the size of found. It leaves this
    // helper alone, not the calling test, so the remaining cases still run.
    ASSERT_EQ(found.size(), expected.size()) << what << ":\n" << found.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < found.size(); ++i)
        EXPECT_TRUE(found[i].contains(expected[i])) << what << ": " << found[i].toStdString();
}

// The box is given in the text's own coordinates, before any transform. Fields not set here, such
// as transform, whole and userData, keep their defaults until a case changes them.
PaintedText painted(const QString& text, QRectF box, int flags = Qt::AlignLeft | Qt::AlignVCenter)
{
    PaintedText t;
    t.text = text;
    t.font = QApplication::font();
    t.color = Qt::white;
    t.rect = box;
    t.flags = flags;
    return t;
}

} // namespace

TEST_F(LayoutReviewTest, NamesWhatCannotBeReadOrReachedAndNothingElse)
{
    struct Case {
        const char* what;
        // Gets an empty, still hidden window. Widgets are made as its children, directly or
        // through a holder, so they go when the window does.
        std::function<void(QWidget&)> build;
        QStringList expected; // a piece of each finding, in order
    };
    const Case cases[] = {
        {"a tidy row",
         [](QWidget& w) {
             // The baseline: a layout gives every widget the room it asks for, so any finding here
             // would be a false alarm.
             auto* row = new QHBoxLayout(&w);
             row->addWidget(new QLabel(QStringLiteral("Name"), &w));
             auto* field = new QLineEdit(&w);
             field->setPlaceholderText(QStringLiteral("Name"));
             row->addWidget(field);
             auto* picker = new QComboBox(&w);
             picker->addItems({QStringLiteral("One"), QStringLiteral("Two")});
             row->addWidget(picker);
             row->addWidget(new QPushButton(QStringLiteral("Apply"), &w));
         },
         {}},
        {"a label cut short",
         [](QWidget& w) {
             auto* l = new QLabel(kLong, &w);
             // No layout manages the window, so this geometry stands and leaves the sentence 80
             // pixels.
             l->setGeometry(10, 10, 80, 20);
         },
         {"QLabel \"A sentence far too long"}},
        {"a name cut short with its whole text in a tooltip",
         [](QWidget& w) {
             auto* l = new QLabel(kLong, &w);
             l->setGeometry(10, 10, 80, 20);
             l->setToolTip(kLong);
             // This mark is the one difference from the next case. A tooltip with the whole text
             // excuses a cut name the user chose, but not a title of the program.
             markUserData(l);
         },
         {}},
        {"a title cut short though its tooltip has it whole",
         [](QWidget& w) {
             auto* l = new QLabel(kLong, &w);
             l->setGeometry(10, 10, 80, 20);
             l->setToolTip(kLong);
         },
         {"QLabel \"A sentence far too long for the room it is given here\" is cut short by"}},
        {"a choice shortened with an ellipsis by its view",
         [](QWidget& w) {
             auto* picker = new QComboBox(&w);
             // The text already ends in an ellipsis and has 200 pixels of room, so measuring its
             // width would show nothing wrong. The longer text in the tooltip is what tells that
             // it was shortened.
             picker->addItem(QStringLiteral("Auto (Avery St\u2026"));
             picker->setToolTip(QStringLiteral("Auto (Avery Stone)"));
             picker->setGeometry(10, 10, 200, 24);
             auto* name = new QLabel(QStringLiteral("Stage Le\u2026"), &w);
             name->setToolTip(QStringLiteral("Stage Left"));
             name->setGeometry(10, 50, 200, 20);
             // The label is shortened in the same way, but being marked as user data it adds no
             // finding; the one expected finding is the picker's.
             markUserData(name);
         },
         {"is shortened from \"Auto (Avery Stone)\""}},
        {"a button, a placeholder and a choice cut short",
         [](QWidget& w) {
             (new QPushButton(kLong, &w))->setGeometry(10, 10, 90, 30);
             auto* field = new QLineEdit(&w);
             // The field itself stays empty, so it is the placeholder that has to be measured.
             field->setPlaceholderText(kLong);
             field->setGeometry(10, 50, 90, 24);
             auto* picker = new QComboBox(&w);
             picker->addItem(kLong);
             picker->setGeometry(10, 90, 90, 24);
         },
         {"QPushButton", "QLineEdit", "QComboBox"}},
        {"a button past its holder's edge",
         [](QWidget& w) {
             auto* box = new QWidget(&w);
             // The holder ends at x = 200 while the button runs from 170 to 230, so 30 pixels of
             // it cannot be seen.
             box->setGeometry(0, 0, 200, 100);
             (new QPushButton(QStringLiteral("Go"), box))->setGeometry(170, 10, 60, 30);
         },
         {"QPushButton \"Go\" reaches past QWidget"}},
        {"two buttons on one another",
         [](QWidget& w) {
             (new QPushButton(QStringLiteral("One"), &w))->setGeometry(10, 10, 80, 30);
             (new QPushButton(QStringLiteral("Two"), &w))->setGeometry(40, 20, 80, 30);
         },
         {"\"One\" and QPushButton \"Two\" overlap", "a click on the middle of QPushButton \"One\" reaches QPushButton \"Two\""}},
        {"a banner over a switch",
         [](QWidget& w) {
             (new QPushButton(QStringLiteral("Outputs"), &w))->setGeometry(100, 10, 80, 30);
             auto* banner = new QLabel(QStringLiteral("This feature is experimental"), &w);
             // Spans x 40 to 300 and y 5 to 45, which covers the whole button, including its
             // middle at (140, 25).
             banner->setGeometry(40, 5, 260, 40);
             // Keeps the banner above the button whatever the order they were made in; beneath it,
             // the click would reach the button.
             banner->raise();
         },
         {"a click on the middle of QPushButton \"Outputs\" reaches QLabel"}},
        {"a heading cut short",
         [](QWidget& w) {
             // The view does not take ownership of its model, so the window is made its parent.
             auto* model = new QStandardItemModel(1, 2, &w);
             model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Output Assignment")});
             auto* table = new QTableView(&w);
             table->setModel(model);
             // Has to follow setModel, since a section can be resized once the model has given the
             // header its columns.
             table->horizontalHeader()->resizeSection(1, 40);
             table->setGeometry(0, 0, 400, 200);
         },
         {"the heading \"Output Assignment\""}},
        {"content a scroll area scrolls",
         [](QWidget& w) {
             auto* scroll = new QScrollArea(&w);
             auto* content = new QWidget;
             // At 260 pixels the content fits the 300 pixel area sideways and overflows downwards
             // alone. The button at y = 700 is out of sight but can be scrolled to, so it counts
             // as reachable.
             content->setFixedSize(260, 900);
             (new QPushButton(QStringLiteral("Far"), content))->setGeometry(100, 700, 80, 30);
             // The scroll area takes ownership of the content here, which is why it was made
             // without a parent.
             scroll->setWidget(content);
             scroll->setGeometry(0, 0, 300, 200);
         },
         {}},
        {"content wider than its scroll area",
         [](QWidget& w) {
             auto* scroll = new QScrollArea(&w);
             auto* content = new QWidget;
             // 900 pixels in a 300 pixel area. The button lies inside the content, so the width is
             // the one thing reported.
             content->setFixedSize(900, 150);
             (new QPushButton(QStringLiteral("Far"), content))->setGeometry(700, 10, 80, 30);
             scroll->setWidget(content);
             scroll->setGeometry(0, 0, 300, 200);
         },
         {"QScrollArea is wider than its view"}},
        {"a table of many columns, meant to scroll sideways",
         [](QWidget& w) {
             auto* scroll = new QScrollArea(&w);
             auto* content = new QWidget;
             content->setFixedSize(900, 150);
             scroll->setWidget(content);
             scroll->setGeometry(0, 0, 300, 200);
             // Declares the sideways scrolling intended; the sizes are those of the case before,
             // which is reported.
             markScrollsSideways(scroll);
         },
         {}},
        {"a window taller than the screen",
         [](QWidget& w) { w.resize(400, 900); },
         {"the window"}},
    };
    for (const Case& k : cases) {
        QWidget window;
        // Set before build runs, so a case can override it, as the one that grows the window to
        // 400 x 900 on a 700 pixel high screen does.
        window.resize(400, 200);
        window.move(20, 20);
        k.build(window);
        expectFindings(window, k.expected, k.what);
    }
}

TEST_F(LayoutReviewTest, NamesTextAViewPaintsPastItsRoom)
{
    const QFontMetricsF fm(QApplication::font());
    // One line of the application font with two pixels to spare. Boxes derived from the font keep
    // the cases valid whatever font the machine has.
    const double line = fm.height() + 2;
    struct Case {
        const char* what;
        std::vector<PaintedText> texts; // in a 200 x 100 view
        QStringList expected;           // a piece of each finding, in order
    };
    PaintedText rotatedInside = painted(QStringLiteral("Stage Left"), QRectF(0, -line / 2, 70, line));
    // The rotation applies first, about the middle of the box's left edge, and the translation
    // then puts that point at (20, 90). The 70 pixel box climbs about 49 pixels, to y near 41, and
    // stays in the view.
    rotatedInside.transform = QTransform().translate(20, 90).rotate(-45);
    PaintedText rotatedOut = painted(QStringLiteral("Stage Left (Ana)"), QRectF(0, -line / 2, 160, line));
    // The same turn with a 160 pixel box from y = 60 climbs about 113 pixels and ends near y =
    // -53, above the view.
    rotatedOut.transform = QTransform().translate(20, 60).rotate(-45);
    // Shortened to the width of its own box, so it fits as painted; whole is what reveals that
    // something was left out.
    PaintedText elided = painted(fm.elidedText(kLong, Qt::ElideRight, 80), QRectF(10, 10, 80, line));
    elided.whole = kLong;
    // Each copy adds one flag to the one before, so the three cases differ by a single step: no
    // tooltip, whole on hover, and whole on hover as user data. The last of them passes.
    PaintedText elidedOnHover = elided;
    elidedOnHover.wholeOnHover = true;
    PaintedText nameOnHover = elidedOnHover;
    nameOnHover.userData = true;
    const Case cases[] = {
        {"texts that fit", {painted(QStringLiteral("0"), QRectF(2, 80, 20, line)), rotatedInside}, {}},
        {"a switch's state wider than its box",
         {painted(QStringLiteral("Requesting Permission"), QRectF(10, 10, fm.horizontalAdvance(QStringLiteral("Requesting Permi")), line))},
         {"\"Requesting Permission\" painted by QWidget 'paintingView' needs"}},
        {"a scale label centred on the view's top edge",
         {painted(QStringLiteral("100"), QRectF(2, -line / 2, 30, line))},
         {"\"100\" painted by QWidget 'paintingView' reaches past its edge"}},
        {"a rotated heading rising past the top", {rotatedOut}, {"\"Stage Left (Ana)\" painted by QWidget 'paintingView' reaches past its edge"}},
        {"a status cut short with no tooltip", {elided}, {"is cut short, with no tooltip"}},
        {"a name cut short, whole on hover", {nameOnHover}, {}},
        {"a heading cut short, whole on hover", {elidedOnHover}, {"is cut short: an operator must read it whole"}},
        {"a wrapped line taller than its box",
         {painted(kLong, QRectF(10, 10, 120, line), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap)},
         {"needs"}},
    };
    // The view sits at (10, 10) well inside the window, so a text reaching out of bounds does so
    // at the view's own edge.
    for (const Case& k : cases) {
        QWidget window;
        window.resize(400, 200);
        window.move(20, 20);
        (new PaintingView(k.texts, &window))->setGeometry(10, 10, 200, 100);
        expectFindings(window, k.expected, k.what);
    }
}

TEST_F(LayoutReviewTest, NamesTextThatDoesNotStandOutFromWhatIsBehindIt)
{
    const QColor dark(30, 30, 30);
    // Selects who draws the text: a label, a PaintingView upright or turned by a quarter, or a
    // button kind with its own face.
    enum class Kind { label, painted, turned, pushButton, checkBox };
    struct Case {
        const char* what;
        // May be translucent, and then what counts is the blend with the surface: white at alpha
        // 50 over 30 gives about 30 + 225 * 50 / 255 = 74, nearly the faint grey of 70.
        QColor ink;
        Kind kind;
        // False in one case, which repeats the faint grey label and expects no finding: disabled
        // text is allowed to be dim.
        bool enabled;
        QStringList expected;
    };
    const Case cases[] = {
        {"light grey on dark", QColor(200, 200, 200), Kind::label, true, {}},
        {"grey on dark", QColor(70, 70, 70), Kind::label, true, {"\"Receiving\" of QLabel \"Receiving\" stands at"}},
        {"white at a fifth on dark", QColor(255, 255, 255, 50), Kind::label, true, {"under 3:1"}},
        {"a disabled label", QColor(70, 70, 70), Kind::label, false, {}},
        {"a painted status, legible", QColor(52, 199, 89), Kind::painted, true, {}},
        {"a painted scale text, faint", QColor(255, 255, 255, 40), Kind::painted, true, {"\"Receiving\" of QWidget 'paintingView' stands at"}},
        {"a turned heading, legible", QColor(220, 220, 220), Kind::turned, true, {}},
        {"a turned heading, faint", QColor(60, 60, 60), Kind::turned, true, {"\"Receiving\" of QWidget 'paintingView' stands at"}},
        {"a push button, legible", QColor(230, 230, 230), Kind::pushButton, true, {}},
        {"a push button, faint", QColor(45, 45, 45), Kind::pushButton, true, {"\"Receiving\" of QPushButton \"Receiving\" stands at"}},
        {"a check box, legible", QColor(230, 230, 230), Kind::checkBox, true, {}},
        {"a check box, faint", QColor(45, 45, 45), Kind::checkBox, true, {"\"Receiving\" of QCheckBox \"Receiving\" stands at"}},
    };
    for (const Case& k : cases) {
        QWidget window;
        window.resize(400, 200);
        window.move(20, 20);
        window.setAutoFillBackground(true);
        QPalette surface = window.palette();
        surface.setColor(QPalette::Window, dark);
        // A push button paints its face from the Button role, not Window, so both are darkened to
        // give every kind the same background.
        surface.setColor(QPalette::Button, dark);
        window.setPalette(surface);
        QWidget* view = nullptr;
        QRect place(20, 20, 200, 40);
        if (k.kind == Kind::painted || k.kind == Kind::turned) {
            PaintedText t = painted(QStringLiteral("Receiving"), QRectF(4, 4, 150, 30));
            t.color = k.ink;
            if (k.kind == Kind::turned) {
                // Reading upwards, as a column title stands over its column.
                t.rect = QRectF(0, 0, 150, 30);
                // Turns the 150 x 30 box into one 30 wide and 150 high, covering x 5 to 35 and y 5
                // to 155, which fits the 40 x 160 view set below.
                t.transform = QTransform().translate(5, 155).rotate(-90);
                place = QRect(20, 20, 40, 160);
            }
            view = new PaintingView({t}, &window);
        } else {
            const QString text = QStringLiteral("Receiving");
            view = k.kind == Kind::label        ? static_cast<QWidget*>(new QLabel(text, &window))
                   : k.kind == Kind::pushButton ? static_cast<QWidget*>(new QPushButton(text, &window))
                                                : static_cast<QWidget*>(new QCheckBox(text, &window));
            QPalette ink = view->palette();
            // The foreground role differs between widget kinds, so the widget is asked for its
            // own. Without a colour group the ink is set for all groups, and the disabled label
            // keeps the same faint colour.
            ink.setColor(view->foregroundRole(), k.ink);
            view->setPalette(ink);
        }
        view->setGeometry(place);
        view->setEnabled(k.enabled);
        expectFindings(window, k.expected, k.what);
    }
}
