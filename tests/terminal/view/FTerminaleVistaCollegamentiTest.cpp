// Links in the text and from the remote program, the desktop's selection conventions, the visual bell.
#include "VistaProva.h"

#include "terminal/view/FTerminaleIndirizzi.h"

#include <QDesktopServices>
#include <QToolTip>
#include <QUrl>

#include <vector>

using FONDA::RENDER::FTerminaleIndirizzi;
using FONDA::RENDER::FTerminaleVista;
using Nivara::Test::VistaProva;

namespace {

// Stands for the desktop's opener: what reaches it is recorded, nothing is launched.
class Apritore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Schemi[] = {"http", "https", "ftp", "file", "mailto", "javascript", "data",
                                             "nivara-prova"};
    Apritore()
    {
        for (const char* schema : Schemi)
            QDesktopServices::setUrlHandler(QString::fromLatin1(schema), this, "Apri");
    }
    ~Apritore() override
    {
        for (const char* schema : Schemi)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(schema));
    }
    QStringList Aperti;

public slots:
    void Apri(const QUrl& url) { Aperti.append(url.toString()); }
};

class VistaCollegamenti : public VistaProva {
protected:
    // The bottom pixel row of a cell, where the underline of a hovered link goes.
    QRgb Fondo(const QImage& img, int riga, int colonna)
    {
        return Pixel(img, riga, colonna, 0.5, 1.0 - 0.5 / vista_->AltezzaCella());
    }
    void CtrlClic(int riga, int colonna)
    {
        Premi(riga, colonna, Qt::LeftButton, Qt::ControlModifier);
        Rilascia(riga, colonna, Qt::LeftButton, Qt::ControlModifier);
    }
    Apritore apritore;
};

} // namespace

TEST(Indirizzi, SchemiPostaEPunteggiaturaFinale)
{
    struct Caso {
        const char* Testo;
        std::vector<const char*> Destinazioni;
    };
    const Caso casi[] = {
        {"vedi https://example.com/a?b=1.", {"https://example.com/a?b=1"}},
        {"(vedi http://x.org)", {"http://x.org"}},
        {"http://x.org/wiki/A_(b), poi", {"http://x.org/wiki/A_(b)"}},
        {"<https://a.example/c>", {"https://a.example/c"}},
        {"'https://q.example/'!", {"https://q.example/"}},
        {"ftp://host.example/file.txt;", {"ftp://host.example/file.txt"}},
        {"apri file:///etc/hosts: fatto", {"file:///etc/hosts"}},
        {"HTTPS://MAIUSCOLE.EXAMPLE/", {"HTTPS://MAIUSCOLE.EXAMPLE/"}},
        {"scrivi a mario.rossi@example.it!", {"mailto:mario.rossi@example.it"}},
        {"mailto:a@b.example?", {"mailto:a@b.example"}},
        {"https://u@h.example/x e b@c.example", {"https://u@h.example/x", "mailto:b@c.example"}},
        {"javascript:alert(1) data:text/html,x ssh://h.example nivara-prova://x", {}},
        {"http:// e https://. e niente@ e @solo.example e a@b", {}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Testo);
        const QString testo = QString::fromUtf8(caso.Testo);
        const QList<FTerminaleIndirizzi::FTrovato> trovati = FTerminaleIndirizzi::Trova(testo);
        ASSERT_EQ(trovati.size(), static_cast<qsizetype>(caso.Destinazioni.size()));
        for (qsizetype i = 0; i < trovati.size(); ++i) {
            EXPECT_EQ(trovati[i].Destinazione.toStdString(), caso.Destinazioni[static_cast<std::size_t>(i)]);
            // The span is where the address is written (mailto: added only to what was written without it).
            const QString scritto = testo.mid(trovati[i].Inizio, trovati[i].Lunghezza);
            EXPECT_TRUE(trovati[i].Destinazione.endsWith(scritto)) << scritto.toStdString();
        }
    }
    for (const char* no : {"javascript:alert(1)", "data:text/html,x", "nivara-prova://x", "ssh://h"})
        EXPECT_FALSE(FTerminaleIndirizzi::Apribile(QUrl(QString::fromLatin1(no)))) << no;
    for (const char* si : {"http://a", "HTTPS://a", "ftp://a", "file:///a", "mailto:a@b.example"})
        EXPECT_TRUE(FTerminaleIndirizzi::Apribile(QUrl(QString::fromLatin1(si)))) << si;
}

TEST_F(VistaCollegamenti, UnIndirizzoSiSottolineaAlPassaggioESiApreConCtrlClic)
{
    FTerminaleVista& v = Vista(40, 4, 100);
    // A wide character before it: the link's columns are cells, not characters.
    v.Terminale().Ricevi("\xe6\x97\xa5 vai a https://tt.example/x. ora\r\n");
    const QImage prima = v.grab().toImage();
    Muovi(0, 12, Qt::NoButton);
    ASSERT_TRUE(v.Sorvolato());
    EXPECT_EQ(v.Sorvolato()->Da, 9);
    EXPECT_EQ(v.Sorvolato()->A, 28);
    EXPECT_EQ(v.Sorvolato()->Destinazione, "https://tt.example/x");
    EXPECT_EQ(v.cursor().shape(), Qt::PointingHandCursor);
    const QImage sopra = v.grab().toImage();
    EXPECT_NE(Fondo(sopra, 0, 11), Fondo(prima, 0, 11)); // underlined
    EXPECT_EQ(Fondo(sopra, 0, 11), v.Terminale().ColoreTesto);
    EXPECT_EQ(Fondo(sopra, 0, 31), Fondo(prima, 0, 31)); // " ora" is not

    // A plain click selects as ever; only Ctrl+click opens.
    Premi(0, 12);
    Rilascia(0, 12);
    EXPECT_TRUE(apritore.Aperti.isEmpty());
    CtrlClic(0, 12);
    EXPECT_EQ(apritore.Aperti, QStringList{QStringLiteral("https://tt.example/x")});
    EXPECT_FALSE(v.HaScelta());

    // Off the link: no underline, and Ctrl+click is a plain click.
    Muovi(0, 31, Qt::NoButton);
    EXPECT_FALSE(v.Sorvolato());
    EXPECT_EQ(Fondo(v.grab().toImage(), 0, 11), Fondo(prima, 0, 11));
    CtrlClic(0, 31);
    EXPECT_EQ(apritore.Aperti.size(), 1);
}

TEST_F(VistaCollegamenti, UnCollegamentoDelProgrammaMostraPrimaLaDestinazione)
{
    FTerminaleVista& v = Vista(40, 4, 100);
    v.Terminale().Ricevi("\x1b]8;;https://altrove.example/p\x1b\\la mia banca\x1b]8;;\x1b\\ e "
                         "\x1b]8;id=7;https://uguale.example/\x07https://uguale.example/\x1b]8;;\x07");
    std::vector<std::pair<QString, bool>> mostrati;
    QObject::connect(&v, &FTerminaleVista::Indirizzo, &v,
                     [&](FTerminaleVista*, const QString& d, bool aperto) { mostrati.emplace_back(d, aperto); });

    // A Ctrl+click that comes without the pointer having rested there shows where it leads, and opens nothing.
    CtrlClic(0, 3);
    ASSERT_EQ(mostrati.size(), 1u);
    EXPECT_EQ(mostrati[0], std::make_pair(QStringLiteral("https://altrove.example/p"), false));
    EXPECT_TRUE(apritore.Aperti.isEmpty());
    ASSERT_TRUE(v.Sorvolato());
    EXPECT_TRUE(v.Sorvolato()->Remoto);
    EXPECT_EQ(v.Sorvolato()->Testo, "la mia banca");
    EXPECT_EQ(v.Sorvolato()->Da, 0);
    EXPECT_EQ(v.Sorvolato()->A, 11);
    // The next opens it.
    CtrlClic(0, 5);
    EXPECT_EQ(apritore.Aperti, QStringList{QStringLiteral("https://altrove.example/p")});

    // Hovering shows the target in a tooltip at once; then one Ctrl+click opens.
    apritore.Aperti.clear();
    Muovi(1, 3, Qt::NoButton);
    Muovi(0, 4, Qt::NoButton);
    EXPECT_EQ(QToolTip::text(), "https://altrove.example/p");
    CtrlClic(0, 4);
    EXPECT_EQ(apritore.Aperti.size(), 1);

    // A link that reads as its target opens at the first Ctrl+click, without a tooltip.
    apritore.Aperti.clear();
    Muovi(1, 3, Qt::NoButton);
    mostrati.clear();
    Muovi(0, 20, Qt::NoButton);
    EXPECT_TRUE(mostrati.empty());
    CtrlClic(0, 20);
    EXPECT_EQ(apritore.Aperti, QStringList{QStringLiteral("https://uguale.example/")});
    ASSERT_EQ(mostrati.size(), 1u);
    EXPECT_EQ(mostrati[0], std::make_pair(QStringLiteral("https://uguale.example/"), true));
}

TEST_F(VistaCollegamenti, TipiNonAmmessiNonSiAprono)
{
    FTerminaleVista& v = Vista(60, 4, 100);
    // Each reads as its own target, so the first Ctrl+click would open it if it could.
    for (const char* destinazione : {"javascript:alert(1)", "data:text/html,x", "nivara-prova://x"}) {
        SCOPED_TRACE(destinazione);
        v.Terminale().Ricevi("\x1b[2J\x1b[H");
        v.Terminale().Ricevi(QByteArray("\x1b]8;;") + destinazione + "\x1b\\" + destinazione + "\x1b]8;;\x1b\\");
        Muovi(1, 0, Qt::NoButton);
        Muovi(0, 2, Qt::NoButton);
        ASSERT_TRUE(v.Sorvolato());
        CtrlClic(0, 2);
        CtrlClic(0, 2);
    }
    EXPECT_TRUE(apritore.Aperti.isEmpty()) << apritore.Aperti.join(u' ').toStdString();
}

TEST_F(VistaCollegamenti, TriploClicSceglieLaRigaIntera)
{
    FTerminaleVista& v = Vista(10, 4, 100);
    // The first line wraps into the second row.
    v.Terminale().Ricevi("una riga lunga\r\ndue parole");
    const auto clic = [this](QEvent::Type tipo, int riga, int colonna, ulong quando) {
        const QPointF p = Punto(riga, colonna);
        QMouseEvent e(tipo, p, vista_->mapToGlobal(p), Qt::LeftButton,
                      tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        e.setTimestamp(quando);
        QApplication::sendEvent(vista_.get(), &e);
    };
    const auto doppio = [&](int riga, int colonna, ulong t) {
        clic(QEvent::MouseButtonPress, riga, colonna, t);
        clic(QEvent::MouseButtonRelease, riga, colonna, t + 1);
        clic(QEvent::MouseButtonDblClick, riga, colonna, t + 2);
        clic(QEvent::MouseButtonRelease, riga, colonna, t + 3);
    };
    doppio(1, 2, 1000);
    EXPECT_EQ(v.TestoScelto(), "unga");
    clic(QEvent::MouseButtonPress, 1, 2, 1100);
    clic(QEvent::MouseButtonRelease, 1, 2, 1101);
    EXPECT_EQ(v.TestoScelto(), "una riga lunga");

    doppio(2, 1, 5000);
    clic(QEvent::MouseButtonPress, 2, 1, 5100);
    clic(QEvent::MouseButtonRelease, 2, 1, 5101);
    EXPECT_EQ(v.TestoScelto(), "due parole");

    // Too late after the double click, or on another row: a plain click.
    doppio(2, 1, 9000);
    clic(QEvent::MouseButtonPress, 2, 1, 9000 + 3 + 10000);
    clic(QEvent::MouseButtonRelease, 2, 1, 9000 + 3 + 10001);
    EXPECT_FALSE(v.HaScelta());
    doppio(2, 1, 30000);
    clic(QEvent::MouseButtonPress, 0, 1, 30100);
    clic(QEvent::MouseButtonRelease, 0, 1, 30101);
    EXPECT_FALSE(v.HaScelta());
}

TEST_F(VistaCollegamenti, IlCampanelloInverteLaVistaPerUnAttimoESiSpegneDaSe)
{
    FTerminaleVista& v = Vista(20, 4, 100);
    int campanelli = 0;
    QObject::connect(&v, &FTerminaleVista::Campanello, &v, [&] { ++campanelli; });
    const QImage prima = v.grab().toImage();
    v.Terminale().Ricevi("\a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return campanelli == 1; }));
    EXPECT_FALSE(v.InLampo()); // the view flashes only when its owner asks
    // A flood of bells is one event, not one per byte.
    v.Terminale().Ricevi(QByteArray(100000, '\a'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return campanelli == 2; }));
    QApplication::processEvents();
    EXPECT_EQ(campanelli, 2);
    v.Lampeggia();
    EXPECT_TRUE(v.InLampo());
    const QImage lampo = v.grab().toImage();
    EXPECT_EQ(Pixel(lampo, 2, 5), ~Pixel(prima, 2, 5) & 0xFFFFFFu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.InLampo(); }));
    EXPECT_EQ(Pixel(v.grab().toImage(), 2, 5), Pixel(prima, 2, 5));
    // Nothing left running once it is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.InProgramma(); }));
    for (const QTimer* timer : v.findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
}

TEST_F(VistaCollegamenti, UnaVistaNascostaDiceUnaVoltaCheIlModelloECambiato)
{
    FTerminaleVista& v = Vista(20, 4, 100);
    int attivita = 0;
    QObject::connect(&v, &FTerminaleVista::Attivita, &v, [&] { ++attivita; });
    v.Terminale().Ricevi("in vista");
    QApplication::processEvents();
    EXPECT_EQ(attivita, 0);
    v.hide();
    // The view's own changes (focus, a font) are no activity, and do not use up the one wake-up.
    v.ImpostaCorpo(15);
    QApplication::processEvents();
    EXPECT_EQ(attivita, 0);
    v.Terminale().Ricevi("fuori");
    ASSERT_TRUE(QTest::qWaitFor([&] { return attivita == 1; }));
    v.Terminale().Ricevi("ancora");
    QApplication::processEvents();
    EXPECT_EQ(attivita, 1);
    v.show();
    v.hide();
    v.Terminale().Ricevi("di nuovo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return attivita == 2; }));
}

#include "FTerminaleVistaCollegamentiTest.moc"
