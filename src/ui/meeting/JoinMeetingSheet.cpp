#include "JoinMeetingSheet.h"

#include "BusySpinner.h"
#include "MeetingFailureAlert.h"
#include "SheetFrame.h"
#include "ViewBindings.h"

#include "meeting/control/JoinSheetModel.h"
#include "meeting/session/MeetingUIManager.h"

#include "ui/shell/SharedViews.h"
#include "ui/shell/ViewGuard.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mivo::ui {

JoinMeetingSheet::JoinMeetingSheet(const QString& meetingId, const QString& displayName, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<JoinSheetModel>(meetingId, displayName))
{
    setObjectName(QStringLiteral("JoinMeetingSheet"));
    setWindowTitle(QStringLiteral("Join Meeting"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(0);

    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("JoinSheetContent"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The segmented picker of the join methods, bound two-way to the model's tab.
    std::vector<CustomSegmentedTabPicker::Option> options;
    for (JoinMeetingSheetTabs tab : kAllJoinMeetingSheetTabs)
        options.push_back({int(tab), joinTabLabel(tab)});
    stack_ = new QStackedWidget(content_);
    picker_ = new CustomSegmentedTabPicker(QStringLiteral("Join method"), model_->selectedTab, options, content_);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(8, 4, 8, 0);
    pickerRow->addWidget(picker_, 0, Qt::AlignHCenter);
    column->addLayout(pickerRow);
    for (JoinMeetingSheetTabs tab : kAllJoinMeetingSheetTabs) {
        panes_[std::size_t(tab)] = makeJoinSheetPane(tab, *model_, stack_);
        stack_->addWidget(panes_[std::size_t(tab)].widget);
    }
    // Only the selected pane shows and takes clicks; the others keep their values.
    follow<JoinMeetingSheetTabs>(stack_, model_->selectedTab,
                                 [this](JoinMeetingSheetTabs tab) { stack_->setCurrentIndex(int(tab)); });
    column->addWidget(stack_, 1);
    outer->addWidget(content_, 1);
    buildFooter(this);
    outer->addWidget(footer_);

    dim_ = new QGraphicsOpacityEffect(content_);
    content_->setGraphicsEffect(dim_);
    spinner_ = new BusySpinner(36, this);
    follow<bool>(this, model_->isJoining, [this](bool joining) {
        content_->setEnabled(!joining);
        dim_->setOpacity(joining ? 0.45 : 1.0);
        spinner_->setVisible(joining);
        spinner_->raise();
    });
    follow<bool>(this, model_->closeRequested, [this](bool close) {
        if (close)
            accept();
    });
    // The failure alert, while the sheet is open.
    new SubscriptionHolder(this, MOSCMeetingUIManager::shared().showMeetingError.observe(
                                     whileAlive(this, [this](bool, bool) { showAlertIfRaised(); })));
}

JoinMeetingSheet::~JoinMeetingSheet()
{
    // Children bound to the model go first.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void JoinMeetingSheet::buildFooter(QWidget* parent)
{
    footer_ = new QWidget(parent);
    footer_->setObjectName(QStringLiteral("JoinSheetFooter"));
    auto* row = new QHBoxLayout(footer_);
    row->setContentsMargins(10, 10, 10, 10);
    row->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), footer_);
    join_ = new QPushButton(QStringLiteral("Join"), footer_);
    // Return joins from anywhere in the sheet (a focused Cancel answers it
    // itself); the keyboard alone can fill the sheet in and join.
    for (QPushButton* b : {cancel_, join_}) {
        b->setObjectName(b->text());
        b->setAutoDefault(true);
        row->addWidget(b);
    }
    join_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancel(); });
    connect(join_, &QPushButton::clicked, this, [this] { model_->joinMeeting(); });
    follow<bool>(join_, model_->joinEnabled, [this](bool enabled) { join_->setEnabled(enabled); });
}

void JoinMeetingSheet::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    model_->present();
    // Typing starts in the selected pane's first field.
    if (QWidget* first = panes_[std::size_t(model_->selectedTab.get())].firstField())
        first->setFocus(Qt::OtherFocusReason);
    showAlertIfRaised();
}

void JoinMeetingSheet::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    // Minimising the window hides the sheet for a while: it is not gone.
    if (e->spontaneous())
        return;
    if (alert_)
        alert_->close();
    model_->dismissed();
}

void JoinMeetingSheet::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void JoinMeetingSheet::paintEvent(QPaintEvent*) { paintSheetFrame(*this); }

void JoinMeetingSheet::keyPressEvent(QKeyEvent* e)
{
    // Escape is Cancel, which is for editing only: a running join is left
    // alone. Return is the dialog's: it clicks the default button (Join, or
    // a focused Cancel) and only while that button is enabled.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        if (!model_->isJoining.get())
            model_->cancel();
        return;
    }
    QDialog::keyPressEvent(e);
}

void JoinMeetingSheet::showAlertIfRaised()
{
    auto& ui = MOSCMeetingUIManager::shared();
    if (!isVisible() || !ui.showMeetingError.get() || alert_)
        return;
    alert_ = openMeetingFailureAlert(this, this, [] { MOSCMeetingUIManager::shared().showMeetingError = false; });
}

} // namespace mivo::ui
