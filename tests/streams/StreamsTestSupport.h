#pragma once
// Fixture for the stream record and stream store tests: fresh services, a
// fresh output library, and the log lines written since the last look.

#include "streams/StreamManagerModel.h"

#include "misolib/MISOLib.h"
#include "misolib/StandardKinds.h"

#include "core/Logging.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>
#include <vector>

namespace mivo::test {

class StreamsFixture : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
    }
    void TearDown() override
    {
        drainMainThread();
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }

    std::vector<std::pair<int, QString>> takeLog() { return log_.take(); }
    // The errors and warnings among the lines since the last look (the
    // stream's own setup and video-loss lines are info and verbose).
    std::vector<std::pair<int, QString>> takeProblems()
    {
        auto lines = takeLog();
        std::erase_if(lines, [](const auto& l) { return l.first > 2; });
        return lines;
    }
    // Lines at `level` that contain `part`.
    static int count(const std::vector<std::pair<int, QString>>& lines, int level, const QString& part)
    {
        return LogTap::count(lines, level, part);
    }
    static QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

private:
    LogTap log_;
};

// With the library's real destination kinds (simulated SDI cards, network
// outputs) and a fresh stream model.
class StreamKindsFixture : public StreamsFixture {
protected:
    void SetUp() override
    {
        StreamsFixture::SetUp();
        kinds = registerStandardOutputKinds(MISOLib::sharedManager());
        model = StreamManagerModel::create();
    }
    void TearDown() override
    {
        model.reset();
        drainMainThread();
        MISOLib::sharedManager().teardown();
        kinds = {};
        StreamsFixture::TearDown();
    }

    // An output of the first named (network) kind, under `name`.
    static MISOLibStreamOutputPtr network(const QString& name)
    {
        for (const auto& d : MISOLib::sharedManager().availableDevices())
            if (d->destination().amAbstractNamedType())
                return MISOLib::sharedManager().makeOutputWith(d, {}, name);
        return nullptr;
    }

    MISOLibStandardKinds kinds;
    std::shared_ptr<StreamManagerModel> model;
};

} // namespace mivo::test
