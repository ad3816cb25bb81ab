/*
 * Owns the tab model and hands it to the button group and the panel, so both act on the same
 * state. A binding on the model's alert presenter opens the failure alert, and closing that alert
 * reports back to the model.
 */
#include "MeetingTab.h"

#include "MeetingButtonGroup.h"
#include "MeetingFailureAlert.h"
#include "MeetingPreviewAndControls.h"
#include "ViewBindings.h"

#include "meeting/control/MeetingTabModel.h"

#include "ui/shell/SharedViews.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

namespace mivo::ui {

MeetingTab::MeetingTab(QWidget* parent) : QWidget(parent), model_(std::make_unique<MeetingTabModel>())
{
    setObjectName(QStringLiteral("MeetingTab"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(60);
    row->addStretch(1);
    buttons_ = new MeetingButtonGroup(*model_, this);
    panel_ = new MeetingPreviewAndControls(*model_, this);
    row->addWidget(buttons_, 0, Qt::AlignVCenter);
    row->addWidget(panel_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    column->addWidget(new Footer(false, this), 0, Qt::AlignHCenter);
    follow<MeetingAlertPresenter>(this, model_->alertPresenter, [this](MeetingAlertPresenter) { presentAlertIfDue(); });
}

MeetingTab::~MeetingTab()
{
    // The children hold references to the model. Members are destroyed before the QWidget base
    // deletes its children, so they are deleted here while the model still exists.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void MeetingTab::presentAlertIfDue()
{
    // Opens nothing if the alert belongs to another presenter or one is already up, so repeated
    // notifications can't stack alerts.
    if (model_->alertPresenter.get() != MeetingAlertPresenter::window || alert_)
        return;
    MeetingTabModel* model = model_.get();
    alert_ = openMeetingFailureAlert(window(), this, [model] { model->windowAlertDismissed(); });
}

} // namespace mivo::ui
