#include "shell/registry/RegistroSessioni.h"

namespace Nivara {

void RegistroSessioni::Aggiungi(SessioneTerminale* sessione, int numero)
{
    if (!sessione || Contiene(sessione))
        return;
    sessioni_.append(sessione);
    numeri_[sessione] = numero;
}

bool RegistroSessioni::Togli(SessioneTerminale* sessione)
{
    if (!sessione || !sessioni_.removeOne(sessione))
        return false;
    numeri_.erase(sessione);
    staccate_.erase(sessione);
    if (attiva_ == sessione)
        attiva_ = nullptr;
    return true;
}

bool RegistroSessioni::Contiene(const SessioneTerminale* sessione) const
{
    return sessione && numeri_.count(sessione) > 0;
}

SessioneTerminale* RegistroSessioni::Trova(int numero) const
{
    // No number: the terminal the user is at, else the oldest one.
    if (numero <= 0)
        return attiva_ ? attiva_ : (sessioni_.isEmpty() ? nullptr : sessioni_.first());
    for (SessioneTerminale* sessione : sessioni_)
        if (numeri_.at(sessione) == numero)
            return sessione;
    return nullptr;
}

bool RegistroSessioni::ImpostaAttiva(SessioneTerminale* sessione)
{
    if (sessione && !Contiene(sessione))
        return false;
    attiva_ = sessione;
    return true;
}

FinestraTerminale* RegistroSessioni::Finestra(const SessioneTerminale* sessione) const
{
    const auto trovata = staccate_.find(const_cast<SessioneTerminale*>(sessione));
    return trovata == staccate_.end() ? nullptr : trovata->second;
}

void RegistroSessioni::Stacca(SessioneTerminale* sessione, FinestraTerminale* finestra)
{
    if (Contiene(sessione) && finestra)
        staccate_[sessione] = finestra;
}

FinestraTerminale* RegistroSessioni::Riaggancia(SessioneTerminale* sessione)
{
    const auto trovata = staccate_.find(sessione);
    if (trovata == staccate_.end())
        return nullptr;
    FinestraTerminale* finestra = trovata->second;
    staccate_.erase(trovata);
    return finestra;
}

} // namespace Nivara
