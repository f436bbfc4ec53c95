#pragma once

#include "connections/record/Connessione.h"
#include "fui/dialogs/FAsync.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace FONDA {
class FSettings;
}
namespace FUI {
class FElencoNomi;
}

namespace Nivara {

// The window where saved connections are created, edited, copied and deleted, and where one is picked to
// connect to. Saved names on the left, the form of the selected record on the right; the form shows only
// the rows of the chosen type. Connetti (or a double click on a name) closes it with the edited record as
// its result, without saving it; any other way of closing leaves no result.
class FinestraConnessioni : public QDialog {
    Q_OBJECT
public:
    // The serial ports offered for a type; Connessione::PorteDescritte unless another source is given.
    using FontePorte = std::function<QList<Connessione::PortaOfferta>(const QString& tipo)>;

    FinestraConnessioni(FONDA::FSettings& settings, const QString& daScegliere, QWidget* parent = nullptr,
                        FontePorte porte = {});

    // Builds the window over the window that holds the control and opens it modal there, without blocking
    // the UI thread; completes with the result once it has closed, and the window is deleted after that.
    // Throws std::logic_error("FinestraConnessioni: the control is not in a window yet") without one.
    static FUI::FAsync<std::optional<Connessione>> Apri(QWidget* control, FONDA::FSettings& settings,
                                                        const QString& daScegliere);
    // Opens this window modal over its parent (application-wide without one); completes when it closed.
    FUI::FAsync<std::optional<Connessione>> Apri();

    const std::optional<Connessione>& Risultato() const { return risultato_; }

    void RiempiElenco(const QString& nome);
    void Mostra(const Connessione& record);
    void TipoCambiato();
    // The ports offered, voluta chosen (also when it is not among them: a saved or typed path stays).
    void RiempiPorte(const QString& voluta);
    // The record the form describes, or none after writing the reason on the message line.
    std::optional<Connessione> Leggi();
    QString NomeLibero(const QString& base);

    void Nuova();
    void Duplica();
    void Elimina();
    void Salva();
    void ScegliChiave();
    void Connetti();

private:
    struct Riga {
        QLabel* etichetta = nullptr;
        QWidget* campo = nullptr;
        void Visibile(bool si) const;
    };

    void Costruisci();
    QString TipoScelto() const;
    // The stored record of that name in the form (a new one of that name when it is gone).
    void MostraSalvata(const QString& nome);
    void FuocoSulNome();
    void Scrivi(const Connessione& record, const std::optional<QString>& scelto,
                const std::optional<QString>& esistente);
    // True for "Sì"; throws std::logic_error while the window is not shown.
    FUI::FAsync<bool> Chiedi(const QString& domanda);
    void Avviso(const QString& testo);

    FONDA::FSettings& settings_;
    FontePorte porte_;
    std::optional<Connessione> risultato_;
    FUI::FAsync<std::optional<Connessione>> chiusa_;

    FUI::FElencoNomi* elenco_ = nullptr;
    QLineEdit* nome_ = nullptr;
    QComboBox* tipo_ = nullptr;
    QComboBox* porta_ = nullptr;
    QComboBox* baud_ = nullptr;
    QComboBox* formato_ = nullptr;
    QComboBox* flusso_ = nullptr;
    QComboBox* dtr_ = nullptr;
    QComboBox* rts_ = nullptr;
    QLabel* etichettaHost_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* numero_ = nullptr;
    QLineEdit* opzioni_ = nullptr;
    QComboBox* invio_ = nullptr;
    QCheckBox* eco_ = nullptr;
    QCheckBox* lf_ = nullptr;
    QCheckBox* cr_ = nullptr;
    QCheckBox* riconnetti_ = nullptr;
    QLineEdit* chiave_ = nullptr;
    QLineEdit* programma_ = nullptr;
    QLineEdit* argomenti_ = nullptr;
    QLineEdit* cartella_ = nullptr;
    QLabel* messaggio_ = nullptr;

    Riga rigaPorta_, rigaBaud_, rigaFormato_, rigaHost_, rigaNumero_, rigaOpzioni_, rigaInvio_, rigaEco_, rigaLf_,
        rigaCr_, rigaChiave_, rigaFlusso_, rigaDtr_, rigaRts_, rigaProgramma_, rigaArgomenti_, rigaCartella_;
};

} // namespace Nivara
