#pragma once
// The check for a newer released version and the update notice.
//
// At start-up the control window's root asks the maker's web service for the
// latest version; when it is newer than the running one (compared number by
// number, so 1.10.0 is newer than 1.9.0) and the operator has not skipped
// that very version ("SkipUpdateReminderForVersion"), a modal notice offers
// "Download" and "Close" with a "Skip this update" check box.

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace mivo::ui {

// Orders two version texts: negative when a < b, 0 when equal, positive when
// a > b. Dot-separated components compare as numbers (any length, no
// overflow); missing components count as 0 ("2.0" equals "2.0.0"); a
// component's trailing text ("0-beta") ranks a pre-release below the plain
// number and otherwise compares as text. A leading "v" is ignored.
int compareVersions(const QString& a, const QString& b);

// Failures of the program's web requests, with their descriptions.
struct APIError {
    enum class Kind { invalidURL, invalidResponseStatus, decodingError, dataTaskError };
    Kind kind = Kind::dataTaskError;
    QString text;
    QString description() const;
};

struct AppVersionResult {
    std::optional<QString> version;
    APIError error;
    bool ok() const { return version.has_value(); }
};

// Fetches the latest-version document (GET, 60 s time-out, status 200 only,
// a JSON object whose text member "version" is the answer).
class AppVersionService {
public:
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;
    static constexpr Duration kTimeout = std::chrono::seconds(60);
    using Callback = std::function<void(const AppVersionResult&)>;

    // Calls `done` on the main thread exactly once.
    static void fetchAppVersion(Callback done);
    // Parses a document body (used by fetchAppVersion; public for tests).
    static AppVersionResult decode(const QByteArray& body);
    static QNetworkAccessManager& network();
};

class AppUpdateViewModel : public SharedInstance<AppUpdateViewModel> {
public:
    enum class AlertButton { download, close };
    struct AlertAnswer {
        AlertButton button = AlertButton::close;
        bool skipThisUpdate = false;
    };

    AppUpdateViewModel();
    ~AppUpdateViewModel();

    // True while an update is to be announced.
    Observable<bool> showUpdateAvailable{false};

    // Asks for the latest version and sets showUpdateAvailable when it is
    // newer and not skipped. Never fails; `done` runs when the check ends.
    void checkForUpdates(std::function<void()> done = {});
    // Runs the modal notice, then clears showUpdateAvailable.
    void presentUpdateAlert();
    // Stores the version the service reports now as skipped.
    void skipUpdate(std::function<void()> done = {});
    void openDownloadsPage();

    // Seams: the running version, the modal notice and the browser.
    std::function<QString()> runningVersion;
    std::function<AlertAnswer()> runAlert;
    std::function<void(const QUrl&)> openUrl;

    // The real notice (QMessageBox): "New update available", "Download", "Close", "Skip this update".
    static AlertAnswer runMessageBox();

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo::ui
