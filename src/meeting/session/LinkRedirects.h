#pragma once
// Follows the HTTP redirects of a meeting link (a vanity link) to the URL it
// finally names. Main thread. Requests for meeting-domain hosts go to the
// configured link-service origin when one is set (simulated mode, tests).

#include "MeetingLinks.h"

#include <QUrl>

#include <functional>

namespace mivo {

// `done` receives the final URL (the last one reached: a response that is
// not a redirect, or a redirect to a place that is not fetched: another
// host or another scheme), or the failure: a transport error or time-out,
// or more than `maxHops` redirects.
void followLinkRedirects(const QUrl& url, int maxHops, std::function<void(Outcome<QUrl>)> done);

// The URL a request for `logical` really goes to.
QUrl requestUrlFor(const QUrl& logical);

} // namespace mivo
