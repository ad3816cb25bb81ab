/*
 * Builds the tab's widgets and wires them to a `ParticipantListState`, which holds the search
 * text, the filters and the resulting list. Input goes from the search field and the toggles into
 * the state; results come back through two observers that refresh the toggles and hand the new
 * rows to the table. Show and hide events tell the state when to compute at once and when to hold
 * its passes back.
 */
#include "ui/participants/ParticipantManagementTab.h"

#include "ui/participants/ParticipantFilterToggle.h"
#include "ui/participants/ParticipantListState.h"
#include "ui/participants/ParticipantManagementTable.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/ViewGuard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace mivo::ui {

ParticipantManagementTab::ParticipantManagementTab(MOSCParticipantManagerModel& participants,
                                                   StreamManagerModel& streams, GlobalNavigationController& navigation,
                                                   QWidget* parent)
    : QWidget(parent), state_(std::make_unique<ParticipantListState>(participants, navigation))
{
    setObjectName(QStringLiteral("ParticipantManagementTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* magnifier = new QLabel(this);
    magnifier->setObjectName(QStringLiteral("searchIcon"));
    magnifier->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), 16, palette().color(QPalette::WindowText),
                                      devicePixelRatioF()));
    header->addWidget(magnifier, 0, Qt::AlignVCenter);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("participantSearch"));
    search_->setPlaceholderText(QStringLiteral("Search..."));
    search_->setFixedWidth(kSearchFieldWidth);
    header->addWidget(search_, 0, Qt::AlignVCenter);
    for (const auto f : kAllParticipantFilters) {
        // Reads and writes go through the state by way of these two callbacks, so a refresh shows
        // `activeFilters` as it is, whoever changed it.
        auto* toggle = new ParticipantFilterToggle(
            f, [this, f] { return state_->filter(f); }, [this, f](bool on) { state_->setFilter(f, on); }, this);
        toggles_.push_back(toggle);
        header->addWidget(toggle, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    column->addLayout(header);

    table_ = new ParticipantManagementTable(streams, this);
    column->addWidget(table_, 1);

    // An edit just stores the text; the state folds quick typing into one later pass.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { state_->participantQuery = text; });
    subscriptions_.push_back(state_->activeFilters.observe(whileAlive(this, [this](const auto&, const auto&) {
        for (auto* t : toggles_)
            t->refresh();
    })));
    subscriptions_.push_back(state_->filteredParticipants.observe(
        whileAlive(this, [this](const auto& now, const auto&) { table_->setParticipants(now); })));
}

ParticipantManagementTab::~ParticipantManagementTab()
{
    // The state's observers go before the views they feed.
    subscriptions_.clear();
}

void ParticipantManagementTab::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Runs a pass at once, and on the first display may also ask the model for its opening
    // refresh.
    state_->setShown(true);
}

void ParticipantManagementTab::hideEvent(QHideEvent* e)
{
    // From here on changes queue no pass; one already queued does nothing unless the tab is shown
    // again first.
    state_->setShown(false);
    QWidget::hideEvent(e);
}

} // namespace mivo::ui
