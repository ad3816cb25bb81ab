/*
 * Sets up the Q&A, poll, interpretation and sign-language managers on the simulated meeting and
 * gives tests filtered views of what they produce. SetUp() needs the engine first, because its
 * output sink fills stdout_; the managers are then shared, register their messages and, except for
 * interpretation, become SDK delegates here. The take methods empty their source as they read it,
 * so what a filter leaves out is lost as well.
 */
#include "FeatureHarness.h"

#include "core/Logging.h"

namespace mivo::test {

void FeatureFixture::SetUp()
{
    SimFixture::SetUp();
    useEngine();
    engine_->setStandardOutputSink([this](const QString& line) { stdout_ << line; });
    sign_ = std::make_shared<MOSCSignLanguageManager>();
    MOSCSignLanguageManager::setShared(sign_);
    interpretation_ = std::make_shared<MOSCInterpretationManager>();
    MOSCInterpretationManager::setShared(interpretation_);
    polls_ = std::make_shared<MOSCPollManager>();
    MOSCPollManager::setShared(polls_);
    qa_ = std::make_shared<MOSCQAManager>();
    MOSCQAManager::setShared(qa_);
    qa_->registerMessages();
    sign_->registerMessages();
    interpretation_->registerMessages();
    polls_->registerMessages();
    auto* ms = sim().getMeetingService();
    ms->getQAController()->setDelegate(qa_.get());
    ms->getMeetingPollingController()->setDelegate(polls_.get());
    ms->getSignInterpretationController()->setDelegate(sign_.get());
    takeOscLog();
}

void FeatureFixture::TearDown()
{
    // The controllers hold plain pointers to the managers, so the delegates go before the last
    // references do.
    simFeatures().dropDelegates();
    MOSCQAManager::resetShared();
    MOSCPollManager::resetShared();
    MOSCInterpretationManager::resetShared();
    MOSCSignLanguageManager::resetShared();
    qa_.reset();
    polls_.reset();
    interpretation_.reset();
    sign_.reset();
    SimFixture::TearDown();
}

QStringList FeatureFixture::takeStdout()
{
    // The queue's result lines and the features' own; the engine's chatter is left out.
    QStringList out;
    for (const auto& line : std::exchange(stdout_, {}))
        if (line.startsWith(QStringLiteral("success for ")) || line.contains(QStringLiteral(" with error ")) ||
            line == QStringLiteral("cannot get helper?"))
            out << line;
    return out;
}

QStringList FeatureFixture::takeLog()
{
    auto& model = MOSCLogging::sharedManager().model();
    model.drainPending();
    QStringList out;
    for (const auto& line : model.messages()) {
        // The pin capability probes after joins write their own Info lines;
        // only the tests about them want them.
        if (!keepPinLines_ && (line->message.startsWith(QStringLiteral("[Pin1 ")) || line->message.startsWith(QStringLiteral("[Pin2] "))))
            continue;
        // A General line passes up to level 3, as "3 text"; other groups pass only up to level 2,
        // as "osc 2 text". A level 3 line of another group is therefore dropped.
        if (line->group == MOSCLogGroup::General && line->level <= 3)
            out << QStringLiteral("%1 %2").arg(line->level).arg(line->message);
        else if (line->level <= 2)
            out << QStringLiteral("osc %1 %2").arg(line->level).arg(line->message);
    }
    model.removeAll();
    model.drainPending();
    return out;
}

std::vector<OscValues> FeatureFixture::take(const QString& address)
{
    std::vector<OscValues> out;
    for (const auto& m : wire)
        if (m.address == address)
            out.push_back(m.values);
    // The whole wire goes, not just the matches: a second take() for another address finds nothing
    // from the same run.
    wire.clear();
    return out;
}

QStringList FeatureFixture::takeAddresses()
{
    QStringList out;
    for (const auto& a : wireAddresses())
        if (!a.endsWith(QStringLiteral("/oscErrors")) && !a.endsWith(QStringLiteral("/list")))
            out << a;
    wire.clear();
    return out;
}

} // namespace mivo::test
