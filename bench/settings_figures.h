// The settings' figures: DeclareAll with add-on files, and a script's
// changes of a setting, alone and from many threads at once.
#pragma once

#include "measure.h"

namespace bench {

// The shipped base file (every key, with its comments), and `addOns`
// add-on files of three keys.
void WriteSettingsFiles(int addOns);

// One change of a Float setting by a script, with its write of the
// saved-settings file: alone, and each of `threads` threads making
// `changes` changes of the same key at once (the figure per change).
Figure ChangeOfASetting();
Figure ConcurrentChangesOfOneSetting(int threads, int changes);

// DeclareAll with the base file and `addOns` add-on files.
Figure DeclareAllWith(int addOns, int samples);

}  // namespace bench
