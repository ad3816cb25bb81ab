/*
 * Builds the widgets of the main shell: the strip of tabs, the stacked pages it switches, and the
 * settings and profile buttons. Subsystems hand in factories for their pages and controls, and
 * these must be registered before the widgets are made, because a page is built once, in the
 * constructor of the tab view. Tabs and pages do not call each other: a click writes the shared
 * selected tab, and both sides observe that value and redraw or switch. The profile button follows
 * the signed-in user the same way, and loads that user's picture over the network in the
 * background.
 */
#include "MainShell.h"

#include "core/ServiceRegistry.h"

#include "FocusRing.h"
#include "SettingsWindow.h"
#include "SharedViews.h"
#include "ShellConfig.h"
#include "Symbols.h"
#include "Theme.h"
#include "ViewGuard.h"

#include "core/MainThread.h"
#include "participants/ProfilePictureGenerator.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mivo::ui {

// --- ShellScreens ---------------------------------------------------------

struct ShellScreens::Registry {
    // A screen may be absent here or map to an empty factory; makeScreen treats both alike.
    std::map<AppScreen, Factory> screens;
    Factory bottomBar;
    CaptureToggleFactory captureToggle;
    RecordingButtonFactory recordingButton;
};

ShellScreens::Registry& ShellScreens::registry()
{
    // Made on first use, so a registration run by another file's static initialiser finds the
    // registry ready, whatever the order in which files are initialised.
    static Registry r;
    return r;
}

// Registering a screen again replaces its earlier factory. Pages already built from the old one
// stay as they are.
void ShellScreens::registerScreen(AppScreen screen, Factory factory) { registry().screens[screen] = std::move(factory); }
void ShellScreens::registerBottomBar(Factory factory) { registry().bottomBar = std::move(factory); }
void ShellScreens::registerCaptureEngineToggle(CaptureToggleFactory factory) { registry().captureToggle = std::move(factory); }
void ShellScreens::registerRecordingButton(RecordingButtonFactory factory) { registry().recordingButton = std::move(factory); }
void ShellScreens::clear() { registry() = Registry{}; }

namespace {
// The variable exists so that the call runs during static initialisation; its value is not read
// here.
[[maybe_unused]] const bool kScreensReset = ServiceRegistry::registerStateReset("shell screens", [] { ShellScreens::clear(); });
} // namespace

QWidget* ShellScreens::makeScreen(AppScreen screen, QWidget* parent)
{
    // Three cases end at the placeholder below: no entry, an empty factory, and a factory that
    // returns null. The caller therefore gets a widget in each of them and needs no null check.
    const auto it = registry().screens.find(screen);
    if (it != registry().screens.end() && it->second)
        if (QWidget* w = it->second(parent))
            return w;
    // A screen whose subsystem is not part of this build: its title only.
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("placeholderScreen"));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(appScreenLabel(screen), page);
    title->setObjectName(QStringLiteral("screenTitle"));
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.8);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    layout->addWidget(title, 0, Qt::AlignCenter);
    return page;
}

QWidget* ShellScreens::makeBottomBar(QWidget* parent)
{
    // Without a registered bar, or when its factory returns null, a plain bar with the footer
    // alone takes its place; the stretch before the footer pushes it to the right edge.
    if (registry().bottomBar)
        if (QWidget* w = registry().bottomBar(parent))
            return w;
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("BottomBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(new Footer(true, bar));
    return bar;
}

QWidget* ShellScreens::makeCaptureEngineToggle(QWidget* parent)
{
    if (!registry().captureToggle)
        return nullptr;
    return registry().captureToggle(parent, []() { SettingsViewController::showSharedWindow(); });
}

QWidget* ShellScreens::makeRecordingButton(QWidget* parent, Observable<bool>& useExpanded)
{
    if (!registry().recordingButton)
        return nullptr;
    return registry().recordingButton(parent, useExpanded);
}

// --- SelectedTabShape -------------------------------------------------------

namespace {

// An arc in the tab outline's terms: angles in degrees, 0 along +x and 90
// along +y (downwards), from `from` to `to`.
void arc(QPainterPath& path, QPointF centre, qreal r, qreal from, qreal to)
{
    // For example, from -90 to 0 becomes a start of 90 (the top) and a sweep of -90, which runs
    // clockwise on screen to the right-hand side. arcTo joins the current point to the arc's start
    // with a straight line, so callers first draw to exactly that start.
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    // Qt measures angles counter-clockwise on screen, so they change sign.
    path.arcTo(box, -from, -(to - from));
}

} // namespace

// Outlines a tab whose top corners are rounded inwards and whose bottom corners flare outwards.
// The flares lie outside `rect`: with a rect from x 0 to 60 and c = 6, the bottom edge runs from
// -6 to 66. Whoever draws or hit-tests the shape needs c of room on both sides.
QPainterPath selectedTabShapePath(const QRectF& rect, qreal c)
{
    QPainterPath path;
    if (c <= 0) {
        path.addRect(rect);
        return path;
    }
    const qreal minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    path.moveTo(minX + c, minY);
    path.lineTo(maxX - c, minY);
    arc(path, {maxX - c, minY + c}, c, -90, 0);
    path.lineTo(maxX, maxY - c);
    // The centre lies outside the rect, so this arc turns the other way: from the right side at
    // maxY - c it curves out to (maxX + c, maxY). The left flare mirrors it, coming back in from
    // minX - c.
    arc(path, {maxX + c, maxY - c}, c, 180, 90);
    path.lineTo(minX - c, maxY);
    arc(path, {minX - c, maxY - c}, c, 90, 0);
    path.lineTo(minX, minY + c);
    arc(path, {minX + c, minY + c}, c, 180, 270);
    path.closeSubpath();
    return path;
}

// --- CustomTabButton --------------------------------------------------------

CustomTabButton::CustomTabButton(AppScreen appScreen, QWidget* parent) : QAbstractButton(parent), appScreen_(appScreen)
{
    setText(appScreenLabel(appScreen));
    setObjectName(QStringLiteral("tab_%1").arg(appScreenLabel(appScreen)));
    setIcon(symbolIcon(appScreenIconName(appScreen), Qt::white, 20));
    setCursor(Qt::PointingHandCursor);
    // The keyboard's way between the screens: Tab reaches it, a click does
    // not leave it focused.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this,
            [this]() { GlobalNavigationController::shared().selectedTab = appScreen_; });
    // Each button repaints on every change rather than comparing values, since both the tab that
    // loses the selection and the one that gains it must be redrawn.
    selection_ = GlobalNavigationController::shared().selectedTab.observe(whileAlive(this, [this](auto, auto) { update(); }));
}

bool CustomTabButton::isSelectedScreen() const { return GlobalNavigationController::shared().selectedTab.get() == appScreen_; }

QColor CustomTabButton::backgroundColor() const
{
    return (isSelectedScreen() || isHovering_) ? Theme::color(colors::selectedTabColor) : QColor(Qt::transparent);
}

QRectF CustomTabButton::tileRect() const
{
    // Centres the tile in the widget, so that any width beyond the tile is shared equally by the
    // flares left and right.
    return QRectF((width() - kTileWidth) / 2.0, (height() - kTileHeight) / 2.0, kTileWidth, kTileHeight);
}

void CustomTabButton::setHovering(bool h)
{
    if (isHovering_ != h) {
        isHovering_ = h;
        update();
    }
}

bool CustomTabButton::hitButton(const QPoint& pos) const
{
    // Tests the centre of the pixel: position (0, 0) is looked up at (0.5, 0.5). The flared
    // outline counts as the button, so a point in a flare hits, while one cut off by a rounded top
    // corner does not.
    return selectedTabShapePath(tileRect(), kCornerRadius).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void CustomTabButton::enterEvent(QEnterEvent* e)
{
    // Serves a button that gets the mouse itself. Inside AppTabButtons the buttons are transparent
    // to the mouse, and the strip sets their hover state.
    setHovering(hitButton(e->position().toPoint()));
    QAbstractButton::enterEvent(e);
}

void CustomTabButton::leaveEvent(QEvent* e)
{
    setHovering(false);
    QAbstractButton::leaveEvent(e);
}

void CustomTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect();
    QPainterPath rounded;
    rounded.addRoundedRect(tile, kCornerRadius, kCornerRadius);
    p.fillPath(rounded, backgroundColor());
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const QFontMetrics fm(caption);
    // Icon, gap and caption are centred as one block. A caption 14 high gives 20 + 2 + 14 = 36,
    // and what the tile has beyond that is split evenly above and below. The text starts 22 below
    // the top of the block, just past icon and gap.
    const qreal contentH = 20 + 2 + fm.height();
    const qreal top = tile.top() + (tile.height() - contentH) / 2;
    icon().paint(&p, QRect(int(tile.center().x() - 10), int(top), 20, 20));
    p.setFont(caption);
    p.setPen(Qt::white);
    p.drawText(QRectF(tile.left(), top + 22, tile.width(), fm.height()), Qt::AlignCenter, text());
    paintFocusMark(p, *this, tile, kCornerRadius);
}

// --- AppTabButtons ----------------------------------------------------------

AppTabButtons::AppTabButtons(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppTabButtons"));
    // Without tracking, Qt sends moves only while a mouse button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    for (AppScreen s : kTabStripScreens) {
        auto* b = new CustomTabButton(s, this);
        // The strip takes the mouse for all its buttons, because a flare can reach towards a
        // neighbour and one place has to decide whose point it is. Keyboard focus and click()
        // still work on the buttons.
        b->setAttribute(Qt::WA_TransparentForMouseEvents);
        buttons_.push_back(b);
    }
    // Must follow the loop, as sizeHint() counts the buttons made so far.
    setFixedSize(sizeHint());
    layoutButtons();
}

QSize AppTabButtons::sizeHint() const
{
    const int n = int(buttons_.size());
    // Four buttons, for instance, take four tile widths, three gaps of 4, and one corner radius at
    // each end for the outer flares.
    return {n * CustomTabButton::kTileWidth + (n - 1) * 4 + 2 * CustomTabButton::kCornerRadius, CustomTabButton::kTileHeight};
}

void AppTabButtons::layoutButtons()
{
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->move(int(i) * (CustomTabButton::kTileWidth + 4), 0);
}

void AppTabButtons::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutButtons();
}

CustomTabButton* AppTabButtons::button(AppScreen screen) const
{
    for (auto* b : buttons_)
        if (b->appScreen() == screen)
            return b;
    return nullptr;
}

// Finds the button under a point of the strip, or null. A tile hit ends the search at once; a
// flare hit is only remembered, since a later button's tile may hold the same point. If just
// flares match, the first in strip order wins.
CustomTabButton* AppTabButtons::buttonAt(const QPoint& pos) const
{
    // A button's own tile first, then the flares that reach beyond it.
    CustomTabButton* flare = nullptr;
    for (auto* b : buttons_) {
        // The outline is in the button's own coordinates, so the point is moved there before the
        // test.
        const QPointF p = QPointF(b->mapFromParent(pos)) + QPointF(0.5, 0.5);
        if (!selectedTabShapePath(b->tileRect(), CustomTabButton::kCornerRadius).contains(p))
            continue;
        if (b->tileRect().contains(p))
            return b;
        if (!flare)
            flare = b;
    }
    return flare;
}

void AppTabButtons::mousePressEvent(QMouseEvent* e)
{
    // Remembers where the press began, for the release to compare; a press of another mouse button
    // or between tabs leaves null.
    pressed_ = e->button() == Qt::LeftButton ? buttonAt(e->position().toPoint()) : nullptr;
    if (pressed_)
        pressed_->setDown(true);
    e->accept();
}

void AppTabButtons::mouseReleaseEvent(QMouseEvent* e)
{
    CustomTabButton* target = buttonAt(e->position().toPoint());
    if (pressed_) {
        pressed_->setDown(false);
        // Only a release over the button that was pressed counts, so dragging away before letting
        // go cancels. click() emits the same signal as the keyboard does, so both take one path to
        // the selected tab.
        if (pressed_ == target)
            target->click();
    }
    pressed_ = nullptr;
    e->accept();
}

void AppTabButtons::mouseMoveEvent(QMouseEvent* e)
{
    // Null when the pointer is over no tab, which clears the highlight everywhere. setHovering()
    // repaints only on a change, so running this on each move costs little.
    CustomTabButton* over = buttonAt(e->position().toPoint());
    for (auto* b : buttons_)
        b->setHovering(b == over);
}

void AppTabButtons::leaveEvent(QEvent* e)
{
    for (auto* b : buttons_)
        b->setHovering(false);
    QWidget::leaveEvent(e);
}

// --- AppTabView -------------------------------------------------------------

AppTabView::AppTabView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppTabView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Two stacks are nested. The outer one switches between the meeting page, which fills the
    // whole view, and a lower column; the inner one, in that column, switches the other three
    // pages above one shared bottom bar. The bar is thus not rebuilt on a switch and does not show
    // beside the meeting page.
    outer_ = new QStackedWidget(this);
    layout->addWidget(outer_);

    QWidget* meeting = ShellScreens::makeScreen(AppScreen::meeting, outer_);
    pages_[AppScreen::meeting] = meeting;
    outer_->addWidget(meeting);

    lowerColumn_ = new QWidget(outer_);
    auto* column = new QVBoxLayout(lowerColumn_);
    column->setContentsMargins(12, 5, 12, 12);
    column->setSpacing(15);
    inner_ = new QStackedWidget(lowerColumn_);
    for (AppScreen s : {AppScreen::video, AppScreen::audio, AppScreen::participantManagement}) {
        QWidget* page = ShellScreens::makeScreen(s, inner_);
        pages_[s] = page;
        inner_->addWidget(page);
    }
    column->addWidget(inner_, 1);
    bottomBar_ = ShellScreens::makeBottomBar(lowerColumn_);
    column->addWidget(bottomBar_);
    outer_->addWidget(lowerColumn_);

    // Has to come after all pages and both stacks exist, since show() uses them. It sets the first
    // page; the observer handles later changes.
    show(GlobalNavigationController::shared().selectedTab.get());
    selection_ = GlobalNavigationController::shared().selectedTab.observe(
        whileAlive(this, [this](AppScreen s, AppScreen) { show(s); }));
}

QWidget* AppTabView::page(AppScreen screen) const
{
    const auto it = pages_.find(screen);
    return it == pages_.end() ? nullptr : it->second;
}

QWidget* AppTabView::visiblePage() const
{
    // isVisibleTo() asks whether the page would show if this view did, so the answer holds even
    // before the window is on screen. A page that is current in the inner stack does not count
    // while the meeting page covers the column.
    for (const auto& [screen, page] : pages_)
        if (page->isVisibleTo(const_cast<AppTabView*>(this)))
            return page;
    return nullptr;
}

void AppTabView::show(AppScreen screen)
{
    // Hidden pages stay alive with their state but take no input.
    for (const auto& [s, page] : pages_)
        page->setEnabled(s == screen);
    if (screen == AppScreen::meeting) {
        outer_->setCurrentWidget(pages_[AppScreen::meeting]);
        // The column is disabled as well as its pages, so that the hidden bottom bar takes no
        // input either.
        lowerColumn_->setEnabled(false);
        return;
    }
    const auto it = pages_.find(screen);
    if (it == pages_.end())
        return; // no page for OSC: the current one stays
    // Enabling the column does not enable pages disabled by name in the loop above; Qt keeps a
    // child's own disabled state. The inner stack is switched before the outer one, so the column
    // comes to the front with the right page already in it.
    lowerColumn_->setEnabled(true);
    inner_->setCurrentWidget(it->second);
    outer_->setCurrentWidget(lowerColumn_);
}

// --- SettingsButton ---------------------------------------------------------

SettingsButton::SettingsButton(bool useExpandedButtonStyle, QWidget* parent)
    : QAbstractButton(parent), expanded_(useExpandedButtonStyle)
{
    setObjectName(QStringLiteral("SettingsButton"));
    setText(QStringLiteral("Settings"));
    setToolTip(QStringLiteral("Settings"));
    setIcon(symbolIcon(QStringLiteral("gearshape"), Qt::white, 16));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, []() { SettingsViewController::showSharedWindow(); });
}

void SettingsButton::setUseExpandedButtonStyle(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    // The size policy is fixed, so the layout goes by sizeHint(); without this call it would keep
    // the old width.
    updateGeometry();
    update();
}

QSize SettingsButton::sizeHint() const
{
    if (!expanded_)
        return {24, 28};
    // Margin, gear, gap, text, margin: a text 50 wide gives 84. paintEvent uses the same figures,
    // with the text starting at 28, so change both together.
    return {6 + 16 + 6 + fontMetrics().horizontalAdvance(text()) + 6, 28};
}

void SettingsButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    paintFocusMark(p, *this, rect(), 6);
    // At the hinted height of 28 this gives 7, leaving 7 above the gear and 5 below.
    const int iconY = (height() - 16) / 2 + 1; // 2 points of padding above the gear
    if (!expanded_) {
        icon().paint(&p, QRect((width() - 16) / 2, iconY, 16, 16));
        return;
    }
    icon().paint(&p, QRect(6, iconY, 16, 16));
    p.setPen(Qt::white);
    p.drawText(QRect(6 + 16 + 6, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- profile picture --------------------------------------------------------

QImage profileInitialsTile(const QString& name)
{
    QImage img(60, 60, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return {};
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = img.height();
    const QRectF square((img.width() - s) / 2, 0, s, s);
    QPainterPath path;
    path.addRoundedRect(square, 0.12 * s, 0.12 * s);
    p.fillPath(path, MOSCProfilePictureGenerator::deterministicColor(name));
    QFont f(QStringLiteral("SF Pro Display"));
    f.setWeight(QFont::DemiBold);
    f.setPixelSize(int(0.42 * s));
    QPainterPath glyphs;
    glyphs.addText(0, 0, f, MOSCProfilePictureGenerator::initials(name));
    // Centre the drawn glyphs, measured from their outlines.
    const QRectF b = glyphs.boundingRect();
    // Subtracting b.x() and b.y() removes the outline's own offset from the baseline origin. An
    // outline from x = 2 and 30 wide moves by 30 - 15 - 2 = 13, so it spans 15 to 45 of the 60.
    glyphs.translate(square.center().x() - b.width() / 2 - b.x(), square.center().y() - b.height() / 2 - b.y());
    p.fillPath(glyphs, Qt::white);
    return img;
}

// --- UserProfileButton ------------------------------------------------------

namespace {
constexpr qint64 kMaxAvatarBytes = 8 * 1024 * 1024;
// The ring's width and a point of air between it and the picture.
constexpr int kPictureInset = int(kFocusRingWidth) + 1;
} // namespace

UserProfileButton::UserProfileButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("UserProfileButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The 30-point picture, with room around it for the focus ring.
    setFixedSize(30 + 2 * kPictureInset, 30 + 2 * kPictureInset);
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("userMenu"));
    QAction* portal = menu_->addAction(QStringLiteral("Mivo Web Portal"));
    portal->setObjectName(QStringLiteral("webPortal"));
    connect(portal, &QAction::triggered, this, []() { openExternalUrl(ShellConfig::current().profilePageUrl()); });
    menu_->addSeparator();
    QAction* signOut = menu_->addAction(QStringLiteral("Sign Out"));
    signOut->setObjectName(QStringLiteral("signOut"));
    connect(signOut, &QAction::triggered, this, [this]() { signOutRequested(); });
    // popup() returns at once instead of blocking until a choice is made; the actions' own
    // handlers do the work.
    connect(this, &QAbstractButton::clicked, this, [this]() { menu_->popup(mapToGlobal(QPoint(0, height() + 4))); });

    profile_ = ShellAuth::shared().myUserInfo.observe(whileAlive(this, [this](const auto&, const auto&) {
        update();
        downloadAvatarIfNeeded();
    }));
    // The SDK knows the local user's picture only in a meeting; it says
    // nothing when it changes, so the picture is read again on each drawing.
    meeting_ = ShellAuth::shared().inMeeting.observe(whileAlive(this, [this](bool, bool) { update(); }));
}

UserProfileButton::~UserProfileButton()
{
    // Aborting can run the reply's finished handler straight away, and that handler touches this
    // button, so it is done here while the members still exist.
    if (download_)
        download_->abort();
    // The box is a child of the window, not of this button, and would otherwise outlive it.
    if (confirmation_)
        delete confirmation_.data();
}

QString UserProfileButton::previewParticipantName() const
{
    const auto& info = ShellAuth::shared().myUserInfo.get();
    if (info && !info->displayName.isEmpty())
        return info->displayName;
    return QStringLiteral("MivoISO Meeting");
}

// Picks the first source that yields an image: the local file, then the downloaded picture, then
// the initials. A file that is missing, unreadable or not an image falls through to the next.
QImage UserProfileButton::currentPicture() const
{
    const QString path = ShellAuth::shared().localAvatarPath();
    if (!path.isEmpty() && QFileInfo(path).isReadable()) {
        const QImage sdk(path);
        if (!sdk.isNull())
            return sdk;
    }
    if (downloadedAvatar_)
        return *downloadedAvatar_;
    return profileInitialsTile(previewParticipantName());
}

void UserProfileButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn before the clip is set, because the ring lies outside the picture's frame and would be
    // cut away. Its radius is the picture's 6 plus the inset, which keeps the two curves parallel.
    paintFocusMark(p, *this, rect(), 6 + kPictureInset);
    const QRectF frame(kPictureInset, kPictureInset, 30, 30);
    QPainterPath clip;
    clip.addRoundedRect(frame, 6, 6);
    p.setClipPath(clip);
    const QImage img = currentPicture();
    if (img.isNull()) {
        p.fillRect(frame, Qt::black);
        return;
    }
    // Fill the frame, aspect ratio kept, overflow cropped.
    const QSizeF scaled = QSizeF(img.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                       scaled.width(), scaled.height()),
                img);
}

void UserProfileButton::showEvent(QShowEvent* e)
{
    QAbstractButton::showEvent(e);
    ShellAuth::shared().refreshMyProfile();
    downloadAvatarIfNeeded();
}

void UserProfileButton::downloadAvatarIfNeeded()
{
    const auto& info = ShellAuth::shared().myUserInfo.get();
    const QString key = info && info->picUrl ? *info->picUrl : QString();
    // The same address is not fetched again while its download runs or a picture is held. With
    // neither, as after a failed attempt, the next call tries once more.
    if (key == avatarKey_ && (download_ || downloadedAvatar_))
        return;
    avatarKey_ = key;
    if (download_) {
        download_->abort();
        download_ = nullptr;
    }
    const QUrl url(key, QUrl::StrictMode);
    // With no usable absolute address the held picture is dropped, so drawing falls back to the
    // initials unless the local file exists.
    if (key.isEmpty() || !url.isValid() || url.isRelative()) {
        downloadedAvatar_.reset();
        update();
        return;
    }
    QNetworkReply* reply = shellNetwork().get(QNetworkRequest(url));
    // Kept so that the finished handler can tell the current download from one that was replaced.
    download_ = reply;
    // A picture beyond 8 MiB is not taken in.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxAvatarBytes)
            reply->abort();
    });
    QPointer<UserProfileButton> self(this);
    // The reply, not the button, is the context object, so the handler still runs and frees the
    // reply after the button has gone; the guarded pointer tells it whether there is a button left
    // to update.
    connect(reply, &QNetworkReply::finished, reply, [self, reply]() {
        reply->deleteLater();
        // A reply that was replaced must not overwrite the state of the newer one. deleteLater()
        // stands before this check so that such a reply is freed too.
        if (!self || self->download_ != reply)
            return;
        self->download_ = nullptr;
        // An error with no HTTP status means that no server answered, and the held picture is
        // dropped. An answer such as 404 has a status, so its body goes through the decoding below
        // like any other.
        if (reply->error() != QNetworkReply::NoError &&
            !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            self->downloadedAvatar_.reset();
        } else {
            const QImage img = QImage::fromData(reply->read(kMaxAvatarBytes));
            // Data that is no picture leaves the previous one.
            if (!img.isNull())
                self->downloadedAvatar_ = img;
        }
        self->update();
    });
}

void UserProfileButton::signOutRequested()
{
    // Outside a meeting nothing is interrupted, so the sign-out goes ahead without a question.
    if (!ShellAuth::shared().inMeeting.get()) {
        runOnMainThread([]() { ShellAuth::shared().signOut(); });
        return;
    }
    // One box at a time: asking again while it is open does nothing. Closing deletes the box, and
    // the guarded pointer then reads null, so a later request can ask anew.
    if (confirmation_)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sign Out"),
                                QStringLiteral("Are you sure you want to sign out? ") + QStringLiteral("MivoISO") +
                                    QStringLiteral(" will leave the current meeting."),
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("signOutConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* leave = box->addButton(QStringLiteral("Leave Meeting & Sign Out"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Pressing Enter at once cancels, so leaving the meeting takes a deliberate choice.
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::buttonClicked, box, [leave](QAbstractButton* clicked) {
        if (clicked == leave)
            runOnMainThread([]() { ShellAuth::shared().signOut(); });
    });
    confirmation_ = box;
    // open() does not wait for the answer; it arrives through buttonClicked after this method has
    // returned.
    box->open();
}

} // namespace mivo::ui
