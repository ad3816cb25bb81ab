#pragma once
// The splash and sign-in screen: artwork, name and tagline, a progress bar
// while something is under way, the "Sign in" / "Cancel" button and the
// footer. It turns a sign-in redirect link into a sign-in with the link's
// code and shows sign-in failures in an alert.

#include "core/Observable.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
#include <QMessageBox>
class QProgressBar;

namespace mivo::ui {

class Footer;

// The splash screen's button look: 200 wide, rounded 10, white text on
// "fill-global-success" darkened twice by 0.2 (system grey when disabled).
class SplashButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SplashButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    static QColor enabledBackground();

protected:
    void paintEvent(QPaintEvent*) override;
};

class Splash : public QWidget {
    Q_OBJECT
public:
    explicit Splash(QWidget* parent = nullptr);
    ~Splash() override;

    bool showProgressBar() const;
    bool isDeeplinking() const { return isDeeplinking_; }
    bool cancelLogIn() const { return cancelLogIn_; }

    SplashButton* signInButton() const { return button_; }
    QProgressBar* progressBar() const { return progress_; }
    QMessageBox* errorAlert() const { return alert_.data(); }

    // An opened URL: "onOpenURL :)" on standard output, then handleOnOpenURL.
    void openURL(const QUrl& url);
    // A continued web-browsing activity, with its web page address if any.
    void continueUserActivity(const std::optional<QUrl>& webpageURL);
    // Starts a sign-in with the code of a "mivoisov3"/"mivooscv5" redirect.
    void handleOnOpenURL(const QUrl& url);

    // Hands an opened URL to the splash screen on display (the program's URL
    // routing calls it); false when no splash screen is shown.
    static bool openURLOnShownSplash(const QUrl& url);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void signIn();
    void cancel();
    void refresh();
    void showErrorAlert();

    bool isDeeplinking_ = false;
    bool cancelLogIn_ = false;
    SplashButton* button_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<QMessageBox> alert_;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
