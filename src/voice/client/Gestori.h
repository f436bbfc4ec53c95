#pragma once

#include "fonda/events/FEvento.h"

namespace Cantor::Client {

// The client's subscriber lists are the base library's callback lists.
template <typename... Argomenti>
using Gestori = FONDA::FEvento<Argomenti...>;

} // namespace Cantor::Client
