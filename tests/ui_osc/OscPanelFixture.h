/*
 * SetUp swaps in a new shared engine, participant manager and settings model for each test, then
 * records what the code under test does through them. The file dialogs answer at once from
 * nextPath and bump a counter, showFile only notes the path, and log messages gather in logLines.
 * TearDown puts the dialog hooks and the interface lister back. A derived fixture that overrides
 * either method has to call this one too.
 */
#pragma once
// A fresh OSC engine and participant registry on virtual time, with the
// dialogs of the allow-list editor replaced, for the OSC panel tests.

#include "ui/osc/OscAllowListEditor.h"
#include "ui/osc/NetworkInterfaces.h"

#include "core/Logging.h"
#include "osc/MOSCManager.h"
#include "participants/ParticipantManager.h"
#include "support/TestSupport.h"
#include "ui/shell/SettingsModel.h"
#include "ui_logs/ProgramLook.h"

#include <QDir>
#include <QStringList>

namespace mivo::test {

class OscPanelFixture : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        useProgramLook();
        MOSCManager::setShared(std::make_shared<MOSCManager>());
        MOSCParticipantManager::setShared(std::make_shared<MOSCParticipantManager>());
        ui::ApplicationSettingsViewModel::setShared(std::make_shared<ui::ApplicationSettingsViewModel>());
        // Copied before the hooks below are assigned, because platform() returns a reference to
        // the very object they change.
        savedPlatform_ = OscAllowListEditor::platform();
        auto& p = OscAllowListEditor::platform();
        p.chooseNewFile = [this](QWidget*, std::function<void(const QString&)> done) {
            ++newDialogs;
            if (!nextPath.isEmpty())
                done(nextPath);
        };
        p.chooseExistingFile = [this](QWidget*, std::function<void(const QString&)> done) {
            ++openDialogs;
            if (!nextPath.isEmpty())
                done(nextPath);
        };
        p.showFile = [this](const QString& file) { shownFiles << file; };
        savedLister_ = interfaceLister();
        log_ = MOSCLogging::sharedManager().model().onAppend([this](const MOSCLoggingMessage& m) {
            logLines << m.message;
        });
    }
    void TearDown() override
    {
        // The log handler and the dialog hooks capture this, so all of them must be gone before
        // the fixture is destroyed.
        log_.reset();
        interfaceLister() = savedLister_;
        OscAllowListEditor::platform() = savedPlatform_;
        CoreFixture::TearDown();
    }

    MOSCManager& engine() { return MOSCManager::shared(); }
    QString path(const QString& name) const { return QDir(testRoot()).filePath(name); }
    // Log lines so far that start with `prefix`.
    int linesStartingWith(const QString& prefix)
    {
        // Lines still queued in the log model would be missed without this drain. The count runs
        // from SetUp on, so a test compares two readings: 1 before and 2 after means one new line.
        MOSCLogging::sharedManager().model().drainPending();
        int n = 0;
        for (const QString& l : logLines)
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }
    int restarts() { return linesStartingWith(QStringLiteral("UDP server started")); }

    QString nextPath; // what the next file dialog answers (empty: cancel)
    int newDialogs = 0;
    int openDialogs = 0;
    QStringList shownFiles;
    QStringList logLines;

private:
    OscAllowListEditor::Platform savedPlatform_;
    InterfaceLister savedLister_;
    Subscription log_;
};

} // namespace mivo::test
