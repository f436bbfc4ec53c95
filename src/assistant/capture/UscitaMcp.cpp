#include "assistant/capture/UscitaMcp.h"

#include "fonda/mcp/FChiamataMcp.h"

#include "fonda/text/Utf8.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <unordered_set>

namespace Nivara {

namespace {

// The ring's first size; it doubles from there.
constexpr qsizetype PrimaCapacita = 16384;
// Clients remembered per capture; the one least recently made goes first.
constexpr std::size_t MassimoClienti = 256;
// A sequence still open at the end of a read is left for the next one up to this length; longer, it is
// dropped with the text around it.
constexpr qsizetype MassimoIncompleto = 4096;

// Characters in UTF-8 bytes: those that begin one.
std::uint64_t Iniziali(const char* dati, qsizetype quanti)
{
    std::uint64_t n = 0;
    for (qsizetype i = 0; i < quanti; ++i)
        n += (static_cast<unsigned char>(dati[i]) & 0xC0) != 0x80;
    return n;
}

// Every capture alive, for ChiudiTutte. Lock order: this one, then a capture's own.
struct Registro {
    std::mutex blocco;
    std::unordered_set<UscitaMcp*> tutte;
};

Registro& Tutte()
{
    static Registro registro;
    return registro;
}

} // namespace

UscitaMcp::UscitaMcp()
{
    Registro& registro = Tutte();
    std::lock_guard lock(registro.blocco);
    registro.tutte.insert(this);
}

UscitaMcp::~UscitaMcp()
{
    Registro& registro = Tutte();
    std::lock_guard lock(registro.blocco);
    registro.tutte.erase(this);
}

void UscitaMcp::Chiudi()
{
    {
        std::lock_guard lock(blocco_);
        chiusa_ = true;
    }
    arrivato_.notify_all();
}

bool UscitaMcp::Chiusa() const
{
    std::lock_guard lock(blocco_);
    return chiusa_;
}

void UscitaMcp::ChiudiTutte()
{
    Registro& registro = Tutte();
    std::lock_guard lock(registro.blocco);
    for (UscitaMcp* uscita : registro.tutte)
        uscita->Chiudi();
}

void UscitaMcp::Aggiungi(const char* dati, qsizetype quanti)
{
    if (!dati || quanti <= 0)
        return;
    bool sveglia = false;
    {
        std::lock_guard lock(blocco_);
        Scrivi(dati, quanti);
        ++arrivi_;
        sveglia = inAttesa_ > 0;
    }
    if (sveglia)
        arrivato_.notify_all();
}

// Bytes, not text: the receiving thread only copies, and the decoding is left to the reader, which
// also sees a character or a bad sequence split between two chunks as the same bytes in one.
void UscitaMcp::Scrivi(const char* dati, qsizetype quanti)
{
    if (capacita_ < MassimoByte && lunghezza_ + quanti > capacita_)
        Cresci(lunghezza_ + quanti);
    const std::uint64_t prima = inizio_;
    if (quanti >= capacita_) {
        // Longer than the ring (only a chunk larger than MassimoByte): its tail alone is kept.
        Togli(lunghezza_);
        caratteriInizio_ += Iniziali(dati, quanti - capacita_);
        inizio_ += static_cast<std::uint64_t>(quanti - capacita_);
        dati += quanti - capacita_;
        quanti = capacita_;
        testa_ = 0;
    } else if (lunghezza_ + quanti > capacita_) {
        // The oldest bytes make room, counted before they are written over.
        Togli(lunghezza_ + quanti - capacita_);
    }
    const qsizetype fine = (testa_ + lunghezza_) % capacita_;
    const qsizetype primi = std::min(quanti, capacita_ - fine);
    std::copy_n(dati, primi, anello_.get() + fine);
    std::copy_n(dati + primi, quanti - primi, anello_.get());
    lunghezza_ += quanti;
    if (inizio_ != prima) {
        // Start on a character, not inside one (a bad run of continuation bytes loses at most three).
        for (int i = 0; i < 3 && lunghezza_ > 0 && FONDA::RENDER::Utf8Seguito(anello_[testa_]); ++i)
            Togli(1);
    }
}

// Only while the ring is below MassimoByte. The bytes may have turned round its end even so (a read
// leaves a character still missing bytes wherever it lies); they land in order at the new ring's start.
void UscitaMcp::Cresci(qsizetype almeno)
{
    const qsizetype capacita = std::min(MassimoByte, std::max({capacita_ * 2, almeno, PrimaCapacita}));
    auto anello = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(capacita));
    if (lunghezza_ > 0) {
        const qsizetype primi = std::min(lunghezza_, capacita_ - testa_);
        std::copy_n(anello_.get() + testa_, primi, anello.get());
        std::copy_n(anello_.get(), lunghezza_ - primi, anello.get() + primi);
    }
    anello_ = std::move(anello);
    capacita_ = capacita;
    testa_ = 0;
}

qsizetype UscitaMcp::Interi() const
{
    // The last bytes, in a row even where the ring turns between them.
    char coda[3];
    const qsizetype quanti = std::min<qsizetype>(3, lunghezza_);
    for (qsizetype i = 0; i < quanti; ++i)
        coda[i] = anello_[(testa_ + lunghezza_ - quanti + i) % capacita_];
    return lunghezza_ - quanti + FONDA::RENDER::Utf8Interi(coda, quanti);
}

QByteArray UscitaMcp::Completi() const
{
    const qsizetype completi = Interi();
    QByteArray copia(completi, Qt::Uninitialized);
    if (completi == 0)
        return copia;
    const qsizetype primi = std::min(completi, capacita_ - testa_);
    std::copy_n(anello_.get() + testa_, primi, copia.data());
    std::copy_n(anello_.get(), completi - primi, copia.data() + primi);
    return copia;
}

void UscitaMcp::Togli(qsizetype quanti)
{
    quanti = std::min(quanti, lunghezza_);
    const qsizetype primi = std::min(quanti, capacita_ - testa_);
    if (quanti > 0)
        caratteriInizio_ += Iniziali(anello_.get() + testa_, primi) + Iniziali(anello_.get(), quanti - primi);
    inizio_ += static_cast<std::uint64_t>(quanti);
    lunghezza_ -= quanti;
    testa_ = lunghezza_ == 0 ? 0 : (testa_ + quanti) % capacita_;
}

QString UscitaMcp::Testo(const QByteArray& byte, qsizetype* tagliati)
{
    QString testo = QString::fromUtf8(byte);
    if (testo.size() > Massimo) {
        qsizetype via = testo.size() - Massimo;
        // Never keep half of a surrogate pair: the text must stay valid for UTF-8 and JSON.
        if (testo.at(via).isLowSurrogate())
            ++via;
        if (tagliati)
            *tagliati = via;
        testo.remove(0, via);
    }
    return testo;
}

void UscitaMcp::Svuota()
{
    std::lock_guard lock(blocco_);
    // A character still missing bytes is kept for the bytes that follow, as a decoder would.
    Togli(Interi());
    ++svuotamenti_;
    // Nobody has lost what was cleared on purpose.
    for (auto& [cliente, posizione] : clienti_) {
        if (posizione.Byte < inizio_) {
            posizione.Byte = inizio_;
            posizione.Caratteri = caratteriInizio_;
        }
    }
}

UscitaMcp::Posizione& UscitaMcp::Di(std::uint64_t cliente)
{
    auto trovato = clienti_.find(cliente);
    if (trovato != clienti_.end())
        return trovato->second;
    if (clienti_.size() >= MassimoClienti)
        clienti_.erase(clienti_.begin());
    Posizione& nuova = clienti_[cliente];
    nuova.Byte = inizio_;
    nuova.Caratteri = caratteriInizio_;
    nuova.Invio = inizio_;
    return nuova;
}

QByteArray UscitaMcp::Da(std::uint64_t da) const
{
    const qsizetype salta = da > inizio_ ? static_cast<qsizetype>(da - inizio_) : 0;
    const qsizetype quanti = Interi() - salta;
    if (quanti <= 0)
        return QByteArray();
    QByteArray copia(quanti, Qt::Uninitialized);
    const qsizetype partenza = (testa_ + salta) % capacita_;
    const qsizetype primi = std::min(quanti, capacita_ - partenza);
    std::copy_n(anello_.get() + partenza, primi, copia.data());
    std::copy_n(anello_.get(), quanti - primi, copia.data() + primi);
    return copia;
}

QString UscitaMcp::DaInizio(qsizetype massimo) const
{
    QByteArray tenuti;
    {
        std::lock_guard lock(blocco_);
        tenuti = Da(inizio_);
    }
    // Cleaned with the lock released: a flood goes on meanwhile.
    const QString testo = Pulito(Testo(tenuti));
    if (testo.size() <= massimo)
        return testo;
    return testo.left(massimo) +
           QStringLiteral("\n[\u2026 altri %1 caratteri dopo questi: leggi_uscita per i nuovi]").arg(testo.size() - massimo);
}

void UscitaMcp::SegnaInvio(std::uint64_t cliente)
{
    std::lock_guard lock(blocco_);
    Di(cliente).Invio = inizio_ + static_cast<std::uint64_t>(lunghezza_);
}

void UscitaMcp::Collegata(bool ponte)
{
    std::lock_guard lock(blocco_);
    collegata_ = true;
    ponte_ = ponte;
    motivo_.clear();
}

void UscitaMcp::Scollegata(const QString& motivo)
{
    {
        std::lock_guard lock(blocco_);
        collegata_ = false;
        ponte_ = false;
        motivo_ = motivo;
        ++scollegamenti_;
    }
    arrivato_.notify_all();
}

bool UscitaMcp::Ponte() const
{
    std::lock_guard lock(blocco_);
    return ponte_;
}

QString UscitaMcp::Leggi(int attesaMs, const QString& finoA)
{
    Lettura lettura;
    lettura.AttesaMs = attesaMs;
    lettura.FinoA = finoA;
    return Leggi(lettura).Testo;
}

UscitaMcp::Letto UscitaMcp::Leggi(const Lettura& lettura)
{
    using Orologio = std::chrono::steady_clock;
    const Orologio::time_point fine = Orologio::now() + std::chrono::milliseconds(std::max(lettura.AttesaMs, 0));
    Letto esito;
    QRegularExpression espressione;
    if (lettura.Regex && !lettura.FinoA.isEmpty()) {
        espressione = QRegularExpression(lettura.FinoA, QRegularExpression::MultilineOption);
        if (!espressione.isValid()) {
            esito.RegexErrata = true;
            esito.Motivo = espressione.errorString();
            return esito;
        }
    }
    // Where in testo the target is, from da on; none when it is not there.
    const auto cerca = [&](const QString& testo, qsizetype da, QStringList* gruppi) -> std::pair<qsizetype, qsizetype> {
        if (lettura.Regex) {
            const QRegularExpressionMatch trovato = espressione.match(testo, da);
            if (!trovato.hasMatch())
                return {-1, -1};
            if (gruppi)
                *gruppi = trovato.capturedTexts();
            return {trovato.capturedStart(), trovato.capturedEnd()};
        }
        const qsizetype dove = testo.indexOf(lettura.FinoA, da);
        return {dove, dove < 0 ? -1 : dove + lettura.FinoA.size()};
    };
    // Bytes of copia, which starts at the absolute offset partenza, before the client's last send.
    const auto primaDellInvio = [](const QByteArray& copia, std::uint64_t partenza, std::uint64_t invio) {
        qsizetype salta = invio > partenza ? static_cast<qsizetype>(std::min<std::uint64_t>(invio - partenza, copia.size())) : 0;
        while (salta < copia.size() && FONDA::RENDER::Utf8Seguito(copia[salta]))
            ++salta;
        return salta;
    };

    // A call the client cancels ends its wait at once and takes nothing: the next read finds it all.
    const std::stop_token fermata = FONDA::FChiamataMcp::FermataCorrente();
    std::unique_lock lock(blocco_);
    const std::uint64_t cliente = lettura.Cliente;
    const std::uint64_t scollegamenti = scollegamenti_;
    esito.NonConnessa = !collegata_ && !chiusa_;
    for (;;) {
        if (fermata.stop_requested())
            return {};
        const Posizione posizione = Di(cliente);
        const std::uint64_t partenza = std::max(posizione.Byte, inizio_);
        const bool nuovo = inizio_ + static_cast<std::uint64_t>(Interi()) > partenza;
        std::uint64_t visti = arrivi_;
        bool fatto = lettura.FinoA.isEmpty() && nuovo;
        if (!lettura.FinoA.isEmpty() && nuovo) {
            // Cleaning up to a million characters takes milliseconds: done on a copy with the lock released,
            // or a read waiting for its text during a flood would hold up the receiving thread at every chunk.
            const std::uint64_t svuotamenti = svuotamenti_;
            QByteArray copia = Da(partenza);
            if (lettura.DopoInvio)
                copia.remove(0, primaDellInvio(copia, partenza, posizione.Invio));
            lock.unlock();
            const bool trovato = cerca(Pulito(Testo(copia)), 0, nullptr).first >= 0;
            lock.lock();
            if (trovato && svuotamenti != svuotamenti_)
                continue; // emptied meanwhile: what is there now decides
            fatto = trovato;
        }
        esito.Trovato = fatto || lettura.FinoA.isEmpty();
        if (fatto || chiusa_ || esito.NonConnessa || scollegamenti_ != scollegamenti
            || fine - Orologio::now() < std::chrono::milliseconds(1))
            break;
        if (arrivi_ != visti)
            continue; // more came while the copy was being cleaned
        ++inAttesa_;
        arrivato_.wait_until(lock, fermata, fine,
                             [&] { return arrivi_ != visti || chiusa_ || scollegamenti_ != scollegamenti; });
        if (lettura.FinoA.isEmpty() && arrivi_ != visti && !chiusa_ && scollegamenti_ == scollegamenti) {
            const std::uint64_t primo = arrivi_;
            arrivato_.wait_for(lock, fermata, std::chrono::milliseconds(AttesaSeguito),
                               [&] { return arrivi_ != primo || chiusa_ || scollegamenti_ != scollegamenti; });
        }
        --inAttesa_;
    }
    esito.Chiusa = !esito.NonConnessa && (chiusa_ || scollegamenti_ != scollegamenti);
    if (esito.NonConnessa || esito.Chiusa)
        esito.Motivo = motivo_;
    Posizione& posizione = Di(cliente);
    const std::uint64_t partenza = std::max(posizione.Byte, inizio_);
    if (posizione.Byte < inizio_)
        esito.Persi = static_cast<qsizetype>(caratteriInizio_ - posizione.Caratteri);
    const std::uint64_t caratteri = posizione.Byte < inizio_ ? caratteriInizio_ : posizione.Caratteri;
    const QByteArray letti = Da(partenza);
    const qsizetype saltaInvio = lettura.DopoInvio ? primaDellInvio(letti, partenza, posizione.Invio) : 0;
    // A sequence cut by the end of what came stays for the next read, unless the connection is over. Decided
    // here, on the last escape's few bytes, so that the client's next read starts where this one ended.
    qsizetype consumati = letti.size();
    if (!esito.Chiusa && !chiusa_) {
        const qsizetype guarda = std::max<qsizetype>(0, letti.size() - MassimoIncompleto);
        const qsizetype esc = letti.lastIndexOf('\x1B');
        if (esc >= guarda) {
            qsizetype aperti = 0;
            const QString coda = QString::fromUtf8(letti.constData() + esc, letti.size() - esc);
            Pulito(coda, &aperti, nullptr);
            if (aperti == coda.size())
                consumati = esc;
        }
    }
    posizione.Byte = partenza + static_cast<std::uint64_t>(consumati);
    posizione.Caratteri = caratteri + Iniziali(letti.constData(), consumati);
    lock.unlock();

    qsizetype tagliati = 0;
    esito.Testo = Pulito(Testo(letti.left(consumati), &tagliati), nullptr, &esito.Schermo);
    esito.Persi += tagliati;
    if (!lettura.FinoA.isEmpty()) {
        const qsizetype da = saltaInvio > 0 ? Pulito(Testo(letti.left(saltaInvio))).size() : 0;
        const auto [inizio, dopo] = cerca(esito.Testo, std::min(da, esito.Testo.size()), &esito.Gruppi);
        esito.Inizio = inizio;
        esito.Fine = dopo;
    }
    return esito;
}

QString UscitaMcp::LeggiPerAssistente(int attesaMs, const QString& finoA, int sessione,
                                      const std::function<bool()>& connessa)
{
    const QString testo = Leggi(attesaMs, finoA);
    if (!testo.isEmpty())
        return testo;
    return NienteDiNuovo(attesaMs, connessa && connessa(), sessione);
}

QString UscitaMcp::NienteDiNuovo(int attesaMs, bool connessa, int sessione)
{
    if (connessa)
        return QStringLiteral("(niente di nuovo in ") + QString::number(attesaMs) + QStringLiteral(" ms)");
    return QStringLiteral("(sessione ") + QString::number(sessione) + QStringLiteral(" non connessa)");
}

QString UscitaMcp::Pulito(const QString& testo)
{
    return Pulito(testo, nullptr, nullptr);
}

namespace {

// Text as a terminal leaves it on its lines, without the terminal: the current line is written over from its
// column, so that a line redrawn after CR (a progress bar) or corrected with backspace ends as it was last shown.
struct Righe {
    QString fatte;
    QString riga;
    qsizetype colonna = 0;
    bool riscritta = false; // a CR or backspace went back over it: trailing blanks are the redraw's

    void Scrivi(QChar c)
    {
        if (colonna < riga.size())
            riga[colonna] = c;
        else
            riga.append(c);
        ++colonna;
    }
    // A run of printable characters: at the line's end, appended at once.
    void Scrivi(QStringView pezzo)
    {
        if (colonna == riga.size()) {
            riga.append(pezzo);
            colonna += pezzo.size();
            return;
        }
        for (const QChar c : pezzo)
            Scrivi(c);
    }
    void Chiudi(bool aCapo)
    {
        if (riscritta) {
            qsizetype fine = riga.size();
            while (fine > 0 && riga.at(fine - 1) == u' ')
                --fine;
            riga.truncate(fine);
        }
        fatte += riga;
        if (aCapo)
            fatte += u'\n';
        riga.clear();
        colonna = 0;
        riscritta = false;
    }
};

bool Stringa(char16_t c)
{
    return c == u']' || c == u'P' || c == u'_' || c == u'^' || c == u'X';
}

} // namespace

QString UscitaMcp::Pulito(const QString& testo, qsizetype* incompleti, bool* schermo, int tabulazione)
{
    Righe righe;
    righe.fatte.reserve(testo.size());
    qsizetype aperta = -1; // where a sequence still open at the end began
    int movimenti = 0;     // cursor positioning sequences
    qsizetype stampati = 0;
    bool alternativo = false;
    const qsizetype n = testo.size();
    qsizetype i = 0;
    // A string's payload (OSC, DCS, APC, PM, SOS) up to BEL or ST; false when the text ends first.
    const auto saltaStringa = [&](qsizetype da) {
        for (qsizetype j = da; j < n; ++j) {
            const char16_t c = testo.at(j).unicode();
            if (c == 0x07 || c == 0x9C) {
                i = j + 1;
                return true;
            }
            if (c == 0x1B && j + 1 < n && testo.at(j + 1) == u'\\') {
                i = j + 2;
                return true;
            }
        }
        return false;
    };
    // A control sequence's parameters, intermediates and final; false when the text ends first.
    const auto saltaCsi = [&](qsizetype da) {
        qsizetype j = da;
        while (j < n && testo.at(j).unicode() >= 0x30 && testo.at(j).unicode() <= 0x3F)
            ++j;
        const QStringView parametri = QStringView(testo).mid(da, j - da);
        while (j < n && testo.at(j).unicode() >= 0x20 && testo.at(j).unicode() <= 0x2F)
            ++j;
        if (j >= n)
            return false;
        const char16_t finale = testo.at(j).unicode();
        i = j + 1;
        if (finale < 0x40 || finale > 0x7E)
            return true; // malformed: dropped as far as it went
        switch (finale) {
        case u'K':
            if (parametri.isEmpty() || parametri == u"0")
                righe.riga.truncate(righe.colonna);
            else if (parametri == u"2") {
                righe.riga.clear();
                righe.colonna = 0;
            }
            break;
        case u'H': case u'f': case u'A': case u'B': case u'd': case u'G': case u'E': case u'F': case u'r':
        case u'J': case u'D':
            ++movimenti;
            break;
        case u'C':
            ++movimenti;
            break;
        case u'h':
            if (parametri == u"?1049" || parametri == u"?47" || parametri == u"?1047")
                alternativo = true;
            break;
        default:
            break;
        }
        return true;
    };
    while (i < n) {
        const qsizetype qui = i;
        const char16_t c = testo.at(i).unicode();
        if (c == 0x1B) {
            if (i + 1 >= n) {
                aperta = qui;
                break;
            }
            const char16_t dopo = testo.at(i + 1).unicode();
            bool completa = true;
            if (dopo == u'[') {
                completa = saltaCsi(i + 2);
            } else if (Stringa(dopo)) {
                completa = saltaStringa(i + 2);
            } else if ((dopo >= 0x20 && dopo <= 0x2F)) {
                // Charset designations and the like: ESC, intermediates, one final.
                qsizetype j = i + 1;
                while (j < n && testo.at(j).unicode() >= 0x20 && testo.at(j).unicode() <= 0x2F)
                    ++j;
                completa = j < n;
                i = j + 1;
            } else {
                i += 2; // ESC 7, ESC 8, ESC =, ESC >, ESC M...
            }
            if (!completa) {
                aperta = qui;
                break;
            }
            continue;
        }
        if (c == 0x9B) {
            if (!saltaCsi(i + 1)) {
                aperta = qui;
                break;
            }
            continue;
        }
        if (c == 0x90 || c == 0x9D || c == 0x9E || c == 0x9F || c == 0x98) {
            if (!saltaStringa(i + 1)) {
                aperta = qui;
                break;
            }
            continue;
        }
        ++i;
        if (c == u'\n') {
            righe.Chiudi(true);
        } else if (c == u'\r') {
            if (i < n && testo.at(i) == u'\n')
                continue; // CR LF: the LF ends the line
            righe.colonna = 0;
            righe.riscritta = true;
        } else if (c == 0x08) {
            if (righe.colonna > 0)
                --righe.colonna;
            righe.riscritta = true;
        } else if (c == u'\t') {
            if (tabulazione > 0) {
                righe.colonna += tabulazione - righe.colonna % tabulazione;
                if (righe.riga.size() < righe.colonna)
                    righe.riga.append(QString(righe.colonna - righe.riga.size(), u' '));
            } else {
                righe.Scrivi(u'\t');
            }
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            // Other controls (NUL, BEL, SO, SI...) show nothing.
        } else {
            // The printable run that starts here, written as one piece.
            while (i < n) {
                const char16_t d = testo.at(i).unicode();
                if (d < 0x20 || d == 0x7F || (d >= 0x80 && d <= 0x9F))
                    break;
                ++i;
            }
            righe.Scrivi(QStringView(testo).mid(qui, i - qui));
            stampati += i - qui;
        }
    }
    righe.Chiudi(false);
    qsizetype resto = aperta >= 0 ? n - aperta : 0;
    if (resto > MassimoIncompleto)
        resto = 0;
    if (incompleti)
        *incompleti = resto;
    if (schermo)
        *schermo = alternativo || (movimenti >= 10 && stampati < static_cast<qsizetype>(movimenti) * 20);
    return righe.fatte;
}

QString UscitaMcp::Limita(const QString& testo, qsizetype massimo)
{
    if (massimo <= 0 || testo.size() <= massimo)
        return testo;
    qsizetype via = testo.size() - massimo;
    if (testo.at(via).isLowSurrogate())
        ++via;
    return QStringLiteral("[\u2026 %1 caratteri prima di questi: leggi_uscita con da_inizio o il registro]\n").arg(via)
           + testo.mid(via);
}

QString UscitaMcp::PerAssistente(const Letto& letto, const Lettura& lettura, int sessione, qsizetype massimo,
                                 bool& errore)
{
    errore = false;
    if (letto.RegexErrata) {
        errore = true;
        return QStringLiteral("fino_a non e' un'espressione regolare valida: ") + letto.Motivo;
    }
    QString testo = Limita(letto.Testo, massimo);
    if (letto.Persi > 0)
        testo.prepend(QStringLiteral("[persi %1 caratteri]\n").arg(letto.Persi));
    const auto riga = [&testo](const QString& aggiunta) {
        if (!testo.isEmpty() && !testo.endsWith(u'\n'))
            testo += u'\n';
        testo += aggiunta;
    };
    if (letto.Schermo)
        riga(QStringLiteral("[programma a tutto schermo: usa leggi_schermo]"));
    if (letto.NonConnessa) {
        errore = true;
        if (letto.Testo.isEmpty())
            riga(NienteDiNuovo(lettura.AttesaMs, false, sessione));
        if (!letto.Motivo.isEmpty())
            riga(QStringLiteral("[connessione chiusa: ") + letto.Motivo + u']');
        return testo;
    }
    if (letto.Chiusa) {
        errore = true;
        riga(QStringLiteral("[connessione chiusa: ")
             + (letto.Motivo.isEmpty() ? QStringLiteral("terminale chiuso") : letto.Motivo) + u']');
        return testo;
    }
    if (!lettura.FinoA.isEmpty() && !letto.Trovato) {
        riga(QStringLiteral("[fino_a non trovato in %1 ms]").arg(lettura.AttesaMs));
        return testo;
    }
    if (letto.Testo.isEmpty() && letto.Persi == 0)
        return NienteDiNuovo(lettura.AttesaMs, true, sessione);
    return testo;
}

} // namespace Nivara
