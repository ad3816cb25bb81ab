#pragma once
// Start-up wiring of the meeting feature managers (interpretation, sign
// language, polls, Q&A, meeting control, reactions): their SDK delegates,
// installed once the SDK is authorised.

namespace mivo {

void installFeatureDelegates();

} // namespace mivo
