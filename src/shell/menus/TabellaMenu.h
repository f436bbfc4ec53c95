#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

namespace Nivara {

// One row of a menu table: a command, a separator, a submenu, or a list of rows made when the menu is built.
// Built with the static makers and chained: VoceMenu::Comando("_Apri", apri).ConTasto("F2").
struct VoceMenu {
    enum class Genere { Comando, Separatore, Sottomenu, Elenco };

    Genere Tipo = Genere::Comando;
    QString Testo;           // "_" before the access key
    QString Tasto;           // a key the window handles wherever its focus is, shown beside the item
    QStringList AltriTasti;  // more keys of the window for the same command, not shown
    QString Mostrato;        // a key only shown beside the item: it belongs to the terminal
    QString Suggerimento;    // the tooltip
    QString Nome;            // the object name
    QVariant Dato;
    std::function<void(bool)> Azione; // on a click; a check item gets its new state
    std::function<bool()> Spunta;     // a check item, showing this state
    bool Esclusiva = false;           // one choice among the exclusive items of its menu
    std::function<bool()> Abilitata;  // none: always enabled
    QList<VoceMenu> Voci;                          // a submenu's rows
    std::function<void(QMenu*)> Riempi;            // or the filler of a submenu made elsewhere
    std::function<QList<VoceMenu>()> Genera;       // the rows of a list, made at each build of its menu
    QAction** Dove = nullptr;                      // where the owner keeps the item

    static VoceMenu Comando(const QString& testo, std::function<void()> azione);
    static VoceMenu Spuntabile(const QString& testo, std::function<bool()> spunta, std::function<void(bool)> azione);
    static VoceMenu Separatore();
    static VoceMenu Sottomenu(const QString& testo, QList<VoceMenu> voci);
    static VoceMenu Sottomenu(const QString& testo, std::function<void(QMenu*)> riempi);
    static VoceMenu Elenco(std::function<QList<VoceMenu>()> genera);

    VoceMenu ConTasto(const QString& tasto, const QStringList& altri = {}) &&;
    VoceMenu ConMostrato(const QString& mostrato) &&;
    VoceMenu ConSuggerimento(const QString& testo) &&;
    VoceMenu ConNome(const QString& nome) &&;
    VoceMenu ConDato(const QVariant& dato) &&;
    VoceMenu Radio() &&;
    VoceMenu AbilitataSe(std::function<bool()> abilitata) &&;
    VoceMenu Disabilitata() &&;
    VoceMenu In(QAction** dove) &&;

    // A name shown as it is: a "_" in it is no access key.
    static QString Letterale(QString testo);
};

// A menu of the bar, chained like the rows: MenuBarra("_File", {...}).ConNome("MenuFile").
struct MenuBarra {
    MenuBarra(const QString& titolo, QList<VoceMenu> voci);

    QString Titolo; // "_" before the access key
    QList<VoceMenu> Voci;
    QString Nome;                    // the object name
    bool Suggerimenti = false;       // shows its items' tooltips
    std::function<bool()> Visibile;  // none: always shown
    QMenu** Dove = nullptr;          // where the owner keeps the menu

    MenuBarra ConNome(const QString& nome) &&;
    MenuBarra ConSuggerimenti() &&;
    MenuBarra VisibileSe(std::function<bool()> visibile) &&;
    MenuBarra In(QMenu** dove) &&;
};

// Builds menus from their tables and keeps them: a menu built again drops its old items and keys first,
// and Segna sets every check, enabled and shown state from the table's functions.
class TabellaMenu {
public:
    // The window owns the menus of the bar and handles the items' keys wherever its focus is.
    explicit TabellaMenu(QWidget* finestra);
    ~TabellaMenu();
    TabellaMenu(const TabellaMenu&) = delete;
    TabellaMenu& operator=(const TabellaMenu&) = delete;

    void Costruisci(QMenuBar* barra, const QList<MenuBarra>& menu);
    // Fills a menu (for example a context menu) with the rows.
    void Riempi(QMenu* menu, const QList<VoceMenu>& voci);
    // Builds the menu's items again from its rows (its lists may have changed).
    void Rifai(QMenu* menu);
    // Sets the states of every item, or of this one only.
    void Segna(QAction* voce = nullptr);

private:
    struct Stato {
        QPointer<QAction> Voce;
        std::function<bool()> Spunta;
        std::function<bool()> Abilitata;
        std::function<bool()> Visibile;
    };
    struct Costruito {
        QList<VoceMenu> Voci;
        QList<Stato> Stati;
        QList<QPointer<QAction>> Tasti; // the items whose keys the window handles
        QPointer<QActionGroup> Gruppo;  // its exclusive items
        QMetaObject::Connection Fine;   // forgets the menu when it goes
    };

    void Metti(QMenu* menu, const QList<VoceMenu>& voci);
    void Aggiungi(QMenu* menu, const VoceMenu& voce);
    static void SegnaUno(const Stato& stato);

    QWidget* finestra_;
    std::map<QMenu*, Costruito> menu_;
    QList<Stato> barra_; // the menus of the bar that are shown only at times
};

} // namespace Nivara
