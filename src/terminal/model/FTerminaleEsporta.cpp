#include "terminal/model/FTerminaleEsporta.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace FONDA::RENDER {

namespace {

using Formato = FTerminaleEsporta::Formato;

const FTerminaleRiga& RigaAssoluta(const FTerminale& t, int assoluta)
{
    const int storico = t.RigheStorico();
    if (assoluta < storico)
        return *t.RigaStorico(std::max(assoluta, 0));
    return t.Schermo().Riga(std::min(assoluta - storico, t.Righe() - 1));
}

bool RigaVuota(const FTerminaleRiga& riga)
{
    for (int i = 0; i < riga.Lunghezza(); ++i) {
        const FTerminaleCella c = riga.Cella(i);
        if (!c.EVuota() || c.Stile().Sfondo != -1 || c.Stile().Ha(FTerminaleStile::Inverso))
            return false;
    }
    return true;
}

QString Esadecimale(std::uint32_t colore)
{
    return QStringLiteral("#%1").arg(colore & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

void Colore(QString& sgr, std::int32_t codice, bool sfondo)
{
    if (codice < 0)
        return;
    if (codice > 0xFFFFFF) {
        const auto c = static_cast<std::uint32_t>(codice);
        sgr += QStringLiteral(";%1;2;%2;%3;%4")
                   .arg(sfondo ? 48 : 38)
                   .arg((c >> 16) & 0xFFu)
                   .arg((c >> 8) & 0xFFu)
                   .arg(c & 0xFFu);
    } else {
        sgr += QStringLiteral(";%1;5;%2").arg(sfondo ? 48 : 38).arg(codice & 0xFF);
    }
}

QString Sgr(const FTerminaleStile& s)
{
    QString sgr = QStringLiteral("\x1b[0");
    static constexpr std::pair<std::uint16_t, int> Attributi[] = {
        {FTerminaleStile::Grassetto, 1},     {FTerminaleStile::Attenuato, 2}, {FTerminaleStile::Corsivo, 3},
        {FTerminaleStile::Sottolineato, 4},  {FTerminaleStile::Lampeggiante, 5}, {FTerminaleStile::Inverso, 7},
        {FTerminaleStile::Nascosto, 8},      {FTerminaleStile::Barrato, 9},
        {FTerminaleStile::DoppiaSottolineatura, 21}, {FTerminaleStile::Sopralineato, 53},
    };
    for (const auto& [bit, codice] : Attributi)
        if (s.Ha(bit))
            sgr += QStringLiteral(";%1").arg(codice);
    Colore(sgr, s.PrimoPiano, false);
    Colore(sgr, s.Sfondo, true);
    return sgr + QLatin1Char('m');
}

// The CSS of a style, as the view draws it (inverse, faint and hidden applied); "" for the page's own.
QString Css(const FTerminale& t, const FTerminaleStile& s)
{
    std::uint32_t primo = t.ColoreDa(s.PrimoPiano, false);
    std::uint32_t sfondo = t.ColoreDa(s.Sfondo, true);
    if (s.Ha(FTerminaleStile::Inverso) != t.SchermoInverso)
        std::swap(primo, sfondo);
    if (s.Ha(FTerminaleStile::Attenuato)) {
        std::uint32_t r = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            r |= ((((primo >> shift) & 0xFFu) + ((sfondo >> shift) & 0xFFu)) / 2) << shift;
        primo = r;
    }
    if (s.Ha(FTerminaleStile::Nascosto))
        primo = sfondo;
    const std::uint32_t testo = t.SchermoInverso ? t.ColoreSfondo : t.ColoreTesto;
    const std::uint32_t fondo = t.SchermoInverso ? t.ColoreTesto : t.ColoreSfondo;
    QStringList css;
    if (primo != testo)
        css << QStringLiteral("color:") + Esadecimale(primo);
    if (sfondo != fondo)
        css << QStringLiteral("background:") + Esadecimale(sfondo);
    if (s.Ha(FTerminaleStile::Grassetto))
        css << QStringLiteral("font-weight:bold");
    if (s.Ha(FTerminaleStile::Corsivo))
        css << QStringLiteral("font-style:italic");
    QStringList linee;
    if (s.Ha(FTerminaleStile::Sottolineato) || s.Ha(FTerminaleStile::DoppiaSottolineatura))
        linee << QStringLiteral("underline");
    if (s.Ha(FTerminaleStile::Barrato))
        linee << QStringLiteral("line-through");
    if (s.Ha(FTerminaleStile::Sopralineato))
        linee << QStringLiteral("overline");
    if (!linee.isEmpty())
        css << QStringLiteral("text-decoration:") + linee.join(u' ');
    return css.join(u';');
}

// Writes runs of one style; the style is closed at each line end, so every line stands alone.
class Scrittore {
public:
    Scrittore(const FTerminale& t, Formato formato) : t_(t), formato_(formato) {}

    void Cella(const FTerminaleStile& stile, const QString& testo)
    {
        if (formato_ != Formato::Testo && (!aperto_ || !(stile == stile_))) {
            Chiudi();
            Apri(stile);
        }
        if (formato_ == Formato::Html)
            uscita_ += testo.toHtmlEscaped();
        else
            uscita_ += testo;
    }
    void FineRiga(bool aCapo)
    {
        Chiudi();
        if (aCapo)
            uscita_ += QLatin1Char('\n');
    }
    QString Fine()
    {
        Chiudi();
        if (formato_ != Formato::Html)
            return std::move(uscita_);
        const QString pagina =
            QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>NIVARA</title></head>\n"
                           "<body style=\"margin:0;background:%1\"><pre style=\"margin:0;padding:8px;color:%2;"
                           "background:%1;font-family:monospace\">")
                .arg(Esadecimale(t_.SchermoInverso ? t_.ColoreTesto : t_.ColoreSfondo),
                     Esadecimale(t_.SchermoInverso ? t_.ColoreSfondo : t_.ColoreTesto));
        return pagina + uscita_ + QStringLiteral("</pre></body></html>\n");
    }

private:
    void Apri(const FTerminaleStile& stile)
    {
        stile_ = stile;
        aperto_ = true;
        if (formato_ == Formato::Ansi) {
            ansi_ = !(stile == FTerminaleStile{});
            if (ansi_)
                uscita_ += Sgr(stile);
        } else {
            const QString css = Css(t_, stile);
            span_ = !css.isEmpty();
            if (span_)
                uscita_ += QStringLiteral("<span style=\"") + css + QStringLiteral("\">");
        }
    }
    void Chiudi()
    {
        if (!aperto_)
            return;
        aperto_ = false;
        if (formato_ == Formato::Ansi && ansi_)
            uscita_ += QStringLiteral("\x1b[0m");
        else if (formato_ == Formato::Html && span_)
            uscita_ += QStringLiteral("</span>");
        ansi_ = span_ = false;
    }

    const FTerminale& t_;
    Formato formato_;
    QString uscita_;
    FTerminaleStile stile_;
    bool aperto_ = false;
    bool ansi_ = false;
    bool span_ = false;
};

} // namespace

QString FTerminaleEsporta::Parte(const FTerminale& t, Formato formato, const FTerminale::FPosizione& da,
                                 const FTerminale::FPosizione& a, int* righe)
{
    if (righe)
        *righe = 0;
    if (da.Riga < 0)
        return QString();
    FTerminale::FPosizione inizio = da;
    FTerminale::FPosizione fine = a;
    if (fine.Riga < inizio.Riga || (fine.Riga == inizio.Riga && fine.Colonna < inizio.Colonna))
        std::swap(inizio, fine);
    const int ultima = std::min(fine.Riga, t.RigheStorico() + t.Righe() - 1);
    Scrittore scrittore(t, formato);
    int scritte = 0;
    for (int i = std::max(inizio.Riga, 0); i <= ultima; ++i) {
        const FTerminaleRiga& riga = RigaAssoluta(t, i);
        const bool continua = riga.Continua && i != fine.Riga;
        const int primo = std::max(i == inizio.Riga ? inizio.Colonna : 0, 0);
        int finale = std::min(i == fine.Riga ? fine.Colonna : riga.Lunghezza() - 1, riga.Lunghezza() - 1);
        // Trailing blanks with the page's background are left out at a hard line end.
        if (!continua) {
            while (finale >= primo) {
                const FTerminaleCella c = riga.Cella(finale);
                if (!(c.EVuota() && c.Stile().Sfondo == -1 && !c.Stile().Ha(FTerminaleStile::Inverso)) &&
                    c.Larghezza() != 0)
                    break;
                --finale;
            }
        }
        for (int c = primo; c <= finale; ++c) {
            const FTerminaleCella cella = riga.Cella(c);
            if (cella.Larghezza() == 0)
                continue;
            const QString carattere = riga.Carattere(c);
            scrittore.Cella(cella.Stile(), carattere.isEmpty() ? QStringLiteral(" ") : carattere);
        }
        if (continua)
            continue;
        ++scritte;
        scrittore.FineRiga(true);
    }
    if (righe)
        *righe = scritte;
    return scrittore.Fine();
}

QString FTerminaleEsporta::Tutto(const FTerminale& t, Formato formato, int* righe)
{
    const int storico = t.RigheStorico();
    int ultima = storico + t.Righe() - 1;
    while (ultima >= storico && RigaVuota(t.Schermo().Riga(ultima - storico)))
        --ultima;
    if (ultima < 0) {
        if (righe)
            *righe = 0;
        return Scrittore(t, formato).Fine();
    }
    return Parte(t, formato, {0, 0}, {ultima, FTerminale::MassimoColonne}, righe);
}

FTerminaleEsporta::Formato FTerminaleEsporta::DaNome(const QString& percorso)
{
    const QString nome = percorso.toLower();
    if (nome.endsWith(QLatin1String(".html")) || nome.endsWith(QLatin1String(".htm")))
        return Formato::Html;
    if (nome.endsWith(QLatin1String(".ans")) || nome.endsWith(QLatin1String(".ansi")))
        return Formato::Ansi;
    return Formato::Testo;
}

} // namespace FONDA::RENDER
