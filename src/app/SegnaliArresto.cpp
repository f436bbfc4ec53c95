#include "app/SegnaliArresto.h"

#include "fonda/os/FSegnaliArresto.h"

namespace Nivara {

void SegnaliArresto::Prepara()
{
    FONDA::FSegnaliArresto::Prepara();
}

SegnaliArresto::SegnaliArresto(std::function<void(int)> arresto, QObject* parent)
    : QObject(parent), segnali_(std::make_unique<FONDA::FSegnaliArresto>(std::move(arresto)))
{
}

SegnaliArresto::~SegnaliArresto() = default;

} // namespace Nivara
