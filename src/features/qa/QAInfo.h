#pragma once
// The Q&A items a participant record holds (its last asked, answered,
// dismissed or reopened question and its last answer): the SDK's own
// objects. The record compares them by identity, and the SDK hands out one
// object per item, so a report of the same item again is no change.

#include "mivosdk/MivoSDKQAController.h"
#include "participants/SdkInfoTypes.h"

namespace mivo::participants {

struct QuestionInfo {
    MivoSDKQuestionInfoPtr sdk;
};

struct AnswerInfo {
    MivoSDKAnswerInfoPtr sdk;
};

} // namespace mivo::participants
