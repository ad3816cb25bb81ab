// The OSC settings form: port validation, the controls shown with OSC on
// and off, host, baud rate, address header, subscribe mode, the interface
// picker and the allow-list editor, against a real engine.

#include "OscPanelFixture.h"

#include "ui/osc/OscPortField.h"
#include "ui/osc/OscSettings.h"

#include "support/OscTestPeer.h"
#include "support/WidgetArtifacts.h"
#include "ui/shell/SharedViews.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace mivo;
using mivo::test::OscPanelFixture;

namespace {

class OscSettingsTest : public OscPanelFixture {
protected:
    void SetUp() override
    {
        OscPanelFixture::SetUp();
        engine().settings().setRxPort(test::freeUdpPort());
    }
    QString readFile(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
    }
    void writeFile(const QString& p, const QByteArray& bytes)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

} // namespace

TEST(OscPortText, ValidationTable)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"1", 1},       {"+80", 80},    {"65535", 65535}, {"0080", 80},      {"9090", 9090},
        {"0", {}},      {"65536", {}},  {"", {}},         {" 80", {}},       {"80 ", {}},
        {"80a", {}},    {"-5", {}},     {"+", {}},        {"++80", {}},      {"+-80", {}},
        {"8 0", {}},    {"0x50", {}},   {"00000", {}},    {"99999999999999999999", {}},
        {"\u0668\u0660", {}}, // Arabic-Indic digits are not decimal digits here
        {"000000000080", 80},
    };
    for (const auto& [text, expected] : cases) {
        const auto got = validatePortText(QString::fromUtf8(text));
        EXPECT_EQ(got ? std::optional<int>(*got) : std::nullopt, expected) << '"' << text << '"';
    }
}

TEST_F(OscSettingsTest, PortFieldWarnsAndKeepsThePort)
{
    std::vector<std::uint16_t> written;
    OscPortField field(QStringLiteral("Receiving port"), 9090, [&](std::uint16_t p) { written.push_back(p); });
    field.resize(400, 80);
    field.show();
    EXPECT_EQ(field.lineEdit()->text(), "9090");
    EXPECT_FALSE(field.warningShown());

    field.lineEdit()->setText("65536");
    EXPECT_TRUE(field.warningShown());
    auto* warning = field.findChild<QLabel*>("portWarningText");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), "The port must be a number between 1 and 65535");
    EXPECT_TRUE(warning->isVisible());
    test::saveScreenshot(field, "osc-port-warning");
    EXPECT_TRUE(written.empty());

    // A valid number after a refused one hides the warning and applies.
    field.lineEdit()->setText("9091");
    EXPECT_FALSE(field.warningShown());
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(written, std::vector<std::uint16_t>{9091});
}

TEST_F(OscSettingsTest, OnlyTheSwitchWhileOscIsOff)
{
    engine().settings().setEnabled(false);
    OscSettingsForm form;
    form.resize(700, 600);
    form.show();
    EXPECT_FALSE(form.enableToggle()->isChecked());
    EXPECT_EQ(form.rowTitles(), QStringList{"Enable OSC"});
    EXPECT_EQ(form.hostEdit(), nullptr);
    test::saveScreenshot(form, "osc-form-off");

    form.enableToggle()->click();
    EXPECT_TRUE(engine().settings().enabled());
    EXPECT_TRUE(engine().endpoint().serverRunning());
    EXPECT_EQ(form.rowTitles(),
              (QStringList{"Enable OSC", "Transmission IP", "Transmission port", "Receiving port", "Listen to interface",
                           "OSC control allow list", "OSC baud rate", "OSC address header", "Subscribe to"}));
    test::drainMainThread();
    test::saveScreenshot(form, "osc-form-on");

    form.enableToggle()->click();
    EXPECT_FALSE(engine().settings().enabled());
    EXPECT_FALSE(engine().endpoint().serverRunning());
    EXPECT_EQ(form.rowTitles(), QStringList{"Enable OSC"});
}

TEST_F(OscSettingsTest, PortFieldsStartFromTheEngineAndRestartOnEachAcceptedKeystroke)
{
    engine().startup();
    engine().settings().setTxPort(1234);
    OscSettingsForm form;
    form.show();
    EXPECT_EQ(form.txPortField()->lineEdit()->text(), "1234");
    EXPECT_EQ(form.rxPortField()->lineEdit()->text(), QString::number(engine().settings().rxPort()));

    // Refused texts leave the ports as they are.
    for (const char* bad : {"0", "65536", "", " 80", "80a", "-5"}) {
        form.txPortField()->lineEdit()->setText(QString::fromLatin1(bad));
        EXPECT_TRUE(form.txPortField()->warningShown()) << bad;
        EXPECT_EQ(engine().settings().txPort(), 1234) << bad;
    }
    form.txPortField()->lineEdit()->setText("+80");
    EXPECT_EQ(engine().settings().txPort(), 80);

    // Typing 9091 into the emptied receiving field moves the endpoint through 9, 90 and 909.
    const int before = restarts();
    QLineEdit* rx = form.rxPortField()->lineEdit();
    rx->clear();
    std::vector<int> seen;
    for (QChar c : QStringLiteral("9091")) {
        rx->insert(QString(c));
        seen.push_back(engine().settings().rxPort());
    }
    EXPECT_EQ(seen, (std::vector<int>{9, 90, 909, 9091}));
    EXPECT_EQ(restarts() + linesStartingWith(" Error starting UDP server") - before, 4);
}

TEST_F(OscSettingsTest, HostAndTransmissionPortReachTheNextSend)
{
    engine().startup();
    test::OscTestPeer first, second;
    OscSettingsForm form;
    form.show();

    form.txPortField()->lineEdit()->setText(QString::number(first.port()));
    auto arrived = [&](test::OscTestPeer& peer) {
        return test::waitUntil([&] {
            advance(std::chrono::milliseconds(1)); // the sender's pacing runs on the test clock
            return peer.count("/mivoosc/probe") > 0;
        });
    };
    engine().sendNewMessage(QStringLiteral("probe"), {OscValue::int32(1)});
    ASSERT_TRUE(arrived(first));

    // Another port, at once; the host is taken as typed, empty included.
    form.txPortField()->lineEdit()->setText(QString::number(second.port()));
    form.hostEdit()->setText("localhost");
    EXPECT_EQ(engine().settings().host(), "localhost");
    form.hostEdit()->setText("");
    EXPECT_EQ(engine().settings().host(), "");
    form.hostEdit()->setText("127.0.0.1");
    engine().sendNewMessage(QStringLiteral("probe"), {OscValue::int32(2)});
    ASSERT_TRUE(arrived(second));
    EXPECT_EQ(first.count("/mivoosc/probe"), 1u);
    EXPECT_EQ(form.findChild<QLabel*>("hostInfo")->toolTip(), "The address of the machine that is listening");
}

TEST_F(OscSettingsTest, BaudRateHeaderAndSubscribePickers)
{
    OscSettingsForm form;
    EXPECT_EQ(baudRateLabels(), (QStringList{"Fastest possible", "5ms", "10ms", "20ms", "50ms", "100ms", "250ms"}));
    EXPECT_EQ(subscribeModeLabels(), (QStringList{"None", "All", "Panelists", "Gallery"}));
    QComboBox* baud = form.baudRatePicker();
    ASSERT_EQ(baud->count(), 7);
    EXPECT_EQ(baud->currentText(), "Fastest possible");
    baud->setCurrentIndex(3);
    emit baud->activated(3);
    EXPECT_EQ(engine().settings().oscBaudRate(), MOSCBaudRate::ms2000);

    QComboBox* sub = form.subscribePicker();
    ASSERT_EQ(sub->count(), 4);
    EXPECT_EQ(sub->currentText(), "All");
    sub->setCurrentIndex(3);
    emit sub->activated(3);
    EXPECT_EQ(MOSCParticipantManager::sharedManager().model().subscribeMode.get(), 4);
    // A change made elsewhere shows in the picker.
    MOSCParticipantManager::sharedManager().model().setSubscribeMode(MOSCSubscribeMode::none);
    EXPECT_EQ(sub->currentText(), "None");

    // The address header loses every space as it is typed or pasted.
    QLineEdit* header = form.prependEdit();
    EXPECT_EQ(header->placeholderText(), "/mivoosc");
    header->setText("my show");
    EXPECT_EQ(header->text(), "myshow");
    header->setText(" a b c ");
    EXPECT_EQ(header->text(), "abc");
    EXPECT_EQ(engine().settings().oscPrepend(), "abc");
    header->setText("");
    EXPECT_EQ(engine().settings().oscPrepend(), "");
}

TEST_F(OscSettingsTest, InterfaceRows)
{
    const std::vector<InterfaceAddress> listed = {
        {"lo", QHostAddress("127.0.0.1"), QHostAddress("255.0.0.0")},
        {"lo", QHostAddress("::1"), QHostAddress("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")},
        {"en0", QHostAddress("192.168.1.20"), QHostAddress("255.255.255.0")},
        {"en0", QHostAddress("10.1.2.3"), QHostAddress()},
    };
    const auto rows = networkInterfaceRows(listed);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (NetworkInterfaceData{std::nullopt, "All"}));
    EXPECT_EQ(rows[1], (NetworkInterfaceData{"lo", "lo-127.0.0.1(255.0.0.0)"}));
    EXPECT_EQ(rows[2], (NetworkInterfaceData{"en0", "en0-192.168.1.20(255.255.255.0)"}));
    EXPECT_EQ(rows[3], (NetworkInterfaceData{"en0", "en0"}));
    // A failed listing gives no rows at all.
    EXPECT_TRUE(networkInterfaceRows(std::nullopt).empty());
    // The real listing has at least "All" and the loopback row.
    const auto real = getAllNetworkInterfaces();
    ASSERT_GE(real.size(), 2u);
    EXPECT_EQ(real[0].description, "All");
}

TEST_F(OscSettingsTest, InterfacePickerRestartsOnlyOnAChange)
{
    interfaceLister() = [] {
        return std::optional<std::vector<InterfaceAddress>>(
            {{"lo", QHostAddress("127.0.0.1"), QHostAddress("255.0.0.0")}});
    };
    engine().settings().setInterfaceName(QStringLiteral("lo"));
    engine().startup();
    OscSettingsForm form;
    OscInterfacePicker* picker = form.interfacePicker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), "lo-127.0.0.1(255.0.0.0)"); // the engine's interface

    const int before = restarts();
    picker->choose(1); // the row in force
    EXPECT_EQ(restarts(), before);
    picker->choose(0); // "All"
    EXPECT_EQ(engine().settings().interfaceName(), std::nullopt);
    EXPECT_EQ(restarts(), before + 1);
    EXPECT_TRUE(engine().endpoint().serverRunning());

    // A saved interface that is not listed: the picker shows "All", the engine keeps it.
    engine().settings().setInterfaceName(QStringLiteral("gone0"));
    OscSettingsForm other;
    EXPECT_EQ(other.interfacePicker()->currentText(), "All");
    EXPECT_EQ(engine().settings().interfaceName(), std::optional<QString>("gone0"));

    // A failed listing leaves the picker empty and the engine as it is.
    interfaceLister() = [] { return std::optional<std::vector<InterfaceAddress>>(); };
    other.interfacePicker()->reloadRows();
    EXPECT_EQ(other.interfacePicker()->count(), 0);
    EXPECT_EQ(engine().settings().interfaceName(), std::optional<QString>("gone0"));
}

TEST_F(OscSettingsTest, AllowListEditor)
{
    OscSettingsForm form;
    form.resize(760, 640);
    form.show();
    OscAllowListEditor* editor = form.allowListEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->chosenFileRow()->isVisibleTo(editor));

    // "Show in File Manager" (the desktop's, no other platform's) without a file does nothing.
    auto* show = editor->findChild<QPushButton*>("allowListShow");
    EXPECT_EQ(show->text(), QStringLiteral("Show in File Manager"));
    for (const QWidget* w : form.findChildren<QWidget*>()) {
        const QString text = w->property("text").toString() + w->toolTip();
        EXPECT_FALSE(text.contains(QStringLiteral("Finder"))) << text.toStdString();
    }
    show->click();
    EXPECT_TRUE(shownFiles.isEmpty());

    editor->toggle()->click();
    EXPECT_TRUE(engine().settings().enableAllowList());

    // New: cancelled writes nothing.
    editor->findChild<QPushButton*>("allowListNew")->click();
    EXPECT_EQ(newDialogs, 1);
    EXPECT_EQ(engine().settings().allowListURL(), std::nullopt);

    // New: the file holds 127.0.0.1 alone, becomes the list and shows its name.
    nextPath = path("Untitled.txt");
    editor->findChild<QPushButton*>("allowListNew")->click();
    EXPECT_EQ(readFile(nextPath), "127.0.0.1");
    ASSERT_TRUE(engine().settings().allowListURL().has_value());
    EXPECT_EQ(engine().settings().allowListURL()->toLocalFile(), nextPath);
    EXPECT_EQ(engine().settings().allowList(), QStringList{"127.0.0.1"});
    EXPECT_EQ(editor->chosenFileName(), "Untitled.txt");
    test::drainMainThread();
    test::saveScreenshot(form, "osc-allow-list-file");

    // The file itself goes to the file manager, to be shown selected in its folder.
    show->click();
    EXPECT_EQ(shownFiles, QStringList{nextPath});
    // A location that is no file (an edited settings document) goes nowhere.
    engine().settings().setAllowListURL(QUrl(QStringLiteral("https://example.com/allow.txt")));
    show->click();
    EXPECT_EQ(shownFiles, QStringList{nextPath});
    engine().settings().setAllowListURL(QUrl::fromLocalFile(nextPath));

    // Edits take effect on Reload only.
    writeFile(nextPath, "127.0.0.1\r\n10.0.0.5");
    EXPECT_EQ(engine().settings().allowList(), QStringList{"127.0.0.1"});
    editor->findChild<QPushButton*>("allowListReload")->click();
    EXPECT_TRUE(engine().settings().allowList().contains("127.0.0.1"));
    EXPECT_TRUE(engine().settings().allowList().contains("10.0.0.5"));

    // Browse chooses another file.
    nextPath = path("other.txt");
    writeFile(nextPath, "10.9.9.9");
    editor->findChild<QPushButton*>("allowListBrowse")->click();
    EXPECT_EQ(openDialogs, 1);
    EXPECT_EQ(engine().settings().allowList(), QStringList{"10.9.9.9"});
    EXPECT_EQ(editor->chosenFileName(), "other.txt");

    // The row's button forgets the file and empties the list.
    editor->findChild<QToolButton*>("allowListRemove")->click();
    EXPECT_EQ(engine().settings().allowListURL(), std::nullopt);
    EXPECT_TRUE(engine().settings().allowList().isEmpty());
    EXPECT_FALSE(editor->chosenFileRow()->isVisibleTo(editor));

    // A folder that cannot be written: nothing changes.
    nextPath = path("missing-folder/x/list.txt");
    testing::internal::CaptureStdout();
    editor->findChild<QPushButton*>("allowListNew")->click();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine().settings().allowListURL(), std::nullopt);
    EXPECT_FALSE(QFile::exists(nextPath));
}

TEST_F(OscSettingsTest, TheFormShowsWhatTheEngineUsesAfterAnImportAClearOrAChangeMadeElsewhere)
{
    engine().startup();
    OscSettingsForm form;
    form.show();
    const QString list = path("allow.txt");
    writeFile(list, "10.0.0.1");

    // An imported settings document.
    const std::uint16_t rx = test::freeUdpPort();
    engine().loadSettings(QJsonObject{{"enabled", true},
                                      {"host", "10.1.2.3"},
                                      {"txPort", 4321},
                                      {"rxPort", rx},
                                      {"oscBaudRate", 50},
                                      {"oscPrepend", "show"},
                                      {"enableAllowList", true},
                                      {"allowListURL", QUrl::fromLocalFile(list).toString()}});
    EXPECT_EQ(form.hostEdit()->text(), "10.1.2.3");
    EXPECT_EQ(form.txPortField()->lineEdit()->text(), "4321");
    EXPECT_EQ(form.rxPortField()->lineEdit()->text(), QString::number(rx));
    EXPECT_EQ(form.baudRatePicker()->currentText(), "50ms");
    EXPECT_EQ(form.prependEdit()->text(), "show");
    EXPECT_TRUE(form.allowListEditor()->toggle()->isChecked());
    EXPECT_EQ(form.allowListEditor()->chosenFileName(), "allow.txt");

    // Cleared elsewhere: the file forgotten, the header emptied, the switch off.
    engine().settings().setAllowListURL(std::nullopt);
    engine().settings().setOscPrepend(QString());
    engine().settings().setEnableAllowList(false);
    EXPECT_EQ(form.allowListEditor()->chosenFileName(), "");
    EXPECT_EQ(form.prependEdit()->text(), "");
    EXPECT_FALSE(form.allowListEditor()->toggle()->isChecked());

    // A port field with a refused text takes a port set elsewhere and drops its warning.
    form.txPortField()->lineEdit()->setText("0");
    ASSERT_TRUE(form.txPortField()->warningShown());
    engine().settings().setTxPort(5000);
    EXPECT_EQ(form.txPortField()->lineEdit()->text(), "5000");
    EXPECT_FALSE(form.txPortField()->warningShown());
    // What is typed stays as typed where it stands for the engine's value.
    form.txPortField()->lineEdit()->setText("+80");
    form.prependEdit()->setText("/live/");
    EXPECT_EQ(form.txPortField()->lineEdit()->text(), "+80");
    EXPECT_EQ(form.prependEdit()->text(), "/live/");
    EXPECT_EQ(engine().settings().oscPrepend(), "live");

    // OSC switched off elsewhere shows only the switch; on again, the controls show the engine.
    engine().settings().setEnabled(false);
    EXPECT_FALSE(form.enableToggle()->isChecked());
    EXPECT_EQ(form.rowTitles(), QStringList{"Enable OSC"});
    engine().settings().setHost(QStringLiteral("10.4.4.4"));
    engine().settings().setEnabled(true);
    EXPECT_TRUE(form.enableToggle()->isChecked());
    ASSERT_NE(form.hostEdit(), nullptr);
    EXPECT_EQ(form.hostEdit()->text(), "10.4.4.4");
    EXPECT_EQ(form.txPortField()->lineEdit()->text(), "80");
}

TEST_F(OscSettingsTest, PageTabsFollowTheSettingsModel)
{
    OscSettingsPage::setCommandsPageFactory([](QWidget* parent) {
        auto* l = new QLabel("browser", parent);
        l->setObjectName("browser");
        return l;
    });
    std::unique_ptr<QWidget> page(makeOscSettingsPage());
    OscSettingsPage::setCommandsPageFactory(nullptr);
    auto* osc = qobject_cast<OscSettingsPage*>(page.get());
    ASSERT_NE(osc, nullptr);
    page->resize(900, 700);
    page->show();
    EXPECT_NE(osc->currentTab(), osc->commandsPage());
    ui::ApplicationSettingsViewModel::shared().selectedOSCSettingsTab = ui::OSCSettingsTabs::commands;
    EXPECT_EQ(osc->currentTab(), osc->commandsPage());
    EXPECT_EQ(osc->commandsPage()->objectName(), "browser");
    auto* tabs = page->findChild<ui::CustomSegmentedTabPicker*>("oscTabs");
    ASSERT_NE(tabs, nullptr);
    tabs->segment(0)->click();
    EXPECT_EQ(ui::ApplicationSettingsViewModel::shared().selectedOSCSettingsTab.get(), ui::OSCSettingsTabs::settings);
    EXPECT_NE(osc->currentTab(), osc->commandsPage());
    test::drainMainThread();
    test::saveScreenshot(*page, "osc-settings-page");
}

// A control bound to a model property follows a change a controller makes
// over OSC (real UDP, the engine's own dispatch), marked as such; the
// operator's own change reaches the property once and is not shown back.
TEST_F(OscSettingsTest, BoundTabPickerFollowsAnOscCommandAndDoesNotEchoItsOwnChange)
{
    auto& tab = ui::ApplicationSettingsViewModel::shared().selectedOSCSettingsTab;
    engine().addOSCMessageActionForFullMessage(
        QStringLiteral("showCommandsTab"), MOSCRequireHostMode::none, 0,
        [&tab](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            tab = ui::OSCSettingsTabs::commands;
            return std::nullopt;
        });
    engine().startup();
    std::unique_ptr<QWidget> page(makeOscSettingsPage());
    page->show();
    auto* tabs = page->findChild<ui::CustomSegmentedTabPicker*>("oscTabs");
    ASSERT_NE(tabs, nullptr);
    // Every assignment of the tab notifies, so a value written back would be seen.
    std::vector<SetterIdentity> changes;
    const Subscription seen = tab.observeWithSetter(
        [&](const ui::OSCSettingsTabs&, const ui::OSCSettingsTabs&, const SetterIdentity& by) { changes.push_back(by); });

    test::OscTestPeer controller;
    ASSERT_TRUE(engine().endpoint().serverRunning());
    ASSERT_TRUE(controller.send(engine().endpoint().listeningPort(), QStringLiteral("/mivo/showCommandsTab")));
    ASSERT_TRUE(test::waitUntil([&] { return tabs->segment(1)->isChecked(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(tabs->segment(0)->isChecked());
    EXPECT_EQ(tabs->property(ui::kChangedByProperty).toString(), QStringLiteral("OSC"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, SetterKind::osc);

    tabs->segment(0)->click();
    EXPECT_EQ(tab.get(), ui::OSCSettingsTabs::settings);
    ASSERT_EQ(changes.size(), 2u) << "the operator's change is set once, never echoed";
    EXPECT_EQ(changes[1].kind, SetterKind::operatorView);
    EXPECT_TRUE(tabs->segment(0)->isChecked());
    EXPECT_TRUE(tabs->property(ui::kChangedByProperty).toString().isEmpty());
}
