/*
 * Shows events in a sidebar and the sessions of the chosen one beside it, each view driven by its
 * own MivoEventsViewModel. Showing the sheet starts the fetch; the model's observables then refill
 * the list and switch between progress bar, notices and content, which share one grid cell.
 * Choosing a row replaces the session view, which fetches its sessions as it is constructed. A
 * Join click goes to that view's model, whose callback raises joinReturned, and this closes the
 * sheet. Since follow() calls back immediately, the widgets must be built before anything is
 * followed.
 */
#include "MivoEventsView.h"

#include "SheetFrame.h"
#include "TruncatingLabel.h"
#include "ViewBindings.h"

#include "meeting/auth/MivoEventsViewModel.h"

#include "ui/shell/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

QFont headline(QFont f)
{
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont title3(QFont f)
{
    f.setPointSizeF(f.pointSizeF() * 1.4);
    return f;
}

QProgressBar* indeterminateBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // A range from 0 to 0 makes QProgressBar show a busy indicator, as there is no known amount of
    // work to measure.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    return bar;
}

QLabel* notice(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(title3(label->font()));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Keeps its place in the layout while hidden (the layers stay put).
void keepPlace(QWidget* w)
{
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

// Two lines, each shortened to the row's width with its whole text as tooltip.
QWidget* twoLines(const QString& first, const QString& second, QWidget* parent, const QString& third = {})
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 3, 4, 3);
    column->setSpacing(1);
    auto* name = new TruncatingLabel(first, box);
    name->setFont(headline(name->font()));
    column->addWidget(name);
    column->addWidget(new TruncatingLabel(second, box));
    // Tests for null, not for empty: event rows leave the argument out and get two lines, while a
    // session whose description is empty but not null still gets a third, blank line.
    if (!third.isNull()) {
        auto* description = new TruncatingLabel(third, box);
        // HexArgb keeps the colour's alpha, which the default form of QColor::name() drops.
        description->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryLabel().name(QColor::HexArgb)));
        column->addWidget(description);
    }
    return box;
}

} // namespace

// ---- the sessions of one event ----

MivoEventsSessionView::MivoEventsSessionView(const QString& eventId, QWidget* parent)
    : QWidget(parent), eventId_(eventId), model_(std::make_unique<MivoEventsViewModel>())
{
    setObjectName(QStringLiteral("MivoEventsSessionView"));
    auto* layers = new QGridLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    progress_ = indeterminateBar(this);
    // Bar, notice and scroll area all go into cell 0,0, so they lie on top of each other and
    // visibility alone decides which is seen.
    layers->addWidget(progress_, 0, 0, Qt::AlignVCenter);
    empty_ = notice(QStringLiteral("There are no sessions"), this);
    layers->addWidget(empty_, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(6, 6, 6, 6);
    // The stretch pushes the rows to the top. It must remain the last item: rebuildRows clears
    // everything before it and inserts ahead of it.
    rows_->addStretch(1);
    scroll->setWidget(list_);
    layers->addWidget(scroll, 0, 0);
    keepPlace(scroll);

    // Computes all three layers from both flags, so the order in which the flags change doesn't
    // matter. Fetching wins: while it is true only the bar shows. Afterwards noSessions picks the
    // notice when true and the list when false.
    const auto refresh = [this, scroll] {
        const bool fetching = model_->fetching.get();
        progress_->setVisible(fetching);
        empty_->setVisible(model_->noSessions.get() && !fetching);
        scroll->setVisible(!model_->noSessions.get() && !fetching);
    };
    follow<bool>(this, model_->fetching, [refresh](bool) { refresh(); });
    follow<bool>(this, model_->noSessions, [refresh](bool) { refresh(); });
    follow<QList<MivoEventSession>>(this, model_->sessions, [this](const QList<MivoEventSession>&) { rebuildRows(); });
    // One join at a time: every row's button is disabled while a request runs. Rows built in the
    // meantime read the same flag in rebuildRows.
    follow<bool>(this, model_->joining, [this](bool joining) {
        for (QPushButton* b : joinButtons())
            b->setEnabled(!joining);
    });
    // Comes last, so that the followers above are already in place to show the fetch's progress
    // and result.
    model_->getSessions(eventId_);
}

// Deletes the child widgets while model_ and the other members still exist. Left to the QWidget
// base destructor, they would go only after the members had been destroyed.
MivoEventsSessionView::~MivoEventsSessionView()
{
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// No list of buttons is stored; they are found by the object name that rebuildRows gives them. The
// search is recursive, as each button sits inside a row widget.
std::vector<QPushButton*> MivoEventsSessionView::joinButtons() const
{
    std::vector<QPushButton*> out;
    for (QPushButton* b : list_->findChildren<QPushButton*>(QStringLiteral("sessionJoin")))
        out.push_back(b);
    return out;
}

void MivoEventsSessionView::rebuildRows()
{
    // Stops at one item, the trailing stretch: with three sessions the count is 4 and the loop
    // runs three times. takeAt only releases the layout item, so the row widget, a child of list_,
    // has to be deleted separately.
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    for (const MivoEventSession& s : model_->sessions.get()) {
        auto* row = new QWidget(list_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(twoLines(s.name, s.start_time + QStringLiteral(" - ") + s.end_time, row, s.description), 1);
        auto* join = new QPushButton(QStringLiteral("Join"), row);
        join->setObjectName(QStringLiteral("sessionJoin"));
        join->setEnabled(!model_->joining.get());
        line->addWidget(join);
        // The callback may run after this view is gone, for instance when another event was chosen
        // meanwhile. The guarded pointer is null then, and no signal is sent.
        QPointer<MivoEventsSessionView> self(this);
        connect(join, &QPushButton::clicked, this, [this, self, sessionId = s.session_id] {
            model_->joinMeeting(eventId_, sessionId, [self] {
                if (self)
                    emit self->joinReturned();
            });
        });
        // Counting up from 0 keeps the model's order and leaves the stretch behind the last row.
        rows_->insertWidget(at++, row);
    }
}

// ---- the event list ----

MivoEventsView::MivoEventsView(QWidget* parent) : QDialog(parent), model_(std::make_unique<MivoEventsViewModel>())
{
    setObjectName(QStringLiteral("MivoEventsView"));
    setWindowTitle(QStringLiteral("Mivo Events"));
    setWindowModality(Qt::WindowModal);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);

    auto* layers = new QWidget(this);
    auto* grid = new QGridLayout(layers);
    grid->setContentsMargins(0, 0, 0, 0);
    progress_ = indeterminateBar(layers);
    grid->addWidget(progress_, 0, 0, Qt::AlignVCenter);
    noEvents_ = notice(QStringLiteral("You have no events"), layers);
    noEvents_->setObjectName(QStringLiteral("noEvents"));
    grid->addWidget(noEvents_, 0, 0);
    error_ = notice(QString(), layers);
    error_->setObjectName(QStringLiteral("eventsError"));
    grid->addWidget(error_, 0, 0);

    navigation_ = new QWidget(layers);
    navigation_->setObjectName(QStringLiteral("eventsNavigation"));
    // The fixed size, together with keepPlace, holds the sheet's dimensions steady while the bar
    // or a notice stands in for the columns.
    navigation_->setFixedSize(kNavigationWidth, kNavigationHeight);
    keepPlace(navigation_);
    auto* columns = new QHBoxLayout(navigation_);
    columns->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(navigation_);
    list_->setObjectName(QStringLiteral("eventList"));
    list_->setFixedWidth(kSidebarWidth);
    columns->addWidget(list_);
    detail_ = new QWidget(navigation_);
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(detail_, 1);
    grid->addWidget(navigation_, 0, 0, Qt::AlignCenter);
    outer->addWidget(layers, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // Cancel.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject); // Escape too
    footer->addWidget(cancel_);
    outer->addLayout(footer);

    // The item is null when the list is cleared, and section headers carry no event id; neither
    // may open a session view.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!refilling_ && item && !item->data(Qt::UserRole).toString().isEmpty())
            chooseEvent(item->data(Qt::UserRole).toString());
    });
    // Each follow also runs its callback now, so the layers are right before the first fetch.
    for (Observable<bool>* flag : {&model_->fetching, &model_->noEvents})
        follow<bool>(this, *flag, [this](bool) { refreshLayers(); });
    follow<QString>(this, model_->fetchError, [this](const QString& text) {
        error_->setText(text);
        refreshLayers();
    });
    // The two lists arrive as separate properties, and a change in either rebuilds both sections.
    follow<QList<MivoEventItem>>(this, model_->mivoEventsHost, [this](const auto&) { rebuildList(); });
    follow<QList<MivoEventItem>>(this, model_->mivoEventsNoHost, [this](const auto&) { rebuildList(); });
}

// As in the session view, the children go before model_. An open session view, which lies under
// detail_, goes with them.
MivoEventsView::~MivoEventsView()
{
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// A dialog can be shown more than once in its life, for example after being hidden. fetched_
// limits the fetch to the first time.
void MivoEventsView::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (fetched_)
        return;
    fetched_ = true;
    model_->getEvents();
}

void MivoEventsView::paintEvent(QPaintEvent*) { paintSheetFrame(*this); }

// Fetching hides everything but the bar. Once it ends, an error text hides the navigation: with
// fetchError set and noEvents false, only the error notice is visible. With neither set, only the
// navigation is.
void MivoEventsView::refreshLayers()
{
    const bool fetching = model_->fetching.get();
    const bool failed = !model_->fetchError.get().isEmpty();
    progress_->setVisible(fetching);
    noEvents_->setVisible(model_->noEvents.get() && !fetching);
    error_->setVisible(failed && !fetching);
    navigation_->setVisible(!model_->noEvents.get() && !fetching && !failed);
}

void MivoEventsView::rebuildList()
{
    // Copied before clear(), which deletes the items, so that the choice can be found again by id
    // after the refill.
    const QString chosen = list_->currentItem() ? list_->currentItem()->data(Qt::UserRole).toString() : QString();
    // The list is refilled from the model, not chosen by the operator: the
    // current-item changes the refill raises (cleared, the chosen event
    // found again) must not open an event's sessions.
    const QScopedValueRollback refilling(refilling_, true);
    list_->clear();
    const auto section = [this](const QString& title, const QList<MivoEventItem>& events) {
        auto* header = new QListWidgetItem(title, list_);
        // Without flags the header can't be selected or clicked like an event.
        header->setFlags(Qt::NoItemFlags);
        header->setFont(headline(list_->font()));
        for (const MivoEventItem& e : events) {
            auto* item = new QListWidgetItem(list_);
            item->setData(Qt::UserRole, e.event_id);
            QWidget* lines = twoLines(e.name, e.start_time + QStringLiteral(" - ") + e.end_time, list_);
            // The list doesn't size a row by its item widget, so the hint must be set by hand. The
            // width is 200 - 20 = 180 rather than the labels' own, which would be that of the
            // whole text.
            item->setSizeHint(QSize(kSidebarWidth - 20, lines->sizeHint().height()));
            list_->setItemWidget(item, lines);
        }
    };
    section(QStringLiteral("Hosting Events"), model_->mivoEventsHost.get());
    section(QStringLiteral("Attending Events"), model_->mivoEventsNoHost.get());
    // An event present in both sections ends up current in the second, as the loop doesn't stop at
    // the first match. If the id is gone, no row is chosen here and the open session view stays as
    // it is.
    for (int i = 0; i < list_->count(); ++i)
        if (!chosen.isEmpty() && list_->item(i)->data(Qt::UserRole).toString() == chosen)
            list_->setCurrentRow(i);
}

// Choosing the event already shown keeps its view and avoids a second fetch. For another one the
// old view is deleted together with its model (deleting null at the first choice is harmless), and
// the new view starts fetching in its constructor.
void MivoEventsView::chooseEvent(const QString& eventId)
{
    if (sessions_ && sessions_->eventId() == eventId)
        return;
    delete sessions_;
    sessions_ = new MivoEventsSessionView(eventId, detail_);
    detail_->layout()->addWidget(sessions_);
    // The request is on its way: the meeting's status shows on the tab.
    connect(sessions_, &MivoEventsSessionView::joinReturned, this, &QDialog::accept);
}

} // namespace mivo::ui
