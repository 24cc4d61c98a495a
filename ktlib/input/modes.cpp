#include "input/modes.h"

namespace kt::input {

ModeState g_modes;

}  // namespace kt::input
