#pragma once

// What the bridge tests share: the session fixture, saved records for serial pairs, and the text
// of each column.

#include "shell/sessionview/SessioneProva.h"

#include "assistant/capture/TestoSchermo.h"
#include "assistant/capture/UscitaMcp.h"
#include "support/CoppiaSocat.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QRegularExpression>

namespace Nivara::Test {

class PonteProva : public SessioneProva {
protected:
    Connessione Seriale(const QString& nome, const CoppiaSocat& coppia)
    {
        Connessione c;
        c.Nome = nome;
        c.Tipo = QStringLiteral("Seriale");
        c.Porta = coppia.A();
        c.Baud = 115200;
        c.Formato = QStringLiteral("8N1");
        c.Salva(*settings);
        return c;
    }

    // The whole text of a column, scrollback included.
    static QString Colonna(FONDA::RENDER::FTerminaleVista* vista)
    {
        return vista ? TestoSchermo::Testo(vista->Terminale(), SessioneTerminale::RigheStorico, 0) : QString();
    }

    // The rows of a column's screen, trailing blanks cut.
    static QStringList Righe(FONDA::RENDER::FTerminaleVista* vista)
    {
        QStringList righe;
        const FONDA::RENDER::FTerminale& modello = vista->Terminale();
        int quante = 0;
        {
            std::lock_guard guardia(modello.Blocco);
            quante = modello.Righe();
        }
        for (int r = 0; r < quante; ++r) {
            QString testo = modello.TestoRiga(r);
            while (!testo.isEmpty() && testo.back().isSpace())
                testo.chop(1);
            righe << testo;
        }
        return righe;
    }

    // Lines a column has taken: its scrollback and the rows above the cursor (every chunk ends its lines
    // with CR LF).
    static int Linee(FONDA::RENDER::FTerminaleVista* vista)
    {
        const FONDA::RENDER::FTerminale& modello = vista->Terminale();
        std::lock_guard guardia(modello.Blocco);
        return modello.RigheStorico() + modello.CursoreRiga;
    }

    // The columns are written on a thread of their own: waits until each has taken that many lines.
    static bool Scritte(SessioneTerminale& s, int linee)
    {
        return Entro([&] { return Linee(s.Vista()) == linee && (!s.VistaB() || Linee(s.VistaB()) == linee); });
    }

    // The bytes a hex column shows, in order: every two-digit token. The test bytes are chosen so
    // that their ASCII column holds only dots.
    static QByteArray ByteMostrati(const QString& testo)
    {
        static const QRegularExpression coppia(QStringLiteral("(?<=\\s)[0-9A-F]{2}(?=\\s)"));
        QByteArray byte;
        for (const QString& riga : testo.split(u'\n')) {
            const QString spaziata = riga + u' ';
            auto trovati = coppia.globalMatch(spaziata);
            while (trovati.hasNext())
                byte.append(static_cast<char>(trovati.next().captured().toInt(nullptr, 16)));
        }
        return byte;
    }

    static QAbstractButton* PulsanteConnetti(SessioneTerminale& s)
    {
        for (auto* b : s.BarraComandi()->findChildren<QPushButton*>())
            if (b->text() == "Connetti" || b->text() == "Disconnetti")
                return b;
        return nullptr;
    }
};

} // namespace Nivara::Test
