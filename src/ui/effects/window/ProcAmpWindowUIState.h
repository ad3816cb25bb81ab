#pragma once
// The effects window's own state: what the preview shows (bypass, guides,
// mask, scopes), the unapplied-changes mirror the controller asks before
// switching or closing, and two request tokens. Writing a fresh UUID to a
// token asks the window content to act (`reseedToken`: re-read the model
// from the output's committed values; `reconnectToken`: point the model at
// the stream's current output object and push the preview); the content
// reacts to the change, never to the value. Made with the controller and
// kept for its life. Main thread.

#include "video/scopes/ProcAmpScopeData.h"
#include "video/types/PreviewGuides.h"

#include "core/Observable.h"

#include <QUuid>

#include <set>

namespace mivo::ui {

struct ProcAmpWindowUIState {
    Observable<bool> bypass{false};
    Observable<std::set<GuideOverlay>> activeGuides{{}};
    Observable<AspectRatioOverlay> aspectRatioOverlay{AspectRatioOverlay::none};
    Observable<std::set<ProcAmpScopeType>> activeProcAmpScopes{{}};
    Observable<bool> hasUnappliedChanges{false};
    Observable<QUuid> reseedToken{QUuid::createUuid()};
    Observable<QUuid> reconnectToken{QUuid::createUuid()};

    void requestReseed() { reseedToken = QUuid::createUuid(); }
    void requestReconnect() { reconnectToken = QUuid::createUuid(); }
};

} // namespace mivo::ui
