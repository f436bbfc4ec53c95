/*
 * Turns readable notation into terminal bytes, feeds them to a model and reports how the result
 * differs from what a test expects. Text passed to operator<< goes through Seq and then Bytes,
 * while Bytes alone takes raw data untouched. Callbacks registered at construction record what the
 * model emits as it parses. Verifica ties this together for table cases, starting from a new model
 * each time.
 */
#include "Sequenze.h"

#include <cstring>
#include <mutex>

namespace Nivara::Test {

QByteArray Seq(const std::string& notazione)
{
    static const struct {
        const char* nome;
        const char* byte;
    } nomi[] = {{"ESC", "\x1b"}, {"CSI", "\x1b["}, {"BEL", "\x07"}, {"BS", "\x08"}, {"HT", "\x09"},
                {"LF", "\x0a"},  {"CR", "\x0d"},   {"DEL", "\x7f"}, {"NUL", "\0"},  {"SP", " "},
                {"CAN", "\x18"}, {"SUB", "\x1a"}};
    QByteArray out;
    std::size_t i = 0;
    while (i < notazione.size()) {
        if (notazione[i] == ' ') {
            ++i;
            continue;
        }
        bool trovato = false;
        for (const auto& n : nomi) {
            const std::size_t l = std::strlen(n.nome);
            // Names match anywhere, without word limits: "ESC(0" works, but "1;1HT" ends in a tab,
            // and "1;1H T" keeps the two letters apart. A new name that begins with an existing
            // one must come before it in the table.
            if (notazione.compare(i, l, n.nome) == 0) {
                // strlen sees NUL's byte as an empty string, so its length is given by hand.
                out.append(n.byte, std::strcmp(n.nome, "NUL") == 0 ? 1 : static_cast<qsizetype>(std::strlen(n.byte)));
                i += l;
                trovato = true;
                break;
            }
        }
        if (!trovato)
            out.append(notazione[i++]);
    }
    return out;
}

Terminale::Terminale(int colonne, int righe, int storico)
    : t(std::make_unique<FONDA::RENDER::FTerminale>(colonne, righe, storico))
{
    // The callbacks capture this, so the recorder must stay at its address while the model can
    // call them.
    t->Risposte.Aggiungi([this](FONDA::RENDER::FTerminale&, const QByteArray& r) { risposte.append(r); });
    t->NuovoTitolo.Aggiungi([this](FONDA::RENDER::FTerminale&, const QString& s) { titoli.append(s); });
    t->Campanello.Aggiungi([this](FONDA::RENDER::FTerminale&) { ++campanelli; });
}

Terminale& Terminale::operator<<(const std::string& notazione)
{
    return Bytes(Seq(notazione));
}

Terminale& Terminale::Bytes(const QByteArray& dati)
{
    t->Ricevi(dati.constData(), dati.size());
    return *this;
}

QString Terminale::Schermata() const
{
    QStringList righe;
    for (int r = 0; r < t->Righe(); ++r)
        righe << t->TestoRiga(r);
    return righe.join(QLatin1Char('|'));
}

QByteArray Terminale::Risposte()
{
    QByteArray tutto;
    for (const QByteArray& r : risposte)
        tutto += r;
    risposte.clear();
    return tutto;
}

std::ostream& operator<<(std::ostream& os, const CasoSchermo& c)
{
    return os << c.nome;
}

QString Verifica(const CasoSchermo& caso)
{
    Terminale t(caso.colonne, caso.righe);
    t << caso.ingresso;
    QString errori;
    const QString attesa = QString::fromUtf8(caso.schermata);
    // Passing both texts to one arg() call keeps a "%2" inside the screen text from being
    // replaced.
    if (t.Schermata() != attesa)
        errori += QStringLiteral("schermo «%1», atteso «%2»; ").arg(t.Schermata(), attesa);
    if (t.t->CursoreRiga != caso.riga || t.t->CursoreColonna != caso.colonna)
        errori += QStringLiteral("cursore %1,%2, atteso %3,%4; ")
                      .arg(t.t->CursoreRiga)
                      .arg(t.t->CursoreColonna)
                      .arg(caso.riga)
                      .arg(caso.colonna);
    // Appended rather than returned early, so one failure reports screen, cursor and invariants
    // together.
    errori += Invarianti(*t.t);
    return errori;
}

QString Invarianti(const FONDA::RENDER::FTerminale& t)
{
    return t.Incoerenza();
}

} // namespace Nivara::Test
