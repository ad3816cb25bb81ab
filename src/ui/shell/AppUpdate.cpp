/*
 * Finds out whether a newer release exists and tells the operator. fetchAppVersion() downloads a
 * small JSON document and decode() turns it into either a version or an error; checkForUpdates()
 * weighs that version against the running one and the skipped one, and raises showUpdateAvailable.
 * presentUpdateAlert() then runs the notice, acts on the answer and lowers the flag again. Replies
 * arrive later, so the view model's callbacks test a shared alive flag before they touch it.
 */
#include "AppUpdate.h"

#include "DefaultsBinding.h"
#include "ShellConfig.h"

#include "core/MainThread.h"
#include "core/Version.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>

namespace mivo::ui {

namespace {

// One dot-separated part of a version, kept as text so that its length is not bound by an integer
// type. Zero is held as empty digits.
struct Component {
    QString digits; // without leading zeros
    QString suffix;
};

// Splits part i into leading digits and the rest: "007-rc" gives "7" and "-rc". A part past the
// end gives two empty strings, the same as "0", which is why "2.0" equals "2.0.0".
Component component(const QStringList& parts, int i)
{
    if (i >= parts.size())
        return {};
    const QString& s = parts[i];
    int n = 0;
    // isDigit() also accepts digits of other scripts; the limit of 128 keeps those in the suffix,
    // as the comparison relies on ASCII order.
    while (n < s.size() && s[n].isDigit() && s[n].unicode() < 128)
        ++n;
    QString digits = s.left(n);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits == QLatin1String("0"))
        digits.clear();
    return {digits, s.mid(n)};
}

QStringList split(QString v)
{
    // Trimming comes first so that a "v" behind leading blanks is still found.
    v = v.trimmed();
    if (v.startsWith(QLatin1Char('v')) || v.startsWith(QLatin1Char('V')))
        v.remove(0, 1);
    return v.split(QLatin1Char('.'));
}

// Reduces the result of QString::compare(), whose size carries no meaning, to -1, 0 or 1.
int sign(int x) { return (x > 0) - (x < 0); }

} // namespace

// The first differing part decides. For 1.10.0 against 1.9.0 the first parts match, then "10" has
// two digits and "9" has one, so the result is 1.
int compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = split(a);
    const QStringList pb = split(b);
    const int n = std::max(pa.size(), pb.size());
    for (int i = 0; i < n; ++i) {
        const Component ca = component(pa, i);
        const Component cb = component(pb, i);
        // Numbers of any length: the longer digit string is the larger number.
        if (ca.digits.size() != cb.digits.size())
            return ca.digits.size() < cb.digits.size() ? -1 : 1;
        // With equal lengths and no leading zeros, text order is also numeric order.
        if (const int c = ca.digits.compare(cb.digits); c != 0)
            return sign(c);
        if (ca.suffix != cb.suffix) {
            if (ca.suffix.isEmpty())
                return 1; // 3.1.0 is newer than 3.1.0-beta
            if (cb.suffix.isEmpty())
                return -1;
            return sign(ca.suffix.compare(cb.suffix));
        }
    }
    return 0;
}

QString APIError::description() const
{
    switch (kind) {
    case Kind::invalidURL: return QStringLiteral("The endpoint URL is invalid");
    case Kind::invalidResponseStatus: return QStringLiteral("The API failed to issue a valid response.");
    case Kind::decodingError:
    case Kind::dataTaskError: return text;
    }
    return text;
}

// Uses the shell's network manager, so this service owns none of its own.
QNetworkAccessManager& AppVersionService::network() { return shellNetwork(); }

AppVersionResult AppVersionService::decode(const QByteArray& body)
{
    AppVersionResult r;
    // Set up front for each early return below. It stays set on success too, so callers must go by
    // ok() and not by the error.
    r.error.kind = APIError::Kind::decodingError;
    if (std::size_t(body.size()) > kMaxBodyBytes) {
        r.error.text = QStringLiteral("The latest-version document is too large.");
        return r;
    }
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError) {
        r.error.text = pe.errorString();
        return r;
    }
    if (!doc.isObject()) {
        r.error.text = QStringLiteral("The latest-version document is not an object.");
        return r;
    }
    const QJsonValue v = doc.object().value(QStringLiteral("version"));
    if (!v.isString()) {
        r.error.text = v.isUndefined() ? QStringLiteral("The member \"version\" is missing.")
                                       : QStringLiteral("The member \"version\" is not text.");
        return r;
    }
    const QString version = v.toString().trimmed();
    if (version.isEmpty()) {
        r.error.text = QStringLiteral("The member \"version\" is empty.");
        return r;
    }
    r.version = version;
    return r;
}

void AppVersionService::fetchAppVersion(Callback done)
{
    const QUrl url = ShellConfig::current().latestVersionDocumentUrl();
    if (!url.isValid()) {
        AppVersionResult r;
        r.error.kind = APIError::Kind::invalidURL;
        runOnMainThread([done, r]() { done(r); });
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    QNetworkReply* reply = network().get(request);

    // The time-out runs on the program's clock; whichever comes first answers.
    auto answered = std::make_shared<bool>(false);
    // The timer lives as long as the finished handler, which holds a copy of this pointer. On
    // expiry it only aborts the reply; abort() makes the reply emit finished, so the answer still
    // comes from that one handler.
    auto timeout = std::make_shared<Timer>();
    timeout->start(kTimeout, false, [reply, answered]() {
        if (!*answered)
            reply->abort();
    });
    // A body beyond the limit is not taken in: the transfer stops there.
    auto oversized = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, oversized](qint64 received, qint64) {
        if (received > qint64(kMaxBodyBytes) && !*oversized) {
            *oversized = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done, answered, timeout, oversized]() {
        timeout->stop();
        reply->deleteLater();
        if (*answered)
            return;
        *answered = true;
        AppVersionResult r;
        // Tested before the reply's error, because this abort also leaves OperationCanceledError,
        // which could otherwise be reported as a time-out.
        if (*oversized) {
            r.error.kind = APIError::Kind::decodingError;
            r.error.text = QStringLiteral("The latest-version document is too large.");
            done(r);
            return;
        }
        // An error without an HTTP status means that no response came. A reply such as 404 also
        // sets an error but carries a status, so it falls through to the status test.
        if (reply->error() != QNetworkReply::NoError &&
            !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            r.error.kind = APIError::Kind::dataTaskError;
            r.error.text = reply->error() == QNetworkReply::OperationCanceledError
                               ? QStringLiteral("The request timed out.")
                               : reply->errorString();
            done(r);
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            r.error.kind = APIError::Kind::invalidResponseStatus;
            done(r);
            return;
        }
        // Asking for one byte over the limit lets decode() tell a body of exactly 65536 bytes,
        // which passes, from a longer one, which it refuses.
        const QByteArray body = reply->read(qint64(kMaxBodyBytes) + 1);
        done(decode(body));
    });
}

AppUpdateViewModel::AppUpdateViewModel()
    : runningVersion([]() { return QString::fromLatin1(kShortVersion); }),
      runAlert(&AppUpdateViewModel::runMessageBox),
      openUrl([](const QUrl& url) { openExternalUrl(url); })
{
}

// Tells callbacks still waiting for a reply that this object is gone.
AppUpdateViewModel::~AppUpdateViewModel() { *alive_ = false; }

// Runs done on every path, whether or not an update was found. It only ever raises
// showUpdateAvailable; clearing it is left to presentUpdateAlert().
void AppUpdateViewModel::checkForUpdates(std::function<void()> done)
{
    std::weak_ptr<bool> alive = alive_;
    AppVersionService::fetchAppVersion([this, alive, done](const AppVersionResult& result) {
        auto finish = [&done]() {
            if (done)
                done();
        };
        // Must come before any use of members, since the reply may arrive after the view model was
        // destroyed.
        if (!alive.lock() || !*alive.lock())
            return finish();
        if (!result.ok())
            return finish();
        const QString running = runningVersion ? runningVersion() : QString();
        if (running.trimmed().isEmpty())
            return finish();
        const QString latest = *result.version;
        // An exact text match, not compareVersions(): skipping "1.4.0" silences that text only,
        // and "1.5.0" is announced again.
        if (defaultString(QString::fromLatin1(keys::skipUpdateReminderForVersion)) == latest)
            return finish();
        if (compareVersions(running, latest) < 0)
            showUpdateAvailable = true;
        finish();
    });
}

void AppUpdateViewModel::presentUpdateAlert()
{
    const AlertAnswer answer = runAlert ? runAlert() : AlertAnswer{};
    if (answer.button == AlertButton::download)
        openDownloadsPage();
    // Independent of the button, so a ticked box counts with "Close" as well as with "Download".
    if (answer.skipThisUpdate)
        skipUpdate();
    showUpdateAvailable = false;
}

// Fetches the version anew instead of reusing the one from the check. The callback captures no
// this, only the alive flag and done.
void AppUpdateViewModel::skipUpdate(std::function<void()> done)
{
    std::weak_ptr<bool> alive = alive_;
    AppVersionService::fetchAppVersion([alive, done](const AppVersionResult& result) {
        // A failed fetch stores nothing, so the same version is announced next time.
        if (alive.lock() && *alive.lock() && result.ok())
            setDefaultString(QString::fromLatin1(keys::skipUpdateReminderForVersion), *result.version);
        if (done)
            done();
    });
}

void AppUpdateViewModel::openDownloadsPage()
{
    const QUrl url = ShellConfig::current().downloadPageUrl();
    if (url.isValid() && openUrl)
        openUrl(url);
}

AppUpdateViewModel::AlertAnswer AppUpdateViewModel::runMessageBox()
{
    QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("New update available"));
    box.setObjectName(QStringLiteral("updateAlert"));
    auto* download = box.addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    box.setDefaultButton(download);
    auto* skip = new QCheckBox(QStringLiteral("Skip this update"), &box);
    box.setCheckBox(skip);
    box.exec();
    AlertAnswer a;
    // Whatever closes the box other than "Download" counts as close.
    a.button = box.clickedButton() == download ? AlertButton::download : AlertButton::close;
    // The check box belongs to the message box, so its state is copied out before the box goes out
    // of scope.
    a.skipThisUpdate = skip->isChecked();
    return a;
}

} // namespace mivo::ui
