/*
 * Assembles the bar from widgets that other subsystems supply through registered factories, and
 * adds its own footer. The factories sit in one program-wide registry, which the constructor reads
 * once: a factory registered later has no effect on a bar that already exists. After construction,
 * the only thing that changes the arrangement here is the setting that shows or hides the
 * performance pair.
 */
#include "ui/outputs/BottomBar.h"

#include "ui/outputs/OutputStyles.h"
#include "ui/shell/InterfaceSettings.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "core/ServiceRegistry.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {
BottomBarSlots::Factories& registry()
{
    // Created on first use, so a registration made during static initialisation finds it ready
    // whatever the order of the source files.
    static BottomBarSlots::Factories f;
    return f;
}
// Only the side effect of the initialiser matters: it registers the reset before main() runs.
// Nothing reads the constant.
[[maybe_unused]] const bool kSlotsReset =
    ServiceRegistry::registerStateReset("bottom bar slots", [] { BottomBarSlots::clear(); });

QWidget* make(const BottomBarSlots::Factory& f, QWidget* parent) { return f ? f(parent) : nullptr; }
} // namespace

// Registering again replaces the earlier factory for that place.
void BottomBarSlots::registerReturnFeed(Factory f) { registry().returnFeed = std::move(f); }
void BottomBarSlots::registerPerformanceSummary(Factory f) { registry().performanceSummary = std::move(f); }
void BottomBarSlots::registerPerformanceDetailsButton(Factory f) { registry().performanceDetailsButton = std::move(f); }
void BottomBarSlots::registerGroupControls(Factory f) { registry().groupControls = std::move(f); }
void BottomBarSlots::clear() { registry() = Factories{}; }
const BottomBarSlots::Factories& BottomBarSlots::factories() { return registry(); }

BottomBar::BottomBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BottomBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    const auto& f = BottomBarSlots::factories();
    if (QWidget* feed = make(f.returnFeed, this))
        row->addWidget(feed, 0, Qt::AlignVCenter);
    // Keeps a gap after the feed even when the stretch next to it has shrunk to nothing.
    row->addSpacing(12);
    row->addStretch(1);

    QWidget* summary = make(f.performanceSummary, this);
    QWidget* details = make(f.performanceDetailsButton, this);
    // Either widget may be missing: the column is made for one or both, and performance_ stays
    // null when there is neither.
    if (summary || details) {
        performance_ = new QWidget(this);
        performance_->setObjectName(QStringLiteral("performancePair"));
        auto* pair = new QVBoxLayout(performance_);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(16);
        for (QWidget* w : {summary, details})
            if (w) {
                // Both were created as children of the bar; moving them into the column lets one
                // setVisible() call hide or show them together.
                w->setParent(performance_);
                pair->addWidget(w);
            }
        row->addWidget(performance_, 0, Qt::AlignVCenter);
        auto& settings = InterfaceSettings::shared();
        // Applies the current setting at once; the subscription below follows later changes.
        performance_->setVisible(settings.showSystemPerformanceSummary.get());
        summarySwitch_ = settings.showSystemPerformanceSummary.observe(
            whileAlive(this, [this](bool on, bool) { performance_->setVisible(on); }));
    }

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(0);
    // Equal stretches above and below the group controls centre them in the space over the footer,
    // which stays at the bottom.
    trailing->addStretch(1);
    if (QWidget* group = make(f.groupControls, this))
        trailing->addWidget(group, 0, Qt::AlignRight);
    trailing->addStretch(1);
    trailing->addWidget(new Footer(true, this), 0, Qt::AlignRight);
    row->addLayout(trailing);
}

BottomBar::~BottomBar() = default;

void BottomBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(bar, Theme::color(QString::fromLatin1(colors::outputCardBg)));
}

} // namespace mivo::ui
