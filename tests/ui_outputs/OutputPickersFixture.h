/*
 * Pickers are placed in a shown host, read back through the combo box's own model, and driven by
 * key presses or by a set index plus signal. Each test gets its own participant manager, installed
 * as the shared one. Auto-assignment is replaced by a counter on the model, so a test can check
 * how many passes a choice ran.
 */
#pragma once
// The per-output pickers' fixture: a participant registry, the program's
// behaviours on demand, and helpers that read and choose entries as the
// operator would.

#include "OutputsViewsTestSupport.h"

#include "support/PickerShown.h"

#include "ui/controls/CustomPicker.h"

#include "participants/ParticipantManager.h"
#include "streams/autoassign/AutoAssignSettings.h"
#include "streams/following/StreamBehaviours.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

namespace mivo::test {

using namespace mivo::ui;


// Each title is stored twice, as the text shown and as the entry's key.
inline std::vector<CustomPickerItem> items(std::initializer_list<const char*> titles)
{
    std::vector<CustomPickerItem> out;
    for (const char* t : titles)
        out.push_back({QString::fromLatin1(t), true, false, std::nullopt, QString::fromLatin1(t)});
    return out;
}

inline QStringList titles(const QComboBox& box)
{
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemText(i);
    return out;
}

inline bool entryEnabled(const QComboBox& box, int i)
{
    // A row out of range or another model type also gives false, so false alone does not prove the
    // entry exists.
    auto* m = qobject_cast<QStandardItemModel*>(box.model());
    return m && m->item(i) && m->item(i)->isEnabled();
}

inline QString entryTooltip(const QComboBox& box, int i) { return box.itemData(i, Qt::ToolTipRole).toString(); }

// Chooses entry `row` of the open menu with the keyboard, as the operator would.
inline void chooseInOpenMenu(QComboBox& box, int row)
{
    QAbstractItemView* view = box.view();
    view->setCurrentIndex(view->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

// A choice the way the popup reports it.
inline void pick(QComboBox& box, int row)
{
    // Setting the index from code does not emit activated, so it is emitted by hand, even when the
    // row was already current.
    box.setCurrentIndex(row);
    emit box.activated(row);
}

class PickerHost : public QWidget {
public:
    explicit PickerHost(QWidget* child)
    {
        auto* l = new QVBoxLayout(this);
        // The layout makes the host the child's parent, so the host deletes it.
        l->addWidget(child);
        resize(420, 80);
        show();
    }
};

class OutputPickersTest : public OutputsViewFixture {
protected:
    void SetUp() override
    {
        OutputsViewFixture::SetUp();
        registry_ = std::make_shared<MOSCParticipantManager>();
        MOSCParticipantManager::setShared(registry_);
        model->autoAssignEvaluator = [this] { ++passes; };
    }
    // The program's behaviours: a new output object is started, modes are followed.
    void installBehaviours()
    {
        behaviours_ = StreamBehaviours::install(model);
        // Set again after the install, so the counter is in place whatever the install assigned.
        model->autoAssignEvaluator = [this] { ++passes; };
    }
    void TearDown() override
    {
        behaviours_ = {};
        // The evaluator captures this fixture, so it must not outlive it.
        model->autoAssignEvaluator = nullptr;
        AutoAssignSettings::resetShared();
        MOSCParticipantManager::resetShared();
        registry_.reset();
        OutputsViewFixture::TearDown();
    }
    MOSCParticipantPtr person(std::int64_t id, std::optional<QString> name, bool online = true)
    {
        auto p = MOSCParticipant::make(id);
        p->userName = std::move(name);
        p->isOnline = online;
        return p;
    }
    void setRegistry(std::vector<MOSCParticipantPtr> list) { registry_->model().participants.set(std::move(list)); }
    MISOLibStreamOutputPtr entryOfKind(const QString& kind) const
    {
        // The first match wins; with none the result is null, which callers must check.
        for (const auto& e : model->streamOutputList.get())
            if (e->kindId() == kind)
                return e;
        return nullptr;
    }
    void refreshDestinations()
    {
        model->refreshStreamOutputList();
        // Runs the queued main-thread work before the caller reads the list.
        drainMainThread();
    }

    std::shared_ptr<MOSCParticipantManager> registry_;
    StreamBehaviours behaviours_;
    int passes = 0;
};

} // namespace mivo::test
