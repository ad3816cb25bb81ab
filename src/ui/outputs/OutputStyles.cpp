/*
 * Gives pickers and tables their shared look and tells any widget whether it stands inside a
 * multiview tile. `CustomPickerStyle::apply` hangs one PickerLook on the picker, which watches the
 * picker's events and rebuilds its style sheet from the enabled state and the tile mark. The mark
 * is a dynamic property on the tile, found by walking up the parents, so nothing is handed down.
 * Setting it refreshes no picker by itself: one already shown takes it up at its next watched
 * event or `apply`.
 */
#include "ui/outputs/OutputStyles.h"

#include "ui/shell/FocusRing.h"
#include "ui/shell/Theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QPainterPath>
#include <QTableView>

namespace mivo::ui {

namespace {
constexpr const char* kMultiviewProperty = "mivoIsMultiview";

QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(QString::number(c.red()), QString::number(c.green()),
                                                      QString::number(c.blue()), QString::number(c.alpha()));
}

// Re-applies a picker's look when its state or its place changes.
class PickerLook : public QObject {
public:
    // `apply` finds an earlier helper by this name and casts it unchecked, so no other direct
    // child of a picker may carry it.
    static constexpr const char* kName = "customPickerLook";
    explicit PickerLook(QComboBox* picker) : QObject(picker), picker_(picker)
    {
        setObjectName(QString::fromLatin1(kName));
        picker->installEventFilter(this);
        // Its sheet draws no border, so no focus frame either.
        showFocusRingOver(picker, CustomPickerStyle::kCornerRadius);
    }
    void refresh()
    {
        const QColor bg = CustomPickerStyle::background(picker_->isEnabled(), isMultiview(picker_));
        const QString sheet = QStringLiteral("QComboBox#%1 { background-color: %2; border-radius: %3px; margin: 1px; "
                                             "padding: 1px 18px 1px 6px; border: none; }")
                                  .arg(picker_->objectName(), rgba(bg),
                                       QString::number(CustomPickerStyle::kCornerRadius));
        // Setting a sheet makes Qt restyle the widget, so an unchanged one is left alone.
        if (picker_->styleSheet() != sheet)
            picker_->setStyleSheet(sheet);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // A picker gets no ParentChange when one of its ancestors is moved; the Show that follows
        // covers that case.
        if (e->type() == QEvent::EnabledChange || e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
            refresh();
        return false;
    }

private:
    QComboBox* picker_;
};
} // namespace

void setMultiview(QWidget* tile, bool value) { tile->setProperty(kMultiviewProperty, value); }

bool isMultiview(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(kMultiviewProperty).toBool())
            return true;
    return false;
}

QColor CustomPickerStyle::background(bool enabled, bool inMultiview)
{
    // The tile wins over the enabled state: a disabled picker in a tile also gets alpha 204 of 255
    // (80 %), not 128.
    if (inMultiview)
        return QColor(0, 0, 0, 204);
    return enabled ? QColor(0, 0, 0) : QColor(0, 0, 0, 128);
}

void CustomPickerStyle::apply(QComboBox* picker)
{
    // The sheet selects by object name, so the picker needs one before `refresh`; a name already
    // given is kept.
    if (picker->objectName().isEmpty())
        picker->setObjectName(QStringLiteral("customPicker"));
    auto* look = static_cast<PickerLook*>(
        picker->findChild<QObject*>(QString::fromLatin1(PickerLook::kName), Qt::FindDirectChildrenOnly));
    if (!look)
        look = new PickerLook(picker);
    look->refresh();
}

void CustomTableStyle::apply(QAbstractItemView* table)
{
    table->setAlternatingRowColors(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setAutoFillBackground(true);
    QPalette p = table->palette();
    const QColor bg = Theme::color(QString::fromLatin1(colors::tableBg));
    p.setColor(QPalette::Base, bg);
    p.setColor(QPalette::Window, bg);
    table->setPalette(p);
    // The rows are painted on the viewport, a widget of its own, so it needs the fill and palette
    // too.
    table->viewport()->setAutoFillBackground(true);
    table->viewport()->setPalette(p);
    table->setStyleSheet(QStringLiteral("QAbstractItemView { border-radius: %1px; background: %2; }")
                             .arg(QString::number(kCornerRadius), bg.name()));
}

} // namespace mivo::ui
