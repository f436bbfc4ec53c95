#pragma once

#include <QKeyEvent>
#include <QListWidget>
#include <QString>
#include <QStringList>

#include <optional>

namespace FUI {

// The stored names on the left of a window that edits named records: one chosen at a time. Filling it
// chooses the name asked for (ignoring case), else the first, and tells that choice once; the changes
// made while filling, and clearing the choice, are not told.
class FElencoNomi : public QListWidget {
    Q_OBJECT
public:
    explicit FElencoNomi(QWidget* parent = nullptr);

    void Riempi(const QStringList& nomi, const std::optional<QString>& voluto);
    // The chosen name, or none.
    std::optional<QString> Scelta() const;
    // No name chosen, without telling it.
    void Nessuna();

    // base when no name in nomi equals it ignoring case, else the first free of "base (2)", "base (3)", ...
    static QString NomeLibero(const QStringList& nomi, const QString& base);
    static bool Uguali(const QString& a, const QString& b);

signals:
    // The user, or a fill, chose nome.
    void Scelto(const QString& nome);
    // Enter was pressed on the chosen name.
    void Confermato(const QString& nome);

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    bool riempiendo_ = false;
};

} // namespace FUI
