#pragma once

#include "fui/log/FLog.h"
#include "fui/logview/FLogModel.h"
#include "fui/logview/FLogView.h"
#include "support/KitApp.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace Nivara::Test {

// A running program log (no file, no console) that keeps every level, and a QApplication.
class LogViewFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        KitApp();
        FUI::FLog::ConsoleEcho = false;
        FUI::FLog::Threshold = static_cast<int>(FUI::FLogLevel::Trace);
        FUI::FLog::Start(QStringLiteral("NIVARA"), QStringLiteral("test"), QString());
    }
    static void TearDownTestSuite() { FUI::FLog::Stop(); }

    static void Add(const QString& prefix, int count, FUI::FLogLevel level = FUI::FLogLevel::Info)
    {
        // Numbering starts at 0: Add("kept ", 3) ends with "kept 2".
        for (int i = 0; i < count; ++i)
            FUI::FLog::Add(level, prefix + QString::number(i));
    }

    // Until the log has written everything and the view has taken it in; false after a generous bound.
    static bool Settle(const std::function<bool()>& done)
    {
        FUI::FLog::Flush(10000);
        return QTest::qWaitFor(done, 10000);
    }

    static QPushButton* Button(const QWidget& view, const char* text)
    {
        for (QPushButton* button : view.findChildren<QPushButton*>())
            if (button->text() == QLatin1String(text))
                return button;
        // The failure doesn't stop the test, so the caller still receives null.
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }

    static QString TextOf(const FUI::FLogView& view, int row) { return view.Shown().Entry(row)->Text; }
    static QString LastText(const FUI::FLogView& view)
    {
        // Calling back() on an empty container would be undefined.
        return view.Shown().Empty() ? QString() : view.Shown().Rows().back()->Text;
    }
};

} // namespace Nivara::Test
