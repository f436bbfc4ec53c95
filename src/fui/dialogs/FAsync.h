#pragma once

#include "fonda/events/FAsync.h"

namespace FUI {

// The dialogs' results are the base library's, so that a Qt Core library can hand one to a dialog.
using FONDA::FAsync;

} // namespace FUI
