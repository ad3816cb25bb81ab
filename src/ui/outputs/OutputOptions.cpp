/*
 * Two controls act on one output that they hold weakly: each action locks it when used and does
 * nothing if it has gone. The menu works out its enabled states as it opens, and a confirmed
 * deletion checks the number of outputs again, because the list can change while the alert is
 * open. The effects button takes its enabled state from the renderer, and the same renderer test
 * decides whether a resting pointer starts the timer that leads to the explanation popover.
 */
#include "ui/outputs/OutputOptions.h"

#include "ui/controls/Popover.h"
#include "ui/outputs/OutputStyles.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "streams/OutputEngine.h"
#include "streams/ProcAmpLink.h"
#include "streams/StreamManagerModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace mivo::ui {

// ---- options menu ----

OutputStreamOptions::OutputStreamOptions(StreamManagerModel& streamLister, std::shared_ptr<MISOStream> stream,
                                         Observable<bool>& isEditingStreamName, QWidget* parent)
    : QToolButton(parent), streams_(streamLister), stream_(stream), isEditing_(isEditingStreamName)
{
    setObjectName(QStringLiteral("OutputStreamOptions"));
    setIcon(symbolIcon(QStringLiteral("ellipsis"), Theme::primaryLabel(), 16));
    setFixedWidth(kWidth);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton#OutputStreamOptions::menu-indicator { image: none; width: 0px; }"));
    menu_ = new QMenu(this);
    rename_ = menu_->addAction(QStringLiteral("Rename"), this, [this] { isEditing_.set(!isEditing_.get()); });
    // The position is looked up at the click, not stored, since outputs may have been added or
    // removed since the menu was built. The third output in the list is passed on with index 2; an
    // output that has left the list is not duplicated.
    duplicate_ = menu_->addAction(QStringLiteral("Duplicate"), this, [this] {
        const auto s = stream_.lock();
        const auto& list = streams_.streams.get();
        const auto it = std::find(list.begin(), list.end(), s);
        if (s && it != list.end())
            streams_.duplicate(s, int(it - list.begin()));
    });
    menu_->addSeparator();
    delete_ = menu_->addAction(QStringLiteral("Delete"), this, [this] { showDeletionAlert(); });
    setMenu(menu_);
    // Nothing here observes the output list or the editing flag, so the states are brought up to
    // date just before the menu appears.
    connect(menu_, &QMenu::aboutToShow, this, &OutputStreamOptions::updateActions);
    updateActions();
}

// The alert is a child of the window, not of this control, and would otherwise outlive it. The
// QPointer is null once the alert has closed and deleted itself, and deleting null does nothing.
OutputStreamOptions::~OutputStreamOptions() { delete alert_.data(); }

void OutputStreamOptions::updateActions()
{
    const int count = int(streams_.streams.get().size());
    rename_->setEnabled(!isEditing_.get());
    // With 15 outputs a copy makes 16, the most this menu allows; at 16 the action is off.
    // Deletion needs two so that one remains.
    duplicate_->setEnabled(count <= 15);
    delete_->setEnabled(count >= 2);
}

QString OutputStreamOptions::deletionTitle(const QString& name)
{
    return QStringLiteral("Are you sure you want to delete \"") + name + QStringLiteral("\"?");
}

void OutputStreamOptions::showDeletionAlert()
{
    const auto s = stream_.lock();
    // A second request while the alert is open is ignored. The pointer clears itself when the
    // closed alert is deleted, which lets the next request through.
    if (!s || alert_)
        return;
    alert_ = new QMessageBox(QMessageBox::Warning, QString(), deletionTitle(s->name.get()), QMessageBox::NoButton, window());
    alert_->setObjectName(QStringLiteral("outputDeletionAlert"));
    QPushButton* remove = alert_->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    alert_->addButton(QMessageBox::Cancel);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // Cancel and Escape end here too, so the clicked button is compared with the Delete button.
    // With this control as context, the handler is dropped when the control is destroyed.
    connect(alert_, &QMessageBox::finished, this, [this, remove] {
        const bool confirmed = alert_ && alert_->clickedButton() == remove;
        // Outputs may have gone meanwhile: the last one is never deleted.
        if (confirmed && streams_.streams.get().size() >= 2)
            if (const auto s = stream_.lock())
                streams_.deleteStream(s);
    });
    // open() returns at once, so the answer arrives through the finished handler above and not as
    // a result here.
    alert_->open();
}

// ---- effects button ----

OpenOutputEffectsButton::OpenOutputEffectsButton(std::shared_ptr<MISOStream> stream, QWidget* parent)
    : QWidget(parent), stream_(stream)
{
    setObjectName(QStringLiteral("OpenOutputEffectsButton"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("effectsButton"));
    button_->setIcon(symbolIcon(QStringLiteral("slider.horizontal.3"), Theme::primaryLabel(), 16));
    button_->setFlat(false);
    button_->setFixedSize(28, 22);
    layout->addWidget(button_);
    setFixedSize(28, 22);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (const auto s = stream_.lock())
            ProcAmpLink::show(s);
    });
    renderer_ = outputengine::observeRenderer(whileAlive(this, [this] {
        refreshEnabled();
    }));
    // Sets the initial state without relying on the observation to report the current renderer.
    refreshEnabled();
}

OpenOutputEffectsButton::~OpenOutputEffectsButton() { delete popover_.data(); }

bool OpenOutputEffectsButton::rendersWithMetal() const
{
    return outputengine::rendersWithMetal();
}

void OpenOutputEffectsButton::refreshEnabled() { button_->setEnabled(rendersWithMetal()); }

bool OpenOutputEffectsButton::isInformationShown() const { return popover_ && popover_->isVisible(); }

// An alpha of 204 out of 255 gives the 80 %. The transparent colour has alpha 0, which paintEvent
// takes as nothing to draw.
QColor OpenOutputEffectsButton::backdrop() const { return isMultiview(this) ? QColor(0, 0, 0, 204) : QColor(Qt::transparent); }

void OpenOutputEffectsButton::paintEvent(QPaintEvent*)
{
    const QColor c = backdrop();
    if (c.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath r;
    r.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(r, c);
}

// Hover is tracked on this container, so a disabled button explains itself too.
void OpenOutputEffectsButton::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    hoverChanged(true);
}

void OpenOutputEffectsButton::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    hoverChanged(false);
}

void OpenOutputEffectsButton::hoverChanged(bool inside)
{
    // Entering and leaving both cancel a pending wait first, so a pointer that leaves before the
    // delay is up shows nothing.
    disabledHoverPopoverTask_.stop();
    if (inside && !rendersWithMetal()) {
        // The renderer is tested again when the timer fires, because it may have changed during
        // the wait.
        disabledHoverPopoverTask_.start(kHoverDelay, false, [guard = QPointer(this)] {
            if (guard && !guard->rendersWithMetal())
                guard->showInformation(true);
        });
        return;
    }
    // Reached on leaving, and also on entering while Metal renders, so an explanation still
    // showing is taken away in both cases.
    showInformation(false);
}

void OpenOutputEffectsButton::showInformation(bool show)
{
    if (!show) {
        if (popover_)
            popover_->dismiss();
        return;
    }
    // Built at the first need and reused while it exists; if it has been destroyed, the null
    // QPointer leads to a new one.
    if (!popover_) {
        auto* text = new QLabel(kExplanation);
        text->setObjectName(QStringLiteral("effectsExplanation"));
        popover_ = new Popover(this, PopoverBehavior::semiTransient, PopoverArrowEdge::top, text, 8);
    }
    popover_->present();
}

} // namespace mivo::ui
