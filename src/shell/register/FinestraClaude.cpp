#include "shell/register/FinestraClaude.h"

#include "assistant/register/FileConfigurazione.h"
#include "fui/dialogs/FClipboard.h"
#include "fui/kit/FAva.h"
#include "fui/kit/FStack.h"
#include "fui/kit/FStyles.h"
#include "fui/log/FLog.h"
#include "shell/look/Marchio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace Nivara {

namespace {

using FUI::FAva;

QLabel* Testo(const QString& testo, bool attenuato = false)
{
    auto* etichetta = new QLabel(testo);
    etichetta->setWordWrap(true);
    etichetta->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (attenuato)
        FAva::AddClass(etichetta, QStringLiteral("attenuato"));
    return etichetta;
}

QPlainTextEdit* Codice(const QString& testo, const QString& nome)
{
    // Two lines high: one line of code and room for the scroll bar of a long path.
    QPlainTextEdit* box = FAva::CodeBox(2);
    box->setObjectName(nome);
    box->setReadOnly(true);
    box->setPlainText(testo);
    return box;
}

QPushButton* Pulsante(const QString& testo, const QString& nome, std::function<void()> azione)
{
    auto* pulsante = new QPushButton(testo);
    pulsante->setObjectName(nome);
    FAva::OnClick(pulsante, std::move(azione));
    return pulsante;
}

// Title in semi-bold at 15 points, the text slightly dimmed, the code box, then the buttons.
QWidget* Scheda(const QString& titolo, const QString& testo, QPlainTextEdit* codice, const QList<QWidget*>& pulsanti)
{
    auto* intestazione = new QLabel(titolo);
    QFont carattere = intestazione->font();
    carattere.setPointSizeF(15);
    carattere.setWeight(QFont::DemiBold);
    intestazione->setFont(carattere);
    return FAva::Card(FAva::VStack({intestazione, Testo(testo, true), codice, FAva::HStack(pulsanti, 8)}, 8));
}

} // namespace

FinestraClaude::FinestraClaude(QWidget* parent, bool schedaDesktop) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Collegare Claude - NIVARA"));
    resize(720, 640);
    FUI::FStyles().For(QStringLiteral("QLabel"), QStringLiteral("attenuato")).Set("color", "{InkSoft}").Apply(this);

    const QString eseguibile = Eseguibile();
    const QString frammento = Frammento(eseguibile);
    QList<QWidget*> voci;
    voci << Testo(QStringLiteral("Con NIVARA collegato, Claude usa gli stessi terminali di questa finestra: elenca "
                                 "le connessioni, apre, manda comandi e tasti, legge l'uscita e lo schermo, apre "
                                 "ponti. Si spegne da File > Claude (MCP) attivo."));
    voci << Scheda(QStringLiteral("Claude Code da riga di comando"),
                   QStringLiteral("Se hai il comando claude nel terminale:"),
                   Codice(RigaComando(eseguibile), QStringLiteral("comando")),
                   {Pulsante(QStringLiteral("Copia il comando"), QStringLiteral("copia"), [this] { CopiaComando(); })});
    voci << Scheda(QStringLiteral("Claude Code nell'app desktop (scheda Code)"),
                   QStringLiteral("Senza il comando claude: la voce va in «mcpServers» del file ") + FileClaudeCode() +
                       QStringLiteral(". Vale nelle sessioni aperte dopo."),
                   Codice(frammento, QStringLiteral("frammentoCode")),
                   {Marchio::Principale(Pulsante(QStringLiteral("Aggiungi a Claude Code"),
                                                 QStringLiteral("aggiungiCode"),
                                                 [this] { Aggiungi(FileClaudeCode(), true); }))});
    if (schedaDesktop)
        voci << Scheda(QStringLiteral("Claude Desktop (la chat)"),
                       QStringLiteral("La voce va in «mcpServers» di ") + FileClaudeDesktop() +
                           QStringLiteral(". Poi chiudi Claude Desktop del tutto (anche dall'icona vicino "
                                          "all'orologio) e riaprilo: NIVARA compare fra gli strumenti."),
                       Codice(frammento, QStringLiteral("frammentoDesktop")),
                       {Marchio::Principale(Pulsante(QStringLiteral("Aggiungi a Claude Desktop"),
                                                     QStringLiteral("aggiungiDesktop"),
                                                     [this] { Aggiungi(FileClaudeDesktop(), false); }))});
    voci << Testo(QStringLiteral("Il percorso e' quello di questo NIVARA: ") + eseguibile +
                      QStringLiteral(". Se lo sposti o lo installi altrove, aggiungilo di nuovo."),
                  true);
    stato_ = Testo(QString());
    stato_->setObjectName(QStringLiteral("stato"));
    voci << stato_;
    auto* riga = new QWidget();
    auto* fondo = new QHBoxLayout(riga);
    fondo->setContentsMargins(0, 0, 0, 0);
    fondo->addStretch(1);
    fondo->addWidget(Pulsante(QStringLiteral("Chiudi"), QStringLiteral("chiudi"), [this] { close(); }));
    voci << riga;

    FUI::FStack* contenuto = FAva::VStack(voci, 12);
    contenuto->Box()->setContentsMargins(16, 16, 16, 16);
    auto* scorrimento = new QScrollArea();
    scorrimento->setWidgetResizable(true);
    scorrimento->setFrameShape(QFrame::NoFrame);
    scorrimento->setWidget(contenuto);
    auto* disposizione = new QVBoxLayout(this);
    disposizione->setContentsMargins(0, 0, 0, 0);
    disposizione->addWidget(scorrimento);
}

void FinestraClaude::CopiaComando()
{
    try {
        FUI::FClipboard::SetText(this, RigaComando(Eseguibile()));
        stato_->setText(QStringLiteral("comando negli appunti"));
    } catch (const std::exception& guasto) {
        stato_->setText(QStringLiteral("non riuscito: ") + QString::fromUtf8(guasto.what()));
    }
}

void FinestraClaude::Aggiungi(const QString& file, bool forCode)
{
    try {
        const QString esito = AggiungiServer(file, forCode);
        stato_->setText(esito);
        FUI::FLog::Info(QStringLiteral("MCP: ") + esito);
    } catch (const std::exception& guasto) {
        const QString motivo = QString::fromUtf8(guasto.what());
        stato_->setText(QStringLiteral("non riuscito: ") + motivo);
        FUI::FLog::Error(QStringLiteral("MCP: aggiunta a ") + file + QStringLiteral(" non riuscita: ") + motivo);
    }
}

QString FinestraClaude::AggiungiServer(const QString& file, bool forCode)
{
    return AggiungiServer(file, forCode, Eseguibile(), QDateTime::currentDateTime());
}

QString FinestraClaude::AggiungiServer(const QString& file, bool forCode, const QString& eseguibile,
                                       const QDateTime& quando)
{
    nlohmann::ordered_json documento = FileConfigurazione::Leggi(file);
    nlohmann::ordered_json& server = documento["mcpServers"];
    if (!server.is_object())
        server = nlohmann::ordered_json::object();
    const bool cera = server.contains("nivara");

    nlohmann::ordered_json voce = nlohmann::ordered_json::object();
    if (forCode)
        voce["type"] = "stdio";
    voce["command"] = eseguibile.toStdString();
    voce["args"] = nlohmann::ordered_json::array({"--mcp"});
    if (forCode)
        voce["env"] = nlohmann::ordered_json::object();
    server["nivara"] = std::move(voce);

    const std::string testo = documento.dump(2);
    const QString copia =
        FileConfigurazione::Sostituisci(file, QByteArray::fromStdString(testo), quando);
    QString esito = (cera ? QStringLiteral("aggiornata") : QStringLiteral("aggiunta")) +
                    QStringLiteral(" la voce nivara in ") + file;
    if (!copia.isEmpty())
        esito += QStringLiteral(" (copia: ") + copia + u')';
    return esito;
}

QString FinestraClaude::FileClaudeCode()
{
    return QDir::homePath() + QStringLiteral("/.claude.json");
}

QString FinestraClaude::FileClaudeDesktop()
{
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Claude/claude_desktop_config.json");
}

QString FinestraClaude::Eseguibile()
{
    const QString percorso = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return percorso.isEmpty() ? QStringLiteral("nivara") : percorso;
}

bool FinestraClaude::SchedaDesktop()
{
#if defined(Q_OS_MACOS)
    return true;
#else
    return false;
#endif
}

QString FinestraClaude::RigaComando(const QString& eseguibile)
{
    return QStringLiteral("claude mcp add nivara -- \"") + eseguibile + QStringLiteral("\" --mcp");
}

QString FinestraClaude::Frammento(const QString& eseguibile)
{
    const std::string comando = nlohmann::json(eseguibile.toStdString()).dump();
    return QStringLiteral("\"nivara\": { \"command\": ") + QString::fromStdString(comando) +
           QStringLiteral(", \"args\": [\"--mcp\"] }");
}

} // namespace Nivara
