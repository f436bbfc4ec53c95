// Child process of the settings tests.
//   loop <path>        saves ever new generations until it is killed
//   exit <path> <text> changes "prova.valore" and returns from main unsaved,
//                      with the store still alive at exit
//   drop <path> <text> the same, with the store destroyed at the end of main
#include "fonda/settings/FIniSettings.h"
#include "fonda/settings/FSettings.h"
#include "SettingsGeneration.h"

#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "loop") == 0) {
        FONDA::FIniSettings store(path);
        for (int generation = 1;; ++generation) {
            const QStringList items = Nivara::Test::GenerationItems(generation);
            store.SetList("dati.voce", items);
            store.Change("controllo.generazione", generation);
            store.Change("controllo.voci", static_cast<int>(items.size()));
            store.Change("controllo.somma", Nivara::Test::GenerationSum(items));
            store.Save();
        }
    }
    if (argc < 4)
        return 2;
    auto store = FONDA::FSettings::Open(path);
    store->SetSaveDelay(600000); // only the exit can save it
    store->Change("prova.valore", QString::fromLocal8Bit(argv[3]));
    if (std::strcmp(argv[1], "exit") == 0)
        (void)store.release();
    return 0;
}
