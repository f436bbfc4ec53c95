#include "connections/record/Tipi.h"

namespace Nivara {

QStringList Tipi::Elenco()
{
    return {Seriale, Tcp, Telnet, Ssh, Locale};
}

bool Tipi::DiSeriale(const QString& tipo)
{
    return tipo == Seriale || tipo == Pl2303;
}

bool Tipi::DiRete(const QString& tipo)
{
    return tipo == Tcp || tipo == Telnet || tipo == Ssh;
}

bool Tipi::Interattivo(const QString& tipo)
{
    return tipo == Telnet || tipo == Ssh || tipo == Locale;
}

// TipoCambiato in the connections window compares the port box with these same three numbers, so
// the two must change together.
int Tipi::PortaDiSerie(const QString& tipo)
{
    if (tipo == Telnet)
        return 23;
    if (tipo == Ssh)
        return 22;
    return 4001;
}

} // namespace Nivara
