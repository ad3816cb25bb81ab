#pragma once
// The audio rows of the General settings page: the four defaults of new
// output channels and the default embedded audio mode of new video outputs,
// each bound both ways to its settings model.

namespace mivo::ui {

// Registers "AdvancedAudio_DefaultChannelMode", "AdvancedAudio_PanPattern",
// "AdvancedAudio_DefaultGainReduction", "AdvancedAudio_DefaultDelay" and
// "EmbeddedAudio_DefaultMode" with the General page.
void registerAudioDefaultsRows();

} // namespace mivo::ui
