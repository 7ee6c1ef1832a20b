#pragma once

#include "marquee/MarqueeConfig.h"

// Reading and writing the marquee configuration in the settings store. No
// function here writes the settings file: values reach it with the store's
// next save by whichever caller makes it. Every load reads the store afresh
// and brings out-of-range values back into range.
namespace MarqueeSettings {

MarqueeConfig load();
// The general keys, then the geometry, then the appearance.
void save(const MarqueeConfig &config);
void saveAppearance(const MarqueeConfig &config);
void saveGeometry(const MarqueeConfig &config);
// Forgets the remembered rectangle in the record and in the store.
void clearGeometry(MarqueeConfig *config);
bool enabled();
int lineCount();

} // namespace MarqueeSettings

// 480, 800, 1100 or the custom width (300..1600; 800 when not set).
int marqueePresetWidth(const MarqueeConfig &config);
// The height that shows the configured lines at the configured text size.
int marqueeAutoBoardHeight(const MarqueeConfig &config);
