#pragma once
// The Meeting tab's views in a 1350 × 700 window, over the simulated meeting
// and the local stand-in of the events service, signed in.

#include "meeting_control/MeetingSimFixture.h"

#include "meeting/auth/AuthService.h"
#include "meeting/auth/HttpClient.h"
#include "meeting/auth/ServiceConfig.h"

#include "system/Keychain.h"
#include "webstandin/WebStandIn.h"

#include <QApplication>
#include <QWidget>

#include <memory>

namespace mivo::test {

class MeetingViewsFixture : public MeetingSimFixture {
protected:
    void SetUp() override
    {
        MeetingSimFixture::SetUp();
        HttpClient::setShared(std::make_shared<HttpClient>());
        standIn = std::make_unique<webstandin::WebStandIn>();
        ASSERT_TRUE(standIn->start());
        ServiceConfig::setCurrent(ServiceConfig::allAt(standIn->origin()));
        KeychainWrapper::shared().save(standIn->issueAccessToken(), accessTokenKey(), keychainAccount());
        window = std::make_unique<QWidget>();
        window->resize(1350, 700);
    }
    void TearDown() override
    {
        window.reset();
        MeetingSimFixture::TearDown();
        standIn.reset();
    }
    // Serves the main thread (the stand-in answers for real) until `done` holds.
    bool until(const std::function<bool()>& done) { return waitUntil(done, std::chrono::seconds(20)); }

    std::unique_ptr<webstandin::WebStandIn> standIn;
    std::unique_ptr<QWidget> window;
};

} // namespace mivo::test
