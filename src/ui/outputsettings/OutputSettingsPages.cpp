/*
 * Builds composite settings pages and hands their factories to the SettingsPages registry under
 * their tabs. A page's widgets are created when its factory runs, not at registration. The first
 * two factories wrap their content in a borderless scroll area, while the output effects factory
 * returns its page bare. Removal takes back both the tabs and the General page rows that
 * installation added.
 */
#include "ui/outputsettings/OutputSettingsPages.h"

#include "ui/outputsettings/NDISettingsView.h"
#include "ui/outputsettings/OutputSettingsRows.h"
#include "ui/outputsettings/SRTSettingsView.h"
#include "ui/outputsettings/VideoLossSettingsView.h"
#include "ui/shell/SettingsModel.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

// Takes ownership of content through setWidget, so callers create it without a parent. The content
// fills the viewport, and scroll bars appear once the viewport is smaller than the content's
// minimum size.
QScrollArea* scrolling(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes from control to control (each scrolled into view); the area
    // itself is no stop, as it shows no mark of having the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

QWidget* makeNDIAndSRTPage(QWidget* parent)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("NDIAndSRTPage"));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new NDISettingsView(content));
    v->addWidget(new SRTSettingsView(content));
    v->addStretch(1);
    return scrolling(content, parent);
}

void installOutputSettingsViews()
{
    SettingsPages::registerPage(ApplicationSettingsTab::ndiAndSrt, makeNDIAndSRTPage, SRTSettingsView::kMinimumWidth);
    SettingsPages::registerPage(ApplicationSettingsTab::videoLoss, [](QWidget* parent) -> QWidget* {
        return scrolling(new VideoLossSettingsView(StreamManagerModel::sharedPtr()), parent);
    });
    SettingsPages::registerPage(ApplicationSettingsTab::outputEffects, makeOutputEffectsSettings);
    registerOutputSettingsRows();
}

void removeOutputSettingsViews()
{
    // Must list each tab that installOutputSettingsViews registers.
    for (auto tab : {ApplicationSettingsTab::ndiAndSrt, ApplicationSettingsTab::videoLoss, ApplicationSettingsTab::outputEffects})
        SettingsPages::unregisterPage(tab);
    unregisterOutputSettingsRows();
}

} // namespace mivo::ui
