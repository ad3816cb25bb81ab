#pragma once
// A Video tab's surroundings for view tests: the output library with its
// standard kinds, a stream list whose count changes apply at once (the
// stream manager's rule: append with default names, delete from the end),
// and the recording services the REC marks read.

#include "ui/outputs/OutputViews.h"
#include "ui/shell/Theme.h"

#include "misolib/MISOLib.h"
#include "misolib/SRTManager.h"
#include "misolib/StandardKinds.h"
#include "streams/StreamManagerModel.h"

#include "recording/RecordingTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>

namespace mivo::test {

class OutputsViewFixture : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        ui::Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        MISOLib::resetShared();
        MISOLibSRTManager::resetShared();
        kinds = registerStandardOutputKinds(MISOLib::sharedManager());
        auto services = installRecordingServices(dir.filePath(QStringLiteral("rec")));
        model = services.model;
        manager = services.manager;
        StreamManagerModel::setShared(model);
        model->updateStreamCountTo = [m = model.get()](int count) {
            while (int(m->streams.get().size()) < std::min(count, StreamManagerModel::maximumOutputCount))
                m->append(MISOStream::create(m->nextDefaultStreamName()));
            while (count >= 0 && int(m->streams.get().size()) > count) {
                auto last = m->streams.get().back();
                last->destroy();
                m->remove(last);
            }
        };
    }
    void TearDown() override
    {
        // A test that wires the full cards (the shell's start-up does) leaves
        // the next one the tab's own views, as a fresh process has them.
        ui::OutputViews::install(nullptr);
        removeRecordingServices(*model, manager);
        model->updateStreamCountTo = nullptr;
        StreamManagerModel::setShared(nullptr);
        model.reset();
        drainMainThread();
        MISOLib::sharedManager().teardown();
        kinds = {};
        MISOLib::resetShared();
        MISOLibSRTManager::resetShared();
        CoreFixture::TearDown();
    }
    void addOutputs(int n)
    {
        for (int i = 0; i < n; ++i)
            model->append(MISOStream::create(model->nextDefaultStreamName()));
    }
    MISOStreamPtr stream(int i) const { return model->streams.get()[std::size_t(i)]; }
    QStringList names() const
    {
        QStringList out;
        for (const auto& s : model->streams.get())
            out << s->name.get();
        return out;
    }

    QTemporaryDir dir;
    MISOLibStandardKinds kinds;
    std::shared_ptr<StreamManagerModel> model;
    std::shared_ptr<RecordingManager> manager;
};

} // namespace mivo::test
