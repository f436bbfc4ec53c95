#pragma once

#include "fonda/events/FEvento.h"

namespace FONDA::RENDER {

// The model's events (answers, title, bell) are the base library's callback lists.
template <typename... Argomenti>
using FTerminaleEvento = FONDA::FEvento<Argomenti...>;

} // namespace FONDA::RENDER
