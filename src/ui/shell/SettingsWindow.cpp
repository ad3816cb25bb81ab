/*
 * Shows the settings window and keeps its parts in step through the shared
 * ApplicationSettingsViewModel. A sidebar button only writes its tab to selectedTab; the buttons
 * repaint and the content widget swaps its page from their own observers of that value, so a tab
 * set from code takes the same path as a click. The controller is made and placed on the first
 * showSharedWindow, and later calls restore and raise it. Showing, closing and minimising it write
 * isSettingsWindowVisible. The free functions at the top give pages their common headers and
 * boxes.
 */
#include "SettingsWindow.h"

#include "core/ServiceRegistry.h"

#include "Symbols.h"
#include "Theme.h"
#include "ViewGuard.h"
#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mivo::ui {

void settingHeaderStyle(QLabel* label)
{
    QFont f = label->font();
    f.setBold(true);
    // The size comes from the default font, not from the label's own, so styling a label twice
    // does not enlarge it twice.
    f.setPointSizeF(QFont().pointSizeF() * 1.1);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::primaryLabel());
    label->setPalette(p);
}

QWidget* addSettingsSection(QVBoxLayout* column, const QString& title, QWidget* parent)
{
    auto* header = new QLabel(title, parent);
    header->setObjectName(QStringLiteral("sectionHeader"));
    settingHeaderStyle(header);
    // Hands over to the overload that takes a ready header, so both kinds of section get the same
    // spacing and box.
    return addSettingsSection(column, static_cast<QWidget*>(header), parent);
}

QWidget* addSettingsSection(QVBoxLayout* column, QWidget* header, QWidget* parent)
{
    // The first section gets no gap above it. Each call adds four items to the layout (gap,
    // header, gap, box), so for a second section count() is at least 4 and the gap is 16.
    column->addSpacing(column->count() ? 16 : 0);
    column->addWidget(header);
    column->addSpacing(6);
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("formSection"));
    // The selector names this one frame. QLabel is a QFrame too, so a bare QFrame rule would draw
    // the border round labels in the rows as well.
    box->setStyleSheet(QStringLiteral("QFrame#formSection { background: rgba(255,255,255,13); border: 1px solid "
                                      "rgba(255,255,255,20); border-radius: 8px; }"));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 2, 0, 2);
    rows->setSpacing(0);
    column->addWidget(box);
    return box;
}

void listSubHeaderStyling(QLabel* label)
{
    QFont f = label->font();
    // Taken from the default font for the same reason as in settingHeaderStyle.
    f.setPointSizeF(QFont().pointSizeF() * 0.95);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::secondaryLabel());
    label->setPalette(p);
}

// --- SettingsTabButton ---------------------------------------------------

namespace {
constexpr int kButtonSideInset = 10; // around the button
constexpr int kRowPadV = 8;          // row padding above and below
constexpr int kRowPadH = 10;         // row padding left and right
constexpr int kIconSize = 15;
constexpr int kSpacing = 8;
} // namespace

SettingsTabButton::SettingsTabButton(ApplicationSettingsTab mySetting, QWidget* parent)
    : QAbstractButton(parent), mySetting_(mySetting)
{
    setText(settingsTabTitle(mySetting));
    setObjectName(QStringLiteral("settingsTab_%1").arg(int(mySetting)));
    setCursor(Qt::PointingHandCursor);
    // A mouse click does not move the keyboard focus here. Tab does, and paintEvent then draws the
    // ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this]() {
        // Choosing the page already shown assigns the same value again.
        ApplicationSettingsViewModel::shared().selectedTab = mySetting_;
    });
    // The button keeps no selected flag of its own. Each assignment repaints every button, so the
    // one left behind loses its highlight as the new one gains it.
    selection_ = ApplicationSettingsViewModel::shared().selectedTab.observe(whileAlive(this, [this](auto, auto) { update(); }));
}

bool SettingsTabButton::isSelectedPage() const
{
    return ApplicationSettingsViewModel::shared().selectedTab.get() == mySetting_;
}

QSize SettingsTabButton::sizeHint() const
{
    // The taller of icon and text sets the height: a font 17 pixels high gives 17 + 2 * 8 = 33.
    // The width is 20 + 20 + 15 + 8 = 63 plus the text. paintEvent lays out with the same
    // constants.
    const int h = std::max(kIconSize, fontMetrics().height()) + 2 * kRowPadV;
    const int w = 2 * kButtonSideInset + 2 * kRowPadH + kIconSize + kSpacing + fontMetrics().horizontalAdvance(text());
    return {w, h};
}

void SettingsTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isSelectedPage();
    // In the 230-pixel sidebar the highlight is 210 wide, the content inside it 190, and the text
    // gets 190 - 15 - 8 = 167.
    const QRectF row = QRectF(rect()).adjusted(kButtonSideInset, 0, -kButtonSideInset, 0);
    QColor textColor = palette().color(QPalette::WindowText);
    if (selected) {
        // Dark appearance: the accent colour mixed 20 % toward black.
        QPainterPath path;
        path.addRoundedRect(row, 6, 6);
        p.fillPath(path, mix(Theme::accent(), Qt::black, 0.2));
        textColor = Theme::primaryLabel();
    }
    const QRectF content = row.adjusted(kRowPadH, kRowPadV, -kRowPadH, -kRowPadV);
    const QRectF iconRect(content.left(), content.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
    settingsTabSymbol(mySetting_, selected).paint(&p, iconRect.toRect());
    p.setPen(textColor);
    const QRectF textRect = content.adjusted(kIconSize + kSpacing, 0, 0, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        p.setPen(QPen(Theme::accent(), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the one-pixel line on pixel centres, so it is sharp and not
        // cut off at the edge.
        p.drawRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

// --- ApplicationSettingsWindow -------------------------------------------

ApplicationSettingsWindow::ApplicationSettingsWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ApplicationSettingsWindow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);
    for (ApplicationSettingsTab tab : kAllSettingsTabs) {
        auto* b = new SettingsTabButton(tab, sidebar);
        // The sidebar owns the buttons as their parent. This list only points at them, for
        // buttonFor.
        buttons_.push_back(b);
        column->addWidget(b);
    }
    column->addStretch(1);
    row->addWidget(sidebar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    row->addWidget(divider);
    divider_ = divider;

    auto* host = new QWidget(this);
    host->setObjectName(QStringLiteral("settingsPageHost"));
    pageHost_ = new QVBoxLayout(host);
    pageHost_->setContentsMargins(0, 0, 0, 0);
    row->addWidget(host, 1);

    // Makes the page for the tab the model already holds, so the window has content before any
    // assignment reaches the observer below.
    showPage(ApplicationSettingsViewModel::shared().selectedTab.get());
    selection_ = ApplicationSettingsViewModel::shared().selectedTab.observe(
        whileAlive(this, [this](ApplicationSettingsTab tab, ApplicationSettingsTab old) {
            // A page is made anew when another page is chosen; choosing the
            // same page again keeps it as it is.
            if (tab != old || !page_)
                showPage(tab);
        }));
}

int ApplicationSettingsWindow::widthAround(int pageWidth) const
{
    // Uses the divider's size hint, not its width, because showSharedWindow asks before the window
    // has been laid out. With a hint of 1, a page of 1000 needs 230 + 1 + 1000 = 1231.
    return kSidebarWidth + divider_->sizeHint().width() + pageWidth;
}

SettingsTabButton* ApplicationSettingsWindow::buttonFor(ApplicationSettingsTab tab) const
{
    for (auto* b : buttons_)
        if (b->mySetting() == tab)
            return b;
    // Reached only for a tab outside kAllSettingsTabs, since the constructor makes a button for
    // each entry there.
    return nullptr;
}

void ApplicationSettingsWindow::showPage(ApplicationSettingsTab tab)
{
    if (page_) {
        pageHost_->removeWidget(page_);
        // The old page is deleted from the event loop, not here, because the change of tab may
        // come from a handler still running inside that page.
        page_->deleteLater();
        page_ = nullptr;
    }
    // The parent is the host widget the layout sits on. The result is used without a null test,
    // which relies on makePage falling back when a factory returns null.
    page_ = SettingsPages::makePage(tab, pageHost_->parentWidget());
    page_->setProperty("settingsTab", int(tab));
    pageHost_->addWidget(page_);
    page_->show();
}

void ApplicationSettingsWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::color(colors::windowBg));
}

// --- SettingsViewController -----------------------------------------------

QPointer<SettingsViewController>& SettingsViewController::slot()
{
    // A QPointer turns null when the window is destroyed, so shared() cannot return a dangling
    // pointer.
    static QPointer<SettingsViewController> s;
    // The static makes the registration happen once, on the first call of slot(), whichever method
    // makes it.
    static const bool registered =
        ServiceRegistry::registerStateReset("settings window", [] { SettingsViewController::resetShared(); });
    (void)registered;
    return s;
}

// Without a parent no other widget deletes the window; resetShared does.
SettingsViewController::SettingsViewController() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new ApplicationSettingsWindow(this);
    layout->addWidget(content_);
    setMinimumSize(900, 500);
}

void SettingsViewController::keyPressEvent(QKeyEvent* event)
{
    // Escape closes it, as its close button does, from wherever the keyboard is in it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Going through close() runs closeEvent, which clears the visible flag. Escape with a
        // modifier, such as Shift, goes to the base class instead.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

SettingsViewController* SettingsViewController::shared() { return slot().data(); }

void SettingsViewController::resetShared()
{
    // Deletes at once, and the content and current page go too as children. The next
    // showSharedWindow then builds a new window.
    if (slot())
        delete slot().data();
    slot().clear();
}

void SettingsViewController::showSharedWindow(std::optional<ApplicationSettingsTab> page)
{
    // Size and position are set only on creation, so a window the user has moved or resized
    // reopens as it was left.
    if (!slot()) {
        slot() = new SettingsViewController();
        // Wide enough for the widest page beside the sidebar (the SRT
        // table's columns would otherwise scroll sideways), within the screen.
        const int scrollBar = slot()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Inside this block the name means a width in pixels and hides the optional tab. Room for
        // a vertical scroll bar is added: a widest page of 1100, a bar of 16 and a divider of 1
        // give 230 + 1 + 1116 = 1347, which beats the 1200 minimum.
        const int page = SettingsPages::widestPage() + scrollBar;
        placeOnScreen(slot(), QSize(std::max(1200, slot()->content()->widthAround(page)), 600), QPoint(150, 150));
    }
    SettingsViewController* w = slot().data();
    // show() alone would leave a minimised window minimised. Only that flag is removed, so a
    // maximised window stays maximised.
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
    auto& model = ApplicationSettingsViewModel::shared();
    model.isSettingsWindowVisible = true;
    // Without a page the tab chosen last stays. With one, the observers move the highlight and
    // swap the page.
    if (page)
        model.selectedTab = *page;
}

void SettingsViewController::closeEvent(QCloseEvent* event)
{
    // The window stays in memory with its size, position and page.
    ApplicationSettingsViewModel::shared().isSettingsWindowVisible = false;
    // Accepting the event only hides the window, as the constructor does not set
    // Qt::WA_DeleteOnClose.
    event->accept();
}

void SettingsViewController::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // The event carries the old state and the window already has the new one. Only a change of
        // the minimised bit counts: going from normal to maximised leaves both values false and
        // writes nothing.
        const auto* e = static_cast<QWindowStateChangeEvent*>(event);
        const bool wasMin = e->oldState() & Qt::WindowMinimized;
        const bool isMin = windowState() & Qt::WindowMinimized;
        if (isMin && !wasMin)
            ApplicationSettingsViewModel::shared().isSettingsWindowVisible = false;
        else if (!isMin && wasMin)
            ApplicationSettingsViewModel::shared().isSettingsWindowVisible = true;
    }
    QWidget::changeEvent(event);
}

} // namespace mivo::ui
