#pragma once
// The General page of the settings window: one grouped form with the rows of
// other subsystems (capture, rendering, audio defaults, auto-assign, the
// performance summary) and the interface preferences: seven warning and
// notice switches bound to user defaults and the update-notice switch.

#include "core/Observable.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace mivo::ui {

// A switch-style toggle: a 36 × 20 track with room around it for the focus ring.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTrackInset = 4;
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36 + 2 * kTrackInset, 20 + 2 * kTrackInset}; }
    // The track colour while on and enabled (the accent colour unless set).
    void setTint(std::optional<QColor> tint)
    {
        tint_ = std::move(tint);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QColor> tint_;
};

// A form row: a label on the left, a control on the right, inside these
// margins (rows built otherwise use them too, so titles and controls line up).
inline constexpr QMargins kFormRowMargins{12, 7, 12, 7};
QWidget* makeFormRow(const QString& label, QWidget* control, QWidget* parent);

// Rows that other subsystems supply for the General page, by row name
// ("CaptureOutput_CapturePermissions", "RenderingEnginePicker", ...). A row
// nobody registered is not shown; an open page takes a row in as soon as
// its owner registers it.
class GeneralSettingsRows {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    static void registerRow(const QString& rowName, Factory factory);
    static void unregisterRow(const QString& rowName);
    static bool hasRow(const QString& rowName);
    // The registered row, or null.
    static QWidget* makeRow(const QString& rowName, QWidget* parent);
    // Told the row name after each registration or removal.
    [[nodiscard]] static Subscription observe(std::function<void(const QString& rowName)> fn);

private:
    static std::map<QString, Factory>& factories();
    static Observable<QString>& changes();
};

// "Show new update available notice": on while no version is skipped.
class ShowUpdateAvailableNoticeToggle : public QWidget {
    Q_OBJECT
public:
    explicit ShowUpdateAvailableNoticeToggle(QWidget* parent = nullptr);
    ToggleSwitch* toggle() const { return switch_; }
    const std::optional<QString>& latestVersion() const { return latestVersion_; }
    bool fetchDone() const { return fetchDone_; }

private:
    void refresh();
    void onToggled(bool on);

    ToggleSwitch* switch_ = nullptr;
    std::optional<QString> latestVersion_;
    bool fetchDone_ = false;
};

class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettings(QWidget* parent = nullptr);
    // The switch bound to a user-default key (tests and other views).
    ToggleSwitch* switchFor(const QString& key) const;
    // The place of another subsystem's row, named after the row; hidden
    // while the row's owner has not registered it.
    QWidget* rowPlace(const QString& rowName) const;

private:
    QWidget* addSection(QVBoxLayout* column, const QString& title);
    void addRowPlace(QWidget* box, const QString& rowName, std::function<QWidget*(QWidget*)> fallback);
    void refreshSections();

    std::vector<QWidget*> sections_;
    std::map<QString, QWidget*> rowPlaces_;
};

} // namespace mivo::ui
