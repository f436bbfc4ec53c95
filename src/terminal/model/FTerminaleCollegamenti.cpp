// Hyperlinks a host puts on its text (OSC 8): the cells carry a small id, the model keeps the targets.
#include "terminal/model/FTerminale.h"

#include <vector>

namespace FONDA::RENDER {

QString FTerminale::Collegamento(int id) const
{
    if (id <= 0 || id > static_cast<int>(collegamenti_.size()))
        return QString();
    return collegamenti_[static_cast<std::size_t>(id - 1)];
}

// "8;params;URI": an empty URI ends the link. Cells printed meanwhile carry the link's id in their style.
void FTerminale::ComandoCollegamento(const QString& argomento)
{
    const qsizetype sep = argomento.indexOf(QLatin1Char(';'));
    if (sep < 0)
        return;
    const QString parametri = argomento.left(sep);
    const QString destinazione = argomento.mid(sep + 1);
    if (destinazione.isEmpty() || destinazione.size() > LunghezzaCollegamento) {
        Stile.Collegamento = 0;
        return;
    }
    // Cells with the same id parameter and target are one link, wherever they are printed.
    QString nome;
    for (const QString& p : parametri.split(QLatin1Char(':')))
        if (p.startsWith(QLatin1String("id=")))
            nome = p.mid(3);
    Stile.Collegamento =
        static_cast<std::uint16_t>(NumeroCollegamento(nome + QLatin1Char('\n') + destinazione, destinazione));
}

int FTerminale::NumeroCollegamento(const QString& chiave, const QString& destinazione)
{
    if (const auto trovato = chiaviCollegamenti_.constFind(chiave); trovato != chiaviCollegamenti_.cend())
        return trovato.value();
    ++richiesteCollegamenti_;
    // A full table is swept for ids that no cell carries any more; once 256 new links or a byte for every
    // four cells came since the last sweep, so that a host sending link after link does not make every
    // one of them walk the whole scrollback (the sweep then costs about what parsing those bytes did).
    if (collegamentiLiberi_.empty() && collegamenti_.size() >= FTerminaleStile::MassimoCollegamento) {
        const std::uint64_t celle = static_cast<std::uint64_t>(colonne_) *
                                    static_cast<std::uint64_t>(2 * righe_ + static_cast<int>(storico_.size()));
        if (richiesteCollegamenti_ >= 256 || ricevutiCollegamenti_ >= celle / 4)
            PulisciCollegamenti();
    }
    int id = 0;
    if (!collegamentiLiberi_.empty()) {
        id = collegamentiLiberi_.back();
        collegamentiLiberi_.pop_back();
        collegamenti_[static_cast<std::size_t>(id - 1)] = destinazione;
    } else if (collegamenti_.size() < FTerminaleStile::MassimoCollegamento) {
        collegamenti_.push_back(destinazione);
        id = static_cast<int>(collegamenti_.size());
    } else {
        return 0; // every id is on screen or in the scrollback: the text shows without a link
    }
    chiaviCollegamenti_.insert(chiave, id);
    return id;
}

void FTerminale::PulisciCollegamenti()
{
    richiesteCollegamenti_ = 0;
    ricevutiCollegamenti_ = 0;
    std::vector<bool> usati(collegamenti_.size() + 1, false);
    const auto segna = [&usati](const FTerminaleRiga& riga) {
        for (int i = 0; i < riga.Lunghezza(); ++i) {
            const int id = riga.Cella(i).Stile().Collegamento;
            if (id > 0 && id < static_cast<int>(usati.size()))
                usati[static_cast<std::size_t>(id)] = true;
        }
    };
    for (const FTerminaleRigaPtr& riga : storico_)
        segna(*riga);
    for (int i = 0; i < principale_.Righe(); ++i)
        segna(principale_.Riga(i));
    for (int i = 0; i < alternativo_.Righe(); ++i)
        segna(alternativo_.Riga(i));
    for (const FCursoreSalvato& s : salvati_)
        if (s.Stile.Collegamento < usati.size())
            usati[s.Stile.Collegamento] = true;
    if (Stile.Collegamento < usati.size())
        usati[Stile.Collegamento] = true;
    for (auto it = chiaviCollegamenti_.begin(); it != chiaviCollegamenti_.end();) {
        if (usati[static_cast<std::size_t>(it.value())]) {
            ++it;
            continue;
        }
        collegamenti_[static_cast<std::size_t>(it.value() - 1)].clear();
        collegamentiLiberi_.push_back(it.value());
        it = chiaviCollegamenti_.erase(it);
    }
}

} // namespace FONDA::RENDER
