/*
 * Draws a macro group's heading: a title and a description on one baseline, over a nearly opaque
 * background with a one-pixel line along the bottom. setCategory() is the one place that fills the
 * two labels, and both the constructor and the selection's observer go through it. The floating
 * variant follows the current macro of the outline selection and reports its height on each
 * resize.
 */
#include "MacroHeader.h"

#include "BrowserControls.h"
#include "BrowserTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace mivo::oscbrowser {

namespace T = BrowserTheme;

MacroHeader::MacroHeader(MacroCategory category, QWidget* parent) : QWidget(parent), category_(category)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(12);
    title_ = makeLabel({}, T::font(17, QFont::DemiBold), T::primaryText(), this);
    description_ = makeLabel({}, T::font(11), T::secondaryText(), this);
    // Both on the first text baseline.
    row->addWidget(title_, 0, Qt::AlignBaseline);
    row->addWidget(description_, 0, Qt::AlignBaseline);
    row->addStretch(1);
    // Fills the labels, which were created empty above; it dereferences both, so it has to come
    // after them.
    setCategory(category);
}

void MacroHeader::setCategory(MacroCategory category)
{
    category_ = category;
    title_->setText(rawValue(category));
    description_->setText(description(category));
}

QString MacroHeader::title() const { return title_->text(); }
QString MacroHeader::descriptionText() const { return description_->text(); }

void MacroHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), T::withOpacity(T::background(), 0.96));
    p.fillRect(QRect(0, height() - 1, width(), 1), T::border());
}

FloatingMacroHeader::FloatingMacroHeader(OutlineSelection& selection, QWidget* parent)
    : MacroHeader(selection.currentMacro.get().value_or(MacroCategory::userCommands), parent)
{
    watch_ = selection.currentMacro.observe([this](const std::optional<MacroCategory>& m, const std::optional<MacroCategory>&) {
        setCategory(m.value_or(MacroCategory::userCommands));
    });
}

void FloatingMacroHeader::resizeEvent(QResizeEvent* e)
{
    MacroHeader::resizeEvent(e);
    // A change of width alone also reports, so the same height can arrive twice in a row.
    emit heightReported(height());
}

} // namespace mivo::oscbrowser
