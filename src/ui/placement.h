// Where a floating text goes on the screen and how large it is drawn: the
// actor's projected position, the size by depth, and the random spread.
#pragma once

#include "host/game_forms.h"
#include "settings/catalogue.h"

namespace kestrune {

enum class Placement {
  OnScreen,    // x and y on the screen (0 to 1 each), the depth z in front of the camera
  Hidden,      // behind the camera or off the screen: nothing is drawn
  NoPosition,  // the marker or its projection is no finite number: nowhere to draw the text
};

// The actor's place on the screen: x, y and the depth z.
Placement ScreenPosition(game::Actor* actor, float* x, float* y, float* z);

// The text's size in percent at the depth z.
double DepthScale(float z);

// A random offset, uniform in [-D, +D), D being FloatingHeadshotDispersion
// when first called. UI thread only.
double RandomDispersion();

// A Float setting of the text as it is drawn with: its default when it
// holds no finite number (an infinity or NaN would put the text nowhere).
float TextSetting(SettingRow row);

}  // namespace kestrune
