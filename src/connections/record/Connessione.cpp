#include "connections/record/Connessione.h"

#include "connections/record/OpzioniPermesse.h"
#include "connections/record/Tipi.h"
#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"
#include "transport/local/TrasportoLocale.h"
#include "transport/serial/TrasportoSeriale.h"
#include "transport/ssh/TrasportoSsh.h"
#include "transport/tcp/TrasportoTcp.h"
#include "transport/telnet/TrasportoTelnet.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSerialPortInfo>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace Nivara {

namespace {

const QString Radice = QStringLiteral("connessione.");
const QString ChiaveTipo = QStringLiteral("tipo");
const QString ChiaveOrigine = QStringLiteral("origine");
const QString DaAssistenteValore = QStringLiteral("assistente");

// The closing dot is part of the prefix: "a" gives "connessione.a.", which does not match the keys
// of a record named "ab".
QString Prefisso(const QString& nome)
{
    return Radice + nome + u'.';
}

// For a record that may not be stored. The message travels as UTF-8, so whoever catches it must
// decode it with fromUtf8.
[[noreturn]] void Rifiuta(const QString& messaggio)
{
    throw std::invalid_argument(messaggio.toStdString());
}

// For a record that cannot be opened; the different exception type keeps this apart from a refused
// save.
[[noreturn]] void NonUsabile(const QString& messaggio)
{
    throw std::runtime_error(messaggio.toStdString());
}

// The log keys, read only when present so that a record without them stays as it was in the file; a value
// the program does not know logs nothing.
void LeggiRegistro(FONDA::FSettings& settings, const QString& prefisso, Connessione& c)
{
    const QString registro = prefisso + QStringLiteral("registro");
    if (settings.Contains(registro)) {
        const QString valore = settings.GetString(registro, c.Registro).trimmed().toLower();
        if (valore == QLatin1String("testo") || valore == QLatin1String("grezzo") ||
            valore == QLatin1String("esadecimale"))
            c.Registro = valore;
    }
    const QString orari = prefisso + QStringLiteral("orari");
    if (settings.Contains(orari))
        c.Orari = settings.GetBool(orari, c.Orari);
}

} // namespace

bool HaControllo(const QString& testo)
{
    // Other_Control takes in tab, line breaks and DEL, and also the range U+0080 to U+009F.
    return std::any_of(testo.cbegin(), testo.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}


QString Connessione::Riassunto() const
{
    if (Tipi::DiSeriale(Tipo))
        return Tipo + u' ' + Porta + u' ' + QString::number(Baud) + u' ' + Formato;
    if (Tipo == Tipi::Locale) {
        QString riassunto = Tipo + u' ' + (Programma.isEmpty() ? QStringLiteral("shell") : Programma);
        if (!Argomenti.isEmpty())
            riassunto += u' ' + Argomenti;
        if (!Cartella.isEmpty())
            riassunto += QStringLiteral(" in ") + Cartella;
        return riassunto;
    }
    return Tipo + u' ' + Host + u':' + QString::number(Numero);
}

QStringList Connessione::DaConfermare() const
{
    if (!DaAssistente)
        return {};
    // A program the assistant chose runs here with the user's rights: the user sees it first, every time
    // until accepted.
    if (Tipo == Tipi::Locale)
        return {(Programma.trimmed().isEmpty() ? QStringLiteral("la shell di accesso") : Programma.trimmed()) +
                    (Argomenti.trimmed().isEmpty() ? QString() : u' ' + Argomenti.trimmed()),
                QStringLiteral("nella cartella ") +
                    (Cartella.trimmed().isEmpty() ? QStringLiteral("home") : Cartella.trimmed())};
    if (Tipo != Tipi::Ssh)
        return {};
    return OpzioniPermesse::Fuori(OpzioniSsh);
}

std::optional<QString> Connessione::NomeTroppoLungo(const QString& nome)
{
    if (nome.size() <= LunghezzaMassimaNome)
        return std::nullopt;
    return QStringLiteral("il nome e' troppo lungo: %1 caratteri (al massimo %2)")
        .arg(nome.size())
        .arg(LunghezzaMassimaNome);
}

std::optional<QString> Connessione::NomeNonValido(const QString& nome)
{
    if (nome.trimmed().isEmpty())
        return QStringLiteral("manca il nome");
    if (auto lungo = NomeTroppoLungo(nome))
        return lungo;
    static const QString vietati = QStringLiteral("[]=;#");
    if (std::any_of(nome.cbegin(), nome.cend(), [](QChar c) { return vietati.contains(c); }))
        return QStringLiteral("il nome non puo' contenere [ ] = ; #");
    // The settings file is line-based and trims what it reads: such names would
    // break the file or come back different.
    if (HaControllo(nome))
        return QStringLiteral("il nome non puo' contenere a capo o altri caratteri di controllo");
    if (nome.front().isSpace() || nome.back().isSpace())
        return QStringLiteral("il nome non puo' iniziare o finire con uno spazio");
    return std::nullopt;
}

void Connessione::Salva(FONDA::FSettings& settings) const
{
    if (const auto errore = NomeNonValido(Nome))
        Rifiuta(*errore);

    struct Campo {
        QString chiave;
        QVariant valore;
    };
    QList<Campo> campi{{ChiaveTipo, Tipo}};
    if (Tipi::DiSeriale(Tipo)) {
        campi += {{QStringLiteral("porta"), Porta}, {QStringLiteral("baud"), Baud}, {QStringLiteral("formato"), Formato}};
    } else if (Tipo == Tipi::Locale) {
        campi += {{QStringLiteral("programma"), Programma},
                  {QStringLiteral("argomenti"), Argomenti},
                  {QStringLiteral("cartella"), Cartella}};
    } else {
        campi += {{QStringLiteral("host"), Host}, {QStringLiteral("numero"), Numero}};
        if (Tipo == Tipi::Ssh)
            campi += {{QStringLiteral("opzioni_ssh"), OpzioniSsh}, {QStringLiteral("chiave_ssh"), ChiaveSsh}};
    }
    campi += {{QStringLiteral("eco"), Eco},
              {QStringLiteral("lf"), Lf},
              {QStringLiteral("cr"), Cr},
              {QStringLiteral("invio"), Invio}};
    // The log keys only when they differ from the default, so a record that does not log is stored as before.
    QList<QString> senza;
    if (Registro != QLatin1String("no"))
        campi += {{QStringLiteral("registro"), Registro}};
    else
        senza << QStringLiteral("registro");
    if (!Orari)
        campi += {{QStringLiteral("orari"), Orari}};
    else
        senza << QStringLiteral("orari");

    // Everything is checked before the first write, so a refused record leaves no half in the file.
    for (const QString& valore : {Flusso, Dtr, Rts})
        if (HaControllo(valore))
            Rifiuta(QStringLiteral("le linee seriali non possono contenere a capo o altri caratteri di controllo"));
    for (const Campo& campo : campi)
        if (campo.valore.typeId() == QMetaType::QString && HaControllo(campo.valore.toString()))
            Rifiuta(QStringLiteral("\u00AB") + campo.chiave +
                    QStringLiteral("\u00BB non puo' contenere a capo o altri caratteri di controllo"));

    const QString prefisso = Prefisso(Nome);
    for (const Campo& campo : campi)
        settings.Change(prefisso + campo.chiave, campo.valore);
    for (const QString& chiave : senza)
        settings.Remove(prefisso + chiave);
    SalvaLinee(settings, prefisso);
    // Written only when on: a record that never asked for it keeps the keys it had.
    if (Riconnetti)
        settings.Change(prefisso + QStringLiteral("riconnetti"), true);
    else
        settings.Remove(prefisso + QStringLiteral("riconnetti"));
    if (DaAssistente)
        settings.Change(prefisso + ChiaveOrigine, DaAssistenteValore);
    else
        settings.Remove(prefisso + ChiaveOrigine);
    settings.Save();
}

std::unique_ptr<ITrasporto> Connessione::Crea(int sessione) const
{
    if (Tipo == Tipi::Seriale) {
        if (Porta.isEmpty())
            NonUsabile(QStringLiteral("nessuna porta seriale"));
        auto seriale = std::make_unique<TrasportoSeriale>(Porta, Baud, Formato, sessione);
        seriale->ImpostaLinee(Dtr, Rts, Flusso);
        return seriale;
    }
    if (Tipo == Tipi::Pl2303)
        NonUsabile(QStringLiteral("il PL2303 diretto c'e' solo su Windows"));
    if (Tipo == Tipi::Locale)
        return std::make_unique<TrasportoLocale>(Programma, Argomenti, Cartella, 80, 24);
    const QString host = Host.trimmed();
    if (host.isEmpty())
        NonUsabile(QStringLiteral("manca l'host"));
    if (Numero < 1 || Numero > 65535)
        NonUsabile(QStringLiteral("porta non valida"));
    if (Tipo == Tipi::Tcp)
        return std::make_unique<TrasportoTcp>(host, Numero);
    if (Tipo == Tipi::Telnet)
        return std::make_unique<TrasportoTelnet>(host, Numero);
    return std::make_unique<TrasportoSsh>(host, Numero, OpzioniSsh, ChiaveSsh.trimmed(), 80, 24);
}

QStringList Connessione::Nomi(FONDA::FSettings& settings)
{
    static const QString coda = QStringLiteral(".tipo");
    QStringList nomi;
    QSet<QString> visti;
    for (const QString& chiave : settings.Keys()) {
        if (chiave.size() < Radice.size() + coda.size() || !chiave.startsWith(Radice, Qt::CaseInsensitive) ||
            !chiave.endsWith(coda, Qt::CaseInsensitive))
            continue;
        const QString nome = chiave.mid(Radice.size(), chiave.size() - Radice.size() - coda.size());
        if (NomeTroppoLungo(nome)) {
            // Skipped, not removed: the file keeps it for the user to see. Told once per name and run.
            static QSet<QString> detti;
            static std::mutex blocco;
            std::lock_guard guardia(blocco);
            if (!detti.contains(nome)) {
                detti.insert(nome);
                FUI::FLog::Warning(QStringLiteral("nivara.ini: connessione ignorata, nome di %1 caratteri "
                                                  "(al massimo %2): \u00ab")
                                       .arg(nome.size())
                                       .arg(LunghezzaMassimaNome) +
                                   nome.left(40) + QStringLiteral("\u2026\u00bb"));
            }
            continue;
        }
        if (!visti.contains(nome.toCaseFolded())) {
            visti.insert(nome.toCaseFolded());
            nomi.append(nome);
        }
    }
    QCollator ordine{QLocale()};
    ordine.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(nomi.begin(), nomi.end(),
                     [&ordine](const QString& a, const QString& b) { return ordine.compare(a, b) < 0; });
    return nomi;
}

// Reads the records in the order of Nomi and leaves out a name for which Leggi finds no type key.
QList<Connessione> Connessione::Tutte(FONDA::FSettings& settings)
{
    QList<Connessione> tutte;
    for (const QString& nome : Nomi(settings))
        if (auto connessione = Leggi(settings, nome))
            tutte.append(std::move(*connessione));
    return tutte;
}

std::optional<Connessione> Connessione::Leggi(FONDA::FSettings& settings, const QString& nome)
{
    const QString prefisso = Prefisso(nome);
    if (NomeTroppoLungo(nome) || !settings.Contains(prefisso + ChiaveTipo))
        return std::nullopt;
    Connessione c;
    c.Nome = nome;
    c.Tipo = settings.GetString(prefisso + ChiaveTipo, c.Tipo);
    c.Porta = settings.GetString(prefisso + QStringLiteral("porta"), c.Porta);
    c.Baud = settings.GetInt(prefisso + QStringLiteral("baud"), c.Baud);
    c.Formato = settings.GetString(prefisso + QStringLiteral("formato"), c.Formato);
    c.Host = settings.GetString(prefisso + QStringLiteral("host"), c.Host);
    c.Numero = settings.GetInt(prefisso + QStringLiteral("numero"), Tipi::PortaDiSerie(c.Tipo));
    c.OpzioniSsh = settings.GetString(prefisso + QStringLiteral("opzioni_ssh"), c.OpzioniSsh);
    c.ChiaveSsh = settings.GetString(prefisso + QStringLiteral("chiave_ssh"), c.ChiaveSsh);
    if (c.Tipo == Tipi::Locale) {
        // Read without writing defaults: the other types' records gain no keys of this one.
        for (auto [chiave, campo] : {std::pair{QStringLiteral("programma"), &c.Programma},
                                     std::pair{QStringLiteral("argomenti"), &c.Argomenti},
                                     std::pair{QStringLiteral("cartella"), &c.Cartella}})
            if (settings.Contains(prefisso + chiave))
                *campo = settings.GetString(prefisso + chiave, {});
    }
    c.Eco = settings.GetBool(prefisso + QStringLiteral("eco"), c.Eco);
    c.Lf = settings.GetBool(prefisso + QStringLiteral("lf"), c.Lf);
    c.Cr = settings.GetBool(prefisso + QStringLiteral("cr"), c.Cr);
    c.Invio = settings.GetString(prefisso + QStringLiteral("invio"), c.Invio);
    LeggiRegistro(settings, prefisso, c);
    c.LeggiLinee(settings, prefisso);
    // Read without writing a default, as the mark below: only a record that asked for it has the key.
    const QString riconnetti = prefisso + QStringLiteral("riconnetti");
    c.Riconnetti = settings.Contains(riconnetti) && settings.GetBool(riconnetti, false);
    // Read without writing a default: a record without the mark stays as it was in the file.
    const QString origine = prefisso + ChiaveOrigine;
    c.DaAssistente = settings.Contains(origine) &&
                     settings.GetString(origine, {}).compare(DaAssistenteValore, Qt::CaseInsensitive) == 0;
    return c;
}

// The line keys of a serial record: written when they differ from the defaults, removed otherwise, so that a
// record that never had them stays as it was in the file.
void Connessione::SalvaLinee(FONDA::FSettings& settings, const QString& prefisso) const
{
    const Connessione norma;
    const std::pair<QString, QString> linee[] = {
        {QStringLiteral("flusso"), Flusso}, {QStringLiteral("dtr"), Dtr}, {QStringLiteral("rts"), Rts}};
    const QString normali[] = {norma.Flusso, norma.Dtr, norma.Rts};
    for (int i = 0; i < 3; ++i) {
        if (Tipi::DiSeriale(Tipo) && linee[i].second != normali[i])
            settings.Change(prefisso + linee[i].first, linee[i].second);
        else
            settings.Remove(prefisso + linee[i].first);
    }
}

void Connessione::LeggiLinee(FONDA::FSettings& settings, const QString& prefisso)
{
    // Read without writing a default, as the assistant's mark.
    for (auto [chiave, campo] : {std::pair{QStringLiteral("flusso"), &Connessione::Flusso},
                                 std::pair{QStringLiteral("dtr"), &Connessione::Dtr},
                                 std::pair{QStringLiteral("rts"), &Connessione::Rts}})
        if (settings.Contains(prefisso + chiave))
            this->*campo = settings.GetString(prefisso + chiave, this->*campo);
}

void Connessione::Accetta(FONDA::FSettings& settings, const QString& nome)
{
    const QString chiave = Prefisso(nome) + ChiaveOrigine;
    if (!settings.Contains(chiave))
        return;
    settings.Remove(chiave);
    settings.Save();
}

void Connessione::Togli(FONDA::FSettings& settings, const QString& nome)
{
    // Only the record's own entries: the keys of "a.b" also begin with "connessione.a.",
    // but what follows holds another dot.
    const QString prefisso = Prefisso(nome);
    // When removing "a", "connessione.a.tipo" leaves "tipo" and goes, while "connessione.a.b.tipo"
    // leaves "b.tipo" and stays.
    for (const QString& chiave : settings.Keys())
        if (chiave.startsWith(prefisso, Qt::CaseInsensitive) && !chiave.mid(prefisso.size()).contains(u'.'))
            settings.Remove(chiave);
    settings.Save();
}

QList<Connessione::PortaOfferta> Connessione::PorteDescritte(const QString& tipo, const QString& cartellaById)
{
    if (tipo == Tipi::Pl2303)
        return {};
    QList<PortaOfferta> sistema;
    for (const QSerialPortInfo& porta : QSerialPortInfo::availablePorts()) {
        QStringList parti;
        for (const QString& parte : {porta.description(), porta.manufacturer(), porta.serialNumber()})
            if (!parte.trimmed().isEmpty() && !parti.contains(parte.trimmed()))
                parti.append(parte.trimmed());
#ifdef Q_OS_WIN
        sistema.append({porta.portName(), parti.join(QStringLiteral(" \u00B7 "))});
#else
        // The device path, which the serial transport opens.
        sistema.append({porta.systemLocation(), parti.join(QStringLiteral(" \u00B7 "))});
#endif
    }
    return PorteDescritte(std::move(sistema), cartellaById);
}

QList<Connessione::PortaOfferta> Connessione::PorteDescritte(QList<PortaOfferta> sistema, const QString& cartellaById)
{
    std::sort(sistema.begin(), sistema.end(), [](const PortaOfferta& a, const PortaOfferta& b) {
        return a.Percorso.size() != b.Percorso.size() ? a.Percorso.size() < b.Percorso.size()
                                                      : a.Percorso < b.Percorso;
    });
    QList<PortaOfferta> porte;
    QSet<QString> visti;
    for (const PortaOfferta& porta : sistema)
        if (!visti.contains(porta.Percorso)) {
            visti.insert(porta.Percorso);
            porte.append(porta);
        }
    // The names that stay the same whichever socket the adapter is plugged into, each with its device.
    const QDir cartella(cartellaById);
    for (const QFileInfo& voce : cartella.entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
        const QString dispositivo = voce.canonicalFilePath();
        if (dispositivo.isEmpty() || visti.contains(voce.absoluteFilePath()))
            continue;
        QString descrizione = dispositivo;
        for (const PortaOfferta& porta : sistema)
            if (QFileInfo(porta.Percorso).canonicalFilePath() == dispositivo && !porta.Descrizione.isEmpty()) {
                descrizione = porta.Descrizione + QStringLiteral(" \u00B7 ") + dispositivo;
                break;
            }
        visti.insert(voce.absoluteFilePath());
        porte.append({voce.absoluteFilePath(), descrizione});
    }
    return porte;
}

QStringList Connessione::Porte(const QString& tipo)
{
    QStringList percorsi;
    for (const PortaOfferta& porta : PorteDescritte(tipo))
        percorsi.append(porta.Percorso);
    return percorsi;
}

// Kept as text for the window's list, which turns the chosen entry back into a number; 115200 must
// stay among them, as the window falls back on it.
QStringList Connessione::Velocita()
{
    return {QStringLiteral("300"),    QStringLiteral("1200"),   QStringLiteral("2400"),   QStringLiteral("4800"),
            QStringLiteral("9600"),   QStringLiteral("19200"),  QStringLiteral("38400"),  QStringLiteral("57600"),
            QStringLiteral("115200"), QStringLiteral("230400"), QStringLiteral("460800"), QStringLiteral("921600")};
}

// The window falls back on "CR", so that entry must stay.
QStringList Connessione::Invii()
{
    return {QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CR+LF")};
}

} // namespace Nivara
