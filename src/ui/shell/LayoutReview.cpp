/*
 * Inspects a live window and returns its layout problems as sentences. It gathers the visible
 * widgets once and runs a series of checks over that list: widgets reaching past their holders,
 * texts cut short, content hidden sideways, weak contrast, and controls that overlap or cannot be
 * clicked in the middle. visiblePart() ties the checks together, as it puts widgets into window
 * coordinates and tells which ones can be seen at all. Widgets carry exemptions as dynamic
 * properties, which the mark functions set and the text and scroll checks read.
 */
#include "LayoutReview.h"

#include "LayoutReviewParts.h"

#include "PaintedTexts.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include <set>
#include <vector>

namespace mivo::ui {

// Joins class name, object name and text, as in QPushButton 'ok' "Apply", and leaves out what is
// empty. The text is put on one line and cut to 60 characters, so a long label cannot swamp a
// finding.
QString describeWidget(const QWidget* w)
{
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (auto* c = qobject_cast<const QComboBox*>(w))
        text = c->currentIndex() >= 0 ? c->currentText() : c->placeholderText();
    else if (auto* f = qobject_cast<const QLineEdit*>(w))
        text = f->text().isEmpty() ? f->placeholderText() : f->text();
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += QStringLiteral(" '%1'").arg(w->objectName());
    if (!text.isEmpty())
        out += QStringLiteral(" \"%1\"").arg(text.simplified().left(60));
    return out;
}

// The part of `w` an operator sees, in the window's coordinates: every
// widget is cut to the widgets that hold it.
QRect visiblePart(const QWidget* w, const QWidget* window)
{
    // `window` must be an ancestor of `w` for mapTo() to work. A widget 100 wide at x = 50 in a
    // holder 120 wide keeps 70. One scrolled out of view gives an empty rectangle, which callers
    // take as not seen.
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget())
        r &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
    return r & window->rect();
}

namespace {

// Content a scroll area scrolls may reach past its viewport.
bool scrolls(const QWidget* parent)
{
    // A scrolled widget's parent is the viewport and the viewport's parent is the area, so both
    // links are checked.
    auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

// The attribute on a holder covers its children too, so the search climbs from the widget to the
// window.
bool passesClicksOn(const QWidget* w, const QWidget* window)
{
    for (const QWidget* up = w; up && up != window; up = up->parentWidget())
        if (up->testAttribute(Qt::WA_TransparentForMouseEvents))
            return true;
    return false;
}

bool isControl(const QWidget* w)
{
    // The line edit inside a combo box or spin box is part of that control and does not count as
    // one of its own.
    if (qobject_cast<const QLineEdit*>(w))
        return !qobject_cast<const QComboBox*>(w->parentWidget()) && !qobject_cast<const QAbstractSpinBox*>(w->parentWidget());
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// How much wider the widget's text is than the room it has; 0 when it fits.
int textShortfall(const QWidget* w)
{
    const QFontMetrics fm = w->fontMetrics();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()))
            return 0;
        // A wrapped label grows downwards, so what it lacks is height, not width.
        if (l->wordWrap())
            return std::max(0, l->heightForWidth(l->width()) - l->height());
        // A negative indent is Qt's mark for an automatic one and takes no room here.
        const int room = l->contentsRect().width() - 2 * std::max(0, l->indent());
        return std::max(0, fm.horizontalAdvance(l->text()) - room);
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (b->text().isEmpty())
            return 0;
        QStyleOptionButton option;
        option.initFrom(b);
        QStyle::SubElement contents;
        if (qobject_cast<const QCheckBox*>(b))
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(b))
            contents = QStyle::SE_RadioButtonContents;
        else if (qobject_cast<const QPushButton*>(b))
            contents = QStyle::SE_PushButtonContents;
        else if (auto* t = qobject_cast<const QToolButton*>(b)) {
            if (t->toolButtonStyle() == Qt::ToolButtonIconOnly)
                return 0;
            // The size hint covers icon, text and frame together, so a button narrower than its
            // hint counts as short by the difference.
            return std::max(0, t->sizeHint().width() - t->width());
        } else if (dynamic_cast<const PaintedTexts*>(b)) {
            return 0; // it says what it paints where: reviewed as painted text
        } else {
            return std::max(0, b->sizeHint().width() - b->width()); // a button that draws itself
        }
        // An icon costs its width plus 4 px: text 90 wide with a 16 px icon needs 110, which is 10
        // too many for contents 100 wide.
        int need = fm.horizontalAdvance(QString(b->text()).remove(QLatin1Char('&')));
        if (!b->icon().isNull() && contents == QStyle::SE_PushButtonContents)
            need += b->iconSize().width() + 4;
        return std::max(0, need - b->style()->subElementRect(contents, &option, b).width());
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        const QString text = c->currentIndex() >= 0 ? c->currentText() : c->placeholderText();
        // An editable combo box shows its text in a line edit, a child widget that is examined by
        // itself.
        if (text.isEmpty() || c->isEditable())
            return 0;
        QStyleOptionComboBox option;
        option.initFrom(c);
        option.editable = false;
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
        int need = fm.horizontalAdvance(text);
        if (!c->itemIcon(c->currentIndex()).isNull())
            need += c->iconSize().width() + 4;
        // Asks for 2 px to spare: in a field 100 wide, text of 98 fits and text of 99 is 1 px
        // short.
        return std::max(0, need - field.width() + 2);
    }
    if (auto* f = qobject_cast<const QLineEdit*>(w)) {
        // Entered text scrolls with the cursor, so a filled field passes; a placeholder cannot be
        // scrolled.
        if (!f->text().isEmpty() || f->placeholderText().isEmpty())
            return 0;
        const QMargins m = f->textMargins();
        const int room = f->contentsRect().width() - m.left() - m.right() - 4; // the field's own side margins
        return std::max(0, fm.horizontalAdvance(f->placeholderText()) - room);
    }
    return 0;
}

// Property names shared by the mark functions and the checks that read them, so both sides use one
// spelling.
const char* const kUserData = "mivoUserData";
const char* const kScrollsSideways = "mivoScrollsSideways";

// How a cut text's finding ends: with a tooltip the whole is there, but
// only user data may leave it there.
QString cutReason(bool tooltip)
{
    return tooltip ? QStringLiteral(": an operator must read it whole") : QStringLiteral(", with no tooltip");
}

// The whole text a view shortened with an ellipsis itself, read from the
// tooltip that carries it; empty when the text is not shortened.
QString shortenedFrom(const QWidget* w)
{
    QString shown;
    if (auto* l = qobject_cast<const QLabel*>(w))
        shown = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w))
        shown = b->text();
    else if (auto* c = qobject_cast<const QComboBox*>(w))
        shown = c->currentText();
    const QString whole = w->toolTip();
    // The ellipsis (U+2026) must be the last character. "Long na…" with the tooltip "Long name"
    // gives "Long name", because the tooltip begins with the shown text minus that character. A
    // tooltip that says something else gives an empty string.
    if (!shown.endsWith(QChar(0x2026)) || whole.size() < shown.size())
        return {};
    return whole.startsWith(shown.chopped(1)) ? whole : QString();
}

// Headings of `header` that their sections cut short: a heading with the
// whole in its tooltip passes only in a header of user data.
QStringList cutHeadings(const QHeaderView* header)
{
    QStringList out;
    const QAbstractItemModel* model = header->model();
    if (!model || header->orientation() != Qt::Horizontal)
        return out;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        const QString title = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        const bool tooltip = !model->headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty();
        // User data without a tooltip is still measured, since the rest of the heading could be
        // read nowhere.
        if (title.isEmpty() || (tooltip && isUserData(header)))
            continue;
        // The margin counts on both sides: a title 80 wide with a margin of 4 needs 88 and is cut
        // in a section of 85.
        if (header->fontMetrics().horizontalAdvance(title) + 2 * margin > header->sectionSize(i))
            out << QStringLiteral("the heading \"%1\" of %2 is cut short%3").arg(title, describeWidget(header), cutReason(tooltip));
    }
    return out;
}

// The text of `w` cut short by its room or shortened by its view.
QStringList cutTexts(const QWidget* w)
{
    QStringList out;
    const bool tooltip = !w->toolTip().isEmpty();
    // Headings have tooltips of their own, so they are settled before the header's own tooltip can
    // end the check.
    if (auto* header = qobject_cast<const QHeaderView*>(w))
        out << cutHeadings(header);
    if (tooltip && isUserData(w))
        return out;
    // A widget gets one finding here, and a measured shortfall goes before an ellipsis. The second
    // branch passes true because the whole text was read from the tooltip.
    if (const int short_ = textShortfall(w); short_ > 0)
        out << QStringLiteral("%1 is cut short by %2 px%3").arg(describeWidget(w), QString::number(short_), cutReason(tooltip));
    else if (const QString whole = shortenedFrom(w); !whole.isEmpty())
        out << QStringLiteral("%1 is shortened from \"%2\"%3").arg(describeWidget(w), whole.simplified().left(60), cutReason(true));
    return out;
}

// A scroll area whose content hides partly behind its horizontal scroll bar.
QString scrolledSideways(const QWidget* w)
{
    auto* area = qobject_cast<const QAbstractScrollArea*>(w);
    if (!area || area->property(kScrollsSideways).toBool())
        return {};
    const QScrollBar* bar = area->horizontalScrollBar();
    // A bar can be visible with nothing to scroll, as when its policy keeps it on; without a range
    // no content is hidden.
    if (!bar || !bar->isVisible() || bar->maximum() <= bar->minimum())
        return {};
    return QStringLiteral("%1 is wider than its view: part of it lies behind a horizontal scroll bar").arg(describeWidget(w));
}

} // namespace

// Covers this widget alone, not its children. For table headings the mark belongs on the header
// view.
void markUserData(QWidget* w) { w->setProperty(kUserData, true); }
bool isUserData(const QWidget* w) { return w->property(kUserData).toBool(); }
// The mark goes on the scroll area itself, not on its viewport or content.
void markScrollsSideways(QWidget* area) { area->setProperty(kScrollsSideways, true); }

// The window has to be shown and laid out first, because hidden widgets are skipped and sizes are
// taken as they stand. An empty list means that no check had a finding.
QStringList reviewWindowLayout(const QWidget* window, const QRect& screenArea)
{
    QStringList findings;
    if (!screenArea.contains(window->frameGeometry()))
        findings << QStringLiteral("the window (%1,%2 %3x%4) reaches past the screen's free area (%5x%6)")
                        .arg(QString::number(window->frameGeometry().x()), QString::number(window->frameGeometry().y()),
                             QString::number(window->frameGeometry().width()),
                             QString::number(window->frameGeometry().height()), QString::number(screenArea.width()),
                             QString::number(screenArea.height()));

    std::vector<const QWidget*> shown;
    // Dialogs and popups parented to the window are windows themselves, so they and their contents
    // are left out.
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible() && !w->isWindow() && w->window() == window)
            shown.push_back(w);

    // Cut off: the outermost widget reaching past its holder.
    std::set<const QWidget*> cut;
    // findChildren() lists a widget before its descendants, so a cut holder is already in `cut`
    // when its contents come up, and one fault is not repeated for the widgets inside.
    for (const QWidget* w : shown) {
        const QWidget* holder = w->parentWidget();
        if (!holder || scrolls(holder) || holder->rect().contains(w->geometry()))
            continue;
        bool inside = false;
        for (const QWidget* up = holder; up && !inside; up = up->parentWidget())
            inside = cut.count(up) != 0;
        // Entered before the decision to report, so that a widget with no visible part still
        // covers what it holds.
        cut.insert(w);
        if (!inside && !visiblePart(w, window).isEmpty())
            findings << QStringLiteral("%1 reaches past %2").arg(describeWidget(w), describeWidget(holder));
    }

    // Text cut short, and content hidden sideways.
    for (const QWidget* w : shown) {
        if (visiblePart(w, window).isEmpty())
            continue;
        findings << reviewPaintedTexts(w) << cutTexts(w);
        if (const QString sideways = scrolledSideways(w); !sideways.isEmpty())
            findings << sideways;
    }

    // Text that does not stand out from what is behind it, read from the picture.
    findings << reviewContrast(window, shown, const_cast<QWidget*>(window)->grab().toImage());

    // Controls: none over another, and a click on the middle of each reaches it.
    std::vector<std::pair<const QWidget*, QRect>> controls;
    for (const QWidget* w : shown) {
        // childAt() passes over widgets that let clicks through, so testing them would name
        // whatever lies below.
        if (!isControl(w) || passesClicksOn(w, window))
            continue;
        const QRect seen = visiblePart(w, window);
        if (!seen.isEmpty())
            controls.emplace_back(w, seen);
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& [a, ra] = controls[i];
        // Starting at i + 1 looks at a pair once. A control held by another shares its area by
        // nature and is skipped.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const auto& [b, rb] = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a) || !ra.intersects(rb))
                continue;
            findings << QStringLiteral("%1 and %2 overlap").arg(describeWidget(a), describeWidget(b));
        }
        // childAt() returns the deepest child at the point, so a label inside the control counts
        // as a hit, and so does a holder of the control. A point with no child there is let pass.
        const QWidget* hit = window->childAt(ra.center());
        if (hit && hit != a && !a->isAncestorOf(hit) && !hit->isAncestorOf(a))
            findings << QStringLiteral("a click on the middle of %1 reaches %2").arg(describeWidget(a), describeWidget(hit));
    }
    return findings;
}

} // namespace mivo::ui
