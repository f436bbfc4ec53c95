#pragma once

#include "fonda/events/FPromessa.h"

namespace FUI {

// The dialogs' results are the base library's deferred results, so that a Qt Core library can hand one to a
// dialog and take one from it.
template <class T>
using FAsync = FONDA::FPromessa<T>;

} // namespace FUI
