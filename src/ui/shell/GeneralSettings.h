#pragma once
// The General page of the settings window: one grouped form with the rows of
// other subsystems (capture, rendering, audio defaults, auto-assign, the
// performance summary) and the interface preferences: seven warning and
// notice switches bound to user defaults and the update-notice switch.

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QVBoxLayout;

namespace mivo::ui {

// A switch-style toggle.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A form row: a label on the left, a control on the right.
QWidget* makeFormRow(const QString& label, QWidget* control, QWidget* parent);

// Rows that other subsystems supply for the General page, by row name
// ("CaptureOutput_CapturePermissions", "RenderingEnginePicker", ...). A row
// nobody registered shows its label, disabled.
class GeneralSettingsRows {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    static void registerRow(const QString& rowName, Factory factory);
    static void unregisterRow(const QString& rowName);
    static bool hasRow(const QString& rowName);
    static QWidget* makeRow(const QString& rowName, const QString& label, QWidget* parent);

private:
    static std::map<QString, Factory>& factories();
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

private:
    QWidget* addSection(QVBoxLayout* column, const QString& title);
};

} // namespace mivo::ui
