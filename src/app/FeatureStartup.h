#pragma once
// Start-up wiring of the meeting feature managers (interpretation, sign
// language, polls, Q&A, meeting control, reactions, waiting room): their SDK
// delegates, installed once the SDK is authorised, and the share manager handed
// to the meeting session.

namespace mivo {

void installFeatureDelegates();

} // namespace mivo
