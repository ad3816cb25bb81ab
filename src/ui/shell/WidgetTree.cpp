/*
 * Takes a snapshot of the visible widgets as a flat JSON array and, when the environment asks for
 * it, rewrites that snapshot to a file on a timer. For each widget one helper finds the text to
 * report, and the clipping check measures that same text against the room its kind of widget has.
 * Nesting is kept only as a path of object names, not as nested JSON. It reads live widgets, so it
 * has to run on the GUI thread.
 */
#include "WidgetTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QTextDocument>
#include <QTimer>

namespace mivo::ui {

namespace {

// Typed text is left out: a line edit reports its placeholder while empty and nothing once it has
// content. Widgets of other kinds give an empty string, which textClipped() takes as not clipped.
QString shownText(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* field = qobject_cast<const QLineEdit*>(w))
        return field->text().isEmpty() ? field->placeholderText() : QString();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    // An index of -1 means nothing is selected, and the placeholder is what shows.
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentIndex() >= 0 ? combo->currentText() : combo->placeholderText();
    return {};
}

// The place a button's text has: its width less the frame, the indicator and the icon.
int buttonTextRoom(const QAbstractButton* b)
{
    // A check box 120 wide with a 16 pixel icon has 120 - 22 - (16 + 4) = 78 left. The result can
    // go below zero on a tiny button, and its text then counts as clipped.
    int room = b->width();
    if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b))
        room -= 22;
    else if (qobject_cast<const QPushButton*>(b))
        room -= 8;
    if (!b->icon().isNull())
        room -= b->iconSize().width() + 4;
    return room;
}

// Names run from the outermost ancestor inwards, without the widget's own; unnamed ancestors are
// skipped, so two widgets can share a path. The walk does not stop at a window, so a dialog's path
// includes the parents it was opened with.
QString pathOf(const QWidget* w)
{
    QStringList names;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty())
            names.prepend(p->objectName());
    return names.join(QLatin1Char('/'));
}

} // namespace

bool textClipped(const QWidget* w)
{
    const QString text = shownText(w);
    if (text.isEmpty())
        return false;
    // Shortened by hand.
    if (text.contains(QChar(0x2026)))
        return true;
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        const int width = label->contentsRect().width();
        // Wrapped text grows downwards, so the height is what can fall short. The one pixel of
        // slack absorbs rounding: a label 40 high that needs 41 passes, one that needs 42 is
        // clipped.
        if (label->wordWrap())
            return label->heightForWidth(label->width()) > label->height() + 1;
        // Measuring the string itself would count the markup as visible characters, so the label's
        // own size hint is used.
        if (Qt::mightBeRichText(text) && label->textFormat() != Qt::PlainText)
            return label->sizeHint().width() > label->width() + 1;
        return label->fontMetrics().horizontalAdvance(text) > width + 1 ||
               label->fontMetrics().height() > label->contentsRect().height() + 1;
    }
    // Only a placeholder gets this far, because a field with content has an empty shown text. A
    // field 200 wide without text margins has room for 188.
    if (auto* field = qobject_cast<const QLineEdit*>(w)) {
        const QMargins m = field->textMargins();
        return field->fontMetrics().horizontalAdvance(text) > field->width() - m.left() - m.right() - 12;
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        // Tool buttons and other kinds may lay out icon and text in their own way, so their size
        // hint decides instead of a text measurement.
        if (!qobject_cast<const QPushButton*>(w) && !qobject_cast<const QCheckBox*>(w) &&
            !qobject_cast<const QRadioButton*>(w))
            return button->sizeHint().width() > button->width() + 1 || button->sizeHint().height() > button->height() + 1;
        return button->fontMetrics().horizontalAdvance(text) > buttonTextRoom(button);
    }
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->fontMetrics().horizontalAdvance(text) > combo->width() - 28;
    return false;
}

QJsonArray widgetTree()
{
    QJsonArray out;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        // Both this and each widget's rectangle are in global coordinates, so they can be compared
        // directly.
        const QRect windowRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        // findChildren() returns descendants only, so the window itself is added in front.
        widgets.prepend(window);
        for (const QWidget* w : widgets) {
            // A dialog parented to this window is among its descendants but is a top-level widget
            // too; skipping it here keeps it from being listed twice.
            if (!w->isVisible() || w->window() != window)
                continue;
            const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
            QJsonObject o{{QStringLiteral("window"), window->windowTitle()},
                          {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                          {QStringLiteral("name"), w->objectName()},
                          {QStringLiteral("path"), pathOf(w)},
                          {QStringLiteral("text"), shownText(w)},
                          {QStringLiteral("toolTip"), w->toolTip()},
                          {QStringLiteral("x"), r.x()},
                          {QStringLiteral("y"), r.y()},
                          {QStringLiteral("w"), r.width()},
                          {QStringLiteral("h"), r.height()},
                          {QStringLiteral("enabled"), w->isEnabled()},
                          {QStringLiteral("clipped"), textClipped(w)},
                          // Cut by its parents or outside its window.
                          {QStringLiteral("cut"), w != window && (w->visibleRegion().boundingRect().size() != w->size() ||
                                                                  !windowRect.contains(r))}};
            // The key is present only for checkable buttons, so its absence differs from false.
            if (auto* b = qobject_cast<const QAbstractButton*>(w); b && b->isCheckable())
                o.insert(QStringLiteral("checked"), b->isChecked());
            // Where the keyboard is, so that a test can move it with Tab alone.
            if (w == QApplication::focusWidget())
                o.insert(QStringLiteral("focus"), true);
            out.append(o);
        }
    }
    return out;
}

// Call after the application object exists, since it owns the timer. The variable is read once,
// here; changing it later has no effect.
void startWidgetTreeWriterFromEnvironment()
{
    const QString path = qEnvironmentVariable("MIVO_WIDGET_TREE");
    if (path.isEmpty())
        return;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [path] {
        // QSaveFile writes to a temporary file and replaces the target on commit, so a reader
        // polling the path does not meet a half-written document.
        QSaveFile file(path);
        // A failed open skips this round only; the timer keeps running and tries again.
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QJsonDocument(widgetTree()).toJson(QJsonDocument::Compact));
        file.commit();
    });
    // The first file appears after half a second, not at once.
    timer->start(500);
}

} // namespace mivo::ui
