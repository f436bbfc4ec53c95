// The program's windows speak Italian: the UI kit's own texts and Qt's standard ones.

#include "app/Lingua.h"
#include "fui/lang/FLang.h"
#include "fui/logview/FLogView.h"
#include "fui/themes/FTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QApplication& Applicazione()
{
    static int argc = 1;
    static char nome[] = "nivara_app_lingua_test";
    static char* argv[] = {nome, nullptr};
    static QApplication app(argc, argv);
    return app;
}

QStringList Testi(const QWidget& dove)
{
    QStringList testi;
    for (const QAbstractButton* b : dove.findChildren<QAbstractButton*>())
        testi << b->text();
    for (const QLabel* l : dove.findChildren<QLabel*>())
        testi << l->text();
    return testi;
}

} // namespace

TEST(Lingua, TheKitAndQtSpeakItalian)
{
    QApplication& app = Applicazione();
    ASSERT_TRUE(Nivara::Lingua::Italiano(app)) << "qt6-translations-l10n missing (scripts/deps)";

    // The kit: the dialogs' buttons, the theme menu, the log view.
    EXPECT_EQ(FUI::FLang::T("fui.cancel", "Cancel"), "Annulla");
    QMenu temi;
    FUI::FTheme::Fill(&temi);
    QStringList voci;
    for (const QAction* a : temi.actions())
        voci << a->text();
    EXPECT_EQ(voci, QStringList({"Chiaro", "Scuro", "Come il sistema"}));
    FUI::FLogView log;
    QStringList livelli;
    for (int i = 0; i < log.LevelBox()->count(); ++i)
        livelli << log.LevelBox()->itemText(i);
    EXPECT_EQ(livelli, QStringList({"Errori", "Avvisi", "Informazioni", "Debug", "Traccia"}));
    const QStringList pulsanti = Testi(log);
    for (const char* testo : {"Pausa", "Svuota", "Copia", "Salva"})
        EXPECT_TRUE(pulsanti.contains(testo)) << testo << ": " << pulsanti.join(", ").toStdString();
    EXPECT_EQ(FUI::FLogView::Title(), "Salva il log");

    // Qt's own: the standard buttons and the file picker.
    QDialogButtonBox riga(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(riga.button(QDialogButtonBox::Cancel)->text(), "Annulla");
    EXPECT_EQ(riga.button(QDialogButtonBox::Save)->text(), "Salva");
    QFileDialog scelta(nullptr, "Apri");
    scelta.setOption(QFileDialog::DontUseNativeDialog);
    scelta.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList sue = Testi(scelta);
    for (const char* inglese : {"&Open", "Cancel", "File &name:", "Files of type:", "Look in:"})
        EXPECT_FALSE(sue.contains(inglese)) << inglese << " in " << sue.join(", ").toStdString();
    EXPECT_TRUE(sue.contains("Annulla")) << sue.join(", ").toStdString();
}
