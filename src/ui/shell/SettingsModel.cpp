/*
 * Supplies what the settings window needs to know about its pages: which numbers are valid tabs,
 * each tab's title and icon, and the page widget itself. Registration fills two maps under the
 * same key, one with factories and one with widths. makePage reads the first when a page is
 * wanted, and widestPage reads the second when the window is sized. The maps have no lock, so
 * calls must stay on one thread.
 */
#include "SettingsModel.h"

#include "GeneralSettings.h"
#include "Symbols.h"
#include "Theme.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace mivo::ui {

std::optional<ApplicationSettingsTab> settingsTabFromRaw(int raw)
{
    // The bounds follow the enumerators and must move with them. A number let through beyond them
    // would become a tab that the switches below answer with an empty string.
    if (raw < 0 || raw > 8)
        return std::nullopt;
    return static_cast<ApplicationSettingsTab>(raw);
}

QString settingsTabTitle(ApplicationSettingsTab tab)
{
    switch (tab) {
    case ApplicationSettingsTab::general: return QStringLiteral("General Settings");
    case ApplicationSettingsTab::inMeeting: return QStringLiteral("In-meeting");
    case ApplicationSettingsTab::outputEffects: return QStringLiteral("Output Effects");
    case ApplicationSettingsTab::videoLoss: return QStringLiteral("Video Loss");
    case ApplicationSettingsTab::audioInputsAndTalkback: return QStringLiteral("Audio Inputs and Talkback");
    case ApplicationSettingsTab::ndiAndSrt: return QStringLiteral("NDI and SRT");
    case ApplicationSettingsTab::osc: return QStringLiteral("OSC");
    case ApplicationSettingsTab::recording: return QStringLiteral("Recording");
    case ApplicationSettingsTab::logs: return QStringLiteral("Logs");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler that warns
    // about switches can point out a new tab that has no title.
    return {};
}

QString settingsTabSymbolName(ApplicationSettingsTab tab)
{
    switch (tab) {
    case ApplicationSettingsTab::general: return QStringLiteral("display");
    case ApplicationSettingsTab::inMeeting: return QStringLiteral("camera.outline");
    case ApplicationSettingsTab::outputEffects: return QStringLiteral("slider.horizontal.3");
    case ApplicationSettingsTab::videoLoss: return QStringLiteral("video.loss");
    case ApplicationSettingsTab::audioInputsAndTalkback: return QStringLiteral("headset.fill");
    case ApplicationSettingsTab::ndiAndSrt: return QStringLiteral("app.connected.to.app.below.fill");
    case ApplicationSettingsTab::osc: return QStringLiteral("slash.commands");
    case ApplicationSettingsTab::recording: return QStringLiteral("record.circle");
    case ApplicationSettingsTab::logs: return QStringLiteral("doc.text.magnifyingglass");
    }
    return {};
}

QIcon settingsTabSymbol(ApplicationSettingsTab tab, bool selected)
{
    // White on the highlight, the accent colour otherwise.
    return symbolIcon(settingsTabSymbolName(tab), selected ? QColor(Qt::white) : Theme::accent(), 15);
}

std::map<ApplicationSettingsTab, SettingsPages::Factory>& SettingsPages::factories()
{
    // Built on the first call, so a registration made during static initialisation finds the map
    // ready whatever the order of the source files.
    static std::map<ApplicationSettingsTab, Factory> f;
    return f;
}

std::map<ApplicationSettingsTab, int>& SettingsPages::widths()
{
    static std::map<ApplicationSettingsTab, int> w;
    return w;
}

void SettingsPages::registerPage(ApplicationSettingsTab tab, Factory factory, int width)
{
    // Registering a tab again replaces both entries, so leaving out the width the second time sets
    // it back to 0.
    factories()[tab] = std::move(factory);
    widths()[tab] = width;
}

void SettingsPages::unregisterPage(ApplicationSettingsTab tab)
{
    factories().erase(tab);
    widths().erase(tab);
}

int SettingsPages::widestPage()
{
    int widest = 0;
    // Only registered widths count. The built-in general page adds nothing unless it has been
    // registered with a width.
    for (const auto& [tab, width] : widths())
        widest = std::max(widest, width);
    return widest;
}

bool SettingsPages::hasPage(ApplicationSettingsTab tab)
{
    // The general tab counts even when unregistered, because makePage has a built-in page for it.
    return factories().count(tab) != 0 || tab == ApplicationSettingsTab::general;
}

QWidget* SettingsPages::makePage(ApplicationSettingsTab tab, QWidget* parent)
{
    const auto it = factories().find(tab);
    // Calling an empty std::function throws, hence the second test. A factory that returns null
    // falls through to the built-in pages below, so the caller gets a widget either way.
    if (it != factories().end() && it->second) {
        if (QWidget* page = it->second(parent))
            return page;
    }
    if (tab == ApplicationSettingsTab::general)
        return new GeneralSettings(parent);

    // A page whose subsystem is not part of this build shows its title only.
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("placeholderPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* title = new QLabel(settingsTabTitle(tab), page);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    layout->addWidget(title, 0, Qt::AlignTop | Qt::AlignLeft);
    // The stretch takes the spare height and keeps the title at the top.
    layout->addStretch(1);
    return page;
}

} // namespace mivo::ui
