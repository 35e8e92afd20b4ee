// Runs the window test class its first argument names, under QtTest.
#include "UiTestSupport.h"

#include "ui/ResourceTable.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <vector>

// Looks up the first argument in the registry, which the test files fill before main starts, and
// runs that class; a missing or unknown name prints the choices and returns 2.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TrelvaneImageTool"));
    ui::initResources();
    if (argc < 2 || !uitest::registry().count(argv[1])) {
        std::fprintf(stderr, "usage: %s TEST-CLASS [QtTest options]; classes:", argv[0]);
        for (const auto& [name, factory] : uitest::registry())
            std::fprintf(stderr, " %s", name.c_str());
        std::fputc('\n', stderr);
        return 2;
    }
    std::unique_ptr<QObject> test = uitest::registry()[argv[1]]();
    // QtTest must not see the class name: "prog StartupTest -v2" becomes "prog -v2".
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    return QTest::qExec(test.get(), int(args.size()), args.data());
}
