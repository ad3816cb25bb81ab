/*
 * Draws the sign-in screen and steers the sign-in through its single button, which reads "Sign in"
 * or "Cancel" depending on showProgressBar(). That answer combines the shared ShellAuth state with
 * two local flags, one for a cancelled or failed attempt and one for a login link still awaited.
 * Each change of state ends in refresh(), which redraws from that answer. The login returns as a
 * URL through openURL() or continueUserActivity(), and the code found in it goes to ShellAuth.
 * Failures flagged there end the wait and open an alert, whose closing clears the flag.
 */
#include "Splash.h"

#include "SharedViews.h"
#include "ShellAuth.h"
#include "Symbols.h"
#include "Theme.h"
#include "ViewGuard.h"

#include "core/MainThread.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace mivo::ui {

// --- SplashButton -----------------------------------------------------------

SplashButton::SplashButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("splashButton"));
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setWeight(QFont::Medium);
    f.setPointSizeF(f.pointSizeF() * 1.1);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor SplashButton::enabledBackground()
{
    const QColor success = Theme::color(colors::fillGlobalSuccess);
    return mix(mix(success, Qt::black, 0.2), Qt::black, 0.2);
}

// The height leaves 10 above and below the taller of the 20 pixel icon and the text: a font height
// of 26 gives 46, a height of 16 gives 40.
QSize SplashButton::sizeHint() const { return {200, std::max(20, fontMetrics().height()) + 20}; }

void SplashButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(shape, isEnabled() ? enabledBackground() : Theme::systemGray());
    QColor fg = Qt::white;
    if (!isEnabled())
        fg.setAlphaF(0.5f);
    const QFontMetrics fm(font());
    const int iconSize = 20;
    // Icon, gap and text are centred as one block. A 60 wide text in a 200 wide button gives w =
    // 86 and x = 57, so the text starts at 83.
    const int w = iconSize + 6 + fm.horizontalAdvance(text());
    const int x = (width() - w) / 2;
    icon().paint(&p, QRect(x, (height() - iconSize) / 2, iconSize, iconSize), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRect(x + iconSize + 6, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- Splash ---------------------------------------------------------------

namespace {

// The program's icon: a rounded tile with a lens and the word ISO.
QPixmap productIcon(int width)
{
    const qreal dpr = 2.0;
    // The pixmap has twice the pixels per side, 240 for a width of 120, and the ratio set on it
    // lets the drawing below keep using 0 to width.
    QPixmap pm(QSize(width, width) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, width, width);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(46, 110, 230));
    g.setColorAt(1, QColor(20, 52, 130));
    QPainterPath tile;
    tile.addRoundedRect(r.adjusted(4, 4, -4, -4), width * 0.22, width * 0.22);
    p.fillPath(tile, g);
    p.setPen(QPen(Qt::white, width * 0.05));
    p.drawEllipse(r.center() - QPointF(0, width * 0.08), width * 0.2, width * 0.2);
    QFont f;
    f.setBold(true);
    f.setPixelSize(int(width * 0.16));
    p.setFont(f);
    p.drawText(QRectF(0, width * 0.62, width, width * 0.25), Qt::AlignCenter, QStringLiteral("ISO"));
    return pm;
}

// The splash screen made last; the gate holds at most one at a time.
QPointer<Splash>& latestSplash()
{
    // A QPointer clears itself when the widget is destroyed, so openURLOnShownSplash() finds null
    // rather than a dangling pointer.
    static QPointer<Splash> s;
    return s;
}

} // namespace

Splash::Splash(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Splash"));
    latestSplash() = this;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);

    auto* column = new QVBoxLayout;
    column->setSpacing(20);
    column->setAlignment(Qt::AlignHCenter);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("MISO_Icon"));
    icon->setPixmap(productIcon(120));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("MivoISO"), this);
    title->setObjectName(QStringLiteral("productName"));
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 2.4);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    titleRow->addStretch(1);
    titleRow->addWidget(title);
    titleRow->addWidget(new BetaBadge(this), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    auto* tagline = new QLabel(QStringLiteral("Isolated broadcast outputs from Mivo Meetings, Webinars, and Events"), this);
    tagline->setObjectName(QStringLiteral("tagline"));
    tagline->setWordWrap(true);
    tagline->setAlignment(Qt::AlignHCenter);
    tagline->setFixedWidth(300);
    QFont gf = tagline->font();
    gf.setPointSizeF(gf.pointSizeF() * 1.5);
    tagline->setFont(gf);
    // Measured only after the larger font is set, because the wrapped height depends on it.
    // Without this minimum the layout could squeeze the wrapped lines.
    tagline->setMinimumHeight(tagline->heightForWidth(300));
    column->addWidget(tagline, 0, Qt::AlignHCenter);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("signInProgress"));
    progress_->setRange(0, 0); // indeterminate
    progress_->setTextVisible(false);
    progress_->setFixedSize(350, 6);
    column->addWidget(progress_, 0, Qt::AlignHCenter);

    button_ = new SplashButton(this);
    column->addSpacing(4);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    // The state is asked at the moment of the click, by the same test that chose the button's
    // label.
    connect(button_, &QAbstractButton::clicked, this, [this]() {
        if (showProgressBar())
            cancel();
        else
            signIn();
    });

    outer->addLayout(column);
    outer->addStretch(1);
    outer->addWidget(new Footer(false, this));

    auto& auth = ShellAuth::shared();
    // The generic parameters let one callback serve both the bool and the AuthStatus property.
    auto redraw = whileAlive(this, [this](const auto&...) { refresh(); });
    subscriptions_.push_back(auth.sdkIsAuthorized.observe(redraw));
    subscriptions_.push_back(auth.authStatus.observe(redraw));
    subscriptions_.push_back(auth.didError.observe(whileAlive(this, [this](bool now, bool) {
        if (now) {
            // A reported failure ends the wait: no progress bar, "Sign in".
            cancelLogIn_ = true;
            showErrorAlert();
        }
        refresh();
    })));
    // Handles a failure that was already flagged before this screen was built.
    if (auth.didError.get()) {
        cancelLogIn_ = true;
        showErrorAlert();
    }
    refresh();
}

// The alert is a child, so it would otherwise be deleted only in the base class destructor, after
// this class's own members are gone.
Splash::~Splash()
{
    if (alert_)
        delete alert_.data();
}

// The order of the tests matters: a cancelled or failed attempt outranks everything, so the bar
// stays hidden even while the SDK is unauthorised or a sign-in is in progress, until signIn()
// clears that flag.
bool Splash::showProgressBar() const
{
    const auto& auth = ShellAuth::shared();
    if (cancelLogIn_)
        return false;
    if (!auth.sdkIsAuthorized.get())
        return true;
    if (isDeeplinking_)
        return true;
    return auth.authStatus.get() == AuthStatus::inProgress;
}

// Callers change their flags first and then call this, since the label, icon and bar are all taken
// from the flags as they stand now.
void Splash::refresh()
{
    const bool busy = showProgressBar();
    progress_->setVisible(busy);
    if (busy) {
        button_->setText(QStringLiteral("Cancel"));
        button_->setIcon(symbolIcon(QStringLiteral("xmark.circle"), Qt::white, 20));
    } else {
        button_->setText(QStringLiteral("Sign in"));
        button_->setIcon(symbolIcon(QStringLiteral("arrow.right.circle"), Qt::white, 20));
    }
    button_->update();
}

// Starts the wait for the login link. Setting isDeeplinking_ keeps the bar up although authStatus
// may not have changed yet, and handleOnOpenURL() ends that wait.
void Splash::signIn()
{
    ShellAuth::shared().redirectToLoginLink();
    cancelLogIn_ = false;
    isDeeplinking_ = true;
    refresh();
}

// isDeeplinking_ may stay set here, as cancelLogIn_ is tested before it and hides the wait.
void Splash::cancel()
{
    cancelLogIn_ = true;
    refresh();
    // The button turns back at once; the sign-out finishes later.
    runOnMainThread([]() { ShellAuth::shared().signOut(); });
}

void Splash::openURL(const QUrl& url)
{
    printLine("onOpenURL :)");
    handleOnOpenURL(url);
}

// Returns false when no splash exists or it is hidden, which tells the caller that the URL was not
// taken.
bool Splash::openURLOnShownSplash(const QUrl& url)
{
    Splash* splash = latestSplash().data();
    if (!splash || !splash->isVisible())
        return false;
    splash->openURL(url);
    return true;
}

// Without a URL nothing changes, so a wait for the login link goes on.
void Splash::continueUserActivity(const std::optional<QUrl>& webpageURL)
{
    printLine("onContinueUserActivity :)");
    if (webpageURL)
        handleOnOpenURL(*webpageURL);
}

// The code is taken from the fully encoded text, so percent escapes reach handleSignIn()
// undecoded. A URL with neither marker, or without "code=", signs nobody in but still ends the
// wait for the link.
void Splash::handleOnOpenURL(const QUrl& url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    if (text.contains(QLatin1String("mivoisov3")) || text.contains(QLatin1String("mivooscv5"))) {
        const qsizetype at = text.indexOf(QLatin1String("code="));
        if (at >= 0) {
            // Everything after the first "code=" is the code, later parameters included.
            const QString code = text.mid(at + 5);
            runOnMainThread([code]() { ShellAuth::shared().handleSignIn(code); });
        }
    }
    isDeeplinking_ = false;
    refresh();
}

// Shows at most one alert: a failure reported while one is open adds no second box. Title and
// message are read when the box is made, so errorDetails must be filled before didError is set.
// Closing the box resets didError, while cancelLogIn_ stays set, so the button keeps offering
// "Sign in".
void Splash::showErrorAlert()
{
    if (alert_)
        return;
    const ErrorDetails details = ShellAuth::shared().errorDetails;
    auto* box = new QMessageBox(QMessageBox::Warning, details.title, details.message, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("signInErrorAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, []() { ShellAuth::shared().dismissError(); });
    alert_ = box;
    // open() returns at once, unlike exec(), so the constructor can finish while the alert is
    // showing.
    box->open();
}

void Splash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(QPointF(0, 0), QPointF(0, height()));
    g.setColorAt(0, Theme::color(colors::splashScreenTopIso));
    g.setColorAt(1, Theme::color(colors::splashScreenBottomIso));
    p.fillRect(rect(), g);
    // The background artwork: soft arcs from the leading edge.
    p.setRenderHint(QPainter::Antialiasing);
    // The circles share a centre left of the widget, so only their right-hand arcs show. At a
    // height of 400 the centre is at x = -60 and the radii run from 200 to 488 in steps of 72,
    // while the alpha rises from 14 to 26.
    for (int i = 0; i < 5; ++i) {
        QColor c(120, 170, 255, 14 + i * 3);
        p.setPen(QPen(c, 2));
        const qreal r = height() * (0.5 + i * 0.18);
        p.drawEllipse(QPointF(-height() * 0.15, height() / 2.0), r, r);
    }
}

} // namespace mivo::ui
