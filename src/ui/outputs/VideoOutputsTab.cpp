/*
 * Builds the Video tab and keeps its count picker, arrangement and alerts in step with the stream
 * list and the stored defaults. A pick or stepper click goes to the count model, which has three
 * callbacks: change the stream count, read the warning setting, ask for confirmation. The picker
 * is then set from the model rather than from the click, and changes of the stream list take the
 * same path. The arrangement choice travels through its stored default, whose change handler swaps
 * the view. Alerts open without blocking and finish their work in handlers.
 */
#include "ui/outputs/VideoOutputsTab.h"

#include "ui/outputs/VideoOutputGrid.h"
#include "ui/outputs/VideoOutputMultiview.h"
#include "ui/outputs/VideoOutputTable.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "core/MainThread.h"
#include "core/ServiceRegistry.h"
#include "streams/OutputEngine.h"
#include "streams/StreamManagerModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {
// A function-local static is built on first use, so registering a factory and the reset below work
// in whatever order static initialisers run. The tab reads it only in its constructor: a factory
// registered later reaches only tabs made after it.
std::function<QWidget*(QWidget*)>& bannersFactory()
{
    static std::function<QWidget*(QWidget*)> f;
    return f;
}
[[maybe_unused]] const bool kBannersReset =
    ServiceRegistry::registerStateReset("video tab banners", [] { bannersFactory() = nullptr; });

QString key(const char* k) { return QString::fromLatin1(k); }
} // namespace

// ---- stepper ----

CustomStepper::CustomStepper(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CustomStepper"));
    setFixedSize(sizeHint());
    // Without tracking, move events come only while a button is held, and the hover shade would
    // not follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(1);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 84));
    setGraphicsEffect(shadow);
}

QColor CustomStepper::halfColor(bool hovered)
{
    return darker(Theme::systemGray(), hovered ? 0.1 : 0.3);
}

void CustomStepper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    // The clip gives the two plain rectangles below their rounded outer corners.
    p.setClipPath(shape);
    p.fillRect(rect(), Theme::systemGray());
    // At the fixed 52 by 20 each half is 26 wide: the minus starts at x = (26 - 12) / 2 = 7, the
    // plus at 26 + 7 = 33, both at y = 4. The right half takes width() - half, so an odd width
    // would leave no gap.
    const int half = width() / 2;
    p.fillRect(QRect(0, 0, half, height()), halfColor(overDecrement_));
    p.fillRect(QRect(half, 0, width() - half, height()), halfColor(overIncrement_));
    p.fillRect(QRect(half, 3, 1, height() - 6), QColor(255, 255, 255, 60));
    const int g = 12;
    p.drawPixmap(QRect((half - g) / 2, (height() - g) / 2, g, g),
                 symbolPixmap(QStringLiteral("minus"), g, Qt::white, devicePixelRatioF()));
    p.drawPixmap(QRect(half + (width() - half - g) / 2, (height() - g) / 2, g, g),
                 symbolPixmap(QStringLiteral("plus"), g, Qt::white, devicePixelRatioF()));
}

void CustomStepper::mouseMoveEvent(QMouseEvent* e)
{
    const bool left = e->position().x() < width() / 2.0;
    // Repaints only when the hovered half changes. The second test is for entering on the right
    // after leaveEvent cleared both flags: left is false and equals overDecrement_, so only
    // overIncrement_ == left shows that the plus half is not lit yet.
    if (overDecrement_ != left || overIncrement_ == left) {
        overDecrement_ = left;
        overIncrement_ = !left;
        update();
    }
}

void CustomStepper::mouseReleaseEvent(QMouseEvent* e)
{
    // The click counts on release, and only inside the widget, so a press can be dragged off to
    // cancel it. The exact middle belongs to the plus half.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    if (e->position().x() < width() / 2.0)
        emit onDecrement();
    else
        emit onIncrement();
}

void CustomStepper::leaveEvent(QEvent*)
{
    overDecrement_ = overIncrement_ = false;
    update();
}

// ---- tab ----

void VideoOutputsTab::registerTalkbackWarningBanners(std::function<QWidget*(QWidget*)> factory)
{
    bannersFactory() = std::move(factory);
}

VideoOutputsTab::VideoOutputsTab(StreamManagerModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      count_(OutputCountModel::Operations{
          [&model](int n) {
              // With no handler set on the model, the request is dropped.
              if (model.updateStreamCountTo)
                  model.updateStreamCountTo(n);
          },
          [] { return defaultBool(key(kWarnOnDeletionKey), true); },
          [this] {
              // The guarded pointer covers a tab destroyed before the call runs.
              QPointer<VideoOutputsTab> self(this);
              runOnMainThread([self] {
                  if (self)
                      self->presentOutputDeletionAlert();
              });
          }})
{
    setObjectName(QStringLiteral("VideoOutputsTab"));
    // The controller is shared by every output view; the tab holds it first.
    VideoOutputsController::shared();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* countRow = new QWidget(this);
    countRow->setObjectName(QStringLiteral("OutputCountPicker"));
    countRow->setFixedWidth(250);
    auto* countLayout = new QHBoxLayout(countRow);
    countLayout->setContentsMargins(0, 0, 0, 0);
    countLayout->setSpacing(6);
    countLayout->addWidget(new QLabel(QStringLiteral("Number of Outputs"), countRow));
    countPicker_ = new QComboBox(countRow);
    countPicker_->setObjectName(QStringLiteral("numberOfOutputs"));
    // Each item carries its number as data, so the handlers work with counts and not with row
    // indexes (row 0 is 1 output).
    for (int v = 1; v <= OutputCountModel::kMax; ++v)
        countPicker_->addItem(QString::asprintf("%lld", static_cast<long long>(v)), v);
    countLayout->addWidget(countPicker_, 1);
    stepper_ = new CustomStepper(countRow);
    countLayout->addWidget(stepper_);
    header->addWidget(countRow);
    // activated comes only from the user's choice, not from setCurrentIndex, so refreshCountPicker
    // can move the picker without starting another count change.
    connect(countPicker_, &QComboBox::activated, this, [this](int index) {
        count_.choose(countPicker_->itemData(index).toInt());
        refreshCountPicker();
    });
    connect(stepper_, &CustomStepper::onIncrement, this, [this] {
        count_.increment();
        refreshCountPicker();
    });
    connect(stepper_, &CustomStepper::onDecrement, this, [this] {
        count_.decrement();
        refreshCountPicker();
    });

    showOverlays_ = new QCheckBox(QStringLiteral("Show Overlays"), this);
    showOverlays_->setObjectName(QStringLiteral("showOverlays"));
    QFont small = showOverlays_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    showOverlays_->setFont(small);
    // Set before the connection below, so that loading the stored value does not write it back.
    showOverlays_->setChecked(defaultBool(key(kShowOverlaysKey), false));
    connect(showOverlays_, &QCheckBox::toggled, this, [this](bool on) {
        setDefaultBool(key(kShowOverlaysKey), on);
        if (auto* mv = qobject_cast<VideoOutputMultiview*>(arrangementView_))
            mv->setShowOverlays(on);
    });
    header->addWidget(showOverlays_);
    header->addStretch(1);
    selector_ = new ViewArrangementSelection(videoOutputArrangementOptions(),
                                             defaultIntProperty(key(kArrangementKey), 1), 6, this);
    header->addWidget(selector_);
    column_->addLayout(header);
    // The stored value is the link between selector and view: showArrangement reads the key again
    // rather than taking the selector's choice.
    onDefaultChanged(this, key(kArrangementKey), [this] { showArrangement(); });

    // Between the header and the outputs, in the layout: the strips push the
    // outputs down rather than cover the header's controls.
    if (bannersFactory())
        if ((banners_ = bannersFactory()(this)))
            column_->addWidget(banners_, 0, Qt::AlignHCenter);

    streams_ = model.streams.observe(whileAlive(this, [this](const auto& list, const auto&) {
        count_.streamsCountChanged(int(list.size()));
        refreshCountPicker();
    }));
    // Comes last because it reads the overlay switch and appends to the column, which places the
    // view under the header and any banners.
    showArrangement();
}

VideoOutputsTab::~VideoOutputsTab() = default;

void VideoOutputsTab::refreshCountPicker()
{
    // findData gives -1 for a count the picker does not list, such as 0; the picker then keeps its
    // last entry.
    const int index = countPicker_->findData(count_.numberOfOutputs());
    if (index >= 0 && countPicker_->currentIndex() != index)
        countPicker_->setCurrentIndex(index);
}

void VideoOutputsTab::showArrangement()
{
    int raw = defaultInt(key(kArrangementKey), 1);
    // The check must precede the cast: the switch below has no default branch, so a value such as
    // 7 would leave no view to add to the column.
    if (raw < 0 || raw > 2)
        raw = 1; // a stored value of no arrangement: the default
    const auto next = VideoOutputArrangement(raw);
    // The null test makes the first call build a view even when the stored arrangement equals the
    // member's initial value, grid.
    if (arrangementView_ && next == arrangement_)
        return;
    arrangement_ = next;
    // The old view goes before the new one is made, so two arrangements never exist together.
    // Deleting it also takes it out of the layout and ends a slide still running, as the animation
    // is its child.
    delete arrangementView_;
    arrangementView_ = nullptr;
    switch (next) {
    case VideoOutputArrangement::previews:
        arrangementView_ = new VideoOutputMultiview(model_, showOverlays_->isChecked(), 4, this);
        break;
    case VideoOutputArrangement::grid:
        arrangementView_ = new VideoOutputGrid(model_, this);
        break;
    case VideoOutputArrangement::list:
        arrangementView_ = new VideoOutputTable(model_, this);
        break;
    }
    column_->addWidget(arrangementView_, 1);
    showOverlays_->setVisible(next == VideoOutputArrangement::previews);
    // Not visible yet during construction, so the first list appears in place without a slide.
    if (next == VideoOutputArrangement::list && isVisible()) {
        // The list slides in from the bottom edge.
        auto* slide = new QPropertyAnimation(arrangementView_, "pos", arrangementView_);
        QPointer<QWidget> view(arrangementView_);
        // The zero timer gives the layout a turn of the event loop to place the view, since both
        // end points come from its geometry: at y = 60 with height 500 it travels from 560 to 60.
        // With the view as context, the call is dropped if the view is deleted first.
        QTimer::singleShot(0, arrangementView_, [slide, view] {
            if (!view)
                return;
            slide->setDuration(250);
            slide->setStartValue(view->pos() + QPoint(0, view->height()));
            slide->setEndValue(view->pos());
            slide->setEasingCurve(QEasingCurve::OutCubic);
            slide->start();
        });
    }
}

void VideoOutputsTab::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Takes the count afresh at each appearance, without waiting for the next change of the list.
    count_.streamsCountChanged(int(model_.streams.get().size()));
    refreshCountPicker();
    checkDriverVersion();
}

void VideoOutputsTab::checkDriverVersion()
{
    // driverAlert_ turns null once its box is deleted, so appearing again cannot stack a second
    // alert while one is open, but can warn again after it closes.
    if (!defaultBool(key(kWarnAboutDriverKey), true) || driverAlert_)
        return;
    if (blackmagicDriverNeedsWarning(outputengine::cardDriverVersion()))
        blackmagicVersionAlert();
}

void VideoOutputsTab::presentOutputDeletionAlert()
{
    const int k = count_.numberOfOutputsToBeDeleted();
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("OutputDeletionAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(outputDeletionMessage(k));
    box->setInformativeText(QStringLiteral("Reducing the output count will delete outputs."));
    box->setCheckBox(new QCheckBox(QStringLiteral("Don't show again"), box));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(remove);
    QPointer<VideoOutputsTab> self(this);
    // With custom buttons the finished code is of no use, so the clicked button is compared
    // instead. Cancel or Escape changes nothing, and the "Don't show again" tick is then ignored
    // too.
    connect(box, &QMessageBox::finished, box, [self, box, remove](int) {
        if (!self || box->clickedButton() != remove)
            return;
        self->count_.confirmDeletion();
        self->refreshCountPicker();
        if (box->checkBox()->isChecked())
            setDefaultBool(key(kWarnOnDeletionKey), false);
    });
    deletionAlert_ = box;
    // open() returns at once; the deletion happens in the handler above, and the box deletes
    // itself on closing.
    box->open();
}

void VideoOutputsTab::blackmagicVersionAlert()
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("DriverVersionAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Older Blackmagic Desktop Video driver detected"));
    box->setInformativeText(QStringLiteral("Your Blackmagic Desktop Video driver is older than version 14.3. "
                                           "Updating to version 16.0 or later is recommended."));
    box->setCheckBox(new QCheckBox(QStringLiteral("Don't show again"), box));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Unlike the deletion alert, the tick is stored however the box is closed, as there is no
    // choice to confirm.
    connect(box, &QMessageBox::finished, box, [box](int) {
        if (box->checkBox()->isChecked())
            setDefaultBool(key(kWarnAboutDriverKey), false);
    });
    driverAlert_ = box;
    box->open();
}

} // namespace mivo::ui
