#pragma once
// The signed-in shell of the control window: the page host with its four
// screens, the tab strip, and the toolbar items this subsystem owns (the
// settings button and the user menu). Screens, the bottom bar and the
// toolbar items of other subsystems are supplied through ShellScreens; a
// screen nobody supplied shows an empty page with its title.

#include "Navigation.h"
#include "ShellAuth.h"

#include "core/Observable.h"

#include <QAbstractButton>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QMenu;
#include <QMessageBox>
class QNetworkReply;
class QStackedWidget;

namespace mivo::ui {

// Factories of the views other subsystems place into the shell. Register at
// start-up on the main thread, before the control window is made.
class ShellScreens {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    // Leading toolbar item: gets the action that opens the settings window.
    using CaptureToggleFactory = std::function<QWidget*(QWidget* parent, std::function<void()> openSettings)>;
    // Trailing toolbar item: follows the toolbar's expanded/compact choice.
    using RecordingButtonFactory = std::function<QWidget*(QWidget* parent, Observable<bool>& useExpandedButtonStyle)>;

    static void registerScreen(AppScreen screen, Factory factory);
    static void registerBottomBar(Factory factory);
    static void registerCaptureEngineToggle(CaptureToggleFactory factory);
    static void registerRecordingButton(RecordingButtonFactory factory);
    // Drops every registration (tests).
    static void clear();

    static QWidget* makeScreen(AppScreen screen, QWidget* parent);
    static QWidget* makeBottomBar(QWidget* parent);
    static QWidget* makeCaptureEngineToggle(QWidget* parent);
    static QWidget* makeRecordingButton(QWidget* parent, Observable<bool>& useExpanded);

private:
    struct Registry;
    static Registry& registry();
};

// The outline of a tab: rounded top corners, and a bottom edge running c
// beyond both sides, joined by concave quarter circles.
QPainterPath selectedTabShapePath(const QRectF& rect, qreal cornerRadius);

// One main tab: icon above title on a 90 × 45 tile, lit while selected or hovered.
class CustomTabButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTileWidth = 90;
    static constexpr int kTileHeight = 45;
    static constexpr int kCornerRadius = 8;

    explicit CustomTabButton(AppScreen appScreen, QWidget* parent = nullptr);
    AppScreen appScreen() const { return appScreen_; }
    bool isHovering() const { return isHovering_; }
    void setHovering(bool h);
    bool isSelectedScreen() const;
    QColor backgroundColor() const;
    // The tile inside the widget (the widget is wider by the flares).
    QRectF tileRect() const;
    QSize sizeHint() const override { return {kTileWidth + 2 * kCornerRadius, kTileHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    AppScreen appScreen_;
    bool isHovering_ = false;
    Subscription selection_;
};

// The tab strip: one CustomTabButton per listed screen, 4 points apart. The
// strip routes clicks itself, so that where two buttons' flares overlap a
// tile the tile's own button wins.
class AppTabButtons : public QWidget {
    Q_OBJECT
public:
    explicit AppTabButtons(QWidget* parent = nullptr);
    CustomTabButton* button(AppScreen screen) const;
    // The button a click at `pos` (strip coordinates) selects, or null.
    CustomTabButton* buttonAt(const QPoint& pos) const;
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutButtons();
    std::vector<CustomTabButton*> buttons_;
    QPointer<CustomTabButton> pressed_;
};

// The page host: every page exists at all times; only the selected one is
// visible and enabled. Video, Audio and Participants sit above the bottom bar.
class AppTabView : public QWidget {
    Q_OBJECT
public:
    explicit AppTabView(QWidget* parent = nullptr);
    QWidget* page(AppScreen screen) const;
    QWidget* bottomBar() const { return bottomBar_; }
    // The page on screen now.
    QWidget* visiblePage() const;

private:
    void show(AppScreen screen);
    QStackedWidget* outer_ = nullptr;
    QStackedWidget* inner_ = nullptr;
    QWidget* lowerColumn_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    std::map<AppScreen, QWidget*> pages_;
    Subscription selection_;
};

// The gear button: "Settings" beside the gear in the expanded look.
class SettingsButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsButton(bool useExpandedButtonStyle, QWidget* parent = nullptr);
    void setUseExpandedButtonStyle(bool expanded);
    bool useExpandedButtonStyle() const { return expanded_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool expanded_;
};

// The 60 × 60 px initials tile of a name, in the name's colour, with the
// initials and colour that every profile picture of the program uses.
QImage profileInitialsTile(const QString& name);

// The signed-in user's picture with the user menu: "Mivo Web Portal", "Sign Out".
class UserProfileButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit UserProfileButton(QWidget* parent = nullptr);
    ~UserProfileButton() override;

    QString previewParticipantName() const;
    // The picture shown: the meeting SDK's picture of the local user while
    // readable, else the downloaded one, else the initials tile.
    QImage currentPicture() const;
    std::optional<QImage> downloadedAvatar() const { return downloadedAvatar_; }
    QMenu* menu() const { return menu_; }
    QMessageBox* signOutConfirmation() const { return confirmation_.data(); }

    // "Sign Out" from the menu.
    void signOutRequested();
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void downloadAvatarIfNeeded();
    std::optional<QImage> downloadedAvatar_;
    QString avatarKey_;
    QPointer<QNetworkReply> download_;
    QMenu* menu_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    Subscription profile_;
    Subscription meeting_;
};

} // namespace mivo::ui
