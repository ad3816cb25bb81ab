#pragma once
// The OSC page of the settings window: the "Settings" tab with the endpoint
// form, and the "Commands" tab with the command browser. Every control
// edits the OSC engine (or the participant model's subscribe mode) at once;
// nothing waits for a confirmation.

#include "ui/osc/NetworkInterfaces.h"

#include "core/Observable.h"
#include "osc/MOSCManager.h"

#include <QComboBox>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace mivo {

class OscAllowListEditor;
class OscPortField;

// "Listen to interface": the rows are read again each time the list opens.
class OscInterfacePicker : public QComboBox {
    Q_OBJECT
public:
    explicit OscInterfacePicker(QWidget* parent = nullptr);
    const std::vector<NetworkInterfaceData>& rows() const { return rows_; }
    // Reads the rows again, keeping the selected row when it is still listed.
    void reloadRows();
    // Selects the row of the engine's interface; the first row when it is not listed.
    void selectEngineInterface();
    // What choosing row `index` does: a different interface is set on the
    // engine, which restarts; the row in force changes nothing.
    void choose(int index);
    void showPopup() override;

private:
    std::vector<NetworkInterfaceData> rows_;
};

// The form of the "Settings" tab.
class OscSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit OscSettingsForm(QWidget* parent = nullptr);
    ~OscSettingsForm() override;

    QCheckBox* enableToggle() const { return enable_; }
    // The controls below the switch; null while OSC is off.
    QLineEdit* hostEdit() const { return host_; }
    OscPortField* txPortField() const { return txPort_; }
    OscPortField* rxPortField() const { return rxPort_; }
    OscInterfacePicker* interfacePicker() const { return interface_; }
    OscAllowListEditor* allowListEditor() const { return allowList_; }
    QComboBox* baudRatePicker() const { return baudRate_; }
    QLineEdit* prependEdit() const { return prepend_; }
    QComboBox* subscribePicker() const { return subscribe_; }
    // The titles of the section's rows, top to bottom.
    QStringList rowTitles() const;

    // Shows the engine's state: the switch, and the controls while OSC is on
    // (made afresh, so port texts start from the engine's ports).
    void rebuild();
    // Brings the control of one setting in line with the engine.
    void follow(MOSCSetting setting);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addControls();
    void syncSubscribePicker();

    QFormLayout* form_ = nullptr;
    QCheckBox* enable_ = nullptr;
    bool builtEnabled_ = false;
    QLineEdit* host_ = nullptr;
    OscPortField* txPort_ = nullptr;
    OscPortField* rxPort_ = nullptr;
    OscInterfacePicker* interface_ = nullptr;
    OscAllowListEditor* allowList_ = nullptr;
    QComboBox* baudRate_ = nullptr;
    QLineEdit* prepend_ = nullptr;
    QComboBox* subscribe_ = nullptr;
    Subscription subscribeWatch_;
    Subscription engineWatch_;
};

// The page with its two tabs, the selected one kept in the settings
// window's model.
class OscSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit OscSettingsPage(QWidget* parent = nullptr);
    OscSettingsForm* form() const { return form_; }
    QWidget* commandsPage() const { return commands_; }
    QWidget* currentTab() const;

    // Makes the "Commands" tab (the command browser); a plain title without one.
    using CommandsPageFactory = std::function<QWidget*(QWidget* parent)>;
    static void setCommandsPageFactory(CommandsPageFactory factory);

private:
    void showSelectedTab();

    OscSettingsForm* form_ = nullptr;
    QWidget* commands_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    Subscription tabWatch_;
};

// Labels of the pickers, in their order.
QStringList baudRateLabels();     // "Fastest possible", "5ms" ... "250ms"
QStringList subscribeModeLabels(); // "None", "All", "Panelists", "Gallery"

// The OSC page of the settings window.
QWidget* makeOscSettingsPage(QWidget* parent = nullptr);

} // namespace mivo
